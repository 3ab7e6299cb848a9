// The texture readers: every PNG colour type and bit depth, grey and colour
// JPEG, and the reasons a file is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Image/TextureFile.h"
#include "support/PictureFiles.h"

namespace {

using testsupport::encode_jpeg;
using testsupport::encode_png;

// Gives decode_texture pictures encoded in memory and compares the texels, or the text of the
// error, with tables. The characters of a string are passed on as bytes, with a side limit that
// defaults to max_texture_side. png_cases and refusal_cases each feed a parameterised suite, one
// test per entry. JPEG decoding has its own test, which allows a tolerance in colour because that
// compression is lossy.
Texels decode(const std::string& file, int max_side = max_texture_side) {
    return decode_texture(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                          max_side);
}

// Appending one character at a time keeps zero bytes, at which a plain string literal would be cut
// off. Values from 0 to 255 fit; those above 127 come back unchanged when decode views the
// characters as unsigned bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// A 2 x 2 PNG of one colour type and depth, and the texels it holds: rows
// from the top, red, green, blue each.
struct PngCase {
    std::string name;
    // The PNG standard's code: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
    int colour_type;
    int depth;
    // Samples packed as PNG stores them, one string per row, without a filter byte in front.
    std::vector<std::string> rows;
    // Three bytes per entry; empty for the types that have no palette.
    std::string palette;
    // The value that stands for full intensity: 255 for depths up to 8, where smaller samples are
    // widened, and 65535 for 16.
    unsigned full;
    std::vector<std::uint16_t> rgb;
};

std::vector<PngCase> png_cases() {
    // Small samples are packed from the high bit down. In Grey1, 0x80 starts with bits 1 and 0,
    // giving 255 then 0. In Palette2, 0x1b starts with 00 01, entries 0 and 1, and 0xe4 with 11
    // 10, entries 3 and 2; the low four bits are unused. Sixteen-bit samples put the high byte
    // first, so 0x01, 0x02 is 0x0102.
    return {
        {"Rgb8",
         2,
         8,
         {bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 250, 251, 252})},
         "",
         255,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252}},
        {"RgbaDropsAlpha",
         6,
         8,
         {bytes({1, 2, 3, 0, 4, 5, 6, 128}), bytes({7, 8, 9, 255, 10, 11, 12, 1})},
         "",
         255,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"Grey8",
         0,
         8,
         {bytes({0, 100}), bytes({200, 255})},
         "",
         255,
         {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}},
        {"Grey1",
         0,
         1,
         {bytes({0x80}), bytes({0x40})},
         "",
         255,
         {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
        {"GreyAlpha8",
         4,
         8,
         {bytes({10, 0, 20, 255}), bytes({30, 9, 40, 99})},
         "",
         255,
         {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}},
        {"Palette2",
         3,
         2,
         {bytes({0x1b}), bytes({0xe4})},
         bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         255,
         {1, 2, 3, 4, 5, 6, 10, 11, 12, 7, 8, 9}},
        {"Rgb16",
         2,
         16,
         {bytes({0x01, 0x02, 0, 3, 0xff, 0xff, 0, 0, 0, 0, 0, 0}),
          bytes({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0, 1, 0, 2, 0, 3})},
         "",
         65535,
         {0x0102, 3, 0xffff, 0, 0, 0, 0x1234, 0x5678, 0x9abc, 1, 2, 3}},
        {"Grey16",
         0,
         16,
         {bytes({0x80, 0x01, 0, 0}), bytes({0xff, 0xff, 0x12, 0x34})},
         "",
         65535,
         {0x8001, 0x8001, 0x8001, 0, 0, 0, 0xffff, 0xffff, 0xffff, 0x1234, 0x1234, 0x1234}},
    };
}

class TexturePng : public testing::TestWithParam<PngCase> {};

TEST_P(TexturePng, GivesTheStoredValuesAsRedGreenBlue) {
    const PngCase& c = GetParam();
    const Texels t = decode(encode_png(2, 2, c.colour_type, c.depth, c.rows, c.palette));
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.full, c.full);
    // Comparing whole vectors also checks the length: 2 * 2 * 3 = 12 values, with no alpha left
    // in.
    EXPECT_EQ(t.rgb, c.rgb);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TexturePng, testing::ValuesIn(png_cases()),
                         [](const testing::TestParamInfo<PngCase>& i) { return i.param.name; });

// Flat colours survive JPEG's compression at full quality within one step.
TEST(TextureJpeg, GreyAndColourPicturesComeOutAsRedGreenBlue) {
    std::string rgb;
    for (int k = 0; k < 16 * 8; ++k) {
        rgb += bytes({200, 40, 90});
    }
    const Texels colour = decode(encode_jpeg(16, 8, 3, rgb));
    // Fatal on a mismatch, because the samples read below must lie inside the picture.
    ASSERT_EQ(colour.width, 16);
    ASSERT_EQ(colour.height, 8);
    EXPECT_EQ(colour.full, 255u);
    for (int c = 0; c < 3; ++c) {
        // The way to JPEG's colour space and back rounds, hence the tolerance of 2.
        EXPECT_NEAR(colour.at(5, 3, c),
                    (std::vector<int>{200, 40, 90}[static_cast<std::size_t>(c)]), 2);
    }
    const Texels grey = decode(encode_jpeg(8, 8, 1, std::string(64, static_cast<char>(77))));
    for (int c = 0; c < 3; ++c) {
        // A flat grey picture needs no colour conversion and must come back exactly, its one
        // component repeated in all three channels.
        EXPECT_EQ(grey.at(2, 6, c), 77);
    }
}

struct RefusalCase {
    std::string name;
    std::string file;
    int max_side;
    // Compared with the whole message, so a change of wording needs a change here.
    std::string why;
};

std::string checker_png() {
    return encode_png(2, 2, 2, 8, {bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 10, 11, 12})});
}

std::vector<RefusalCase> refusal_cases() {
    const std::string png = checker_png();
    std::string bad_crc = png;  // the texels' chunk's check value
    // The type IEND follows its own four-byte length, so five bytes before it lies the last byte
    // of the preceding chunk's CRC.
    bad_crc[bad_crc.find("IEND") - 5] ^= 0x11;
    std::string bad_texels = png;
    bad_texels[bad_texels.find("IDAT") + 6] ^= 0x11;
    const std::string jpeg = encode_jpeg(16, 16, 3, std::string(16 * 16 * 3, 'x'));
    // The cut at 20 bytes falls inside the IHDR chunk, after the 8-byte signature, length, type
    // and width. The size cases exceed the limit of 4 by one, on one side only.
    return {
        {"Empty", "", max_texture_side, "not a PNG or JPEG file"},
        {"OtherFormat", "BM\x36\0\0\0", max_texture_side, "not a PNG or JPEG file"},
        {"PngCutInItsHeader", png.substr(0, 20), max_texture_side, "PNG: the file is cut short"},
        {"PngCutInItsTexels", png.substr(0, png.find("IDAT") + 10), max_texture_side,
         "PNG: the file is cut short"},
        {"PngWithABadCheck", bad_crc, max_texture_side, "PNG: IDAT: CRC error"},
        {"PngWithBadTexels", bad_texels, max_texture_side, "PNG: bad adaptive filter value"},
        {"PngTooWide", encode_png(5, 1, 0, 8, {std::string(5, 'a')}), 4,
         "the picture is 5 x 1 pixels; at most 4 each way"},
        {"JpegCutInItsHeader", jpeg.substr(0, 30), max_texture_side, "JPEG: the file is cut short"},
        {"JpegCutInItsTexels", jpeg.substr(0, jpeg.size() - 40), max_texture_side,
         "JPEG: the file is cut short"},
        {"JpegTooTall", encode_jpeg(1, 5, 1, "abcde"), 4,
         "the picture is 1 x 5 pixels; at most 4 each way"},
    };
}

class TextureRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(TextureRefusal, SaysWhy) {
    const RefusalCase& c = GetParam();
    // Only TextureFileError is caught; GoogleTest reports any other exception as a failure of the
    // test.
    try {
        decode(c.file, c.max_side);
        ADD_FAILURE() << "no error";
    } catch (const TextureFileError& e) {
        EXPECT_EQ(std::string(e.what()), c.why);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TextureRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

}  // namespace
