// The renderer: triangle scan conversion, the geometry pass into per-pixel
// buffers, supersampling, lighting, outlines and the frame driver.
//
// Screen space: x is the buffer column, y the row (row 0 at the bottom of the
// picture), z the depth; smaller depth is nearer. Pixel (x, y) stands for the
// integer point (x, y), without a half-pixel offset.
#pragma once

#include <utility>
#include <vector>

#include "Geometry/Geometry.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"

// Which faces the geometry pass skips, by the sign of their screen winding.
enum CullMode {
    CULL_FRONT = 0,  // skips counter-clockwise faces
    CULL_BACK = 1,   // skips clockwise faces
    CULL_NONE = 2,
};

// The renderer's fixed view direction.
extern const Vec3 eye;

// Covered pixel locations of a triangle, each with the weights of p1, p2, p3
// (in x, y, z); rows of increasing y, each in increasing x.
std::vector<std::pair<Point2, Vec3>> rasterize_triangle(Point2 p1, Point2 p2, Point2 p3);

void render_core(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer,
                 CullMode cullmode);

void supersample(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer, int ssf,
                 CullMode cullmode);

Color light_fragment(const Vec3& loc, const Vec3& normal, const Material& mat,
                     const std::vector<SunLight>& lights);

void outline_material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& normal_buffer,
                             const Array2D<const Material*>& material_buffer);

void outline_discontinuities(Image& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& normal_buffer,
                             const Array2D<const Material*>& material_buffer);

void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, CullMode cullmode);
