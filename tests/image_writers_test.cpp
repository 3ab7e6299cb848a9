// The BMP and TGA writers, byte for byte; the PNG writer through libpng's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "Image/Image.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

using testsupport::hex;

namespace {

// Checks the BMP, TGA and PNG writers by capturing their output in memory and examining the bytes.
// BMP and TGA are compared with literal bytes and golden files; PNG is mostly decoded first and
// compared with the decoded BMP or TGA of the same picture, so those formats serve as its
// reference. An optional coverage buffer of the picture's size gives TGA and PNG their alpha. The
// last tests concern the stream: where writing starts, what state it is left in, and how a failed
// write shows.
const Color kRed(1, 0, 0);
const Color kBlue(0, 0, 1);

std::string bmp_bytes(const Image& image) {
    std::ostringstream os(std::ios::binary);
    image.write_BMP(os);
    return os.str();
}

// With no coverage the picture is opaque: the fourth byte of each pixel is 255.
std::string tga_bytes(const Image& image, const Array2D<std::uint8_t>* coverage = nullptr) {
    std::ostringstream os(std::ios::binary);
    image.write_TGA(os, coverage);
    return os.str();
}

std::string png_bytes(const Image& image, const Array2D<std::uint8_t>* coverage = nullptr) {
    std::ostringstream os(std::ios::binary);
    image.write_PNG(os, coverage);
    // Checked in the helper, so each test that encodes a PNG also notices a stream that failed.
    EXPECT_TRUE(os.good());
    return os.str();
}

unsigned byte_at(const std::string& bytes, std::size_t at) {
    // The cast keeps 0xFF at 255 where char is signed. at() throws past the end instead of reading
    // beyond the string.
    return static_cast<unsigned char>(bytes.at(at));
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    // Lowest byte first, as BMP stores its numbers: 3A 00 00 00 reads as 58. The bytes are
    // unsigned, so the shift by 24 cannot overflow a signed int.
    return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8 | byte_at(bytes, at + 2) << 16 |
           byte_at(bytes, at + 3) << 24;
}

// A red "F" on blue, 6 x 5: no symmetry, so flipped rows or columns and
// swapped red and blue all change the bytes.
Image letter_f() {
    // Listed as the letter looks, so canvas row y is string 4 - y: row 4 is ".####." and row 0 the
    // last string.
    const char* rows_top_down[] = {
        ".####.",  //
        ".#....",  //
        ".###..",  //
        ".#....",  //
        ".#....",  //
    };
    Image image(6, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            image.set(x, y, rows_top_down[4 - y][x] == '#' ? kRed : kBlue);  // row 0 is the bottom
        }
    }
    return image;
}

}  // namespace

TEST(ImageWriters, OneByOneBmp) {
    Image image(1, 1);
    image.set(0, 0, Color(1, 0.5, 0));
    // The file size 3A is 58: 14 bytes of file header, 40 of information header and one row of 3
    // bytes padded to 4. The pixels start at 36, which is 54.
    EXPECT_EQ(hex(bmp_bytes(image)),
              "42 4D 3A 00 00 00 00 00 00 00 36 00 00 00 "  // file header
              "28 00 00 00 01 00 00 00 01 00 00 00 01 00 18 00 00 00 00 00 04 00 00 00 "
              "B8 0B 00 00 B8 0B 00 00 00 00 00 00 00 00 00 00 "  // information header
              "00 7F FF 00");                                     // blue, green, red, padding
}

TEST(ImageWriters, OneByOneTga) {
    Image image(1, 1);
    image.set(0, 0, Color(1, 0.5, 0));
    // The third byte, 02, is the type for uncompressed true colour, and 20 near the end declares
    // 32 bits per pixel, so a fourth byte is stored even without coverage.
    EXPECT_EQ(hex(tga_bytes(image)),
              "00 00 02 00 00 00 00 18 00 00 00 00 01 00 01 00 20 00 "  // header
              "00 7F FF FF");                                           // blue, green, red, 255
}

TEST(ImageWriters, ChannelsAreClampedAndTruncated) {
    struct Case {
        const char* name;
        double channel;
        unsigned byte;
    };
    // Truncation means that only 1 and above reach 255: the nearest double below 1 gives 254, and
    // 0.99 * 255 = 252.45 gives 252.
    const Case cases[] = {
        {"One", 1.0, 255},
        {"AboveOne", 1.7, 255},
        {"Infinity", std::numeric_limits<double>::infinity(), 255},
        {"JustBelowOne", std::nextafter(1.0, 0.0), 254},
        {"PointNineNine", 0.99, 252},
        {"Half", 0.5, 127},
        {"Zero", 0.0, 0},
        {"NegativeZero", -0.0, 0},
        {"Negative", -0.3, 0},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(1, 1);
        image.set(0, 0, Color(c.channel, c.channel, c.channel));
        const std::string bmp = bmp_bytes(image);
        const std::string tga = tga_bytes(image);
        // 58 is 54 header bytes plus one padded row of 4; 22 is 18 header bytes plus one 4-byte
        // pixel. A wrong size ends the test here, before bytes are read by position.
        ASSERT_EQ(bmp.size(), 58u);
        ASSERT_EQ(tga.size(), 22u);
        for (std::size_t channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(byte_at(bmp, 54 + channel), c.byte) << "BMP channel " << channel;
            EXPECT_EQ(byte_at(tga, 18 + channel), c.byte) << "TGA channel " << channel;
        }
        EXPECT_EQ(byte_at(tga, 21), 255u);
    }
}

// Every pixel gets its own bytes, whatever its neighbours: repeats, a
// change after a repeat, -0 after 0 and a not-a-number repeated.
TEST(ImageWriters, RepeatedAndChangingPixelsInARowEachGetTheirBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -0 equals 0 and a NaN does not equal itself, so equality between neighbours says little
    // about the special values in this list.
    const double channels[] = {0.5, 0.5, 1.7, 1.7, 0.0, -0.0, nan, nan, 0.99, 0.5};
    // Runs parallel to channels: entry x holds the expected red and blue byte of pixel x, so the
    // two lists must keep the same length.
    const unsigned bytes[] = {127, 127, 255, 255, 0, 0, 0, 0, 252, 127};
    const int width = static_cast<int>(std::size(channels));
    Image image(width, 1);
    for (int x = 0; x < width; ++x) {
        image.set(x, 0, Color(channels[x], 0.25, channels[x]));
    }
    const std::string bmp = bmp_bytes(image);
    const std::string tga = tga_bytes(image);
    for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x);
        // With a single row no padding comes between pixels, so the position is the header size
        // plus 3 or 4 bytes per pixel. Pixel 2 starts at 54 + 6 = 60 in the BMP and at 18 + 8 = 26
        // in the TGA.
        const auto at = static_cast<std::size_t>(x);
        EXPECT_EQ(byte_at(bmp, 54 + 3 * at), bytes[x]);      // blue
        // Green is 0.25 throughout, and 0.25 * 255 = 63.75 truncates to 63.
        EXPECT_EQ(byte_at(bmp, 54 + 3 * at + 1), 63u);       // green
        EXPECT_EQ(byte_at(bmp, 54 + 3 * at + 2), bytes[x]);  // red
        EXPECT_EQ(byte_at(tga, 18 + 4 * at), bytes[x]);
        EXPECT_EQ(byte_at(tga, 18 + 4 * at + 2), bytes[x]);
    }
}

TEST(ImageWriters, BmpRowsArePaddedToFourBytes) {
    struct Case {
        int width;
        std::uint32_t row_size;
    };
    // Each row is 3 * width bytes rounded up to a multiple of four: width 3 needs 9 and takes 12,
    // width 4 needs exactly 12, width 5 needs 15 and takes 16. Width 0 leaves only the headers.
    const Case cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width);
        // Two rows show that padding follows the last row as well as the first.
        Image image(c.width, 2);
        image.clear(Color(1, 1, 1));
        const std::string bmp = bmp_bytes(image);
        const std::uint32_t data_size = 2 * c.row_size;
        ASSERT_EQ(bmp.size(), 54 + data_size);
        EXPECT_EQ(u32_at(bmp, 2), 54 + data_size);  // file_size
        EXPECT_EQ(u32_at(bmp, 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(u32_at(bmp, 34), data_size);  // data_size
        const std::size_t pixel_bytes = 3 * static_cast<std::size_t>(c.width);
        const std::string row(pixel_bytes, '\xFF');
        const std::string padding(c.row_size - pixel_bytes, '\0');
        EXPECT_EQ(hex(bmp.substr(54)), hex(row + padding + row + padding));

        const std::string tga = tga_bytes(image);  // TGA rows are never padded
        EXPECT_EQ(tga.size(), 18 + 4 * 2 * static_cast<std::size_t>(c.width));
    }
}

TEST(ImageWriters, LetterFMatchesGoldenFiles) {
    const Image image = letter_f();
    testsupport::expect_matches_golden(bmp_bytes(image), "writer_letter_f.bmp");
    // TgaWithoutCoverageIsUnchanged reads the same golden file, so the two tests depend on it
    // together.
    testsupport::expect_matches_golden(tga_bytes(image), "writer_letter_f.tga");
}

TEST(ImageWriters, RowZeroIsTheBottomRow) {
    Image image(2, 3);
    image.clear(kBlue);
    image.set(0, 0, kRed);
    image.set(1, 0, kRed);
    const std::string red_bgr = "00 00 FF ";
    const std::string blue_bgr = "FF 00 00 ";

    // BMP: positive height declares bottom-up rows; the first stored row is row 0.
    const std::string bmp = bmp_bytes(image);
    EXPECT_EQ(u32_at(bmp, 22), 3u);
    // hex puts spaces between bytes but none at the end; the added one lets the expected pieces be
    // joined. Two pixels take 6 bytes, hence 2 of padding per row.
    EXPECT_EQ(hex(bmp.substr(54)) + " ", red_bgr + red_bgr + "00 00 " +        //
                                             blue_bgr + blue_bgr + "00 00 " +  //
                                             blue_bgr + blue_bgr + "00 00 ");

    // TGA: descriptor 0 declares the bottom-left origin.
    const std::string tga = tga_bytes(image);
    EXPECT_EQ(byte_at(tga, 17), 0u);
    EXPECT_EQ(hex(tga.substr(18)) + " ", red_bgr + "FF " + red_bgr + "FF " +        //
                                             blue_bgr + "FF " + blue_bgr + "FF " +  //
                                             blue_bgr + "FF " + blue_bgr + "FF ");
}

TEST(ImageWriters, ImageIsUnchangedByWriting) {
    Image image(2, 1);
    // Channels outside [0, 1] are already clamped by set, so the canvas holds 255, 0, 127 before
    // either writer runs and must still hold them afterwards.
    image.set(0, 0, Color(2, -1, 0.5));
    image.set(1, 0, Color(std::numeric_limits<double>::quiet_NaN(), 1.5, -0.0));
    bmp_bytes(image);
    tga_bytes(image);
    EXPECT_TRUE(image(0, 0) == (PixelBytes{255, 0, 127}));
    EXPECT_TRUE(image(1, 0) == (PixelBytes{0, 255, 0}));
}

TEST(ImageWriters, WriteFromTheCurrentPositionAndLeaveTheStreamOpen) {
    Image image(1, 1);
    // The extra half keeps the products, about 10.5 and 13.5, away from a whole number, so
    // rounding cannot change the truncated byte. A stream in text mode could alter such bytes on
    // some platforms, which is why the files are opened as binary.
    image.set(0, 0, Color(10.5 / 255, 13.5 / 255, 0.5));  // bytes 10 and 13: line-end codes
    const std::string path = testsupport::temp_path("picture.tga");
    {
        std::ofstream out(path, std::ios::binary);
        // A writer that moved to the start of the stream would overwrite this text, and the text
        // added after the picture shows that the position is left at its end.
        out << "lead";
        image.write_TGA(out);
        EXPECT_TRUE(out.is_open());
        EXPECT_TRUE(out.good());
        out << "tail";
    }
    // The inner block has ended, so the file is closed and its contents flushed before being read
    // back.
    EXPECT_EQ(testsupport::read_file(path), "lead" + tga_bytes(image) + "tail");
    EXPECT_EQ(hex(tga_bytes(image).substr(18)), "7F 0D 0A FF");

    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "lead";
        image.write_BMP(out);
        EXPECT_TRUE(out.good());
    }
    EXPECT_EQ(testsupport::read_file(path), "lead" + bmp_bytes(image));

    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "lead";
        image.write_PNG(out);
        EXPECT_TRUE(out.is_open());
        EXPECT_TRUE(out.good());
        out << "tail";
    }
    EXPECT_EQ(testsupport::read_file(path), "lead" + png_bytes(image) + "tail");
}

namespace {

// Every pixel different, with channels beyond [0, 1] and not-a-number among
// them, so that the clamping and the order of rows and columns all show.
Image varied(int width, int height) {
    Image image(width, height);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {1.7, -0.3, nan, std::nextafter(1.0, 0.0), 0.5};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // Blue runs through the specials by position, starting again after five: index 7 takes
            // entry 2, the NaN. Red passes 1 at x = 7, where 8 / 7 is clamped.
            image.set(x, y, Color((x + 1) / 7.0, (y + 1) / 9.0, specials[i % 5]));
        }
    }
    return image;
}

// Marks a diagonal and the first column as covered, the rest not.
void mark_some(Array2D<std::uint8_t>& coverage) {
    for (int y = 0; y < coverage.height; ++y) {
        for (int x = 0; x < coverage.width; ++x) {
            // The remainder wraps the diagonal when the picture is taller than it is wide: with
            // width 2, row 2 is back at x = 0.
            coverage(x, y) = (x == y % coverage.width || x == 0) ? 1 : 0;
        }
    }
}

struct SizeCase {
    const char* name;
    int width;
    int height;
};

// Rows of every length modulo BMP's four-byte padding, one row, one column.
const SizeCase row_sizes[] = {
    {"OneByOne", 1, 1}, {"Width1", 1, 3}, {"Width2", 2, 3},    {"Width3", 3, 3}, {"Width4", 4, 3},
    {"Width5", 5, 3},   {"OneRow", 7, 1}, {"OneColumn", 1, 7}, {"Wide", 67, 2},  {"Square", 9, 9},
};

}  // namespace

TEST(ImageWriters, PngHoldsTheBmpPixels) {
    for (const SizeCase& c : row_sizes) {
        SCOPED_TRACE(c.name);
        const Image image = varied(c.width, c.height);
        // The files are decoded before comparing because the compressed bytes of a PNG depend on
        // the compression library and its settings, while the pixels do not.
        const testsupport::Pixels png = testsupport::decode_png(png_bytes(image));
        EXPECT_EQ(png.channels, 3);
        testsupport::expect_same_pixels(png, testsupport::decode_bmp(bmp_bytes(image)));
    }
    const Image f = letter_f();
    testsupport::expect_same_pixels(testsupport::decode_png(png_bytes(f)),
                                    testsupport::decode_bmp(bmp_bytes(f)));
}

TEST(ImageWriters, PngHeaderDeclaresEightBitRgbOrRgba) {
    // 300 is 01 2C in hexadecimal, so the width fills two bytes and shows PNG's order, highest
    // byte first.
    const Image image = varied(300, 2);
    Array2D<std::uint8_t> coverage(300, 2);
    mark_some(coverage);
    struct Case {
        const char* name;
        const Array2D<std::uint8_t>* coverage;
        const char* colour_type;
    };
    for (const Case& c : {Case{"Rgb", nullptr, "02"}, Case{"Rgba", &coverage, "06"}}) {
        SCOPED_TRACE(c.name);
        const std::string png = png_bytes(image, c.coverage);
        // The first 33 bytes are the 8-byte signature, the length and type (8), the 13 bytes of
        // IHDR data and the CRC (4).
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(hex(png.substr(0, 33)),
                  "89 50 4E 47 0D 0A 1A 0A "       // signature
                  "00 00 00 0D 49 48 44 52 "       // IHDR, 13 bytes
                  "00 00 01 2C 00 00 00 02 08 " +  // width 300, height 2, 8 bits
                      std::string(c.colour_type) +
                      " 00 00 00 " +            // deflate, adaptive filtering, no interlace
                      hex(png.substr(29, 4)));  // the chunk's CRC, which libpng checks
        // The length is given explicitly because the literal starts with zero bytes, which would
        // otherwise end it. IEND carries no data, so its 12 bytes are the same in any PNG.
        EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
    }
}

TEST(ImageWriters, CoverageGivesAlphaInTgaAndPng) {
    for (const SizeCase& c : row_sizes) {
        SCOPED_TRACE(c.name);
        const Image image = varied(c.width, c.height);
        Array2D<std::uint8_t> coverage(c.width, c.height);
        mark_some(coverage);
        const testsupport::Pixels tga = testsupport::decode_tga(tga_bytes(image, &coverage));
        ASSERT_EQ(tga.channels, 4);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int canvas_row = c.height - 1 - y;  // decoded rows run from the top
                // The coverage of 1 must come out as 255, not as 1; alpha is either none or full.
                EXPECT_EQ(tga.at(x, y)[3], coverage(x, canvas_row) != 0 ? 255 : 0)
                    << "pixel " << x << ", " << canvas_row;
            }
        }
        // The colours are those of the opaque picture.
        testsupport::expect_same_pixels(testsupport::without_alpha(tga),
                                        testsupport::decode_bmp(bmp_bytes(image)));
        // The TGA's alpha has been checked against the coverage above, so it can serve as the
        // reference for all four PNG channels.
        testsupport::expect_same_pixels(testsupport::decode_png(png_bytes(image, &coverage)), tga);
    }
}

TEST(ImageWriters, TgaWithoutCoverageIsUnchanged) {
    const Image f = letter_f();
    // Passing the null pointer explicitly must give the same file as leaving the argument out.
    testsupport::expect_matches_golden(tga_bytes(f, nullptr), "writer_letter_f.tga");
}

// Takes `room` bytes, then fails every write.
class FillingBuffer : public std::streambuf {
public:
    explicit FillingBuffer(std::streamsize room_) : room(room_) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        // When less than n fits, the smaller count returned is how the stream learns of the
        // failure and sets badbit. The characters themselves are discarded.
        const std::streamsize taken = std::min(n, room);
        room -= taken;
        return taken;
    }
    int_type overflow(int_type c) override {
        // This buffer has no put area, so single characters arrive here and count against the same
        // room. xsputn does not read its pointer, so null will do. not_eof gives a value other
        // than eof, which signals success even if c is eof itself.
        return xsputn(nullptr, 1) == 1 ? traits_type::not_eof(c) : traits_type::eof();
    }

private:
    // Bytes still accepted; it stops at 0 because no more than this is taken at a time.
    std::streamsize room;
};

TEST(ImageWriters, PngWriteFailureShowsInTheStream) {
    // 500 x 500 pixels of noise: about 750 kB that deflate cannot shrink.
    Image image(500, 500);
    // The fixed seed gives the same numbers on each run, so the compressed size checked below does
    // not vary between runs.
    std::minstd_rand random(7);
    auto channel = [&]() { return static_cast<double>(random() % 256) / 255.0; };
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 500; ++x) {
            image.set(x, y, Color(channel(), channel(), channel()));
        }
    }
    // Makes sure that the file is far larger than any room tried below, so each of those writes
    // must run out of space.
    ASSERT_GT(png_bytes(image).size(), 700000u);
    // 0 fails at the first byte, 8 holds just the signature, and 100 and 5000 end after the 33
    // bytes of signature and header.
    for (std::streamsize room : {0, 8, 100, 5000}) {
        SCOPED_TRACE(room);
        FillingBuffer buffer(room);
        std::ostream out(&buffer);
        image.write_PNG(out);
        // The failure is reported through the stream's state; write_PNG has to return normally for
        // this line to be reached.
        EXPECT_TRUE(out.bad());
    }
}
