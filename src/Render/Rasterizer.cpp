// rasterize_triangle: the walk of Rasterizer.h, which the geometry pass also
// uses, with every covered pixel collected in a list instead of drawn. Its
// clip is the whole int range, so only pixels no int can address are dropped.
#include <climits>

#include "Render/Rasterizer.h"
#include "Render/Render.h"

std::vector<std::pair<Point2, Vec3>> rasterize_triangle(Point2 p1, Point2 p2, Point2 p3) {
    std::vector<std::pair<Point2, Vec3>> pixels;
    rasterizer::Triangle t;
    if (!rasterizer::prepare_triangle(p1, p2, p3, t)) {
        return pixels;
    }
    // Every pixel whose column and row fit an int; for the triangles that
    // matter that is all of them, and farther ones could not be addressed.
    const rasterizer::ClipRect ints{INT_MIN, INT_MIN, std::int64_t{INT_MAX} + 1,
                                    std::int64_t{INT_MAX} + 1};
    rasterizer::walk_triangle(t, ints, [&pixels](int x, int y, const Vec3& weights) {
        pixels.emplace_back(Point2(x, y), weights);
    });
    return pixels;
}
