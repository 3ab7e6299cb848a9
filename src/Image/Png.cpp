// The PNG writer, through libpng.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "Image/Image.h"
#include "Image/PixelBytes.h"

namespace {

void write_to_stream(png_structp png, png_bytep data, png_size_t length) {
    auto& s = *static_cast<std::ostream*>(png_get_io_ptr(png));
    s.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!s) {
        png_error(png, "write failed");  // no use compressing the rest
    }
}

void leave_stream_unflushed(png_structp) {}  // flushing is the caller's

// libpng's failures end in a long jump back to `encode`; nothing is printed.
[[noreturn]] void jump_back(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignore_warning(png_structp, png_const_charp) {}

// One write's libpng state, released however the write ends.
class PngWrite {
public:
    PngWrite() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, ignore_warning);
        info = png == nullptr ? nullptr : png_create_info_struct(png);
        if (info == nullptr) {
            png_destroy_write_struct(&png, nullptr);
            throw std::bad_alloc();
        }
    }
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// PNG row `row` (counted from the top) as the canvas holds it: blue, green,
// red (libpng turns them round) and, with a coverage, alpha.
void fill_row(const Image& image, const Array2D<std::uint8_t>* coverage, int row, png_bytep out) {
    const int y = image.height - 1 - row;  // canvas row 0 is the bottom one
    if (coverage == nullptr) {
        std::memcpy(out, &image(0, y), 3 * static_cast<std::size_t>(image.width));
        return;
    }
    for (int x = 0; x < image.width; ++x) {
        const PixelBytes bytes = image(x, y);
        *out++ = bytes.b;
        *out++ = bytes.g;
        *out++ = bytes.r;
        *out++ = alpha_of((*coverage)(x, y));
    }
}

// The whole PNG through libpng; false when libpng gave up. libpng leaves
// through a long jump on failure, so this function keeps no object with a
// destructor.
bool encode(png_structp png, png_infop info, const Image& image,
            const Array2D<std::uint8_t>* coverage, png_bytep row) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8,
                 coverage != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Chosen for speed: toon pictures are long runs of one colour. With the
    // "up" filter such rows become runs of zeros, which deflate's run-length
    // strategy packs about as fast as its fastest level and twice as tightly;
    // trying every filter on each row would take twice as long again.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int r = 0; r < image.height; ++r) {
        fill_row(image, coverage, r, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void Image::write_PNG(std::ostream& s, const Array2D<std::uint8_t>* coverage) const {
    const std::size_t channels = coverage != nullptr ? 4 : 3;
    std::vector<png_byte> row(channels * static_cast<std::size_t>(width > 0 ? width : 0));
    PngWrite write;
    png_set_write_fn(write.png, &s, write_to_stream, leave_stream_unflushed);
    if (!encode(write.png, write.info, *this, coverage, row.data())) {
        s.setstate(std::ios::badbit);  // a failed write, or a picture PNG cannot hold
    }
}
