// The command line: four positional arguments, then flags, into JobSettings.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Base/WorkerPool.h"
#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Render/Render.h"

// The picture file's format: BY_SUFFIX lets the output path's suffix decide.
enum class PictureFormat { BY_SUFFIX, BMP, TGA, PNG, SVG };

// How lines are drawn: marked on pixels from the picture's buffers, or found
// on the mesh and drawn as anti-aliased strokes (and SVG paths).
enum class LineStyle { PIXEL, STROKE };

// The model axis that --up turns to point up, before the pitch and yaw.
enum class UpAxis { X, Y, Z, MINUS_X, MINUS_Y, MINUS_Z };

// The kinds of line --lines draws.
enum LineKinds : unsigned {
    LINES_MATERIAL = 1,  // where the material changes
    LINES_DEPTH = 2,     // where a surface passes in front of anything farther
    LINES_CREASE = 4,    // where the surface folds by more than the crease angle
    LINES_BORDER = 8,    // edges of one face only (strokes alone)
};

struct JobSettings {
    std::string obj_path;
    std::string output_path = "render.bmp";
    int img_width = 0;
    int img_height = 0;
    double size_factor = 0.0;
    double pitch = 0.0;        // radians
    double yaw = 0.0;          // radians
    double yaw_degrees = 0.0;  // as given, for the yaw of each of several views
    Vec3 light_angle = Vec3(1.0, -2.0, 0.0);
    Color light_color = Color(1.0, 1.0, 1.0);
    CullMode cullmode = CULL_NONE;
    bool autocompute_normals = false;
    Color background = Color(0.5, 0.5, 0.5);  // the canvas's clear colour
    bool fit = false;               // frame the model; the size factor is then the fill fraction
    bool default_material = false;  // draw faces without a material in clay
    Color default_color = Color(Material::clay_grey, Material::clay_grey, Material::clay_grey);
    bool smooth_normals = false;  // corner normals from the faces around each position
    PictureFormat format = PictureFormat::BY_SUFFIX;
    int views = 0;                    // several views about y; 0: one picture as usual
    int sheet_columns = 0;            // the views in one sheet of this many columns; 0: a file each
    bool transparent = false;         // alpha 0 where nothing was drawn (TGA and PNG only)
    int threads = 0;                  // 0: as many as the processors the process may run on
    bool timings = false;             // report the time of each step on standard error
    unsigned lines = LINES_MATERIAL;  // the kinds of line drawn, LINES_* bits
    double crease_angle = 45.0;       // degrees between neighbouring normals that make a crease
    int line_width = 1;               // pixels
    double stroke_width = 1.0;        // pixels, decimals allowed: the width of strokes
    LineStyle line_style = LineStyle::PIXEL;
    bool svg_fills = true;   // SVG: the shaded picture beneath the lines
    bool auto_look = false;  // --auto: the newcomer's settings where no flag says otherwise
    Color line_color = Color(0.0, 0.0, 0.0);
    UpAxis up = UpAxis::Y;  // y: the model as it stands
    bool lenient = false;   // forgiving OBJ reading (see ReadOptions)
    bool textures = false;  // diffuse textures give the colour of their materials' faces
};

// The most views one run draws.
constexpr int max_views = 360;

// The widest line --line-width accepts.
constexpr int max_line_width = 64;

// The thinnest stroke --line-width accepts under --line-style stroke.
constexpr double min_stroke_width = 0.5;

// The most threads --threads accepts.
constexpr int max_threads = worker_pool::max_threads;

// The largest width and height accepted: the TGA header stores both in 16 bits.
constexpr int max_image_side = 65535;

// The most columns --sheet accepts: a cell is at least one pixel wide, so a
// sheet of more columns could never be written.
constexpr int max_sheet_columns = max_image_side;

// What a rejected command line prints: the usage text or one message.
struct Rejection {
    std::vector<std::string> lines;
};

// Reads the arguments without printing or exiting; the first rejection wins.
std::variant<JobSettings, Rejection> read_command_line(int argc, const char* const* argv);

// Returns the settings when every argument is accepted; otherwise prints the
// usage text or one message on standard error and ends the process with
// status 1.
JobSettings parse_command_line(int argc, char** argv);

// Every flag the command line accepts, each spelling once (for the manual's
// and the shell completion's checks).
std::vector<std::string> flag_names();

// The 39 lines of the usage text; line 2 begins with `program_name`.
std::vector<std::string> usage_text(const std::string& program_name);

// The reading of the width and height: atoi's (leading white space, sign,
// longest digit run, the rest ignored, 0 without digits), but saturating at
// the int range instead of overflowing.
int read_integer(const char* text);

// The reading of a count a flag takes (--views, --sheet, --threads): the
// whole text plain decimal digits, no sign or white space, leading zeros
// allowed, its value from 1 to `most`. However many digits, nothing
// overflows. `value` is set only when the text is accepted.
bool read_whole_number(const char* text, int most, int& value);

// atof's reading: whatever the C library's decimal conversion accepts.
double read_real(const char* text);

// A stricter reading for --background's values: the whole text must be one
// finite number (leading white space allowed).
bool read_finite_real(const char* text, double& value);

// The path from its last '.' to the end, or "" when it has none.
std::string get_suffix(std::string path);

// The format an output path's suffix names (.bmp, .BMP, .tga, .TGA), or
// BY_SUFFIX when it names none.
PictureFormat suffix_format(const std::string& path);

// The format the picture is written in: --format's; else the suffix's; else
// BMP.
PictureFormat picture_format(const JobSettings& settings);

double degrees_to_radians(double degrees);
