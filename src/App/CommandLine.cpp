/*
 * Turns a program's arguments into JobSettings, or into the lines to print instead. Four
 * positional values are read first, then the flags, each looked up in one table whose row says how
 * many values it takes and which function stores them. The line style is worked out ahead of that
 * pass because --line-width depends on it. The --auto defaults and the rules that join several
 * flags have to wait until the pass is over. read_command_line neither prints nor exits, so a
 * batch can go on after a bad job; parse_command_line does both. The number readers and
 * sheet_refusal also serve callers elsewhere.
 */
#include "App/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Help.h"
#include "App/Views.h"

namespace {

// The outer braces make the Rejection, the inner ones its list of a single line.
Rejection reject(std::string message) { return Rejection{{std::move(message)}}; }

// Also turns away text that is not a number, which read_integer reads as 0.
bool is_accepted_side(int side) { return side > 0 && side <= max_image_side; }

// The message of a rejected flag value; empty when the values are accepted.
using Verdict = std::string;
const Verdict accepted;

// Reads a flag's values (as many as its row says, all present) into the
// settings.
using ReadValues = Verdict (*)(JobSettings& settings, const char* const* values);

struct Flag {
    std::string_view name;
    std::string_view alias;  // another spelling, or empty
    int value_count;
    // Rows that take no values leave this empty: the test is value_count >= argc - i, and argc - i
    // is at least 1 inside the loop.
    std::string_view missing;  // printed when fewer values follow the flag
    // For a flag without values the pointer may lie one past the last argument, so such a reader
    // must not look at it.
    ReadValues read;
};

// Lenient, unlike read_colour: a value that is not a number counts as 0 and no message is given.
Vec3 read_triple(const char* const* values) {
    return Vec3(read_real(values[0]), read_real(values[1]), read_real(values[2]));
}

Verdict read_cull(JobSettings& s, const char* const* values) {
    // As a string_view the argument is compared by its text; two char pointers would be compared
    // by address.
    const std::string_view mode = values[0];
    if (mode == "front") {
        s.cullmode = CULL_FRONT;
    } else if (mode == "back") {
        s.cullmode = CULL_BACK;
    } else if (mode == "none") {
        s.cullmode = CULL_NONE;
    } else {
        return "--cull expects 'front', 'back', or 'none'";
    }
    return accepted;
}

// Three finite numbers into `colour`; `expects` when they are not.
Verdict read_colour(const char* const* values, Color& colour, const char* expects) {
    // Collected here first, so that `colour` stays as it was unless all three values are good.
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        if (!read_finite_real(values[i], rgb[i])) {
            return expects;
        }
    }
    colour = Color(rgb[0], rgb[1], rgb[2]);
    return accepted;
}

// A comma-separated list of line kinds, or one of the words all and none.
Verdict read_lines(JobSettings& s, const char* const* values) {
    constexpr const char* expects =
        "--lines expects material, depth and crease separated by commas, or all or none";
    const std::string_view text = values[0];
    if (text == "all" || text == "none") {
        s.lines = text == "all" ? LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER : 0;
        return accepted;
    }
    unsigned lines = 0;
    // The test is <= so that an empty piece at the end is still looked at and refused. For
    // "depth," the size is 6: the comma at 5 moves start to 6, and the piece found there is empty.
    // For "depth,crease" start goes 0, 6, 13 and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        // Without the cap a missing comma would give npos, and comma + 1 would wrap round to 0 and
        // start the list again.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view kind = text.substr(start, comma - start);
        if (kind == "material") {
            lines |= LINES_MATERIAL;
        } else if (kind == "depth") {
            lines |= LINES_DEPTH;
        } else if (kind == "crease") {
            lines |= LINES_CREASE;
        } else if (kind == "border") {
            lines |= LINES_BORDER;
        } else {
            return expects;
        }
        start = comma + 1;
    }
    // Stored once the whole list is good. A second --lines replaces the first and does not add to
    // it.
    s.lines = lines;
    return accepted;
}

Verdict read_crease_angle(JobSettings& s, const char* const* values) {
    double degrees = 0;
    // Both 0 and 180 are accepted.
    if (!read_finite_real(values[0], degrees) || degrees < 0 || degrees > 180) {
        return "--crease-angle expects a number of degrees from 0 to 180";
    }
    s.crease_angle = degrees;
    return accepted;
}

Verdict read_up(JobSettings& s, const char* const* values) {
    static constexpr std::pair<std::string_view, UpAxis> axes[] = {
        {"x", UpAxis::X},        {"y", UpAxis::Y},        {"z", UpAxis::Z},
        {"-x", UpAxis::MINUS_X}, {"-y", UpAxis::MINUS_Y}, {"-z", UpAxis::MINUS_Z},
    };
    // A value such as "-x" is not mistaken for a flag, because the values after a flag are taken
    // by count and not looked up in the table.
    for (const auto& [name, axis] : axes) {
        if (name == values[0]) {
            s.up = axis;
            return accepted;
        }
    }
    return "--up expects 'x', 'y', 'z', '-x', '-y', or '-z'";
}

// A flag's count from 1 to `most`; the message is `expects` and the range.
Verdict read_count(const char* text, int most, std::string_view expects, int& count) {
    // `count` is left alone when the text is refused, since read_whole_number assigns it only on
    // success.
    if (read_whole_number(text, most, count)) {
        return accepted;
    }
    return std::string(expects) + " from 1 to " + std::to_string(most);
}

Verdict read_view(JobSettings& s, const char* const* values) {
    if (!read_view_preset(values[0], s.view)) {
        return "--view expects 'front', 'back', 'left', 'right', 'top', 'bottom', or 'iso'";
    }
    return accepted;
}

Verdict read_fill(JobSettings& s, const char* const* values) {
    static constexpr std::pair<std::string_view, shading::Fill> fills[] = {
        {"toon", shading::Fill::TOON},
        {"flat", shading::Fill::FLAT},
        {"white", shading::Fill::WHITE},
        {"none", shading::Fill::NONE},
    };
    for (const auto& [name, fill] : fills) {
        if (name == values[0]) {
            s.style.fill = fill;
            return accepted;
        }
    }
    return "--fill expects 'toon', 'flat', 'white', or 'none'";
}

Verdict read_bands(JobSettings& s, const char* const* values) {
    int n = 0;
    const Verdict verdict =
        read_count(values[0], shading::max_bands, "--bands expects a whole number", n);
    if (verdict.empty()) {
        // Writes the same field as --band-levels, so the later of the two flags counts.
        s.style.bands = shading::even_bands(n);
    }
    return verdict;
}

// level,threshold,level,...: a level, then each threshold with the level
// that holds from it on; the thresholds increasing.
Verdict read_band_levels(JobSettings& s, const char* const* values) {
    constexpr const char* expects =
        "--band-levels expects level,threshold,level,... with thresholds increasing, at most 16 "
        "levels";
    shading::Bands bands;
    const std::string_view text = values[0];
    // Even positions are levels and odd ones thresholds. "0.2,0.5,0.9" gives level 0.2, threshold
    // 0.5 and level 0.9.
    for (std::size_t start = 0, k = 0; start <= text.size(); ++k) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        double value = 0;
        // The piece is copied to a string of its own because read_finite_real reads up to a null
        // character; in the full text it would stop at the comma and refuse the number. An empty
        // piece is refused as well.
        if (!read_finite_real(std::string(text.substr(start, comma - start)).c_str(), value)) {
            return expects;
        }
        if (k % 2 == 0) {
            bands.levels.push_back(value);
        } else {
            // Equal thresholds are refused too, as they would leave a band of no width.
            if (!bands.thresholds.empty() && !(value > bands.thresholds.back())) {
                return expects;
            }
            bands.thresholds.push_back(value);
        }
        start = comma + 1;
    }
    // The list has to begin and end with a level. "0.2,0.5" has one level and one threshold, where
    // one threshold needs two levels.
    if (bands.levels.size() != bands.thresholds.size() + 1 ||
        bands.levels.size() > static_cast<std::size_t>(shading::max_bands)) {
        return expects;
    }
    s.style.bands = bands;
    return accepted;
}

Verdict read_format(JobSettings& s, const char* const* values) {
    std::string format = values[0];  // in any letter case
    // tolower is undefined for a negative value other than EOF, so the character goes through
    // unsigned char first.
    std::transform(format.begin(), format.end(), format.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    if (format == "bmp") {
        s.format = PictureFormat::BMP;
    } else if (format == "tga") {
        s.format = PictureFormat::TGA;
    } else if (format == "png") {
        s.format = PictureFormat::PNG;
    } else if (format == "svg") {
        s.format = PictureFormat::SVG;
    } else {
        return "--format expects 'bmp', 'tga', or 'png'";
    }
    return accepted;
}

Verdict read_line_style(JobSettings& s, const char* const* values) {
    const std::string_view style = values[0];
    if (style == "pixel") {
        s.line_style = LineStyle::PIXEL;
    } else if (style == "stroke") {
        s.line_style = LineStyle::STROKE;
    } else {
        return "--line-style expects 'pixel' or 'stroke'";
    }
    return accepted;
}

Verdict read_svg_fills(JobSettings& s, const char* const* values) {
    const std::string_view fills = values[0];
    if (fills != "png" && fills != "none") {
        return "--svg-fills expects 'png' or 'none'";
    }
    s.svg_fills = fills == "png";
    return accepted;
}

// A whole number of pixels as ever; under strokes (known before the flags
// are read) a decimal number from 0.5 on as well.
Verdict read_line_width(JobSettings& s, const char* const* values) {
    // A whole number sets both widths, whatever the style: "3" gives line_width 3 and stroke_width
    // 3.0. "2.0" is not a whole number here and goes on to the stroke rules below.
    if (read_whole_number(values[0], max_line_width, s.line_width)) {
        s.stroke_width = s.line_width;
        return accepted;
    }
    // The style was set by stroke_style_ahead before the first flag was read, so a decimal width
    // may stand before a lone --line-style stroke.
    if (s.line_style != LineStyle::STROKE) {
        return "--line-width expects a whole number from 1 to " + std::to_string(max_line_width);
    }
    double width = 0;
    if (!read_finite_real(values[0], width) || width < min_stroke_width || width > max_line_width) {
        return "--line-width expects a number of pixels from 0.5 to " +
               std::to_string(max_line_width);
    }
    s.stroke_width = width;
    // Rounded up, so a width of 0.5 still gives 1 and never 0, while 1.5 gives line_width 2 beside
    // stroke_width 1.5. The upper limit is a whole number, so rounding cannot pass it.
    s.line_width = static_cast<int>(std::ceil(width));
    return accepted;
}

// Every flag, one row each; the last occurrence of a flag counts. The
// messages of the first seven rows, misspellings included, are part of the
// program's interface.
constexpr Flag flags[] = {
    {"--output", "-o", 1, "--output needs an argument",
     [](JobSettings& s, const char* const* v) {
         s.output_path = v[0];
         return accepted;
     }},
    {"--pitch", "", 1, "--pitch needs an argument",
     [](JobSettings& s, const char* const* v) {
         // Both forms of the angle are stored from one reading, so that they agree.
         s.pitch_degrees = read_real(v[0]);
         s.pitch = degrees_to_radians(s.pitch_degrees);
         return accepted;
     }},
    {"--yaw", "", 1, "--yaw needs an argument",
     [](JobSettings& s, const char* const* v) {
         s.yaw_degrees = read_real(v[0]);
         s.yaw = degrees_to_radians(s.yaw_degrees);
         return accepted;
     }},
    {"--light-angle", "", 3, "--light-angle needs three argumnts",
     [](JobSettings& s, const char* const* v) {
         s.light_angle = read_triple(v);
         return accepted;
     }},
    {"--light-color", "", 3, "--light-color needs three argumnts",
     [](JobSettings& s, const char* const* v) {
         // Read leniently through read_triple, so bad text counts as 0 here, while --background
         // refuses it.
         const Vec3 rgb = read_triple(v);
         s.light_color = Color(rgb.x, rgb.y, rgb.z);
         return accepted;
     }},
    {"--autocompute-normals", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.autocompute_normals = true;
         return accepted;
     }},
    {"--cull", "", 1, "--cull needs an argument", read_cull},
    {"--fit", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.fit = true;
         return accepted;
     }},
    {"--default-material", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.default_material = true;
         return accepted;
     }},
    {"--smooth-normals", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.smooth_normals = true;
         return accepted;
     }},
    {"--background", "", 3, "--background needs three arguments",
     [](JobSettings& s, const char* const* v) {
         return read_colour(v, s.background, "--background expects three numbers");
     }},
    {"--default-color", "", 3, "--default-color needs three arguments",
     [](JobSettings& s, const char* const* v) {
         // Giving a colour also turns the default material on, so --default-material need not be
         // given as well.
         s.default_material = true;
         return read_colour(v, s.default_color, "--default-color expects three numbers");
     }},
    {"--format", "", 1, "--format needs an argument", read_format},
    {"--views", "", 1, "--views needs an argument",
     [](JobSettings& s, const char* const* v) {
         return read_count(v[0], max_views, "--views expects a whole number", s.views);
     }},
    {"--sheet", "", 1, "--sheet needs an argument",
     [](JobSettings& s, const char* const* v) {
         return read_count(v[0], max_sheet_columns, "--sheet expects a whole number of columns",
                           s.sheet_columns);
     }},
    {"--transparent", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.transparent = true;
         return accepted;
     }},
    {"--threads", "", 1, "--threads needs an argument",
     [](JobSettings& s, const char* const* v) {
         return read_count(v[0], max_threads, "--threads expects a whole number", s.threads);
     }},
    {"--timings", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.timings = true;
         return accepted;
     }},
    {"--auto", "", 0, "",
     [](JobSettings& s, const char* const*) {
         // Only noted here. What it sets is applied after the last flag, so that flags to the
         // right of --auto also take precedence over it.
         s.auto_look = true;
         return accepted;
     }},
    {"--lines", "", 1, "--lines needs an argument", read_lines},
    {"--line-width", "", 1, "--line-width needs an argument", read_line_width},
    {"--line-color", "", 3, "--line-color needs three arguments",
     [](JobSettings& s, const char* const* v) {
         return read_colour(v, s.line_color, "--line-color expects three numbers");
     }},
    {"--crease-angle", "", 1, "--crease-angle needs an argument", read_crease_angle},
    {"--up", "", 1, "--up needs an argument", read_up},
    {"--lenient", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.lenient = true;
         return accepted;
     }},
    {"--textures", "", 0, "",
     [](JobSettings& s, const char* const*) {
         s.textures = true;
         return accepted;
     }},
    {"--view", "", 1, "--view needs an argument", read_view},
    {"--fill", "", 1, "--fill needs an argument", read_fill},
    {"--bands", "", 1, "--bands needs an argument", read_bands},
    {"--band-levels", "", 1, "--band-levels needs an argument", read_band_levels},
    {"--shadow-color", "", 3, "--shadow-color needs three arguments",
     [](JobSettings& s, const char* const* v) {
         // Read into a local, so that the style's shadow is assigned only when all three numbers
         // are good.
         Color shadow;
         const Verdict verdict = read_colour(v, shadow, "--shadow-color expects three numbers");
         if (verdict.empty()) {
             s.style.shadow = shadow;
         }
         return verdict;
     }},
    {"--band-smoothing", "", 1, "--band-smoothing needs an argument",
     [](JobSettings& s, const char* const* v) {
         return read_count(v[0], max_band_smoothing, "--band-smoothing expects a whole number",
                           s.band_smoothing);
     }},
    {"--line-style", "", 1, "--line-style needs an argument", read_line_style},
    {"--svg-fills", "", 1, "--svg-fills needs an argument", read_svg_fills},
};

}  // namespace

// Built from the rows that the parser itself looks up, so what is made from this list cannot fall
// out of step with the accepted flags.
std::vector<FlagSpelling> flag_table() {
    std::vector<FlagSpelling> table;
    for (const Flag& flag : flags) {
        table.push_back({flag.name, flag.alias, flag.value_count});
    }
    return table;
}

std::vector<std::string> flag_names() {
    std::vector<std::string> names;
    for (const Flag& flag : flags) {
        // An alias comes right after the name it belongs to; rows without one add a single entry.
        names.emplace_back(flag.name);
        if (!flag.alias.empty()) {
            names.emplace_back(flag.alias);
        }
    }
    return names;
}

namespace {

// What --auto sets, each only where the command line has no flag for it: a
// framed isometric view of the model's front, right and top, lit from
// the upper left of the picture, in clay with smooth normals and every kind
// of line, the model read leniently and with its textures.
struct AutoSetting {
    // Must be the flag's main name and not its alias, since it is looked for among the names that
    // read_command_line collects.
    std::string_view flag;
    void (*apply)(JobSettings& s);
};

constexpr AutoSetting auto_settings[] = {
    {"--fit", [](JobSettings& s) { s.fit = true; }},
    {"--default-material", [](JobSettings& s) { s.default_material = true; }},
    {"--smooth-normals", [](JobSettings& s) { s.smooth_normals = true; }},
    {"--lines",
     [](JobSettings& s) { s.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER; }},
    {"--view", [](JobSettings& s) { s.view = ViewPreset::ISO; }},
    {"--light-angle", [](JobSettings& s) { s.light_angle = Vec3(1.0, -1.0, 1.0); }},
    {"--lenient", [](JobSettings& s) { s.lenient = true; }},
    {"--textures", [](JobSettings& s) { s.textures = true; }},
    {"--line-style", [](JobSettings& s) { s.line_style = LineStyle::STROKE; }},
};

const Flag* find_flag(std::string_view arg) {
    for (const Flag& flag : flags) {
        // The test for an empty alias matters: without it an empty argument would match the first
        // row that has no alias.
        if (arg == flag.name || (!flag.alias.empty() && arg == flag.alias)) {
            return &flag;
        }
    }
    return nullptr;
}

// Whether the lines will be strokes, read ahead of the flags so that
// --line-width knows whether it may take decimals: the last --line-style
// says so, or else --auto or --format svg. Reading stops where the flags do
// not parse; the flags' own reading reports that.
bool stroke_style_ahead(int argc, const char* const* argv) {
    std::string_view style;
    bool auto_look = false;
    bool svg = false;
    // argv[0] is the program and 1 to 4 are the positional values, so the flags start at 5.
    for (int i = 5; i < argc; ++i) {
        const Flag* flag = find_flag(argv[i]);
        // argc - i counts the flag itself along with what follows. With argc 7 and --light-angle
        // at 5 that is 2, and its 3 values do not fit. The same test stands in read_command_line
        // and the two should change together.
        if (flag == nullptr || flag->value_count >= argc - i) {
            break;
        }
        if (flag->name == "--line-style") {
            style = argv[i + 1];
        } else if (flag->name == "--auto") {
            auto_look = true;
        } else if (flag->name == "--format") {  // the last --format counts
            // A scratch object lets read_format do the work, letter case included, without
            // touching the real settings. A format it refuses counts as not SVG.
            JobSettings format;
            svg = read_format(format, argv + i + 1).empty() && format.format == PictureFormat::SVG;
        }
        // Skips the values, so that an output file named "--auto" is not taken for the flag.
        i += flag->value_count;
    }
    // A --line-style on the command line outweighs the other two flags. A misspelt style gives
    // false here and is refused later by read_line_style.
    return style.empty() ? auto_look || svg : style == "stroke";
}

// The rules that join several flags, once every flag is read; the first
// broken one's message.
Verdict check_flags_together(const JobSettings& s) {
    // Comes first so that the size check below is never made for a sheet of zero views.
    if (s.sheet_columns > 0 && s.views == 0) {
        return "--sheet needs --views";
    }
    if (s.sheet_columns > 0) {
        const Verdict sheet = sheet_refusal(s.views, s.sheet_columns, s.img_width, s.img_height);
        if (!sheet.empty()) {
            return sheet;
        }
    }
    // Only "none" is tied to SVG; --svg-fills png passes with any format.
    if (!s.svg_fills && picture_format(s) != PictureFormat::SVG) {
        return "--svg-fills needs --format svg";
    }
    // picture_format falls back to BMP, so --transparent is also refused when there is no --format
    // and the output name has no suffix it knows.
    if (s.transparent && picture_format(s) == PictureFormat::BMP) {
        return "--transparent needs --format tga or png (or a .tga output); BMP has no alpha "
               "channel";
    }
    return accepted;
}

}  // namespace

// Used by the facade's check as well as by this parser; both make sure first that views, columns
// and the cell's sides are in range. The limit on a single picture's side is applied here to the
// whole sheet.
std::string sheet_refusal(int views, int columns, int cell_width, int cell_height) {
    const SheetLayout sheet(views, columns, cell_width, cell_height);
    if (sheet.width() > max_image_side || sheet.height() > max_image_side) {
        return "the sheet would be " + std::to_string(sheet.width()) + " x " +
               std::to_string(sheet.height()) + " pixels; at most " +
               std::to_string(max_image_side) + " each way";
    }
    return "";
}

// Reads as far as it can and never fails: "640px" gives 640 and "abc" gives 0. Callers have to
// check the range themselves.
int read_integer(const char* text) {
    const char* p = text;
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
        // Before each step magnitude is at most INT_MAX + 1, so ten times that plus a digit fits
        // easily in a long long.
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > INT_MAX) {
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        // The saturated magnitude stands for INT_MIN and anything below it, and the cast is
        // reached only when the negated value fits in an int.
        return magnitude > INT_MAX ? INT_MIN : static_cast<int>(-magnitude);
    }
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// Strict where read_integer is lenient: digits alone, with no sign, blank or trailing text, though
// leading zeros pass. `value` is assigned only on success.
bool read_whole_number(const char* text, int most, int& value) {
    const long long beyond = static_cast<long long>(most) + 1;
    long long n = 0;  // stops at `beyond`, so it never overflows
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // With `most` at 64, "1000" goes 1, 10, 65, 65: once beyond the limit n stays there, and
        // the range test below refuses it.
        n = std::min(n * 10 + (*p - '0'), beyond);
    }
    if (p == text || *p != '\0' || n < 1 || n > most) {
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

// atof gives 0 for text that does not start with a number and ignores what follows one. A scale
// factor of "abc" is therefore turned away as 0.
double read_real(const char* text) { return std::atof(text); }

std::string get_suffix(std::string path) {
    // The dot is kept: "a.b.png" gives ".png". For "out.d/pic" the result is ".d/pic", which
    // matches no known format.
    const std::size_t dot = path.rfind('.');  // directories play no part
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Knows each suffix in all small or all capital letters; ".Png" is not matched. BY_SUFFIX as a
// result means that the name does not decide, and SVG is never given here.
PictureFormat suffix_format(const std::string& path) {
    const std::string suffix = get_suffix(path);
    if (suffix == ".bmp" || suffix == ".BMP") {
        return PictureFormat::BMP;
    }
    if (suffix == ".tga" || suffix == ".TGA") {
        return PictureFormat::TGA;
    }
    if (suffix == ".png" || suffix == ".PNG") {
        return PictureFormat::PNG;
    }
    return PictureFormat::BY_SUFFIX;
}

// An explicit --format comes first, then the output name's suffix, then BMP. Since it reads both
// settings, the answer is final only after the last flag.
PictureFormat picture_format(const JobSettings& settings) {
    if (settings.format != PictureFormat::BY_SUFFIX) {
        return settings.format;
    }
    const PictureFormat by_suffix = suffix_format(settings.output_path);
    return by_suffix == PictureFormat::BY_SUFFIX ? PictureFormat::BMP : by_suffix;
}

bool read_finite_real(const char* text, double& value) {
    char* end = nullptr;
    // `value` is written even when the text is refused, for instance with 0, so callers must test
    // the result before using it.
    value = std::strtod(text, &end);
    // The three tests refuse text without a number, text with something after the number, and nan,
    // inf or a number too large for a double.
    return end != text && *end == '\0' && std::isfinite(value);
}

// One string a line, without line ends, which the printing code adds. The reader returns this text
// when fewer than four arguments are given.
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

std::variant<JobSettings, Rejection, Information> read_command_line(int argc,
                                                                    const char* const* argv) {
    // Help and version are recognised only as the sole argument. Otherwise `only` is empty and
    // matches none of the words below.
    const std::string_view only = argc == 2 ? argv[1] : "";
    if (only == "--help" || only == "-h") {
        return Information{help_text(argv[0])};
    }
    if (only == "--version") {
        return Information{{version_text()}};
    }
    if (argc <= 4) {
        // argc can be 0, and then there is no program name to read.
        return Rejection{usage_text(argc > 0 ? argv[0] : "")};
    }
    JobSettings settings;
    settings.obj_path = argv[1];
    // Because read_integer saturates, a width too long for an int becomes INT_MAX or INT_MIN and
    // does not wrap into the accepted range.
    settings.img_width = read_integer(argv[2]);
    if (!is_accepted_side(settings.img_width)) {
        return reject("bad image width");
    }
    settings.img_height = read_integer(argv[3]);
    if (!is_accepted_side(settings.img_height)) {
        return reject("bad image height");
    }
    settings.size_factor = read_real(argv[4]);
    if (settings.size_factor == 0.0) {  // minus zero too; NaN is accepted
        return reject("bad size factor");
    }

    // Must be settled before the loop, where read_line_width consults it. It also gives the style
    // when no --line-style follows.
    settings.line_style = stroke_style_ahead(argc, argv) ? LineStyle::STROKE : LineStyle::PIXEL;
    std::vector<std::string_view> given;  // the flags on the command line, by their names
    for (int i = 5; i < argc; ++i) {
        const Flag* flag = find_flag(argv[i]);
        if (flag == nullptr) {
            return reject("do not recognize " + std::string(argv[i]));
        }
        // The row's main name is kept even when the alias was typed, so "-o" is noted as
        // "--output". The views point into the flag table, which lasts as long as the program.
        given.push_back(flag->name);
        if (flag->value_count >= argc - i) {
            return reject(std::string(flag->missing));
        }
        // The test above has shown that the flag's values are all present, so the reader may index
        // them without checking.
        const Verdict verdict = flag->read(settings, argv + i + 1);
        if (!verdict.empty()) {
            return reject(verdict);
        }
        // Steps over the values, and the loop's own ++i over the flag: --yaw at 5 with its value
        // at 6 leads to 7.
        i += flag->value_count;
    }
    if (settings.auto_look) {
        for (const AutoSetting& setting : auto_settings) {
            // A flag given by hand keeps its effect even when it asks for something else, such as
            // --lines none beside --auto.
            if (std::find(given.begin(), given.end(), setting.flag) == given.end()) {
                setting.apply(settings);
            }
        }
    }
    // Waits for the last flag and for --auto, because the order of flags on the command line must
    // not change the verdict.
    const Verdict verdict = check_flags_together(settings);
    if (!verdict.empty()) {
        return reject(verdict);
    }
    // Derived from the final format and output name, so it comes after both are settled.
    settings.stroke_paths = picture_format(settings) == PictureFormat::SVG;  // paths, not ink
    return settings;
}

// For a program that runs a single job: it returns only with usable settings. Rejections go to
// standard error with status 1, help and version to standard output.
JobSettings parse_command_line(int argc, char** argv) {
    auto outcome = read_command_line(argc, argv);
    if (auto* rejection = std::get_if<Rejection>(&outcome)) {
        for (const std::string& line : rejection->lines) {
            std::cerr << line << std::endl;  // each line flushed
        }
        std::exit(1);
    }
    if (auto* information = std::get_if<Information>(&outcome)) {
        for (const std::string& line : information->lines) {
            std::cout << line << '\n';
        }
        // Flushed before the stream is tested, since a failed write may not show until the buffer
        // is written out.
        std::cout.flush();
        std::exit(std::cout ? 0 : 1);  // a full disk or a closed pipe is a failure
    }
    // The other two alternatives have left through std::exit, so the variant holds JobSettings
    // here.
    return std::get<JobSettings>(std::move(outcome));
}
