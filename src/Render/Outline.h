// The material-bounds outline over depth and material alone, for callers
// that keep no canvas-sized normal buffer.
#pragma once

#include "Image/Image.h"
#include "Mesh/Mesh.h"

namespace outline {

void material_bounds(Image& canvas, const Array2D<double>& depth_buffer,
                     const Array2D<const Material*>& material_buffer);

}  // namespace outline
