// The command line: four positional arguments, then flags, into JobSettings.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Base/WorkerPool.h"
#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Job/Request.h"
#include "Render/Render.h"

// The picture file's format: BY_SUFFIX lets the output path's suffix decide.
enum class PictureFormat { BY_SUFFIX, BMP, TGA, PNG, SVG };

// A request with the files it reads and writes: the model's path, and where
// and in which format the pictures go.
struct JobSettings : Request {
    std::string obj_path;
    std::string output_path = "render.bmp";
    PictureFormat format = PictureFormat::BY_SUFFIX;
    bool svg_fills = true;  // SVG: the shaded picture beneath the lines
};

// The most views one run draws.
constexpr int max_views = 360;

// The widest line --line-width accepts.
constexpr int max_line_width = 64;

// The most rounds --band-smoothing accepts.
constexpr int max_band_smoothing = 100;

// The most threads --threads accepts.
constexpr int max_threads = worker_pool::max_threads;

// The largest width and height accepted: the TGA header stores both in 16 bits.
constexpr int max_image_side = 65535;

// The most columns --sheet accepts: a cell is at least one pixel wide, so a
// sheet of more columns could never be written.
constexpr int max_sheet_columns = max_image_side;

// Why a sheet of `views` views in `columns` columns of cells this size
// cannot be written (larger than max_image_side either way); "" when it can.
std::string sheet_refusal(int views, int columns, int cell_width, int cell_height);

// What a rejected command line prints: the usage text or one message.
struct Rejection {
    std::vector<std::string> lines;
};

// What --help or --version alone prints on standard output.
struct Information {
    std::vector<std::string> lines;
};

// Reads the arguments without printing or exiting; the first rejection wins.
std::variant<JobSettings, Rejection, Information> read_command_line(int argc,
                                                                    const char* const* argv);

// Returns the settings when every argument is accepted; otherwise prints the
// usage text or one message on standard error and ends the process with
// status 1, or prints the help or the version on standard output and ends it
// with status 0.
JobSettings parse_command_line(int argc, char** argv);

// A row of the flag table: its spellings and the number of values after it.
struct FlagSpelling {
    std::string_view name;
    std::string_view alias;  // or empty
    int value_count;
};

// Every row of the flag table, in its order (for the help text).
std::vector<FlagSpelling> flag_table();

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

// The format an output path's suffix names (.bmp, .BMP, .tga, .TGA, .png,
// .PNG), or
// BY_SUFFIX when it names none.
PictureFormat suffix_format(const std::string& path);

// The format the picture is written in: --format's; else the suffix's; else
// BMP.
PictureFormat picture_format(const JobSettings& settings);
