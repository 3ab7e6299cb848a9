// One band of samples, drawn and reduced to pixels: the one routine behind
// `supersample` (a single band over the whole canvas) and the frame (many
// bands, on several threads).
//
// A band is the canvas rows [first_row, end_row) drawn at ssf x ssf samples a
// pixel into sample buffers of the band's height: cleared, its faces drawn,
// then each pixel's block of samples reduced to one surface. The scan
// conversion gives every sample inside a clip exactly what an unclipped walk
// over the whole triangle gives it, and a band lists every face that can
// touch its rows in mesh order, so a pixel's surface does not depend on the
// band it was drawn in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Geometry/Geometry.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Render/Render.h"
#include "Render/Texturing.h"

namespace sample_band {

// What one output pixel shows: the winning material (null: uncovered) and the
// depth and unit normal averaged over that material's samples; where the
// samples keep texture coordinates and the material is textured, also the
// texture's colour averaged over the same samples.
struct PixelSurface {
    double depth;
    Vec3 normal;
    const Material* material;
    bool textured = false;
    Color colour;  // the mean texture colour, when textured
};

// Reduces the ssf x ssf block whose first sample is (sx, sy) in the sample
// buffers: a majority vote of material pointers (null is a value like any
// other; ties go to the value seen first with xo outer and yo inner), then the
// mean depth (each sample divided by ssf before summing) and the normalized
// sum of normals of the winning samples.
PixelSurface reduce_block(const Array2D<double>& depth, const Array2D<Vec3>& normal,
                          const Array2D<const Material*>& material, int sx, int sy, int ssf);

// The model transform followed by a scaling by ssf: every screen coordinate,
// depth included, comes out ssf times larger, in samples.
Matrix4 sample_transform(const Matrix4& transform, int ssf);

// Sample buffers for bands of up to `rows` canvas rows of a canvas `width`
// pixels wide, at ssf x ssf samples a pixel; texture coordinates only when
// textures are drawn.
struct Samples {
    int ssf;
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;
    Array2D<Point2> texcoord;  // empty unless textures are drawn

    Samples(int width, int rows, int ssf_, bool textures = false);

    // The bytes that Samples(width, rows, ssf) holds.
    static std::int64_t bytes(int width, int rows, int ssf);
};

// A band and its faces: mesh.faces[order[0]] to mesh.faces[order[count - 1]],
// or, when `order` is null, the first `count` faces of the mesh in order.
struct Band {
    const Mesh& mesh;
    const std::size_t* order;
    std::size_t count;
    const Matrix4& sample_transform;
    CullMode cullmode;
    int first_row;
    int end_row;
};

// Clears the samples (all but the normals, which the reduction reads only
// where a face was drawn) and draws the band's faces into them.
void draw_samples(const Band& band, Samples& samples);

// The mean texture colour over the block's samples of `material`, in the
// vote's order (xo outer, yo inner), divided by their count.
Color mean_texel(const Samples& samples, int sx, int sy, const Material* material);

// Draws the band and hands each of its pixels to on_pixel(x, y, surface),
// row by row.
template <typename OnPixel>
void draw(const Band& band, Samples& samples, OnPixel&& on_pixel) {
    draw_samples(band, samples);
    const int ssf = samples.ssf;
    const int width = samples.depth.width / ssf;
    const bool textures = samples.texcoord.width > 0;
    for (int y = band.first_row; y < band.end_row; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sy = (y - band.first_row) * ssf;
            PixelSurface surface =
                reduce_block(samples.depth, samples.normal, samples.material, x * ssf, sy, ssf);
            if (textures && texturing::textured(surface.material)) {
                surface.textured = true;
                surface.colour = mean_texel(samples, x * ssf, sy, surface.material);
            }
            on_pixel(x, y, surface);
        }
    }
}

}  // namespace sample_band
