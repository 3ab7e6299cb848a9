// The pixel a flat face turned to the viewer shows under the default light
// and bands, where each of its nine samples has the same colour in place of
// the material's diffuse colour (a texture's or the model's own): what the
// end-to-end tests of colours expect inside a patch of one colour.
#pragma once

#include <vector>

#include "Image/Color.h"
#include "Image/PixelBytes.h"
#include "Mesh/Mesh.h"
#include "Render/Render.h"
#include "Render/Texturing.h"

namespace testsupport {

// `bytes` are the colour's channels over 255, as the test files hold them.
inline PixelBytes lit_facing_viewer(const Color& bytes, const Material& material) {
    const Color c(bytes.r / 255.0, bytes.g / 255.0, bytes.b / 255.0);
    Color sum(0.0, 0.0, 0.0);
    for (int k = 0; k < 9; ++k) {
        sum = sum + c;
    }
    const Color mean(sum.r / 9.0, sum.g / 9.0, sum.b / 9.0);
    const std::vector<SunLight> lights{SunLight(Vec3(1.0, -2.0, 0.0), Color(1.0, 1.0, 1.0))};
    return pixel_bytes(light_fragment(Vec3(0.0, 0.0, 0.0), Vec3(0.0, 0.0, 1.0),
                                      texturing::shaded_with(material, mean), lights));
}

}  // namespace testsupport
