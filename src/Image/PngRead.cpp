// The PNG texture reader, through libpng: every colour type and bit depth
// comes out as red, green and blue of 8 or 16 bits, alpha dropped, no gamma
// applied.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "Image/TextureFile.h"

namespace {

// The unread rest of the file.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// One read's libpng state and the first error message, released however the
// read ends.
class PngRead {
public:
    PngRead() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, keep_error, ignore_warning);
        info = png == nullptr ? nullptr : png_create_info_struct(png);
        if (info == nullptr) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }

    png_structp png = nullptr;
    png_infop info = nullptr;
    char error[128] = {};

private:
    // libpng's failures end in a long jump back to `read_all`.
    [[noreturn]] static void keep_error(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngRead*>(png_get_error_ptr(png));
        std::strncpy(self->error, message, sizeof(self->error) - 1);
        png_longjmp(png, 1);
    }
    static void ignore_warning(png_structp, png_const_charp) {}
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto& source = *static_cast<Source*>(png_get_io_ptr(png));
    if (length > source.size - source.at) {
        png_error(png, "the file is cut short");
    }
    std::memcpy(out, source.data + source.at, length);
    source.at += length;
}

// The picture's header, with the transforms to 8- or 16-bit RGB set up.
struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 8;
    std::size_t row_bytes = 0;
};

// Each step returns false after a libpng error (its message in r.error). The
// steps make no object with a destructor, so libpng's long jump back to
// their set jump skips none.
bool read_header(PngRead& r, Source& source, Header& header) {
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        return false;
    }
    png_set_read_fn(r.png, &source, read_from_memory);
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);  // the sides are checked by the caller
    png_read_info(r.png, r.info);
    header.width = png_get_image_width(r.png, r.info);
    header.height = png_get_image_height(r.png, r.info);
    const int colour_type = png_get_color_type(r.png, r.info);
    header.depth = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(r.png);
    }
    if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_expand_gray_1_2_4_to_8(r.png);
        png_set_gray_to_rgb(r.png);
    }
    png_set_strip_alpha(r.png);  // transparency is ignored, tRNS included
    if (header.depth == 16) {
        png_set_swap(r.png);  // 16-bit values in the machine's byte order
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    header.row_bytes = png_get_rowbytes(r.png, r.info);
    return true;
}

bool read_rows(PngRead& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        return false;
    }
    png_read_image(r.png, rows);
    return true;
}

}  // namespace

Texels decode_png(const std::uint8_t* data, std::size_t size, int max_side) {
    PngRead r;
    Source source{data, size, 0};
    Header header;
    if (!read_header(r, source, header)) {
        throw TextureFileError(std::string("PNG: ") + r.error);
    }
    check_texture_size(header.width, header.height, max_side);
    const std::size_t values = static_cast<std::size_t>(header.width) * 3;
    const std::size_t value_bytes = header.depth == 16 ? 2 : 1;
    if (header.row_bytes != values * value_bytes) {
        throw TextureFileError("PNG: unexpected row layout");
    }
    // Rows straight into the texels for 16 bits; through bytes for 8.
    Texels texels;
    texels.width = static_cast<int>(header.width);
    texels.height = static_cast<int>(header.height);
    texels.full = header.depth == 16 ? 65535 : 255;
    texels.rgb.resize(values * header.height);
    std::vector<std::uint8_t> bytes(header.depth == 16 ? 0 : values * header.height);
    std::vector<png_bytep> rows(header.height);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = header.depth == 16 ? reinterpret_cast<png_bytep>(texels.rgb.data() + values * y)
                                     : bytes.data() + values * y;
    }
    if (!read_rows(r, rows.data())) {
        throw TextureFileError(std::string("PNG: ") + r.error);
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        texels.rgb[k] = bytes[k];
    }
    return texels;
}
