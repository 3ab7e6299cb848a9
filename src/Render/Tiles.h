// Where a frame's surfaces can be: the canvas cut into tiles `tile_width`
// pixels wide and a band's rows high, each flagged when a face may have drawn
// on it. Every pixel outside the flagged tiles is background, so the rules
// that look at a pixel and its neighbours need only visit pixels near them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Tiles {
    int width = 0;  // the canvas's, in pixels
    int height = 0;
    int tile_width = 1;
    int rows_per_band = 1;
    int columns = 0;                  // tiles across
    std::vector<std::uint8_t> drawn;  // band * columns + column: 1 where a face may have drawn

    Tiles(int width_, int height_, int tile_width_, int rows_per_band_)
        : width(width_),
          height(height_),
          tile_width(tile_width_),
          rows_per_band(rows_per_band_),
          columns((width_ + tile_width_ - 1) / tile_width_),
          drawn(static_cast<std::size_t>(columns) *
                static_cast<std::size_t>((height_ + rows_per_band_ - 1) / rows_per_band_)) {}

    // Whether tile `column` of the band that holds row y is flagged.
    bool flagged(int column, int y) const {
        return drawn[static_cast<std::size_t>(y / rows_per_band) *
                         static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)] != 0;
    }

    // Calls visit(x0, x1) for each run [x0, x1) of the pixels of row y that
    // lie within `reach` pixels, in rows and in columns, of a flagged tile,
    // left to right.
    template <typename Visit>
    void near(int y, int reach, Visit&& visit) const {
        const int first_band = std::max(0, y - reach) / rows_per_band;
        const int last_band = std::min(height - 1, y + reach) / rows_per_band;
        int run_start = 0;
        int run_end = 0;  // an empty run
        for (int t = 0; t < columns; ++t) {
            bool flagged = false;
            for (int b = first_band; b <= last_band && !flagged; ++b) {
                flagged = drawn[static_cast<std::size_t>(b) * static_cast<std::size_t>(columns) +
                                static_cast<std::size_t>(t)] != 0;
            }
            if (!flagged) {
                continue;
            }
            const int x0 = std::max(0, t * tile_width - reach);
            const int x1 = std::min(width, (t + 1) * tile_width + reach);
            if (x0 > run_end) {
                if (run_start < run_end) {
                    visit(run_start, run_end);
                }
                run_start = x0;
            }
            run_end = x1;
        }
        if (run_start < run_end) {
            visit(run_start, run_end);
        }
    }
};
