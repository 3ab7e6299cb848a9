// The material-bounds outline over depth and material alone, for callers
// that keep no canvas-sized normal buffer.
#pragma once

#include <cstdint>

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace outline {

// With `drawn`, every pixel blackened is also marked 1 there.
void material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                     const Array2D<const Material*>& material_buffer,
                     Array2D<std::uint8_t>* drawn = nullptr);

}  // namespace outline
