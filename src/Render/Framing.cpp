/*
 * Measures a mesh over its face corners and builds the matrix that fits the measured box to a
 * canvas. The box given to framing_transform must come from screen_bounds with the same rotation,
 * because it is in turned coordinates; merge can join several such boxes first. box_centre stands
 * apart and measures unturned coordinates.
 */
#include "Render/Framing.h"

#include <algorithm>
#include <cmath>
#include <limits>

ScreenBox screen_bounds(const Mesh& mesh, const Matrix4& rotation) {
    ScreenBox box;
    // Walks faces, not the point list, so a point no face uses cannot widen the box.
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const Point3 p = rotation * mesh.point(mesh.faces[i], k);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                continue;
            }
            box.min_x = std::min(box.min_x, p.x);
            box.min_y = std::min(box.min_y, p.y);
            box.max_x = std::max(box.max_x, p.x);
            box.max_y = std::max(box.max_y, p.y);
        }
    }
    return box;
}

Point3 box_centre(const Mesh& mesh) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Point3 low(inf, inf, inf);
    Point3 high(-inf, -inf, -inf);
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const Point3& p = mesh.point(mesh.faces[i], k);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                continue;
            }
            low = Point3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Point3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
    }
    if (!(low.x <= high.x)) {
        return Point3(0, 0, 0);
    }
    // Halves first, so that the sum of two large coordinates cannot overflow.
    return Point3(low.x / 2 + high.x / 2, low.y / 2 + high.y / 2, low.z / 2 + high.z / 2);
}

// An empty box's infinities lose every comparison, so merging with one gives the other box.
ScreenBox merge(const ScreenBox& a, const ScreenBox& b) {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
}

Matrix4 framing_transform(const ScreenBox& box, const Matrix4& rotation, int width, int height,
                          double fill) {
    const auto w = static_cast<double>(width);
    const auto h = static_cast<double>(height);
    if (box.empty()) {
        const Vec3 centre(static_cast<double>(width / 2), static_cast<double>(height / 2), 0.0);
        const double s = h * fill;
        return Matrix4::translation(centre) * Matrix4::scaling(Vec3(s, s, s)) * rotation;
    }
    const double extent_x = box.max_x - box.min_x;
    const double extent_y = box.max_y - box.min_y;
    // A side without extent divides to infinity and so never is the tighter.
    double s = std::min(w / extent_x, h / extent_y);
    // For a single point both quotients are infinite, and an infinite scale times a zero
    // coordinate is not-a-number.
    if (extent_x == 0.0 && extent_y == 0.0) {
        s = h;
    }
    // A 2 x 1 box on a 300 x 200 canvas gives min(150, 200) = 150; a fill of 0.9 makes that 135,
    // so the box is 270 pixels wide.
    s = s * fill;
    const double third = 1.0 / 3.0;
    const Point3 canvas_middle((w - third) / 2.0, (h - third) / 2.0, 0.0);
    // Halves first: the sum of two huge coordinates could overflow.
    const Point3 box_middle(box.min_x / 2.0 + box.max_x / 2.0, box.min_y / 2.0 + box.max_y / 2.0,
                            0.0);
    // The move comes after the scaling, so the box's middle is scaled before it is subtracted.
    // Depth is scaled but not shifted.
    const Vec3 shift = canvas_middle - Point3(box_middle.x * s, box_middle.y * s, 0.0);
    return Matrix4::translation(shift) * Matrix4::scaling(Vec3(s, s, s)) * rotation;
}
