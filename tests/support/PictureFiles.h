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

}  // namespace testsupport
