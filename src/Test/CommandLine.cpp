/*
 * Turns the argument vector into a settings record, or into the lines that explain why it was
 * refused. The parser reads from left to right, takes the first four arguments by position and the
 * rest as flags, and stops at the first refusal without printing or exiting. A thin wrapper around
 * it prints the lines and ends the process. Reading a number has no failure result of its own:
 * text without one reads as zero, and the checks on the positional values are what turn that into
 * a refusal.
 */
#include "Test/CommandLine.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace {

// Gives a single message the same shape as the usage text, so the wrapper prints both with one
// loop.
Rejection reject(std::string message) { return Rejection{{std::move(message)}}; }

// The three values after a flag, as real numbers; the caller checked that
// they exist.
Vec3 read_triple(const char* const* argv, int i) {
    return Vec3(read_real(argv[i + 1]), read_real(argv[i + 2]), read_real(argv[i + 3]));
}

// Zero is refused along with negative sides, which also catches text that holds no number, because
// read_integer gives 0 for it.
bool is_accepted_side(int side) { return side > 0 && side <= max_image_side; }

}  // namespace

// Reads optional white space, one optional sign, then digits up to the first other character. What
// follows is ignored, so "12px" gives 12, while "abc" and "" give 0. Values outside the range of
// int are clamped to its nearest end.
int read_integer(const char* text) {
    const char* p = text;
    // The cast matters: passing a negative char to isspace or isdigit is undefined behaviour.
    while (std::isspace(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long magnitude = 0;  // saturates just above INT_MAX, so it never overflows
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) {
        // Before this step the value is at most INT_MAX + 1. With a 32-bit int that makes the
        // largest result 2147483648 * 10 + 9, which long long holds easily. Once clamped, more
        // digits keep it above INT_MAX.
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > INT_MAX) {
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        // A magnitude of INT_MAX + 1 is either exactly INT_MIN's or a clamped larger one, and
        // INT_MIN is the right answer for both.
        return magnitude > INT_MAX ? INT_MIN : static_cast<int>(-magnitude);
    }
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// atof reports no error: text without a number gives 0.0, and "nan" and "inf" are read as such.
double read_real(const char* text) { return std::atof(text); }

double degrees_to_radians(double degrees) { return (degrees * 3.141592653589793) / 180.0; }

std::vector<std::string> usage_text(const std::string& program_name) {
    return {
        "Usage:",
        program_name + " <input.obj> <width> <height> <scale-factor> <optional flags...>",
        "",
        "<input.obj> is the path to a file in the .OBJ file format. Tessilon will",
        "look for materials (.MTL files) that the .OBJ references in the same directory",
        "where it finds the .OBJ.",
        "",
        "<width> and <height> are the size, in pixels, of the output image that you want.",
        "<scale-factor> is a multiplier that your input model will be scaled by before",
        "begin rendered.",
        "",
        "List of optional flags:",
        "",
        "-o, --output <filename>",
        "    Sets the name of the image file that Tessilon will write out.",
        "    Tessilon will try to guess the file format from the extension; only",
        "    BMP and TGA are supported right now.",
        "",
        "--pitch <degrees>",
        "--yaw <degrees>",
        "    Rotate the model before rendering it.",
        "",
        "--light-angle <x> <y> <z>",
        "    Direction to the light, expressed as a vector. Default is (1, -2, 0).",
        "",
        "--light-color <r> <g> <b>",
        "    Color of the light. Default is (1, 1, 1).",
        "",
        "--autocompute-normals",
        "    If this flag is specified, Tessilon will compute face normals that are",
        "    perpendicular to the faces and use those instead of the normal vectors",
        "    included in the .OBJ file. Useful if your OBJ file has missing or broken",
        "    normals.",
        "",
        "--cull <mode>",
        "    If this flag is specified, Tessilon will skip rendering faces on the",
        "    back of the model, as determined by the order of the vertices of the face",
        "    (clockwise or counterclockwise). Possible values are 'front', 'back', or",
        "    'none'.",
    };
}

std::variant<JobSettings, Rejection> read_command_line(int argc, const char* const* argv) {
    JobSettings settings;
    // Four positional arguments plus the program name make five entries. With argc 0, argv[0] is a
    // null pointer, and building a string from it would be undefined, hence the test.
    if (argc <= 4) {
        return Rejection{usage_text(argc > 0 ? argv[0] : "")};
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Position wins over spelling: a first argument of "-o" is taken as the model path, not as
        // a flag.
        if (i == 1) {
            settings.obj_path = arg;
            const std::size_t slash = arg.rfind('/');  // only '/' separates directories
            // "models/a.obj" gives "models/" and "a.obj" gives "".
            settings.mtl_search_dir = slash == std::string::npos ? "" : arg.substr(0, slash + 1);
        } else if (i == 2) {
            settings.img_width = read_integer(argv[i]);
            if (!is_accepted_side(settings.img_width)) {
                return reject("bad image width");
            }
        } else if (i == 3) {
            settings.img_height = read_integer(argv[i]);
            if (!is_accepted_side(settings.img_height)) {
                return reject("bad image height");
            }
        } else if (i == 4) {
            settings.size_factor = read_real(argv[i]);
            if (settings.size_factor == 0.0) {  // minus zero too; NaN is accepted
                return reject("bad size factor");
            }
        } else if (arg == "-o" || arg == "--output") {
            // Steps onto the value, and the loop's own increment then moves past it. The value is
            // taken whatever it looks like, so "-o --yaw" names the output "--yaw".
            if (++i >= argc) {
                return reject("--output needs an argument");
            }
            settings.output_path = argv[i];
        } else if (arg == "--pitch") {
            if (++i >= argc) {
                return reject("--pitch needs an argument");
            }
            settings.pitch = degrees_to_radians(read_real(argv[i]));
        } else if (arg == "--yaw") {
            if (++i >= argc) {
                return reject("--yaw needs an argument");
            }
            settings.yaw = degrees_to_radians(read_real(argv[i]));
        } else if (arg == "--light-angle") {
            // The last value sits at i + 3, so a flag at index 5 needs argc to be at least 9.
            // Values are skipped afterwards, so "-1" is not mistaken for a flag.
            if (i + 3 >= argc) {
                return reject("--light-angle needs three argumnts");
            }
            settings.light_angle = read_triple(argv, i);
            i += 3;
        } else if (arg == "--light-color") {
            if (i + 3 >= argc) {
                return reject("--light-color needs three argumnts");
            }
            const Vec3 rgb = read_triple(argv, i);
            settings.light_color = Color(rgb.x, rgb.y, rgb.z);
            i += 3;
        } else if (arg == "--autocompute-normals") {
            settings.autocompute_normals = true;
        } else if (arg == "--cull") {
            if (++i >= argc) {
                return reject("--cull needs an argument");
            }
            const std::string mode = argv[i];
            if (mode == "front") {
                settings.cullmode = CULL_FRONT;
            } else if (mode == "back") {
                settings.cullmode = CULL_BACK;
            } else if (mode == "none") {
                settings.cullmode = CULL_NONE;
            } else {
                return reject("--cull expects 'front', 'back', or 'none'");
            }
        } else {
            return reject("do not recognize " + arg);
        }
    }
    // A repeated flag keeps its last value, since each occurrence overwrites the same field.
    return settings;
}

JobSettings parse_command_line(int argc, char** argv) {
    auto outcome = read_command_line(argc, argv);
    if (auto* rejection = std::get_if<Rejection>(&outcome)) {
        for (const std::string& line : rejection->lines) {
            std::cerr << line << std::endl;  // each line flushed
        }
        std::exit(1);
    }
    // Only settings can be left in the variant here, because a rejection has already ended the
    // process.
    return std::get<JobSettings>(std::move(outcome));
}
