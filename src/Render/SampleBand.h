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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Geometry/Geometry.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Render/GeometryPass.h"
#include "Render/Render.h"
#include "Render/Texturing.h"

namespace sample_band {

// What one output pixel shows: the winning material (null: uncovered) and the
// depth and unit normal averaged over that material's samples; where the
// samples keep texture coordinates and the material is textured, or the
// samples keep the mesh's colours, also the surface colour averaged over the
// same samples.
struct PixelSurface {
    double depth;
    Vec3 normal;
    const Material* material;
    bool textured = false;
    Color colour;  // the mean surface colour, when textured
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
// pixels wide, at ssf x ssf samples a pixel. The band is cut into tiles
// `tile` pixels wide (the last one may be narrower; with tile 0, one tile
// the canvas's width): a tile that no face of the band reaches is neither
// cleared nor reduced, its pixels are uncovered. Texture coordinates are
// kept only when textures are drawn, colours only when the mesh's are.
struct Samples {
    int ssf;
    int tile;  // pixels across a tile
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;
    // For each tile of the band drawn last: 1 where a face may have drawn.
    std::vector<std::uint8_t> touched;
    Array2D<Point2> texcoord;  // empty unless textures are drawn
    Array2D<Color> colour;     // empty unless the mesh's colours are drawn

    Samples(int width, int rows, int ssf_, int tile_ = 0, bool textures = false,
            bool colours = false);

    // The bytes that Samples(width, rows, ssf) holds.
    static std::int64_t bytes(int width, int rows, int ssf);
};

// A band and its faces: mesh.faces[order[0]] to mesh.faces[order[count - 1]],
// or, when `order` is null, the first `count` faces of the mesh in order;
// `screen` holds the mesh's points under `sample_transform`.
// With `every_tile`, every tile is cleared and reduced whether a face reaches
// it or not: the plain route that tests hold the skipping against.
struct Band {
    const Mesh& mesh;
    const std::size_t* order;
    std::size_t count;
    const Matrix4& sample_transform;
    const geometry_pass::ScreenPoints& screen;
    CullMode cullmode;
    int first_row;
    int end_row;
    bool every_tile = false;
};

// Draws the band's faces into the samples, clearing each tile (all but the
// normals, which the reduction reads only where a face was drawn) before the
// first face that reaches it, and marks those tiles touched.
void draw_samples(const Band& band, Samples& samples);

// The mean texture colour over the block's samples of `material`, in the
// vote's order (xo outer, yo inner), divided by their count.
Color mean_texel(const Samples& samples, int sx, int sy, const Material* material);

// The mean colour over the block's samples of `material` in the same order,
// each sample's colour times its texel where `textured`.
Color mean_colour(const Samples& samples, int sx, int sy, const Material* material, bool textured);

// Draws the band and hands each pixel of a touched tile to
// on_pixel(x, y, surface), and each run of pixels [x0, x1) of untouched tiles
// to on_uncovered(y, x0, x1): they are uncovered, as if reduced. Row by row,
// left to right.
template <typename OnPixel, typename OnUncovered>
void draw(const Band& band, Samples& samples, OnPixel&& on_pixel, OnUncovered&& on_uncovered) {
    draw_samples(band, samples);
    const int ssf = samples.ssf;
    const int width = samples.depth.width / ssf;
    const int tile = samples.tile > 0 ? samples.tile : width;
    const auto tiles = static_cast<int>(samples.touched.size());
    const bool textures = samples.texcoord.width > 0;
    const bool colours = samples.colour.width > 0;
    for (int y = band.first_row; y < band.end_row; ++y) {
        const int sy = (y - band.first_row) * ssf;
        int uncovered_from = 0;  // the start of the run of untouched tiles so far
        for (int t = 0; t < tiles; ++t) {
            const int x0 = t * tile;
            if (samples.touched[static_cast<std::size_t>(t)] == 0) {
                continue;
            }
            if (uncovered_from < x0) {
                on_uncovered(y, uncovered_from, x0);
            }
            const int x1 = std::min(width, x0 + tile);
            for (int x = x0; x < x1; ++x) {
                PixelSurface surface =
                    reduce_block(samples.depth, samples.normal, samples.material, x * ssf, sy, ssf);
                if (colours && surface.material != nullptr) {
                    surface.textured = true;
                    surface.colour = mean_colour(samples, x * ssf, sy, surface.material,
                                                 textures && texturing::textured(surface.material));
                } else if (textures && texturing::textured(surface.material)) {
                    surface.textured = true;
                    surface.colour = mean_texel(samples, x * ssf, sy, surface.material);
                }
                on_pixel(x, y, surface);
            }
            uncovered_from = x1;
        }
        if (uncovered_from < width) {
            on_uncovered(y, uncovered_from, width);
        }
    }
}

}  // namespace sample_band
