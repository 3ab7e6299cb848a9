// The reduction of one block of samples to one pixel, shared by `supersample`
// and the banded frame driver.
#pragma once

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace supersampling {

// What one output pixel shows: the winning material (null: uncovered) and the
// depth and unit normal averaged over that material's samples.
struct PixelSurface {
    double depth;
    Vec3 normal;
    const Material* material;
};

// Reduces the ssf x ssf block whose first sample is (sx, sy) in the sample
// buffers: a majority vote of material pointers (null is a value like any
// other; ties go to the value seen first with xo outer and yo inner), then the
// mean depth (each sample divided by ssf before summing) and the normalized
// sum of normals of the winning samples.
PixelSurface reduce_block(const Array2D<double>& depth, const Array2D<Vec3>& normal,
                          const Array2D<const Material*>& material, int sx, int sy, int ssf);

}  // namespace supersampling
