// Which faces each band of a frame draws.
//
// A frame draws its supersampled canvas in horizontal bands of canvas rows,
// each into sample buffers of the band's height, so that peak memory stays
// close to the canvas's own size. A face is listed in every band whose sample
// rows it can touch, in mesh order within a band: a band's depth ties then go
// to the later face as they do in one pass over the whole canvas. The rows a
// face can touch are exactly those between its rounded corner rows, the rows
// the scan conversion walks; faces that are culled, not finite, wholly
// left or right of the canvas or that cover no sample at all (two equal
// corners, or all three in one rounded row) are listed nowhere.
#pragma once

#include <cstddef>
#include <vector>

#include "Base/PageMemory.h"
#include "Geometry/Geometry.h"
#include "Mesh/Mesh.h"
#include "Render/GeometryPass.h"
#include "Render/Render.h"

namespace band_schedule {

// Canvas rows per band for a canvas at ssf x ssf samples a pixel: bands of a
// few megabytes of samples, and sixteen bands per thread at least.
int default_rows_per_band(int width, int height, int ssf, int threads);

struct Schedule {
    int rows_per_band = 1;
    int band_count = 0;
    // Band b draws faces[start[b]] to faces[start[b + 1] - 1], by mesh index.
    std::vector<std::size_t> start;
    page_memory::Array<std::size_t> faces;
};

// The schedule of a width x height canvas drawn at ssf x ssf samples a pixel,
// its points placed under the model transform scaled by ssf. With
// rows_per_band 0 the band height is the default one, or a taller one where
// faces that span many bands would make the band lists larger than the
// taller bands' buffers; otherwise at most the canvas's height. The faces are
// placed on `threads` threads.
Schedule make(const Mesh& mesh, const geometry_pass::ScreenPoints& screen, CullMode cullmode,
              int width, int height, int ssf, int rows_per_band, int threads);

}  // namespace band_schedule
