// The command line read in-process: rejections with their messages, accepted
// settings, and the number readings. The process behaviour (printing,
// exit status) is covered end to end in cli_test.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "App/CommandLine.h"
#include "support/TestSupport.h"

namespace {

using Outcome = std::variant<JobSettings, Rejection, Information>;

// Runs read_command_line on vectors of words and compares the variant it returns, a Rejection with
// its lines or a JobSettings, with the expected one. Two parameterized fixtures, one for refusals
// and one for accepted lines, each take a written-out table and rows generated from count_flags().
// Expected settings start as base_settings(), are changed per row and are then compared member by
// member in expect_same_settings. The last tests call the degree conversion and the two number
// readers directly. This function only borrows the characters of args, so args must stay unchanged
// until the call returns.
Outcome read(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    // Mirrors what main receives, where argv[argc] is null. The count passed on is args.size(),
    // which leaves this closing entry out.
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(args.size()), argv.data());
}

// The expected usage text, one element per line without its line end. If the file cannot be opened
// the result is empty, and the comparison with a rejection that has lines then fails instead of
// passing unnoticed.
std::vector<std::string> golden_usage_lines() {
    std::ifstream in(std::string(TESSILON_TEST_DATA_DIR) + "/cli/usage.txt");
    std::vector<std::string> lines;
    // A line end after the last line adds no empty element, and a last line without one is still
    // read.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct RejectCase {
    // Becomes the last part of the test's name, so it must be unique within its instantiation and
    // hold only letters, digits and underscores, as GoogleTest requires.
    std::string name;
    std::vector<std::string> args;  // after the program's name
    // The whole expected output: the test wants a rejection of exactly this one line.
    std::string message;
};

// GoogleTest finds this through the argument's namespace and uses it when it prints the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// Needs no state of its own. It is instantiated twice, as Table with written-out rows and as
// Counts with generated ones, and both run the same test body.
class CommandLineRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(CommandLineRejects, WithItsOneLineMessage) {
    // The rows leave out the program's name, so it goes in front here; "m.obj" then lands at
    // argv[1], where the first positional is read.
    std::vector<std::string> args{"tessilon"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto outcome = read(args);
    // Stops the test on another alternative, for which the std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<Rejection>(outcome));
    // Comparing whole vectors also fixes the number of lines, so a second complaint about the same
    // command line would fail the row.
    EXPECT_EQ(std::get<Rejection>(outcome).lines, std::vector<std::string>{GetParam().message});
}

// Expected for a width outside 1 to 65535. Texts such as "abc", "" and "- 5" belong here too,
// because read_integer gives 0 for them. 4294967297 is 2^32 + 1 and would become 1, a valid width,
// if it wrapped in a 32-bit int; its row therefore depends on the reader staying at INT_MAX
// instead.
const std::string bad_width = "bad image width";
// The height has the width's limits: 65536 is one more than the 65535 that LargestSides accepts.
// When width and height are both 0 the width's message is expected, so the width has to be judged
// first.
const std::string bad_height = "bad image height";
// Expected when the size factor reads as zero, however that comes about: "0.0", "-0", which
// compares equal to 0, "abc", which holds no number, or "1e-400", which is too small for a double.
// A negative factor such as -1 is accepted.
const std::string bad_sf = "bad size factor";
// Used by the written-out rows below and by the Threads entry of count_flags(), so both expect the
// same wording.
const std::string bad_threads = "--threads expects a whole number from 1 to 64";

// Rows with two bad arguments fix which one is reported. "--cull up --bogus" gives the message for
// --cull, the earlier flag, and a bad width wins over a later unknown flag. Rules that join
// several flags have an order too: --sheet without --views is reported before --transparent
// without a fitting format. A sheet's size is columns times width by rows times height: 8 views of
// 20000 x 10 on 4 columns make 2 rows, hence 80000 x 20, and 360 views of height 300 in one column
// make 108000.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRejects,
    testing::Values(
        RejectCase{"WidthZero", {"m.obj", "0", "10", "1"}, bad_width},
        RejectCase{"WidthNegative", {"m.obj", "-5", "10", "1"}, bad_width},
        RejectCase{"WidthText", {"m.obj", "abc", "10", "1"}, bad_width},
        RejectCase{"WidthEmpty", {"m.obj", "", "10", "1"}, bad_width},
        RejectCase{"WidthSignThenBlank", {"m.obj", "- 5", "10", "1"}, bad_width},
        RejectCase{"WidthAboveSixteenBits", {"m.obj", "65536", "10", "1"}, bad_width},
        RejectCase{"WidthBeyondInt", {"m.obj", "2147483648", "10", "1"}, bad_width},
        RejectCase{"WidthHugeDigits", {"m.obj", "99999999999999999999", "10", "1"}, bad_width},
        RejectCase{"WidthHugeWrapsPositiveInInt", {"m.obj", "4294967297", "10", "1"}, bad_width},
        RejectCase{"WidthHugeNegative", {"m.obj", "-99999999999999999999", "10", "1"}, bad_width},
        RejectCase{"HeightZero", {"m.obj", "10", "0", "1"}, bad_height},
        RejectCase{"HeightAboveSixteenBits", {"m.obj", "10", "65536", "1"}, bad_height},
        RejectCase{"HeightHugeDigits", {"m.obj", "10", "99999999999999999999", "1"}, bad_height},
        RejectCase{"BadWidthBeforeBadHeight", {"m.obj", "0", "0", "0"}, bad_width},
        RejectCase{"BadWidthBeforeUnknownFlag", {"m.obj", "0", "10", "1", "--bogus"}, bad_width},
        RejectCase{"SizeFactorZero", {"m.obj", "10", "10", "0"}, bad_sf},
        RejectCase{"SizeFactorZeroPointZero", {"m.obj", "10", "10", "0.0"}, bad_sf},
        RejectCase{"SizeFactorMinusZero", {"m.obj", "10", "10", "-0"}, bad_sf},
        RejectCase{"SizeFactorText", {"m.obj", "10", "10", "abc"}, bad_sf},
        RejectCase{"SizeFactorUnderflowsToZero", {"m.obj", "10", "10", "1e-400"}, bad_sf},
        RejectCase{
            "OutputShortLast", {"m.obj", "10", "10", "1", "-o"}, "--output needs an argument"},
        RejectCase{
            "OutputLongLast", {"m.obj", "10", "10", "1", "--output"}, "--output needs an argument"},
        RejectCase{"PitchLast", {"m.obj", "10", "10", "1", "--pitch"}, "--pitch needs an argument"},
        RejectCase{"YawLast", {"m.obj", "10", "10", "1", "--yaw"}, "--yaw needs an argument"},
        RejectCase{"LightAngleTwoValues",
                   {"m.obj", "10", "10", "1", "--light-angle", "1", "2"},
                   "--light-angle needs three argumnts"},
        RejectCase{"LightAngleNoValue",
                   {"m.obj", "10", "10", "1", "--light-angle"},
                   "--light-angle needs three argumnts"},
        RejectCase{"LightColorTwoValues",
                   {"m.obj", "10", "10", "1", "--light-color", "1", "2"},
                   "--light-color needs three argumnts"},
        RejectCase{"CullLast", {"m.obj", "10", "10", "1", "--cull"}, "--cull needs an argument"},
        RejectCase{"CullUpperCase",
                   {"m.obj", "10", "10", "1", "--cull", "FRONT"},
                   "--cull expects 'front', 'back', or 'none'"},
        RejectCase{"CullEmpty",
                   {"m.obj", "10", "10", "1", "--cull", ""},
                   "--cull expects 'front', 'back', or 'none'"},
        RejectCase{
            "FormatLast", {"m.obj", "10", "10", "1", "--format"}, "--format needs an argument"},
        RejectCase{"FormatUpperCaseWithDot",
                   {"m.obj", "10", "10", "1", "--format", ".PNG"},
                   "--format expects 'bmp', 'tga', or 'png'"},
        RejectCase{"FormatWithDot",
                   {"m.obj", "10", "10", "1", "--format", ".png"},
                   "--format expects 'bmp', 'tga', or 'png'"},
        RejectCase{"FormatUnknown",
                   {"m.obj", "10", "10", "1", "--format", "gif", "--transparent"},
                   "--format expects 'bmp', 'tga', or 'png'"},
        RejectCase{"FormatEmpty",
                   {"m.obj", "10", "10", "1", "--format", ""},
                   "--format expects 'bmp', 'tga', or 'png'"},
        RejectCase{"TransparentTakesNoValue",
                   {"m.obj", "10", "10", "1", "--transparent", "png"},
                   "do not recognize png"},
        RejectCase{"EqualsForm",
                   {"m.obj", "10", "10", "1", "--output=x.tga"},
                   "do not recognize --output=x.tga"},
        RejectCase{"FlagInOtherCase",
                   {"m.obj", "10", "10", "1", "--Pitch", "3"},
                   "do not recognize --Pitch"},
        RejectCase{
            "StrayValue", {"m.obj", "10", "10", "1", "--pitch", "3", "4"}, "do not recognize 4"},
        RejectCase{"EmptyElement", {"m.obj", "10", "10", "1", ""}, "do not recognize "},
        RejectCase{"BackgroundTwoValues",
                   {"m.obj", "10", "10", "1", "--background", "1", "0"},
                   "--background needs three arguments"},
        RejectCase{"BackgroundText",
                   {"m.obj", "10", "10", "1", "--background", "1", "red", "0"},
                   "--background expects three numbers"},
        RejectCase{"BackgroundTrailingText",
                   {"m.obj", "10", "10", "1", "--background", "1", "0", "0.5x"},
                   "--background expects three numbers"},
        RejectCase{"BackgroundEmpty",
                   {"m.obj", "10", "10", "1", "--background", "", "0", "0"},
                   "--background expects three numbers"},
        RejectCase{"BackgroundInfinite",
                   {"m.obj", "10", "10", "1", "--background", "inf", "0", "0"},
                   "--background expects three numbers"},
        RejectCase{"BackgroundNotANumber",
                   {"m.obj", "10", "10", "1", "--background", "0", "nan", "0"},
                   "--background expects three numbers"},
        RejectCase{"DefaultColorTwoValues",
                   {"m.obj", "10", "10", "1", "--default-color", "1", "0"},
                   "--default-color needs three arguments"},
        RejectCase{"DefaultColorNotANumber",
                   {"m.obj", "10", "10", "1", "--default-color", "0.5", "grey", "0.5"},
                   "--default-color expects three numbers"},
        RejectCase{"DefaultColorInfinite",
                   {"m.obj", "10", "10", "1", "--default-color", "0", "0", "-inf"},
                   "--default-color expects three numbers"},
        RejectCase{
            "LinesUnknownKind",
            {"m.obj", "10", "10", "1", "--lines", "material,edges"},
            "--lines expects material, depth and crease separated by commas, or all or none"},
        RejectCase{
            "LinesEmptyKind",
            {"m.obj", "10", "10", "1", "--lines", "depth,"},
            "--lines expects material, depth and crease separated by commas, or all or none"},
        RejectCase{
            "LinesAllAmongKinds",
            {"m.obj", "10", "10", "1", "--lines", "all,depth"},
            "--lines expects material, depth and crease separated by commas, or all or none"},
        RejectCase{"LinesLast", {"m.obj", "10", "10", "1", "--lines"}, "--lines needs an argument"},
        RejectCase{"LineWidthZero",
                   {"m.obj", "10", "10", "1", "--line-width", "0"},
                   "--line-width expects a whole number from 1 to 64"},
        RejectCase{"LineWidthAboveLimit",
                   {"m.obj", "10", "10", "1", "--line-width", "65"},
                   "--line-width expects a whole number from 1 to 64"},
        RejectCase{"LineWidthSigned",
                   {"m.obj", "10", "10", "1", "--line-width", "+3"},
                   "--line-width expects a whole number from 1 to 64"},
        RejectCase{"LineWidthFractionOfPixelLines",
                   {"m.obj", "10", "10", "1", "--line-width", "1.5"},
                   "--line-width expects a whole number from 1 to 64"},
        RejectCase{"LineWidthFractionBeforeAnUnknownFlag",
                   {"m.obj", "10", "10", "1", "--line-width", "2.5", "--bogus", "--auto"},
                   "--line-width expects a whole number from 1 to 64"},
        RejectCase{
            "LineWidthFractionUnderPixelAfterAuto",
            {"m.obj", "10", "10", "1", "--auto", "--line-width", "2.5", "--line-style", "pixel"},
            "--line-width expects a whole number from 1 to 64"},
        RejectCase{"StrokeWidthBelowHalfAPixel",
                   {"m.obj", "10", "10", "1", "--auto", "--line-width", "0.4"},
                   "--line-width expects a number of pixels from 0.5 to 64"},
        RejectCase{"StrokeWidthAboveLimit",
                   {"m.obj", "10", "10", "1", "--line-style", "stroke", "--line-width", "64.5"},
                   "--line-width expects a number of pixels from 0.5 to 64"},
        RejectCase{"StrokeWidthNotANumber",
                   {"m.obj", "10", "10", "1", "--line-style", "stroke", "--line-width", "1.5px"},
                   "--line-width expects a number of pixels from 0.5 to 64"},
        RejectCase{"LineStyleUnknown",
                   {"m.obj", "10", "10", "1", "--line-style", "vector"},
                   "--line-style expects 'pixel' or 'stroke'"},
        RejectCase{"LineStyleLast",
                   {"m.obj", "10", "10", "1", "--line-style"},
                   "--line-style needs an argument"},
        RejectCase{"SvgFillsUnknown",
                   {"m.obj", "10", "10", "1", "--format", "svg", "--svg-fills", "jpeg"},
                   "--svg-fills expects 'png' or 'none'"},
        RejectCase{"SvgFillsWithoutSvg",
                   {"m.obj", "10", "10", "1", "--svg-fills", "none", "-o", "x.tga"},
                   "--svg-fills needs --format svg"},
        RejectCase{"LineColorTwoValues",
                   {"m.obj", "10", "10", "1", "--line-color", "1", "0"},
                   "--line-color needs three arguments"},
        RejectCase{"LineColorNotANumber",
                   {"m.obj", "10", "10", "1", "--line-color", "1", "0", "red"},
                   "--line-color expects three numbers"},
        RejectCase{"CreaseAngleAboveHalfATurn",
                   {"m.obj", "10", "10", "1", "--crease-angle", "180.5"},
                   "--crease-angle expects a number of degrees from 0 to 180"},
        RejectCase{"CreaseAngleNegative",
                   {"m.obj", "10", "10", "1", "--crease-angle", "-1"},
                   "--crease-angle expects a number of degrees from 0 to 180"},
        RejectCase{"CreaseAngleText",
                   {"m.obj", "10", "10", "1", "--crease-angle", "sharp"},
                   "--crease-angle expects a number of degrees from 0 to 180"},
        RejectCase{"UpLast", {"m.obj", "10", "10", "1", "--up"}, "--up needs an argument"},
        RejectCase{"UpUpperCase",
                   {"m.obj", "10", "10", "1", "--up", "Z"},
                   "--up expects 'x', 'y', 'z', '-x', '-y', or '-z'"},
        RejectCase{"UpPlusSign",
                   {"m.obj", "10", "10", "1", "--up", "+z"},
                   "--up expects 'x', 'y', 'z', '-x', '-y', or '-z'"},
        RejectCase{"UpVector",
                   {"m.obj", "10", "10", "1", "--up", "0", "0", "1"},
                   "--up expects 'x', 'y', 'z', '-x', '-y', or '-z'"},
        RejectCase{"SwitchTakesNoValue",
                   {"m.obj", "10", "10", "1", "--fit", "0.9"},
                   "do not recognize 0.9"},
        RejectCase{"ViewLast", {"m.obj", "10", "10", "1", "--view"}, "--view needs an argument"},
        RejectCase{"FillUnknown",
                   {"m.obj", "10", "10", "1", "--fill", "paper"},
                   "--fill expects 'toon', 'flat', 'white', or 'none'"},
        RejectCase{"BandsZero",
                   {"m.obj", "10", "10", "1", "--bands", "0"},
                   "--bands expects a whole number from 1 to 16"},
        RejectCase{"BandsSeventeen",
                   {"m.obj", "10", "10", "1", "--bands", "17"},
                   "--bands expects a whole number from 1 to 16"},
        RejectCase{"BandLevelsWithoutTheUpperLevel",
                   {"m.obj", "10", "10", "1", "--band-levels", "0.4,0.6"},
                   "--band-levels expects level,threshold,level,... with thresholds increasing, at "
                   "most 16 "
                   "levels"},
        RejectCase{"BandLevelsThresholdsNotIncreasing",
                   {"m.obj", "10", "10", "1", "--band-levels", "0.1,0.6,0.5,0.6,0.9"},
                   "--band-levels expects level,threshold,level,... with thresholds increasing, at "
                   "most 16 "
                   "levels"},
        RejectCase{"BandLevelsNotANumber",
                   {"m.obj", "10", "10", "1", "--band-levels", "0.4,x,0.8"},
                   "--band-levels expects level,threshold,level,... with thresholds increasing, at "
                   "most 16 "
                   "levels"},
        RejectCase{"BandLevelsEmptyItem",
                   {"m.obj", "10", "10", "1", "--band-levels", "0.4,,0.8"},
                   "--band-levels expects level,threshold,level,... with thresholds increasing, at "
                   "most 16 "
                   "levels"},
        RejectCase{"BandLevelsSeventeenLevels",
                   {"m.obj", "10", "10", "1", "--band-levels",
                    "0,1,0,2,0,3,0,4,0,5,0,6,0,7,0,8,0,9,0,10,0,11,0,12,0,13,0,14,0,15,0,16,0"},
                   "--band-levels expects level,threshold,level,... with thresholds increasing, at "
                   "most 16 "
                   "levels"},
        RejectCase{"ShadowColorNotFinite",
                   {"m.obj", "10", "10", "1", "--shadow-color", "0", "inf", "0"},
                   "--shadow-color expects three numbers"},
        RejectCase{"ShadowColorShort",
                   {"m.obj", "10", "10", "1", "--shadow-color", "0", "0"},
                   "--shadow-color needs three arguments"},
        RejectCase{"BandSmoothingAboveTheMost",
                   {"m.obj", "10", "10", "1", "--band-smoothing", "101"},
                   "--band-smoothing expects a whole number from 1 to 100"},
        RejectCase{"ViewUnknown",
                   {"m.obj", "10", "10", "1", "--view", "side"},
                   "--view expects 'front', 'back', 'left', 'right', 'top', 'bottom', or 'iso'"},
        RejectCase{"ViewInUpperCase",
                   {"m.obj", "10", "10", "1", "--view", "FRONT"},
                   "--view expects 'front', 'back', 'left', 'right', 'top', 'bottom', or 'iso'"},
        RejectCase{"ViewsLast", {"m.obj", "10", "10", "1", "--views"}, "--views needs an argument"},
        RejectCase{"ViewsFraction",
                   {"m.obj", "10", "10", "1", "--views", "8.5"},
                   "--views expects a whole number from 1 to 360"},
        RejectCase{"ViewsHugeDigits",
                   {"m.obj", "10", "10", "1", "--views", "18446744073709551624"},
                   "--views expects a whole number from 1 to 360"},
        RejectCase{"SheetLast",
                   {"m.obj", "10", "10", "1", "--views", "8", "--sheet"},
                   "--sheet needs an argument"},
        RejectCase{"SheetWithoutViews",
                   {"m.obj", "10", "10", "1", "--sheet", "4"},
                   "--sheet needs --views"},
        RejectCase{"SheetTooWide",
                   {"m.obj", "20000", "10", "1", "--views", "8", "--sheet", "4"},
                   "the sheet would be 80000 x 20 pixels; at most 65535 each way"},
        RejectCase{"SheetTooTall",
                   {"m.obj", "10", "300", "1", "--views", "360", "--sheet", "1"},
                   "the sheet would be 10 x 108000 pixels; at most 65535 each way"},
        RejectCase{"ManySheetColumnsRefusedForTheSheetSize",
                   {"m.obj", "2", "10", "1", "--views", "8", "--sheet", "40000"},
                   "the sheet would be 80000 x 10 pixels; at most 65535 each way"},
        RejectCase{"TransparentWithBmp",
                   {"m.obj", "10", "10", "1", "--transparent"},
                   "--transparent needs --format tga or png (or a .tga output); BMP has no alpha "
                   "channel"},
        RejectCase{"TransparentWithFormatBmpOverTgaSuffix",
                   {"m.obj", "10", "10", "1", "--transparent", "-o", "x.tga", "--format", "bmp"},
                   "--transparent needs --format tga or png (or a .tga output); BMP has no alpha "
                   "channel"},
        RejectCase{"SheetRulesBeforeTransparentRule",
                   {"m.obj", "10", "10", "1", "--transparent", "--sheet", "4"},
                   "--sheet needs --views"},
        RejectCase{
            "ThreadsLast", {"m.obj", "10", "10", "1", "--threads"}, "--threads needs an argument"},
        RejectCase{"ThreadsNegative", {"m.obj", "10", "10", "1", "--threads", "-2"}, bad_threads},
        RejectCase{"ThreadsHugeDigits",
                   {"m.obj", "10", "10", "1", "--threads", "99999999999999999999"},
                   bad_threads},
        RejectCase{"ThreadsFraction", {"m.obj", "10", "10", "1", "--threads", "2.5"}, bad_threads},
        RejectCase{
            "ThreadsTrailingText", {"m.obj", "10", "10", "1", "--threads", "2x"}, bad_threads},
        RejectCase{"ThreadsEmpty", {"m.obj", "10", "10", "1", "--threads", ""}, bad_threads},
        RejectCase{"FirstRejectionWins",
                   {"m.obj", "10", "10", "1", "--cull", "up", "--bogus"},
                   "--cull expects 'front', 'back', or 'none'"}),
    [](const testing::TestParamInfo<RejectCase>& p) { return p.param.name; });

// The flags that take a count, all read by one rule: the whole argument
// plain decimal digits, within the flag's range.
struct CountFlag {
    // Put in front of the name of each text, as in "ViewsLeadingSpace" or "ThreadsAtLimit", so the
    // generated test names stay distinct.
    std::string name;
    std::vector<std::string> before;  // the arguments before the count, the flag last
    // Kept as text because it goes into the arguments as it is; count_accept_cases turns it into a
    // number for the expected value.
    std::string limit;                // the largest count
    std::string above;                // the limit + 1
    std::string message;              // for a refused count
    // Must already contain what the arguments in before bring about, such as views = 8 for the
    // Sheet entry. Only the member that count points to is overwritten later.
    JobSettings expected;             // the settings, but for the count
    // A pointer to member lets one loop set views, sheet_columns or threads without a branch for
    // each flag.
    int JobSettings::*count;
};

// Settings of "m.obj 10 20 1.5" with everything else at its default.
JobSettings base_settings() {
    // Members not set here keep the values JobSettings starts with, so a row has to name only what
    // its flags change.
    JobSettings s;
    s.obj_path = "m.obj";
    // Width and height differ on purpose of the comparison: were the two positionals swapped, both
    // members would mismatch.
    s.img_width = 10;
    s.img_height = 20;
    s.size_factor = 1.5;
    return s;
}

// Feeds both count_reject_cases and count_accept_cases, so a new entry here gains refused and
// accepted rows at once. The entry needs a limit and the number just above it, which together mark
// the exact edge of the range.
std::vector<CountFlag> count_flags() {
    JobSettings eight_narrow_views = base_settings();  // a sheet of 65535 columns fits
    // A sheet is as wide as its columns times the picture width, and columns without a picture
    // count as well. With width 1 the largest count gives 65535 * 1 = 65535, just within the
    // limit. With the usual width of 10 it would be 655350, and AtLimit would be refused for the
    // sheet's size.
    eight_narrow_views.img_width = 1;
    // --sheet is refused without --views, so the Sheet entry passes "--views 8" first and its
    // expected settings carry the same 8.
    eight_narrow_views.views = 8;
    // The braces fill CountFlag by position, so the values must follow the order of its members.
    return {
        {"Views",
         {"m.obj", "10", "20", "1.5", "--views"},
         "360",
         "361",
         "--views expects a whole number from 1 to 360",
         base_settings(),
         &JobSettings::views},
        {"Sheet",
         {"m.obj", "1", "20", "1.5", "--views", "8", "--sheet"},
         "65535",
         "65536",
         "--sheet expects a whole number of columns from 1 to 65535",
         eight_narrow_views,
         &JobSettings::sheet_columns},
        {"Threads",
         {"m.obj", "10", "20", "1.5", "--threads"},
         "64",
         "65",
         bad_threads,
         base_settings(),
         &JobSettings::threads},
    };
}

// Crosses each count flag with seven unacceptable texts, which makes 3 * 7 = 21 rows for the three
// flags.
std::vector<RejectCase> count_reject_cases() {
    std::vector<RejectCase> cases;
    // The temporary vector lives until the loop ends, so the reference stays valid; the rows made
    // below hold copies and do not depend on it.
    for (const CountFlag& flag : count_flags()) {
        // " 2", "+2" and "2 " would all give 2 in a reader like atoi, so refusing them shows that
        // the whole argument must be digits. The long number is 2^64 * 10^10 + 2: arithmetic that
        // wraps at 64 bits would leave 2, which is in range for each of the flags. The array is
        // built anew for each flag because its last text depends on the flag.
        const std::pair<std::string, std::string> texts[] = {
            {"LeadingSpace", " 2"},
            {"LeadingPlus", "+2"},
            {"TrailingSpace", "2 "},
            {"Negative", "-1"},
            {"Zero", "0"},
            {"ThirtyDigitsTwoAfterA64BitWrap", "184467440737095516160000000002"},
            {"AboveLimit", flag.above},
        };
        for (const auto& [name, text] : texts) {
            std::vector<std::string> args = flag.before;
            // The flag is the last word in before, so the text appended here becomes its value.
            args.push_back(text);
            cases.push_back({flag.name + name, args, flag.message});
        }
    }
    return cases;
}

// The prefix Counts keeps these rows apart from the Table rows of the same fixture. The lambda
// replaces GoogleTest's numbering with the row's own name.
INSTANTIATE_TEST_SUITE_P(Counts, CommandLineRejects, testing::ValuesIn(count_reject_cases()),
                         [](const testing::TestParamInfo<RejectCase>& p) { return p.param.name; });

TEST(CommandLine, TooFewArgumentsGiveTheUsageText) {
    // The program's name and four positionals make five words at least. The two lists have one
    // word and four, the second being just one short of enough.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tessilon"},
          std::vector<std::string>{"tessilon", "m.obj", "10", "10"}}) {
        // Shows 1 or 4 in a failure, which tells the two lists apart.
        SCOPED_TRACE(args.size());
        const auto outcome = read(args);
        ASSERT_TRUE(std::holds_alternative<Rejection>(outcome));
        // The usage text contains the program's name as invoked, so this comparison relies on
        // args[0] being the name written in the golden file.
        EXPECT_EQ(std::get<Rejection>(outcome).lines, golden_usage_lines());
    }
}

TEST(CommandLine, UsageTextNamesTheProgramAsInvoked) {
    // Calls the text's builder directly with a path, to see that the directories in front of the
    // name are kept.
    const std::vector<std::string> lines = usage_text("./build/bin/tessilon");
    // An ASSERT rather than an EXPECT, because lines[1] below must exist.
    ASSERT_EQ(lines.size(), 39u);
    EXPECT_EQ(lines[1],
              "./build/bin/tessilon <input.obj> <width> <height> <scale-factor> <optional "
              "flags...>");
}

TEST(CommandLine, TooFewArgumentsLookAtNothingElse) {
    // The usage text wins over a width that would be rejected.
    const auto outcome = read({"tessilon", "m.obj", "0", "0"});
    ASSERT_TRUE(std::holds_alternative<Rejection>(outcome));
    // The number of lines is enough to tell the two rejections apart: the usage text has 39, while
    // "bad image width" would be a single line.
    EXPECT_EQ(std::get<Rejection>(outcome).lines.size(), 39u);
}

// Compares member by member, so a failure names the setting that differs. A member added to
// JobSettings needs a line here, or the rows will not notice its value. Doubles are compared
// without tolerance, so an expected value has to be calculated with the same rounding as the real
// one.
void expect_same_settings(const JobSettings& a, const JobSettings& e) {
    EXPECT_EQ(a.obj_path, e.obj_path);
    EXPECT_EQ(a.output_path, e.output_path);
    EXPECT_EQ(a.img_width, e.img_width);
    EXPECT_EQ(a.img_height, e.img_height);
    EXPECT_EQ(a.size_factor, e.size_factor);
    // The angle is held in radians and in degrees. Both are compared, so a row for --pitch or
    // --yaw has to set the pair.
    EXPECT_EQ(a.pitch, e.pitch);
    EXPECT_EQ(a.pitch_degrees, e.pitch_degrees);
    EXPECT_EQ(a.style.fill, e.style.fill);
    // Ends this function if only one side has bands, since the lines below would otherwise read an
    // empty optional. Two sides without bands are equal and skip the block.
    ASSERT_EQ(a.style.bands.has_value(), e.style.bands.has_value());
    // One side is enough to test here, as the assertion above has shown that both agree.
    if (a.style.bands) {
        EXPECT_EQ(a.style.bands->levels, e.style.bands->levels);
        EXPECT_EQ(a.style.bands->thresholds, e.style.bands->thresholds);
    }
    // The same guard as for bands: a shadow colour is absent unless one is given, and absent
    // differs from any colour, black included.
    ASSERT_EQ(a.style.shadow.has_value(), e.style.shadow.has_value());
    if (a.style.shadow) {
        EXPECT_EQ(a.style.shadow->r, e.style.shadow->r);
        EXPECT_EQ(a.style.shadow->g, e.style.shadow->g);
        EXPECT_EQ(a.style.shadow->b, e.style.shadow->b);
    }
    EXPECT_EQ(a.band_smoothing, e.band_smoothing);
    EXPECT_EQ(a.view, e.view);
    EXPECT_EQ(a.yaw, e.yaw);
    EXPECT_EQ(a.yaw_degrees, e.yaw_degrees);
    EXPECT_EQ(a.light_angle.x, e.light_angle.x);
    EXPECT_EQ(a.light_angle.y, e.light_angle.y);
    EXPECT_EQ(a.light_angle.z, e.light_angle.z);
    EXPECT_EQ(a.light_color.r, e.light_color.r);
    EXPECT_EQ(a.light_color.g, e.light_color.g);
    EXPECT_EQ(a.light_color.b, e.light_color.b);
    EXPECT_EQ(a.cullmode, e.cullmode);
    EXPECT_EQ(a.autocompute_normals, e.autocompute_normals);
    EXPECT_EQ(a.background.r, e.background.r);
    EXPECT_EQ(a.background.g, e.background.g);
    EXPECT_EQ(a.background.b, e.background.b);
    EXPECT_EQ(a.default_color.r, e.default_color.r);
    EXPECT_EQ(a.default_color.g, e.default_color.g);
    EXPECT_EQ(a.default_color.b, e.default_color.b);
    // A set of LINES_ bits, so kinds given in another order still compare equal.
    EXPECT_EQ(a.lines, e.lines);
    EXPECT_EQ(a.crease_angle, e.crease_angle);
    // One flag, --line-width, fills both members: stroke_width takes the number as given and
    // line_width the whole number at or above it, so 1.5 gives 2 and 2.25 gives 3.
    EXPECT_EQ(a.line_width, e.line_width);
    EXPECT_EQ(a.stroke_width, e.stroke_width);
    EXPECT_EQ(a.line_style, e.line_style);
    EXPECT_EQ(a.stroke_paths, e.stroke_paths);
    EXPECT_EQ(a.svg_fills, e.svg_fills);
    EXPECT_EQ(a.auto_look, e.auto_look);
    EXPECT_EQ(a.line_color.r, e.line_color.r);
    EXPECT_EQ(a.line_color.g, e.line_color.g);
    EXPECT_EQ(a.line_color.b, e.line_color.b);
    EXPECT_EQ(a.up, e.up);
    EXPECT_EQ(a.lenient, e.lenient);
    EXPECT_EQ(a.fit, e.fit);
    EXPECT_EQ(a.default_material, e.default_material);
    EXPECT_EQ(a.smooth_normals, e.smooth_normals);
    EXPECT_EQ(a.format, e.format);
    EXPECT_EQ(a.views, e.views);
    EXPECT_EQ(a.sheet_columns, e.sheet_columns);
    EXPECT_EQ(a.transparent, e.transparent);
    EXPECT_EQ(a.threads, e.threads);
    EXPECT_EQ(a.timings, e.timings);
}

struct AcceptCase {
    std::string name;
    std::vector<std::string> args;  // after the program's name
    // The complete settings, not just the changed ones, so a flag that also alters some other
    // compared member fails its row.
    JobSettings expected;
};

// Shows the row's name in place of the bytes of the struct, as for RejectCase.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

// Builds an expected result: takes a fresh base_settings(), lets change edit it and returns it. As
// each call starts anew, no row can affect another.
template <typename Change>
JobSettings with(Change change) {
    JobSettings s = base_settings();
    // The callable must take its parameter by reference; one that took it by value would edit a
    // copy and the change would be lost.
    change(s);
    return s;
}

// Expected radians are calculated from this value and compared exactly, so a shorter spelling of
// the number would make the angle rows fail.
const double pi = 3.141592653589793;

// Each row pairs arguments with the full settings they must give. Rows that expect plain
// base_settings() despite having flags also pin defaults: "--up y" and a final "--cull none"
// change nothing, and "--pitch abc" reads as 0 degrees.
std::vector<AcceptCase> accept_cases() {
    // These positionals have to match the values in base_settings(); changing one side alone
    // breaks the rows that use both.
    const std::vector<std::string> base{"m.obj", "10", "20", "1.5"};
    // Puts flags after the usual positionals. It captures base by reference, which holds because
    // it is called only inside this function.
    auto args = [&](std::vector<std::string> flags) {
        std::vector<std::string> all = base;
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    // Rows with their own positionals replace base altogether. The others go through args(), and
    // their lambdas list the effects of the flags, including those a flag has on settings it does
    // not name.
    return {
        {"DefaultsWithoutFlags", base, base_settings()},
        {"ModelPathKeptWhole",
         {"models/ships/ship.obj", "10", "20", "1.5"},
         with([](JobSettings& s) { s.obj_path = "models/ships/ship.obj"; })},
        {"FlagAmongPositionalsIsPositional", {"-o", "10", "20", "1.5"}, with([](JobSettings& s) {
             // The first four words are positionals whatever they look like, so "-o" is the model
             // path here and takes no value.
             s.obj_path = "-o";
         })},
        {"WidthReadLikeAtoi", {"m.obj", " 640x480", "+20", "1.5"}, with([](JobSettings& s) {
             // The leading blank is skipped and reading stops at "x", which leaves 640. The height
             // "+20" reads as 20, the base value, so it needs no change here.
             s.img_width = 640;
         })},
        {"LargestSides", {"m.obj", "65535", "65535", "1.5"}, with([](JobSettings& s) {
             // 65535 is the largest accepted side; one more is refused in the table above.
             s.img_width = 65535;
             s.img_height = 65535;
         })},
        {"NegativeSizeFactor", {"m.obj", "10", "20", "-1"}, with([](JobSettings& s) {
             s.size_factor = -1.0;
         })},
        {"SizeFactorExponent", {"m.obj", "10", "20", "1e-3xyz"}, with([](JobSettings& s) {
             // Text after the number is ignored for the size factor, whereas --background refuses
             // "0.5x".
             s.size_factor = 1e-3;
         })},
        {"OutputShort", args({"-o", "x.tga"}),
         with([](JobSettings& s) { s.output_path = "x.tga"; })},
        {"OutputTakesAFlagName", args({"-o", "--pitch"}),
         with([](JobSettings& s) { s.output_path = "--pitch"; })},
        {"PitchInRadians", args({"--pitch", "90"}), with([](JobSettings& s) {
             // Multiplies before dividing, as degrees_to_radians does; another order can differ in
             // the last bit and fail the exact comparison.
             s.pitch = (90.0 * pi) / 180.0;
             s.pitch_degrees = 90;
         })},
        {"NegativeYaw", args({"--yaw", "-30"}), with([](JobSettings& s) {
             // The word after --yaw is its value even though it starts with a dash.
             s.yaw_degrees = -30.0;
             s.yaw = (-30.0 * pi) / 180.0;
         })},
        {"PitchNotANumberIsZero", args({"--pitch", "abc"}), base_settings()},
        {"BandsEven", args({"--bands", "4"}),
         with([](JobSettings& s) { s.style.bands = shading::even_bands(4); })},
        {"BandLevelsLastOccurrenceCounts", args({"--bands", "4", "--band-levels", "0.2,0.5,1"}),
         with([](JobSettings& s) {
             // The list alternates level, threshold, level: "0.2,0.5,1" gives the levels 0.2 and 1
             // with the threshold 0.5 between them. Nothing of the four even bands from the
             // earlier --bands remains.
             s.style.bands = shading::Bands{{0.2, 1}, {0.5}};
         })},
        {"OneBandLevel", args({"--band-levels", "0.7"}), with([](JobSettings& s) {
             // A list has one threshold fewer than it has levels, so a single number is complete.
             // "0.4,0.6" ends on a threshold and is refused, and so is a list of 17 levels with 16
             // thresholds.
             s.style.bands = shading::Bands{{0.7}, {}};
         })},
        {"FillShadowAndSmoothing",
         args({"--fill", "white", "--shadow-color", "0.1", "0", "0.3", "--band-smoothing", "100"}),
         with([](JobSettings& s) {
             s.style.fill = shading::Fill::WHITE;
             s.style.shadow = Color(0.1, 0, 0.3);
             // The largest smoothing accepted; 101 is refused.
             s.band_smoothing = 100;
         })},
        {"ViewLastOccurrenceCounts", args({"--view", "top", "--view", "back"}),
         with([](JobSettings& s) { s.view = ViewPreset::BACK; })},
        {"AutoKeepsTheViewGiven", args({"--view", "left", "--auto"}), with([](JobSettings& s) {
             s.auto_look = true;
             s.fit = true;
             s.default_material = true;
             s.smooth_normals = true;
             s.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER;
             s.line_style = LineStyle::STROKE;
             // --auto alone would choose ISO. The view given by the user stays, while the rest of
             // the look is still applied.
             s.view = ViewPreset::LEFT;
             s.light_angle = Vec3(1, -1, 1);
             s.lenient = true;
         })},
        {"LightAngleAsRead", args({"--light-angle", "0", "0", "0"}),
         with([](JobSettings& s) { s.light_angle = Vec3(0.0, 0.0, 0.0); })},
        {"LightAngleValuesLookingLikeFlags", args({"--light-angle", "1", "-o", "x"}),
         with([](JobSettings& s) { s.light_angle = Vec3(1.0, 0.0, 0.0); })},
        {"LightColorUnclamped", args({"--light-color", "2", "-0.5", "0.25"}),
         with([](JobSettings& s) { s.light_color = Color(2.0, -0.5, 0.25); })},
        {"CullFront", args({"--cull", "front"}),
         with([](JobSettings& s) { s.cullmode = CULL_FRONT; })},
        {"CullBackThenNone", args({"--cull", "back", "--cull", "none"}), base_settings()},
        {"CullBack", args({"--cull", "back"}),
         with([](JobSettings& s) { s.cullmode = CULL_BACK; })},
        {"AutocomputeNormals", args({"--autocompute-normals", "--autocompute-normals"}),
         with([](JobSettings& s) { s.autocompute_normals = true; })},
        {"NewSwitches", args({"--smooth-normals", "--fit", "--default-material"}),
         with([](JobSettings& s) {
             s.fit = true;
             s.default_material = true;
             s.smooth_normals = true;
         })},
        {"DefaultColorImpliesTheDefaultMaterial", args({"--default-color", "0.9", "0.5", "0.2"}),
         with([](JobSettings& s) {
             // Giving the colour turns the default material on, without --default-material among
             // the arguments.
             s.default_material = true;
             s.default_color = Color(0.9, 0.5, 0.2);
         })},
        {"LinesKindsInAnyOrder", args({"--lines", "crease,depth", "--crease-angle", "30"}),
         with([](JobSettings& s) {
             // The kinds are combined as bits, so "crease,depth" equals "depth,crease".
             s.lines = LINES_DEPTH | LINES_CREASE;
             s.crease_angle = 30;
         })},
        {"LineWidthAndColour", args({"--line-width", "64", "--line-color", "0.2", "0", "1"}),
         with([](JobSettings& s) {
             // 64 is the upper limit of the width for pixel lines and for strokes alike.
             s.line_width = 64;
             // Follows the width although the line style stays at its default.
             s.stroke_width = 64;
             s.line_color = Color(0.2, 0, 1);
         })},
        {"AutoSetsTheNewcomersLook", args({"--auto"}), with([](JobSettings& s) {
             // Everything --auto changes by itself. The other rows with --auto show which of these
             // settings an explicit flag keeps from changing.
             s.auto_look = true;
             s.fit = true;
             s.default_material = true;
             s.smooth_normals = true;
             s.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER;
             s.line_style = LineStyle::STROKE;
             s.view = ViewPreset::ISO;
             s.light_angle = Vec3(1, -1, 1);
             s.lenient = true;
         })},
        {"AutoLeavesWhatTheUserSetWhereverItStands",
         args({"--pitch", "10", "--auto", "--lines", "none"}), with([](JobSettings& s) {
             // One flag stands before --auto and one after it, and both keep their values, so the
             // look must not depend on the order of the flags.
             s.auto_look = true;
             s.fit = true;
             s.default_material = true;
             s.smooth_normals = true;
             // "none" counts as a choice by the user: an empty set has to be told apart from lines
             // never mentioned, or --auto would fill it in.
             s.lines = 0;
             s.line_style = LineStyle::STROKE;
             s.pitch_degrees = 10;
             s.pitch = degrees_to_radians(10);
             // A pitch given by the user does not stop --auto from choosing this view; the two
             // settings stand side by side.
             s.view = ViewPreset::ISO;
             s.light_angle = Vec3(1, -1, 1);
             s.lenient = true;
         })},
        {"LinesAll", args({"--lines", "all"}), with([](JobSettings& s) {
             // The word "all" stands for these four kinds and must be alone: "all,depth" is
             // refused.
             s.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER;
         })},
        {"LinesBorderAndCrease", args({"--lines", "border,crease"}),
         with([](JobSettings& s) { s.lines = LINES_BORDER | LINES_CREASE; })},
        {"LineStyleStrokeTakesDecimalWidths",
         args({"--line-width", "1.5", "--line-style", "stroke"}), with([](JobSettings& s) {
             // The width comes before the style that allows a fraction, so it cannot be refused at
             // the moment it is reached. With pixel lines the same 1.5 is rejected.
             s.line_style = LineStyle::STROKE;
             s.stroke_width = 1.5;
             s.line_width = 2;
         })},
        {"LineStylePixelOverridesAuto", args({"--line-style", "pixel", "--auto"}),
         with([](JobSettings& s) {
             // The line style is missing from this list because pixel is the default and the
             // explicit flag keeps --auto from making it STROKE.
             s.auto_look = true;
             s.fit = true;
             s.default_material = true;
             s.smooth_normals = true;
             s.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE | LINES_BORDER;
             s.view = ViewPreset::ISO;
             s.light_angle = Vec3(1, -1, 1);
             s.lenient = true;
         })},
        {"FormatSvgDrawsStrokesAsPaths", args({"--format", "SVG", "--line-width", "2.25"}),
         with([](JobSettings& s) {
             // The format's name is accepted in capitals, unlike the values of --cull, --view and
             // --up.
             s.format = PictureFormat::SVG;
             // Choosing SVG switches the lines to strokes without --line-style, which is also why
             // the width 2.25 is accepted here.
             s.line_style = LineStyle::STROKE;
             s.stroke_paths = true;
             s.stroke_width = 2.25;
             s.line_width = 3;
         })},
        {"FormatSvgLinesOnly", args({"--svg-fills", "none", "--format", "svg"}),
         with([](JobSettings& s) {
             // --svg-fills stands before --format here, so the rule that it needs svg can be
             // applied only after both are known.
             s.format = PictureFormat::SVG;
             s.line_style = LineStyle::STROKE;
             s.stroke_paths = true;
             s.svg_fills = false;
         })},
        {"FormatSvgWithPixelLines", args({"--format", "svg", "--line-style", "pixel"}),
         with([](JobSettings& s) {
             // An explicit pixel style wins over the change to strokes that SVG brings, yet
             // stroke_paths is still set.
             s.format = PictureFormat::SVG;
             s.stroke_paths = true;
         })},
        {"LinesNone", args({"--lines", "none", "--crease-angle", "180"}), with([](JobSettings& s) {
             s.lines = 0;
             // 180 degrees is the largest accepted angle, and it is stored even when no lines are
             // drawn.
             s.crease_angle = 180;
         })},
        {"BackgroundLastWins",
         args({"--background", "1", "1", "1", "--background", " 0.25", "-1e-1", "2"}),
         with([](JobSettings& s) { s.background = Color(0.25, -0.1, 2.0); })},
        {"BackgroundAmongOtherFlags", args({"--background", "0", "0", "0", "--cull", "back"}),
         with([](JobSettings& s) {
             s.background = Color(0.0, 0.0, 0.0);
             // --background takes exactly three words, so --cull after them is read as a flag
             // again.
             s.cullmode = CULL_BACK;
         })},
        {"FormatBmp", args({"--format", "bmp"}),
         with([](JobSettings& s) { s.format = PictureFormat::BMP; })},
        {"FormatTga", args({"--format", "tga"}),
         with([](JobSettings& s) { s.format = PictureFormat::TGA; })},
        {"FormatPngWhateverTheSuffix", args({"-o", "x.bmp", "--format", "png"}),
         with([](JobSettings& s) {
             // The format given wins over the suffix, and the path keeps its ".bmp" unchanged.
             s.output_path = "x.bmp";
             s.format = PictureFormat::PNG;
         })},
        {"FormatLastOccurrenceCounts", args({"--format", "png", "--format", "tga"}),
         with([](JobSettings& s) { s.format = PictureFormat::TGA; })},
        {"Transparent", args({"--transparent", "--format", "png", "--transparent"}),
         with([](JobSettings& s) {
             // --transparent comes before --format here, so its check has to wait for the whole
             // line; the default format alone would be refused.
             s.format = PictureFormat::PNG;
             s.transparent = true;
         })},
        {"TransparentWithTgaSuffix", args({"-o", "x.tga", "--transparent"}),
         with([](JobSettings& s) {
             // The suffix ".tga" is enough to allow transparency. The format member keeps its
             // default, so the suffix is not written into it.
             s.output_path = "x.tga";
             s.transparent = true;
         })},
        {"ViewsOnSheetOfOneColumn", args({"--views", "3", "--sheet", "1"}),
         with([](JobSettings& s) {
             // Three views in one column make three rows, a sheet of 10 x 60 pixels, well within
             // the limit.
             s.views = 3;
             s.sheet_columns = 1;
         })},
        {"ThreadsOne", args({"--threads", "1"}), with([](JobSettings& s) { s.threads = 1; })},
        {"ThreadsLargestWithLeadingZeros", args({"--threads", "0064"}),
         with([](JobSettings& s) { s.threads = 64; })},
        {"ThreadsLastCounts", args({"--threads", "3", "--threads", "2"}),
         with([](JobSettings& s) { s.threads = 2; })},
        {"Timings", args({"--timings"}), with([](JobSettings& s) { s.timings = true; })},
        {"UpEachAxisLastCounts", args({"--up", "x", "--up", "-z"}),
         with([](JobSettings& s) { s.up = UpAxis::MINUS_Z; })},
        {"UpY", args({"--up", "y"}), base_settings()},
        {"UpMinusXAfterOtherFlags", args({"--fit", "--up", "-x"}), with([](JobSettings& s) {
             s.fit = true;
             s.up = UpAxis::MINUS_X;
         })},
        {"LenientAloneDrawsNoDefaultMaterial", args({"--lenient"}),
         with([](JobSettings& s) { s.lenient = true; })},
        {"LastOccurrenceCounts", args({"-o", "a.bmp", "--output", "b.tga", "--yaw", "1"}),
         with([](JobSettings& s) {
             // -o and --output set the same member, so the later one replaces the earlier although
             // they are spelled differently.
             s.output_path = "b.tga";
             s.yaw_degrees = 1.0;
             s.yaw = (1.0 * pi) / 180.0;
         })},
    };
}

// The counterpart of CommandLineRejects, again filled once from a written-out table and once from
// count_flags().
class CommandLineAccepts : public testing::TestWithParam<AcceptCase> {};

TEST_P(CommandLineAccepts, IntoTheSettings) {
    std::vector<std::string> args{"tessilon"};
    // The rows leave out the program's name here too, so their words follow the one already in
    // args.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto outcome = read(args);
    // The text after << is evaluated only when the assertion fails, so std::get<Rejection> is not
    // reached for an accepted line. On a rejection it shows the message that was given.
    ASSERT_TRUE(std::holds_alternative<JobSettings>(outcome))
        << std::get<Rejection>(outcome).lines.front();
    expect_same_settings(std::get<JobSettings>(outcome), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineAccepts, testing::ValuesIn(accept_cases()),
                         [](const testing::TestParamInfo<AcceptCase>& p) { return p.param.name; });

// Two accepted texts for each of the three count flags, 6 rows in all; the refused texts for the
// same flags are in count_reject_cases.
std::vector<AcceptCase> count_accept_cases() {
    std::vector<AcceptCase> cases;
    for (const CountFlag& flag : count_flags()) {
        // Each text comes with the number it must give. Leading zeros are plain decimal digits;
        // the table's "0064" has to be 64 and not 52, its octal reading. The value at the limit is
        // derived from the text, so the two cannot drift apart.
        const std::tuple<std::string, std::string, int> texts[] = {
            {"LeadingZeros", "00002", 2},
            {"AtLimit", flag.limit, std::stoi(flag.limit)},
        };
        for (const auto& [name, text, value] : texts) {
            std::vector<std::string> args = flag.before;
            args.push_back(text);
            // A copy for each text, since the flag's settings serve for the next one as well.
            JobSettings expected = flag.expected;
            // The dot binds more tightly than .* does, so this reads as expected.*(flag.count) and
            // sets the one member the flag is about.
            expected.*flag.count = value;
            cases.push_back({flag.name + name, args, expected});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Counts, CommandLineAccepts, testing::ValuesIn(count_accept_cases()),
                         [](const testing::TestParamInfo<AcceptCase>& p) { return p.param.name; });

TEST(CommandLine, DegreesToRadiansMultipliesFirst) {
    // The literal is spelled out here, which ties the result to this value of pi independently of
    // the constant above.
    EXPECT_EQ(degrees_to_radians(90.0), (90.0 * 3.141592653589793) / 180.0);
    EXPECT_EQ(degrees_to_radians(-30.0), (-30.0 * 3.141592653589793) / 180.0);
    // For 19 degrees the other two orders round differently.
    EXPECT_EQ(degrees_to_radians(19.0), (19.0 * pi) / 180.0);
    // Dividing pi by 180 first, perhaps as a stored factor, would fail here. The exact comparisons
    // of pitch and yaw rely on the order checked in this test.
    EXPECT_NE(degrees_to_radians(19.0), 19.0 * (pi / 180.0));
    EXPECT_NE(degrees_to_radians(19.0), 19.0 / 180.0 * pi);
}

// Reading skips blanks, takes one optional sign and then digits up to the first other character;
// without a digit the result is 0. So "0x10" gives 0, as it stops at the x. Too large a number
// stays at INT_MAX or INT_MIN: 2147483648 is one above INT_MAX and gives INT_MAX. The last row
// shows that the value decides and not the length, since its many leading zeros do not count as
// overflow.
TEST(ReadInteger, LikeAtoiButSaturating) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"640", 640},
        {" \t\n\v\f\r42", 42},
        {"+7", 7},
        {"-5", -5},
        {"640x480", 640},
        {"12 34", 12},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967297", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"00000000000000000000065535", 65535},
    };
    for (const Case& c : cases) {
        // Names the row by its text, as the rows have no names of their own.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_integer(c.text), c.value);
    }
}

// The reader itself lets infinity and NaN through. Flags that need finite numbers, such as
// --background, have to refuse them on their own.
TEST(ReadReal, AcceptsWhatTheCLibraryAccepts) {
    EXPECT_EQ(read_real("1e-3"), 1e-3);
    // Leading blanks are skipped and the text after the number is ignored, so callers that want
    // the whole argument to be a number must check for that separately.
    EXPECT_EQ(read_real("  -2.5abc"), -2.5);
    EXPECT_EQ(read_real(".5"), 0.5);
    EXPECT_EQ(read_real("abc"), 0.0);
    // A hexadecimal number with a binary exponent: 1 * 2^3 = 8.
    EXPECT_EQ(read_real("0x1p3"), 8.0);
    EXPECT_EQ(read_real("inf"), HUGE_VAL);
    // NaN is unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(read_real("nan")));
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(read_real("-0")));
}

}  // namespace
