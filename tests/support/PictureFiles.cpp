#include "support/PictureFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <sstream>

namespace testsupport {

namespace {

unsigned byte_at(const std::string& file, std::size_t at) {
    return static_cast<unsigned char>(file[at]);
}

std::uint32_t u16_at(const std::string& file, std::size_t at) {
    return byte_at(file, at) | byte_at(file, at + 1) << 8;
}

std::uint32_t u32_at(const std::string& file, std::size_t at) {
    return u16_at(file, at) | u16_at(file, at + 2) << 16;
}

// Bottom-up rows of `channels` bytes per pixel in blue, green, red(, alpha)
// order, each row followed by `padding` bytes.
Pixels from_bottom_up_bgr(const std::string& file, std::size_t offset, int width, int height,
                          int channels, std::size_t padding) {
    const auto w = static_cast<std::size_t>(width);
    const auto c = static_cast<std::size_t>(channels);
    if (file.size() != offset + static_cast<std::size_t>(height) * (w * c + padding)) {
        return {};
    }
    Pixels p{width, height, channels,
             std::vector<std::uint8_t>(w * c * static_cast<std::size_t>(height))};
    std::size_t in = offset;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x, in += c) {
            std::uint8_t* out =
                &p.bytes[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * c];
            out[0] = static_cast<std::uint8_t>(file[in + 2]);
            out[1] = static_cast<std::uint8_t>(file[in + 1]);
            out[2] = static_cast<std::uint8_t>(file[in]);
            if (channels == 4) {
                out[3] = static_cast<std::uint8_t>(file[in + 3]);
            }
        }
        in += padding;
    }
    return p;
}

}  // namespace

Pixels decode_png(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        ADD_FAILURE() << "libpng cannot read the file: " << image.message;
        return {};
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if ((image.format & (PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP)) != 0 ||
        (image.format & PNG_FORMAT_FLAG_COLOR) == 0) {
        ADD_FAILURE() << "not an 8-bit true-colour PNG: format " << image.format;
        png_image_free(&image);
        return {};
    }
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;  // the file's own layout
    Pixels p{static_cast<int>(image.width), static_cast<int>(image.height), alpha ? 4 : 3, {}};
    p.bytes.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.bytes.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng cannot read the file: " << image.message;
        return {};
    }
    return p;
}

Pixels decode_bmp(const std::string& file) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || u16_at(file, 28) != 24) {
        ADD_FAILURE() << "not a 24-bit BMP";
        return {};
    }
    const auto width = static_cast<int>(u32_at(file, 18));
    const auto height = static_cast<int>(u32_at(file, 22));
    const std::size_t row = 3 * static_cast<std::size_t>(width);
    const Pixels p = from_bottom_up_bgr(file, 54, width, height, 3, (4 - row % 4) % 4);
    EXPECT_EQ(p.width, width) << "BMP of the wrong size";
    return p;
}

Pixels decode_tga(const std::string& file) {
    if (file.size() < 18 || byte_at(file, 2) != 2 || byte_at(file, 16) != 32 ||
        byte_at(file, 17) != 0) {
        ADD_FAILURE() << "not a bottom-up 32-bit TGA";
        return {};
    }
    const auto width = static_cast<int>(u16_at(file, 12));
    const auto height = static_cast<int>(u16_at(file, 14));
    const Pixels p = from_bottom_up_bgr(file, 18, width, height, 4, 0);
    EXPECT_EQ(p.width, width) << "TGA of the wrong size";
    return p;
}

Pixels without_alpha(const Pixels& p) {
    if (p.channels != 4) {
        return p;
    }
    Pixels rgb{p.width, p.height, 3, {}};
    for (std::size_t i = 0; i < p.bytes.size(); i += 4) {
        rgb.bytes.insert(rgb.bytes.end(), p.bytes.begin() + static_cast<std::ptrdiff_t>(i),
                         p.bytes.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    return rgb;
}

void expect_same_pixels(const Pixels& actual, const Pixels& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.channels, expected.channels);
    const auto c = static_cast<std::size_t>(expected.channels);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const std::uint8_t* a = actual.at(x, y);
            const std::uint8_t* e = expected.at(x, y);
            if (!std::equal(a, a + c, e)) {
                std::ostringstream message;
                message << "pixel " << x << ", " << y << " (from the top):";
                for (std::size_t i = 0; i < c; ++i) {
                    message << " " << unsigned{a[i]};
                }
                message << " instead of";
                for (std::size_t i = 0; i < c; ++i) {
                    message << " " << unsigned{e[i]};
                }
                ADD_FAILURE() << message.str();
                return;
            }
        }
    }
}

}  // namespace testsupport
