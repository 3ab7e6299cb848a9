// The frame: a mesh drawn into a canvas, supersampled at 3, shaded and
// outlined.
//
// The supersampled canvas is drawn in horizontal bands of canvas rows (the
// band schedule), each band cleared, drawn and reduced to pixels by the one
// band routine and then shaded; bands run on several threads. Every pixel
// gets exactly what one pass over canvas-sized buffers nine times larger
// would give it, while peak memory stays close to the canvas's own size. The
// material outline compares neighbouring rows, so it waits for every band.
#pragma once

#include <cstdint>
#include <vector>

#include "Render/Render.h"

namespace frame {

// Bytes of the buffers the frame keeps for every canvas pixel (depth and
// material); the band buffers stay a few megabytes whatever the canvas's
// size and are not counted.
std::uint64_t canvas_buffer_bytes(int width, int height);

// `render` with an explicit schedule: rows_per_band canvas rows per band (0:
// chosen as `render` does) on `threads` threads.
void render_in_bands(const Mesh& mesh, const Matrix4& transform,
                     const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                     int rows_per_band, int threads, Array2D<std::uint8_t>* coverage = nullptr);

// Canvas-sized depth, normal and material buffers.
struct CanvasBuffers {
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;

    CanvasBuffers(int width, int height);
};

// The frame step by step over whole canvas-sized buffers, for tests,
// benchmarks and fuzzing: `supersample` at ssf into `buffers`, every covered
// pixel shaded, material outlines. At ssf 3 the picture is `render`'s.
void render_whole_canvas(const Mesh& mesh, const Matrix4& transform,
                         const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                         CanvasBuffers& buffers, int ssf = 3);

}  // namespace frame
