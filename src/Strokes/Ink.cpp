/*
 * Draws polylines over a picture in stages: cut each line into straight pieces, sort the pieces
 * into blocks of rows, then let worker threads take the blocks. For its block a thread first
 * gathers the highest coverage each pixel gets from any piece, and only then changes the canvas,
 * once per pixel. Blocks share no rows and the bins are complete before the threads start, so the
 * pixel and mask writes need no lock and the thread count cannot alter the result.
 */
#include "Strokes/Ink.h"

#include <algorithm>
#include <cmath>

#include "Base/WorkerPool.h"

namespace strokes {

double coverage(double distance, double width) {
    const double half = width / 2.0;
    return std::max(0.0, std::min(distance + 0.5, half) - std::max(distance - 0.5, -half));
}

namespace {

constexpr int block_rows = 32;

struct Piece {
    Point2 a, b;
};

// Clamping t to the piece's ends measures from the end point beyond them, which rounds ends and
// joins. A piece of zero length keeps t = 0 and draws as a dot.
double distance_to(const Point2& p, const Piece& s) {
    const Vec2 v = s.b - s.a;
    const Vec2 w = p - s.a;
    const double length2 = dot(v, v);
    double t = length2 > 0.0 ? dot(w, v) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return (w - v * t).magnitude();
}

// Rounds to nearest; with c in [0, 1] the result stays between the two bytes. Under 100, over 50,
// c 0.25 gives floor(88.0) = 88.
std::uint8_t blend(std::uint8_t under, std::uint8_t over, double c) {
    return static_cast<std::uint8_t>(std::floor(under + (over - under) * c + 0.5));
}

}  // namespace

void ink(Image& canvas, Array2D<std::uint8_t>* drawn, const std::vector<Polyline>& lines,
         double width, const Color& colour, int threads) {
    const int w = canvas.width;
    const int h = canvas.height;
    if (w <= 0 || h <= 0) {
        return;
    }
    std::vector<Piece> pieces;
    for (const Polyline& line : lines) {
        const std::size_t n = line.points.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            pieces.push_back({line.points[i], line.points[i + 1]});
        }
        // With two points the closing piece would only retrace the first.
        if (line.closed && n > 2) {
            pieces.push_back({line.points[n - 1], line.points[0]});
        }
    }
    const double reach = width / 2.0 + 0.5;  // beyond this a pixel is not touched
    const int blocks = (h + block_rows - 1) / block_rows;
    std::vector<std::vector<std::uint32_t>> bins(static_cast<std::size_t>(blocks));
    const auto span = [&](double low, double high, int size, int& first, int& last) {
        // Pixels whose centres lie within reach of [low, high].
        const double from = std::ceil(low - reach - pixel_centre);
        const double to = std::floor(high + reach - pixel_centre);
        // The negated test also rejects NaN bounds. At width 1 (reach 1), low = high = 10 gives
        // pixels 9 to 10.
        if (!(from <= to) || to < 0.0 || from > size - 1.0) {
            return false;
        }
        // Clamped while still double, so the conversion to int stays in range.
        first = static_cast<int>(std::max(from, 0.0));
        last = static_cast<int>(std::min(to, size - 1.0));
        return true;
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        int y0 = 0;
        int y1 = 0;
        if (span(std::min(pieces[i].a.y, pieces[i].b.y), std::max(pieces[i].a.y, pieces[i].b.y), h,
                 y0, y1)) {
            // A piece goes into every block it touches: rows 30 to 40 put it in bins 0 and 1.
            for (int b = y0 / block_rows; b <= y1 / block_rows; ++b) {
                bins[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    const PixelBytes line = pixel_bytes(colour);
    worker_pool::for_each(blocks, std::max(threads, 1), [&](std::int64_t b) {
        const auto& bin = bins[static_cast<std::size_t>(b)];
        if (bin.empty()) {
            return;
        }
        const int first_row = static_cast<int>(b) * block_rows;
        const int end_row = std::min(h, first_row + block_rows);
        std::vector<double> cover(static_cast<std::size_t>(w * block_rows), 0.0);
        for (const std::uint32_t i : bin) {
            const Piece& s = pieces[i];
            int x0 = 0;
            int x1 = 0;
            int y0 = 0;
            int y1 = 0;
            if (!span(std::min(s.a.x, s.b.x), std::max(s.a.x, s.b.x), w, x0, x1) ||
                !span(std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y), h, y0, y1)) {
                continue;
            }
            for (int y = std::max(y0, first_row); y <= std::min(y1, end_row - 1); ++y) {
                double* row = &cover[static_cast<std::size_t>((y - first_row) * w)];
                for (int x = x0; x <= x1; ++x) {
                    const Point2 centre(x + pixel_centre, y + pixel_centre);
                    // The maximum, not a sum, so joints and crossings come out no heavier than a
                    // single line.
                    row[x] = std::max(row[x], coverage(distance_to(centre, s), width));
                }
            }
        }
        for (int y = first_row; y < end_row; ++y) {
            const double* row = &cover[static_cast<std::size_t>((y - first_row) * w)];
            for (int x = 0; x < w; ++x) {
                const double c = row[x];
                if (c <= 0.0) {
                    continue;
                }
                PixelBytes& pixel = canvas(x, y);
                if (drawn != nullptr && (*drawn)(x, y) == 0) {
                    // Coverage 0.25 gives alpha 64; coverage that rounds to 0 leaves both pixel
                    // and mark untouched.
                    const auto alpha = static_cast<int>(std::floor(c * 255.0 + 0.5));
                    if (alpha > 0) {
                        pixel = line;
                        (*drawn)(x, y) =
                            static_cast<std::uint8_t>(std::max(alpha, 2));  // 1 is opaque
                    }
                    continue;
                }
                pixel = PixelBytes(blend(pixel.r, line.r, c), blend(pixel.g, line.g, c),
                                   blend(pixel.b, line.b, c));
            }
        }
    });
}

}  // namespace strokes
