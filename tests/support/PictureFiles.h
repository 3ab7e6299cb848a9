// Pictures read back from the bytes of BMP, TGA and PNG files, for tests that
// compare what different writers wrote for the same canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Channel bytes of a picture: rows from the top, each pixel red, green, blue
// and, with four channels, alpha. Empty (width 0) when the bytes could not be
// read as such a file.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* at(int x, int y) const {
        return &bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)) *
                      static_cast<std::size_t>(channels)];
    }
};

// Through libpng's own reader: 8-bit RGB or RGBA, as the file stores it; the
// channel count is the file's.
Pixels decode_png(const std::string& file);

// The 24-bit BMP and 32-bit TGA layouts the program writes.
Pixels decode_bmp(const std::string& file);
Pixels decode_tga(const std::string& file);

// The picture without its alpha channel.
Pixels without_alpha(const Pixels& p);

// Whole-picture comparison; reports the size or the first differing pixel.
void expect_same_pixels(const Pixels& actual, const Pixels& expected);

// Texture files made in the tests. A PNG of any colour type and bit depth
// from its rows as stored (each without the filter byte, which is 0), with a
// palette (red, green, blue bytes) for colour type 3.
std::string encode_png(int width, int height, int colour_type, int depth,
                       const std::vector<std::string>& rows, const std::string& palette = "");

// A baseline JPEG through libjpeg, from 1 (grey) or 3 (RGB) bytes a pixel,
// rows from the top.
std::string encode_jpeg(int width, int height, int components, const std::string& bytes,
                        int quality = 100);

}  // namespace testsupport
