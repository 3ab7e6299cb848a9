/*
 * Turns PNG, BMP and TGA files held in strings into Pixels with the top row first and channels in
 * red, green, blue(, alpha) order, so that pictures from different formats can be compared
 * directly. A file that cannot be decoded records a test failure and gives an empty Pixels, so the
 * calling test carries on. The other direction builds input files: PNGs chunk by chunk with zlib,
 * which leaves colour type and depth to the caller, and JPEGs through libjpeg.
 */
#include "support/PictureFiles.h"

// libjpeg's header needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// Plain char may be signed, and 0xff would then widen to a huge unsigned value. The index is not
// checked here: callers compare the file size with the header size first.
unsigned byte_at(const std::string& file, std::size_t at) {
    return static_cast<unsigned char>(file[at]);
}

std::uint32_t u16_at(const std::string& file, std::size_t at) {
    // Low byte first, as BMP and TGA store numbers: the bytes 34 12 read as 0x1234.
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
    // The size must match exactly, so both truncated files and files with extra bytes are refused.
    // A 3 x 2 BMP has rows of 9 + 3 bytes and needs 54 + 2 * 12 = 78. The empty result is reported
    // by the caller's width check.
    if (file.size() != offset + static_cast<std::size_t>(height) * (w * c + padding)) {
        return {};
    }
    Pixels p{width, height, channels,
             std::vector<std::uint8_t>(w * c * static_cast<std::size_t>(height))};
    std::size_t in = offset;
    // The file's first row is the bottom one, so it goes into the last row of the result.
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
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        ADD_FAILURE() << "libpng cannot read the file: " << image.message;
        return {};
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Checked before the format is overwritten below, because libpng would quietly convert 16-bit,
    // palette or grey pictures to the layout asked for and hide that the file was written
    // differently.
    if ((image.format & (PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP)) != 0 ||
        (image.format & PNG_FORMAT_FLAG_COLOR) == 0) {
        ADD_FAILURE() << "not an 8-bit true-colour PNG: format " << image.format;
        // Needed on this path because reading has begun but png_image_finish_read, which releases
        // the reader itself, is not reached.
        png_image_free(&image);
        return {};
    }
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;  // the file's own layout
    Pixels p{static_cast<int>(image.width), static_cast<int>(image.height), alpha ? 4 : 3, {}};
    // The size follows from image.format, so this must come after the format is set.
    p.bytes.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
    // because alpha, where present, is kept.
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
    // Rows are padded to a multiple of four bytes: width 5 gives 15 bytes and 1 of padding. The
    // outer remainder turns the 4 that width 4 (12 bytes) would give into 0.
    const Pixels p = from_bottom_up_bgr(file, 54, width, height, 3, (4 - row % 4) % 4);
    // An empty result from the size check shows up here. ASSERT_EQ would not compile in a function
    // that returns a value.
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
    // Pixels are expected right behind the 18-byte header; an id field or a footer makes the size
    // differ and the file is refused.
    const Pixels p = from_bottom_up_bgr(file, 18, width, height, 4, 0);
    EXPECT_EQ(p.width, width) << "TGA of the wrong size";
    return p;
}

// Drops the alpha byte without blending, so colours stay as stored even where a pixel is
// transparent.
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
    // These come first because the loops index both pictures by the expected size. A failed ASSERT
    // leaves this function only, not the calling test.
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
                    // Widened because a stream would print a std::uint8_t as a character.
                    message << " " << unsigned{a[i]};
                }
                message << " instead of";
                for (std::size_t i = 0; i < c; ++i) {
                    message << " " << unsigned{e[i]};
                }
                ADD_FAILURE() << message.str();
                // One message is enough: a picture that is wrong throughout would otherwise report
                // each pixel.
                return;
            }
        }
    }
}

namespace {

void put_chunk(std::string& out, const std::string& kind, const std::string& data) {
    const auto put_u32_be = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out += static_cast<char>(v >> shift & 0xff);
        }
    };
    // The length counts the data alone, while the checksum also covers the four letters of the
    // kind, hence the joined body.
    put_u32_be(static_cast<std::uint32_t>(data.size()));
    const std::string body = kind + data;
    out += body;
    put_u32_be(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// Each row must already be packed for the given colour type and depth, and there must be `height`
// of them; neither is checked, so a mismatch yields a malformed file.
std::string encode_png(int width, int height, int colour_type, int depth,
                       const std::vector<std::string>& rows, const std::string& palette) {
    std::string header;
    for (const int side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header += static_cast<char>(side >> shift & 0xff);
        }
    }
    // The three zeros are the compression method, the filter method and no interlacing.
    header += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, 0};
    std::string raw;
    for (const std::string& row : rows) {
        raw += '\0';  // no filter
        raw += row;
    }
    // compressBound gives the worst case for the buffer; compress then sets packed_size to the
    // length used, and the resize cuts off the rest.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    std::string out = "\x89PNG\r\n\x1a\n";
    put_chunk(out, "IHDR", header);
    // A palette has to stand before the image data.
    if (!palette.empty()) {
        put_chunk(out, "PLTE", palette);
    }
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", "");
    return out;
}

std::string encode_jpeg(int width, int height, int components, const std::string& bytes,
                        int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the compressor is created. The standard one ends
    // the whole process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const auto row_bytes = static_cast<std::size_t>(width * components);
    // libjpeg takes rows through a non-const pointer, hence the copy.
    std::string rows = bytes;
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which moves both the loop and this address.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(rows.data() + row_bytes * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress, and destroying the compressor
    // leaves the buffer to the caller.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);  // libjpeg's, from malloc
    return out;
}

}  // namespace testsupport
