// The JPEG texture reader, through libjpeg-turbo's libjpeg interface: grey,
// colour and CMYK pictures come out as 8-bit red, green and blue.
// libjpeg's headers need size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <string>

#include "Image/TextureFile.h"

namespace {

// libjpeg's error manager, with the jump back to the step that failed and
// the library's message.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_back(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->back, 1);
}

// A cut-short file is an error here, not the library's padding of the
// missing data; other warnings and trace lines are not printed.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        auto* errors = reinterpret_cast<ErrorJump*>(info->err);
        std::snprintf(errors->message, sizeof(errors->message), "the file is cut short");
        std::longjmp(errors->back, 1);
    }
}

// One read's state, released however the read ends.
class JpegRead {
public:
    JpegRead() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jump_back;
        errors.manager.emit_message = on_message;
        errors.message[0] = '\0';
    }
    JpegRead(const JpegRead&) = delete;
    JpegRead& operator=(const JpegRead&) = delete;
    ~JpegRead() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }

    jpeg_decompress_struct info{};
    ErrorJump errors{};
    bool created = false;
};

// Each step returns false after a libjpeg error (its message in the error
// manager). The steps make no object with a destructor, so the long jump
// back to their set jump skips none.
bool read_header(JpegRead& r, const std::uint8_t* data, std::size_t size) {
    if (setjmp(r.errors.back) != 0) {
        return false;
    }
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_mem_src(&r.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&r.info, TRUE);
    r.info.out_color_space = r.info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    if (r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK) {
        r.info.out_color_space = JCS_CMYK;  // turned into RGB below
    }
    return true;
}

bool start(JpegRead& r) {
    if (setjmp(r.errors.back) != 0) {
        return false;
    }
    jpeg_start_decompress(&r.info);
    return true;
}

bool read_rows(JpegRead& r, std::uint8_t* bytes, std::size_t row_bytes) {
    if (setjmp(r.errors.back) != 0) {
        return false;
    }
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW row = bytes + row_bytes * r.info.output_scanline;
        if (jpeg_read_scanlines(&r.info, &row, 1) != 1) {
            std::snprintf(r.errors.message, sizeof(r.errors.message), "a row could not be read");
            return false;
        }
    }
    return true;
}

[[noreturn]] void fail(const JpegRead& r) {
    throw TextureFileError(std::string("JPEG: ") + r.errors.message);
}

}  // namespace

Texels decode_jpeg(const std::uint8_t* data, std::size_t size, int max_side) {
    JpegRead r;
    if (!read_header(r, data, size)) {
        fail(r);
    }
    check_texture_size(r.info.image_width, r.info.image_height, max_side);
    if (!start(r)) {
        fail(r);
    }
    const auto width = static_cast<std::size_t>(r.info.output_width);
    const auto height = static_cast<std::size_t>(r.info.output_height);
    const auto components = static_cast<std::size_t>(r.info.output_components);
    if (components != 1 && components != 3 && components != 4) {
        throw TextureFileError("JPEG: unexpected number of colour components");
    }
    std::vector<std::uint8_t> bytes(width * height * components);
    if (!read_rows(r, bytes.data(), width * components)) {
        fail(r);
    }
    Texels texels;
    texels.width = static_cast<int>(width);
    texels.height = static_cast<int>(height);
    texels.rgb.resize(width * height * 3);
    for (std::size_t k = 0; k < width * height; ++k) {
        const std::uint8_t* in = bytes.data() + k * components;
        std::uint16_t* out = texels.rgb.data() + k * 3;
        if (components == 4) {  // Adobe's inverted CMYK, as libjpeg gives it
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<std::uint16_t>((in[c] * in[3] + 127) / 255);
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                out[c] = in[components == 1 ? 0 : c];
            }
        }
    }
    return texels;
}
