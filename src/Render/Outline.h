// The material-bounds outline over depth and material alone, for callers
// that keep no canvas-sized normal buffer.
#pragma once

#include <cstdint>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace outline {

// With `drawn`, every pixel blackened is also marked 1 there. Only the rows
// [first_row, end_row) are visited (all rows when end_row is -1); each pixel
// is decided from the buffers alone, so row ranges can be outlined
// concurrently.
void material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                     const Array2D<const Material*>& material_buffer,
                     Array2D<std::uint8_t>* drawn = nullptr, int first_row = 0, int end_row = -1);

}  // namespace outline
