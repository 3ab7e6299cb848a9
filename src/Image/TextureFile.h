// Picture files read as textures: PNG through libpng, JPEG through
// libjpeg-turbo's libjpeg interface. Both keep the file's values as they are
// (no gamma or colour-space conversion) and drop any alpha channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A decoded texture: red, green and blue of each texel, rows from the top of
// the picture down (file order), each value a whole number over `full`.
struct Texels {
    int width = 0;
    int height = 0;
    unsigned full = 255;             // 255 for 8-bit files, 65535 for 16-bit ones
    std::vector<std::uint16_t> rgb;  // width * height * 3 values

    // Where texel (x, row)'s red value is.
    std::size_t index(int x, int row) const {
        return (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               3;
    }
    std::uint16_t at(int x, int row, int channel) const {
        return rgb[index(x, row) + static_cast<std::size_t>(channel)];
    }
};

// Why a texture could not be read, as a short phrase for a warning.
class TextureFileError : public std::runtime_error {
public:
    explicit TextureFileError(const std::string& why) : std::runtime_error(why) {}
};

// The largest width or height a texture may have.
constexpr int max_texture_side = 16384;

// Decodes a PNG or a JPEG file held in memory, told apart by their first
// bytes. A picture wider or taller than `max_side` is refused before its
// texels are allocated. Throws TextureFileError.
Texels decode_texture(const std::uint8_t* data, std::size_t size, int max_side = max_texture_side);

Texels decode_png(const std::uint8_t* data, std::size_t size, int max_side);
Texels decode_jpeg(const std::uint8_t* data, std::size_t size, int max_side);

// The bytes that a texture of this size holds once decoded.
std::uint64_t texel_bytes(std::uint64_t width, std::uint64_t height);

// The message for a picture beyond `max_side`, when it is.
void check_texture_size(std::uint64_t width, std::uint64_t height, int max_side);
