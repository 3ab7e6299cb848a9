#include "Render/GeometryPass.h"

#include <limits>

namespace geometry_pass {

namespace {

// A corner normal, negated when the transform turns it away from the eye. A
// transformed z of exactly 0 or not-a-number leaves it as it is.
Vec3 toward_eye(const Vec3& n, const Matrix4& transform) {
    if (dot(eye, transform * n) < 0.0) {
        return -n;
    }
    return n;
}

bool culled(double s, CullMode cullmode) {
    // Strict tests: an edge-on face (s = 0) and a not-a-number s are drawn.
    switch (cullmode) {
        case CULL_FRONT:
            return s > 0.0;  // counter-clockwise on screen
        case CULL_BACK:
            return s < 0.0;  // clockwise on screen
        case CULL_NONE:
            break;
    }
    return false;
}

}  // namespace

bool place_corners(const Face& face, const Matrix4& transform, CullMode cullmode, Point3& p1,
                   Point3& p2, Point3& p3) {
    p1 = transform * face.vertices[0].point;
    p2 = transform * face.vertices[1].point;
    p3 = transform * face.vertices[2].point;
    // The screen winding, taken as the full 3-D product against the eye.
    const double s = dot(cross(p2 - p1, p3 - p1), eye);
    return !culled(s, cullmode);
}

bool place_face(const Face& face, const Matrix4& transform, CullMode cullmode, PlacedFace& placed) {
    if (!place_corners(face, transform, cullmode, placed.p1, placed.p2, placed.p3)) {
        return false;
    }
    placed.n1 = toward_eye(face.vertices[0].normal, transform);
    placed.n2 = toward_eye(face.vertices[1].normal, transform);
    placed.n3 = toward_eye(face.vertices[2].normal, transform);
    placed.material = face.material;
    placed.covers_pixels = rasterizer::prepare_triangle(Point2(placed.p1), Point2(placed.p2),
                                                        Point2(placed.p3), placed.triangle);
    return true;
}

void draw_face(const PlacedFace& face, const Matrix4& transform, SampleTarget& target) {
    if (!face.covers_pixels) {
        return;
    }
    const rasterizer::ClipRect clip{0, target.y0, target.depth.width, target.y1};
    rasterizer::walk_triangle(face.triangle, clip, [&](int x, int y, const Vec3& a) {
        const int row = y - target.y0;
        const double depth = face.p1.z * a.x + face.p2.z * a.y + face.p3.z * a.z;
        double& stored = target.depth(x, row);
        // Smaller is nearer; equal depth lets the later face win; a
        // not-a-number depth never wins.
        if (!(depth <= stored)) {
            return;
        }
        stored = depth;
        const Vec3 normal = (face.n1 * a.x + face.n2 * a.y) + face.n3 * a.z;
        target.normal(x, row) = (transform * normal).normalize();
        target.material(x, row) = face.material;
    });
}

void clear_samples(Array2D<double>& depth, Array2D<Vec3>& normal,
                   Array2D<const Material*>& material) {
    depth.clear(std::numeric_limits<double>::infinity());
    normal.clear(Vec3(0.0, 0.0, 0.0));
    material.clear(nullptr);
}

void draw_faces(const Mesh& mesh, const std::size_t* order, std::size_t count,
                const Matrix4& transform, CullMode cullmode, SampleTarget& target) {
    PlacedFace placed;
    for (std::size_t k = 0; k < count; ++k) {  // in order: depth ties go to the later face
        const Face& face = mesh.faces[order != nullptr ? order[k] : k];
        if (place_face(face, transform, cullmode, placed)) {
            draw_face(placed, transform, target);
        }
    }
}

}  // namespace geometry_pass

void render_core(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer,
                 CullMode cullmode) {
    geometry_pass::clear_samples(depth_buffer, normal_buffer, material_buffer);
    geometry_pass::SampleTarget target{depth_buffer, normal_buffer, material_buffer, 0,
                                       depth_buffer.height};
    geometry_pass::draw_faces(mesh, nullptr, mesh.faces.size(), transform, cullmode, target);
}
