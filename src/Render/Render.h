// The renderer: triangle scan conversion, the geometry pass into per-pixel
// buffers, supersampling, lighting, outlines and the frame.
//
// Screen space: x is the buffer column, y the row (row 0 at the bottom of the
// picture), z the depth; smaller depth is nearer. Pixel (x, y) stands for the
// integer point (x, y), without a half-pixel offset.
#pragma once

#include <cstdint>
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
// (in x, y, z); rows of increasing y, each in increasing x. Vertices are
// rounded half away from zero; nothing is clipped, so locations may be
// negative. A vertex with an infinite or not-a-number coordinate covers
// nothing, and pixels whose column or row does not fit an int are left out
// (the result still grows with the covered area).
std::vector<std::pair<Point2, Vec3>> rasterize_triangle(Point2 p1, Point2 p2, Point2 p3);

// The geometry pass: clears the buffers (depth +infinity, normal zero,
// material null), then draws every face not culled, keeping the smallest
// depth per pixel (equal depth: the later face). Faces are clipped to the
// buffers, which take their size from depth_buffer.
void render_core(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer,
                 CullMode cullmode);

// Fills canvas-sized buffers through render_core at ssf times the
// resolution: per pixel a majority vote of materials over its ssf x ssf
// samples (null counts; ties go to the value met first, xo outer), then the
// mean depth and the normalized normal sum of the winning samples. A factor
// below 1 leaves every pixel uncovered.
void supersample(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer, int ssf,
                 CullMode cullmode);

// Ambient plus, per light, a two-band diffuse term and a specular term.
Color light_fragment(const Vec3& loc, const Vec3& normal, const Material& mat,
                     const std::vector<SunLight>& lights);

// Blackens each pixel whose edge neighbour has another material and a
// smaller depth. The normal buffer is not read.
void outline_material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& normal_buffer,
                             const Array2D<const Material*>& material_buffer);

// Darkens each pixel by a tenth of how much nearer its neighbours are than its
// own plane predicts; background next to a surface becomes black. The
// material buffer is not read. The frame does not use it. It reads the
// colours it darkens, so its canvas is a grid of colours rather than the
// Image, which keeps only the bytes written.
void outline_discontinuities(Array2D<Color>& canvas, const Array2D<double>& depth_buffer,
                             const Array2D<Vec3>& normal_buffer,
                             const Array2D<const Material*>& material_buffer);

// Draws the mesh into the canvas: supersampled at 3, shaded, outlined.
// Uncovered pixels keep their colour. Works in bands of rows on several
// threads; the picture is the same as from one pass over whole buffers.
// A canvas-sized `coverage`, when given, gets 1 for every pixel drawn (a
// surface covers it, or an outline blackened it) and 0 for every other.
void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, CullMode cullmode, Array2D<std::uint8_t>* coverage = nullptr);
