// Texture files from arbitrary bytes: PNG and JPEG through the texture
// readers, at most 512 texels each way so that a header's claims stay
// within the fuzzer's memory. A TextureFileError is the readers' way of
// refusing a file; anything else is a fault. A decoded texture is looked up
// across and beyond its edges, repeating and clamped, either way up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzEntries.h"
#include "Image/TextureFile.h"
#include "Mesh/TextureMap.h"
#include "Render/Texturing.h"

int fuzzentry::texture_file(const std::uint8_t* data, std::size_t size) {
    Texels texels;
    try {
        texels = decode_texture(data, size, 512);
    } catch (const TextureFileError&) {
        return 0;
    }
    const auto count =
        static_cast<std::size_t>(texels.width) * static_cast<std::size_t>(texels.height) * 3;
    if (texels.width < 1 || texels.height < 1 || texels.rgb.size() != count ||
        (texels.full != 255 && texels.full != 65535)) {
        std::abort();  // every decoded texture is whole
    }
    TextureMap map;
    for (const bool clamp : {false, true}) {
        map.clamp = clamp;
        map.v_down = !clamp;
        for (const double t : {-1.25, -0.0, 0.0, 0.49, 0.999999, 1.0, 7.5}) {
            const Color c = texturing::lookup(map, texels, Point2(t, 1.0 - t));
            if (!(c.r >= 0.0 && c.r <= 1.0 && c.g >= 0.0 && c.g <= 1.0 && c.b >= 0.0 &&
                  c.b <= 1.0)) {
                std::abort();  // a mix of texels stays within their range
            }
        }
    }
    return 0;
}
