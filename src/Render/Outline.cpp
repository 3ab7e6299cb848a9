// The outline rules. Each pixel is decided from the depth, normal and
// material buffers alone, never from the canvas being darkened, so the order
// of visits does not matter. The frame marks its lines (material, contour,
// crease) in a mask and then inks them at their width and colour, in bands
// of rows; the discontinuity rule stays for callers of Render.h.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Render/Outline.h"
#include "Render/Render.h"

namespace {

// The four edge neighbours, in the order they are examined.
constexpr int xoffs[4] = {1, -1, 0, 0};
constexpr int yoffs[4] = {0, 0, 1, -1};

template <typename Grid>
bool inside(const Grid& canvas, int x, int y) {
    return x >= 0 && x < canvas.width && y >= 0 && y < canvas.height;
}

// The material rule: the line goes on the farther of two pixels that differ.
auto material_change(const Array2D<double>& depth, const Array2D<const Material*>& material) {
    return [&](int x, int y, int dx, int dy) {
        return material(x, y) != material(x + dx, y + dy) && depth(x, y) > depth(x + dx, y + dy);
    };
}

// Calls visit(y, x0, x1) for the runs of pixels [x0, x1) of each row of
// [first_row, end_row): the whole row, or, with `tiles`, the pixels within
// `reach` pixels of a flagged tile.
template <typename Visit>
void for_runs(int width, int first_row, int end_row, const Tiles* tiles, int reach,
              const Visit& visit) {
    for (int y = first_row; y < end_row; ++y) {
        if (tiles == nullptr) {
            visit(y, 0, width);
        } else {
            tiles->near(y, reach, [&](int x0, int x1) { visit(y, x0, x1); });
        }
    }
}

// Calls visit(x, y) for each pixel of the rows [first_row, end_row), or,
// with `tiles`, for those within `reach` pixels of a flagged tile.
template <typename Visit>
void for_pixels(int width, int first_row, int end_row, const Tiles* tiles, int reach,
                const Visit& visit) {
    for_runs(width, first_row, end_row, tiles, reach, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            visit(x, y);
        }
    });
}

// Sets bit i of the result for each edge neighbour i of (x, y) inside the
// canvas (in the order of xoffs and yoffs) for which line(x, y, dx, dy)
// holds.
template <typename Line>
std::uint8_t lines_towards(int width, int height, int x, int y, const Line& line) {
    std::uint8_t towards = 0;
    for (int i = 0; i < 4; ++i) {
        const int x2 = x + xoffs[i];
        const int y2 = y + yoffs[i];
        if (x2 >= 0 && x2 < width && y2 >= 0 && y2 < height && line(x, y, xoffs[i], yoffs[i])) {
            towards |= static_cast<std::uint8_t>(1U << i);
        }
    }
    return towards;
}

// Calls mark(x, y, towards) for each pixel of the rows [first_row, end_row)
// for which line(x, y, dx, dy) holds for one of its edge neighbours
// (x + dx, y + dy); bit i of `towards` is set for each neighbour i (in the
// order of xoffs and yoffs) that it holds for, which is always the nearer of
// the two. Every rule needs a surface on the pixel or on the neighbour, so
// with `tiles` only pixels within one pixel of a flagged tile are looked at.
template <typename Line, typename Mark>
void find_lines(int width, int height, int first_row, int end_row, const Tiles* tiles,
                const Line& line, const Mark& mark) {
    for_pixels(width, first_row, end_row, tiles, 1, [&](int x, int y) {
        const std::uint8_t towards = lines_towards(width, height, x, y, line);
        if (towards != 0) {
            mark(x, y, towards);
        }
    });
}

// The material rule over the pixels [x0, x1) of row y of buffers whose
// first `height` rows are the image: calls mark(x, towards) where it holds.
// It holds only where a neighbour's material differs: a pixel whose edge
// neighbours all share its material is passed over at the cost of four
// comparisons.
template <typename Mark>
void material_changes_in_row(const Array2D<double>& depth, const Array2D<const Material*>& material,
                             int height, int y, int x0, int x1, const Mark& mark) {
    const int width = material.width;
    const auto change = material_change(depth, material);
    // Outside the image a row stands in for itself: no change there.
    const Material* const* row = &material(0, y);
    const Material* const* below = y > 0 ? &material(0, y - 1) : row;
    const Material* const* above = y + 1 < height ? &material(0, y + 1) : row;
    for (int x = x0; x < x1; ++x) {
        const Material* m = row[x];
        const Material* left = x > 0 ? row[x - 1] : m;
        const Material* right = x + 1 < width ? row[x + 1] : m;
        if (((left == m) & (right == m) & (below[x] == m) & (above[x] == m)) != 0) {
            continue;
        }
        const std::uint8_t towards = lines_towards(width, height, x, y, change);
        if (towards != 0) {
            mark(x, towards);
        }
    }
}

// find_lines for the material rule.
template <typename Mark>
void find_material_changes(const Array2D<double>& depth, const Array2D<const Material*>& material,
                           int first_row, int end_row, const Tiles* tiles, const Mark& mark) {
    for_runs(material.width, first_row, end_row, tiles, 1, [&](int y, int x0, int x1) {
        material_changes_in_row(depth, material, material.height, y, x0, x1,
                                [&](int x, std::uint8_t towards) { mark(x, y, towards); });
    });
}

// Whether the mark at (x, y) has no marked pixel among its eight neighbours.
bool isolated(const Array2D<std::uint8_t>& lines, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int x2 = x + dx;
            const int y2 = y + dy;
            if ((dx != 0 || dy != 0) && x2 >= 0 && x2 < lines.width && y2 >= 0 &&
                y2 < lines.height && lines(x2, y2) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Whether the pixel at offset (-dx, -dy) from a mark lies on the mark's far
// side: not towards any of the nearer neighbours that made it.
bool on_far_side(std::uint8_t mark, int dx, int dy) {
    bool far = false;
    for (int i = 0; i < 4 && !far; ++i) {
        far = (mark & (1U << i)) != 0 && xoffs[i] * dx + yoffs[i] * dy >= 0;
    }
    return far;
}

}  // namespace

namespace outline {

void material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                     const Array2D<const Material*>& material_buffer, Array2D<std::uint8_t>* drawn,
                     int first_row, int end_row) {
    if (end_row < 0) {
        end_row = canvas.height;
    }
    find_material_changes(depth_buffer, material_buffer, first_row, end_row, nullptr,
                          [&](int x, int y, std::uint8_t) {
                              canvas.set(x, y, Color(0.0, 0.0, 0.0));
                              if (drawn != nullptr) {
                                  (*drawn)(x, y) = 1;
                              }
                          });
}

void material_lines(const Array2D<double>& depth_buffer,
                    const Array2D<const Material*>& material_buffer, Array2D<std::uint8_t>& lines,
                    int first_row, int end_row, const Tiles* tiles) {
    find_material_changes(
        depth_buffer, material_buffer, first_row, end_row, tiles,
        [&](int x, int y, std::uint8_t towards) { lines(x, y) |= towards | mark_material; });
}

namespace {

// ORs a mark into the mask where another thread may OR into the same byte.
void or_mark(Array2D<std::uint8_t>& lines, int x, int y, std::uint8_t mark) {
    std::atomic_ref<std::uint8_t>(lines(x, y)).fetch_or(mark, std::memory_order_relaxed);
}

}  // namespace

void material_lines_in_band(const BandPixels& band, Array2D<std::uint8_t>& lines) {
    const int width = lines.width;
    const int rows = band.end_row - band.first_row;
    const auto tiles = static_cast<int>(band.touched.size());
    for (int t = 0; t < tiles;) {
        if (band.touched[static_cast<std::size_t>(t)] == 0) {
            ++t;
            continue;
        }
        const int run_start = t * band.tile;
        while (t < tiles && band.touched[static_cast<std::size_t>(t)] != 0) {
            ++t;
        }
        // The run of touched tiles and the background column either side;
        // neighbours in other bands are left to material_lines_between.
        const int x0 = std::max(0, run_start - 1);
        const int x1 = std::min(width, t * band.tile + 1);
        for (int r = 0; r < rows; ++r) {
            material_changes_in_row(
                band.depth, band.material, rows, r, x0, x1, [&](int x, std::uint8_t towards) {
                    or_mark(lines, x, band.first_row + r, towards | mark_material);
                });
        }
    }
}

void material_lines_between(const BandPixels& lower, const BandPixels& upper,
                            Array2D<std::uint8_t>& lines) {
    constexpr double background_depth = std::numeric_limits<double>::infinity();
    const int width = lines.width;
    const int y = lower.end_row - 1;
    const int lower_row = y - lower.first_row;
    const auto tiles = static_cast<int>(lower.touched.size());
    for (int t = 0; t < tiles; ++t) {
        const bool lower_drawn = lower.touched[static_cast<std::size_t>(t)] != 0;
        const bool upper_drawn = upper.touched[static_cast<std::size_t>(t)] != 0;
        if (!lower_drawn && !upper_drawn) {
            continue;  // background on both sides
        }
        for (int x = t * lower.tile; x < std::min(width, (t + 1) * lower.tile); ++x) {
            const Material* m_lower = lower_drawn ? lower.material(x, lower_row) : nullptr;
            const Material* m_upper = upper_drawn ? upper.material(x, 0) : nullptr;
            if (m_lower == m_upper) {
                continue;
            }
            const double d_lower = lower_drawn ? lower.depth(x, lower_row) : background_depth;
            const double d_upper = upper_drawn ? upper.depth(x, 0) : background_depth;
            if (d_lower > d_upper) {  // towards +y, the upper neighbour
                or_mark(lines, x, y, mark_towards_y_plus | mark_material);
            }
            if (d_upper > d_lower) {
                or_mark(lines, x, y + 1, mark_towards_y_minus | mark_material);
            }
        }
    }
}

void depth_contours(const Array2D<double>& depth_buffer, const Array2D<Vec3>& normal_buffer,
                    const Array2D<const Material*>& material_buffer, double gap,
                    Array2D<std::uint8_t>& lines, int first_row, int end_row, const Tiles* tiles) {
    const auto contour = [&](int x, int y, int dx, int dy) {
        if (material_buffer(x + dx, y + dy) == nullptr) {
            return false;  // nothing passes in front as background
        }
        if (material_buffer(x, y) == nullptr) {
            return true;
        }
        // Nearer than the plane predicts: depth2 < depth - (n.x dx + n.y dy) / n.z - gap,
        // multiplied by |n.z|.
        const Vec3& n = normal_buffer(x, y);
        const double along = std::abs(n.z);
        if (!(along > 0)) {
            return false;  // seen edge-on, or not a number: the plane predicts nothing
        }
        const double slope = n.z < 0 ? -(n.x * dx + n.y * dy) : n.x * dx + n.y * dy;
        // A pixel's depth is the mean over its covered samples, whose centre
        // lies up to 2/3 of a pixel from the pixel's point each way, and so
        // may the neighbour's: on a steep surface the plane rises or falls
        // that much more between the two.
        const double spread = (4.0 / 3.0) * (std::abs(n.x) + std::abs(n.y));
        return (depth_buffer(x + dx, y + dy) - depth_buffer(x, y)) * along + slope <
               -gap * along - spread;
    };
    find_lines(lines.width, lines.height, first_row, end_row, tiles, contour,
               [&](int x, int y, std::uint8_t towards) { lines(x, y) |= towards; });
}

void creases(const Array2D<double>& depth_buffer, const Array2D<Vec3>& normal_buffer,
             const Array2D<const Material*>& material_buffer, double crease_cos,
             Array2D<std::uint8_t>& lines, int first_row, int end_row, const Tiles* tiles) {
    const auto crease = [&](int x, int y, int dx, int dy) {
        return material_buffer(x, y) != nullptr && material_buffer(x + dx, y + dy) != nullptr &&
               depth_buffer(x, y) > depth_buffer(x + dx, y + dy) &&
               dot(normal_buffer(x, y), normal_buffer(x + dx, y + dy)) < crease_cos;
    };
    find_lines(lines.width, lines.height, first_row, end_row, tiles, crease,
               [&](int x, int y, std::uint8_t towards) { lines(x, y) |= towards; });
}

void ink(Image& canvas, const Array2D<std::uint8_t>& lines, const Array2D<double>& depth_buffer,
         int width, double gap, const Color& colour, Array2D<std::uint8_t>* drawn, int first_row,
         int end_row, const Tiles* tiles) {
    const int reach = width - 1;  // a half disc of this radius beyond every marked pixel
    const PixelBytes bytes = pixel_bytes(colour);
    // A mark that counts: a contour or crease mark alone among its
    // neighbours is noise of the surface (a scan's grain, a stray facet),
    // and is left out; material marks all count, as material_bounds draws
    // them.
    const auto counts = [&](int x, int y) {
        const std::uint8_t mark = lines(x, y);
        return mark != 0 && ((mark & mark_material) != 0 || !isolated(lines, x, y));
    };
    const auto paint = [&](int x, int y) {
        canvas(x, y) = bytes;
        if (drawn != nullptr) {
            (*drawn)(x, y) = 1;
        }
    };
    // Marks lie within one pixel of a surface, so with `tiles` only pixels
    // within reach + 1 of a flagged tile can take the colour.
    if (reach == 0) {  // a line one pixel wide: the marks that count, nothing grown
        for_runs(canvas.width, first_row, end_row, tiles, 1, [&](int y, int x0, int x1) {
            const std::uint8_t* row = &lines(0, y);
            int x = x0;
            for (; x + 8 <= x1; x += 8) {  // eight unmarked pixels at a time
                std::uint64_t eight = 0;
                std::memcpy(&eight, row + x, sizeof(eight));
                if (eight == 0) {
                    continue;
                }
                for (int k = x; k < x + 8; ++k) {
                    if (counts(k, y)) {
                        paint(k, y);
                    }
                }
            }
            for (; x < x1; ++x) {
                if (counts(x, y)) {
                    paint(x, y);
                }
            }
        });
        return;
    }
    for_pixels(canvas.width, first_row, end_row, tiles, reach + 1, [&](int x, int y) {
        bool on = counts(x, y);
        for (int dy = -reach; dy <= reach && !on; ++dy) {
            for (int dx = -reach; dx <= reach && !on; ++dx) {
                const int x2 = x + dx;
                const int y2 = y + dy;
                // Grown only away from the nearer neighbours that made
                // the mark, and only over pixels not nearer than the
                // marked one (by more than the gap), so that a line
                // does not eat into the nearer shape it outlines.
                on = dx * dx + dy * dy <= reach * reach && inside(canvas, x2, y2) &&
                     (lines(x2, y2) & mark_towards) != 0 && on_far_side(lines(x2, y2), dx, dy) &&
                     depth_buffer(x, y) + gap >= depth_buffer(x2, y2) && counts(x2, y2);
            }
        }
        if (on) {
            paint(x, y);
        }
    });
}

}  // namespace outline

void outline_material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& /*normal_buffer*/,
                             const Array2D<const Material*>& material_buffer) {
    outline::material_bounds(canvas, depth_buffer, material_buffer);
}

void outline_discontinuities(Array2D<Color>& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& normal_buffer,
                             const Array2D<const Material*>& /*material_buffer*/) {
    for (int x = 0; x < canvas.width; ++x) {
        for (int y = 0; y < canvas.height; ++y) {
            const double depth = depth_buffer(x, y);
            const Vec3& n = normal_buffer(x, y);
            double diff = 0.0;
            for (int i = 0; i < 4; ++i) {
                const int x2 = x + xoffs[i];
                const int y2 = y + yoffs[i];
                if (!inside(canvas, x2, y2)) {
                    continue;
                }
                const double depth2 = depth_buffer(x2, y2);
                if (std::isfinite(depth) && std::isfinite(depth2)) {
                    // The depth the pixel's own plane predicts at the neighbour.
                    const double expected_depth =
                        depth - xoffs[i] * n.x / n.z - yoffs[i] * n.y / n.z;
                    if (expected_depth > depth2) {
                        diff = diff + (expected_depth - depth2);
                    }
                } else if (!std::isfinite(depth) && std::isfinite(depth2)) {
                    diff = std::numeric_limits<double>::infinity();  // background by a surface
                }
            }
            const double adjust = diff / 10.0;
            Color& c = canvas(x, y);
            c = Color(c.r - adjust, c.g - adjust, c.b - adjust);
        }
    }
}
