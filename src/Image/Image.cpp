#include "Image/Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "Image/PixelBytes.h"

namespace {

std::size_t pixel_count(int width, int height) {
    return static_cast<std::size_t>(width > 0 ? width : 0) *
           static_cast<std::size_t>(height > 0 ? height : 0);
}

void put_u8(std::vector<char>& out, unsigned v) { out.push_back(static_cast<char>(v & 0xFFu)); }

void put_u16_le(std::vector<char>& out, std::uint32_t v) {
    put_u8(out, v);
    put_u8(out, v >> 8);
}

void put_u32_le(std::vector<char>& out, std::uint32_t v) {
    put_u16_le(out, v);
    put_u16_le(out, v >> 16);
}

// A pixel's bytes in file order: blue, green, red.
void put_bgr(std::vector<char>& out, const PixelBytes& bytes) {
    put_u8(out, bytes.b);
    put_u8(out, bytes.g);
    put_u8(out, bytes.r);
}

void write_bytes(std::ostream& s, const std::vector<char>& bytes) {
    s.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// All-zero bytes are black pixels, three bytes each.
static_assert(std::is_trivially_copyable_v<PixelBytes> && sizeof(PixelBytes) == 3);
static_assert(offsetof(PixelBytes, b) == 0 && offsetof(PixelBytes, g) == 1 &&
              offsetof(PixelBytes, r) == 2);

}  // namespace

Image::Image(int width_, int height_)
    : width(width_),
      height(height_),
      storage(pixel_count(width_, height_), sizeof(PixelBytes)),
      pixels(std::launder(static_cast<PixelBytes*>(storage.data()))) {}

Image::Image(const Image& other) : Image(other.width, other.height) {
    const std::size_t n = pixel_count(width, height);
    for (std::size_t i = 0; i < n; ++i) {
        pixels[i] = other.pixels[i];
    }
}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        Image copy(other);
        width = copy.width;
        height = copy.height;
        storage = std::move(copy.storage);
        pixels = copy.pixels;
    }
    return *this;
}

namespace {

// Pixels [first, first + n) become `bytes`: the first few one by one, the
// rest copied from those in doubling runs.
void fill_pixels(PixelBytes* first, std::size_t n, PixelBytes bytes) {
    if (n == 0) {
        return;
    }
    first[0] = bytes;
    std::size_t done = 1;
    while (done < n) {
        const std::size_t run = std::min(done, n - done);
        std::memcpy(first + done, first, run * sizeof(PixelBytes));
        done += run;
    }
}

}  // namespace

void Image::fill(int y, int x0, int x1, const Color& c) { fill(y, x0, x1, pixel_bytes(c)); }

void Image::fill(int y, int x0, int x1, PixelBytes bytes) {
    fill_pixels(&(*this)(x0, y), static_cast<std::size_t>(x1 - x0), bytes);
}

void Image::clear(const Color& c) {
    fill_pixels(pixels, pixel_count(width, height), pixel_bytes(c));
}

void Image::write_BMP(std::ostream& s) const {
    std::uint32_t row_size = 3u * static_cast<std::uint32_t>(width);
    while (row_size % 4 != 0) {  // rows padded to whole 4-byte words
        ++row_size;
    }
    const std::uint32_t data_size = static_cast<std::uint32_t>(height) * row_size;

    std::vector<char> header;
    header.push_back('B');  // offset 0: magic
    header.push_back('M');
    put_u32_le(header, data_size + 54);                      // offset 2: file_size
    put_u16_le(header, 0);                                   // offset 6: reserved1
    put_u16_le(header, 0);                                   // offset 8: reserved2
    put_u32_le(header, 54);                                  // offset 10: image_data_offset
    put_u32_le(header, 40);                                  // offset 14: info_header_size
    put_u32_le(header, static_cast<std::uint32_t>(width));   // offset 18: width
    put_u32_le(header, static_cast<std::uint32_t>(height));  // offset 22: height (bottom-up)
    put_u16_le(header, 1);                                   // offset 26: planes
    put_u16_le(header, 24);                                  // offset 28: bit_count
    put_u32_le(header, 0);                                   // offset 30: compression
    put_u32_le(header, data_size);                           // offset 34: data_size
    put_u32_le(header, 3000);                                // offset 38: x_resolution
    put_u32_le(header, 3000);                                // offset 42: y_resolution
    put_u32_le(header, 0);                                   // offset 46: colors_used
    put_u32_le(header, 0);                                   // offset 50: colors_important
    write_bytes(s, header);

    // Each row as the canvas holds it (blue, green, red a pixel), then the
    // padding, which stays 0; without padding the rows follow each other as
    // they do in the canvas.
    const std::size_t pixel_row_bytes = 3 * static_cast<std::size_t>(width);
    const std::size_t padding = row_size - pixel_row_bytes;
    if (padding == 0) {
        s.write(reinterpret_cast<const char*>(pixels),
                static_cast<std::streamsize>(pixel_row_bytes * static_cast<std::size_t>(height)));
        return;
    }
    const char zeros[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y) {
        s.write(reinterpret_cast<const char*>(&(*this)(0, y)),
                static_cast<std::streamsize>(pixel_row_bytes));
        s.write(zeros, static_cast<std::streamsize>(padding));
    }
}

void Image::write_TGA(std::ostream& s, const Array2D<std::uint8_t>* coverage) const {
    std::vector<char> header;
    put_u8(header, 0);                                       // offset 0: id_length
    put_u8(header, 0);                                       // offset 1: colormap_type
    put_u8(header, 2);                                       // offset 2: image_type, true-colour
    put_u16_le(header, 0);                                   // offset 3: colour map first entry
    put_u16_le(header, 0);                                   // offset 5: colour map length
    put_u8(header, 24);                                      // offset 7: colour map entry size
    put_u16_le(header, 0);                                   // offset 8: xorigin
    put_u16_le(header, 0);                                   // offset 10: yorigin
    put_u16_le(header, static_cast<std::uint32_t>(width));   // offset 12: width, low 16 bits
    put_u16_le(header, static_cast<std::uint32_t>(height));  // offset 14: height, low 16 bits
    put_u8(header, 32);                                      // offset 16: bpp
    put_u8(header, 0);                                       // offset 17: descriptor, bottom-left
    write_bytes(s, header);

    std::vector<char> row;
    row.reserve(4 * static_cast<std::size_t>(width > 0 ? width : 0));
    for (int y = 0; y < height; ++y) {
        row.clear();
        for (int x = 0; x < width; ++x) {
            put_bgr(row, (*this)(x, y));
            put_u8(row, coverage == nullptr ? 255 : alpha_of((*coverage)(x, y)));
        }
        write_bytes(s, row);
    }
}
