// The frame driver's banded schedule, exposed for tests and benchmarks.
//
// The supersampled canvas is drawn in horizontal bands of canvas rows: each
// band runs the geometry pass into sample buffers of the band's height (faces
// in mesh order, clipped to the band), reduces its blocks to canvas pixels and
// shades them; bands run on several threads. Every pixel gets exactly what
// one pass over canvas-sized buffers nine times larger would give it, while
// peak memory stays close to the canvas's own size.
#pragma once

#include <vector>

#include "Render/Render.h"

namespace frame {

// Canvas rows per band for a canvas: bands of a few megabytes of samples, and
// a few bands per thread. `render` takes taller bands where faces that span
// many bands would make the lists of faces per band larger than that.
int default_rows_per_band(int width, int height, int threads);

// The most threads a frame or a model reading is shared out to.
constexpr int max_threads = 64;

// The processors the scheduler lets this process run on (its affinity mask),
// at most max_threads.
int default_threads();

// `render` with an explicit schedule: rows_per_band canvas rows per band (0:
// chosen as `render` does) on `threads` threads.
void render_in_bands(const Mesh& mesh, const Matrix4& transform,
                     const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                     int rows_per_band, int threads, Array2D<std::uint8_t>* coverage = nullptr);

}  // namespace frame
