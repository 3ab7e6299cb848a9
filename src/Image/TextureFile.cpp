/*
 * Picks a decoder from the file's leading bytes, and holds the size check that both decoders call
 * between reading the header and allocating texels.
 */
#include "Image/TextureFile.h"

#include <cstring>

Texels decode_texture(const std::uint8_t* data, std::size_t size, int max_side) {
    constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length is tested first, so memcmp never reads past a file shorter than eight bytes.
    if (size >= sizeof(png_signature) && std::memcmp(data, png_signature, 8) == 0) {
        return decode_png(data, size, max_side);
    }
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) {  // start of image
        return decode_jpeg(data, size, max_side);
    }
    throw TextureFileError("not a PNG or JPEG file");
}

std::uint64_t texel_bytes(std::uint64_t width, std::uint64_t height) {
    // Six bytes a texel, even for 8-bit files: 2 x 2 takes 24.
    return width * height * 3 * sizeof(std::uint16_t);
}

void check_texture_size(std::uint64_t width, std::uint64_t height, int max_side) {
    const auto most = static_cast<std::uint64_t>(max_side);
    if (width == 0 || height == 0) {
        throw TextureFileError("the picture has no pixels");
    }
    // A side equal to max_side passes.
    if (width > most || height > most) {
        throw TextureFileError("the picture is " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels; at most " + std::to_string(most) +
                               " each way");
    }
}
