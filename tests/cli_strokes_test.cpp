// End-to-end runs of the strokes: the SVG file opens in a browser-grade
// renderer with its lines where the PNG draws them, the bytes do not depend
// on the threads, views and sheets give SVG files of their own or groups,
// and a stroke's pixels over nothing carry its coverage as alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PictureFiles.h"
#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

using testsupport::CliRun;
using testsupport::decode_png;
using testsupport::Outcome;
using testsupport::Pixels;
using testsupport::read_file;
using testsupport::run_tessilon;

namespace {

// The program runs in a working directory of the test's own, so the models are named by a path
// built from the TESSILON_SOURCE_DIR macro and not relative to that directory.
std::string example_path(const std::string& name) {
    return std::string(TESSILON_SOURCE_DIR) + "/examples/" + name;
}

// Runs the program and expects it to write `file` in the working directory,
// saying only that.
std::string drawn(const std::string& work, std::vector<std::string> args, const std::string& file) {
    // The arguments are taken by value, so the added -o stays out of the caller's list. The checks
    // below are EXPECT and not ASSERT because GoogleTest's ASSERT macros need a function that
    // returns void.
    args.insert(args.end(), {"-o", file});
    const Outcome run = run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Rendering...\nOutput successfully written to '" + file + "'.\n");
    EXPECT_EQ(run.out, "");
    return read_file(work + "/" + file);
}

TEST_F(CliRun, SvgOpensInABrowserGradeRendererWithItsLinesWhereThePngDrawsThem) {
    const std::vector<std::string> bracket{
        example_path("bracket.stl"), "160", "120", "0.9", "--auto", "--line-width", "1.5"};
    // Copies the shared model, size and line width and appends the flags, so the four pictures
    // below differ in nothing but their flags and file names.
    const auto with = [&](std::vector<std::string> flags) {
        std::vector<std::string> args = bracket;
        args.insert(args.end(), flags.begin(), flags.end());
        return args;
    };
    drawn(work, with({"--format", "png"}), "lines.png");
    drawn(work, with({"--format", "png", "--lines", "none"}), "fills.png");
    drawn(work, with({"--format", "svg", "--svg-fills", "none"}), "lines.svg");
    drawn(work, with({"--format", "svg"}), "both.svg");
    for (const char* svg : {"lines", "both"}) {
        // The paths stand in single quotes for the shell. A missing rsvg-convert gives a non-zero
        // result as well, so the test needs that tool on the PATH.
        const std::string command =
            "rsvg-convert '" + work + "/" + svg + ".svg' -o '" + work + "/" + svg + "_svg.png'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const Pixels lines = decode_png(read_file(work + "/lines.png"));
    const Pixels fills = decode_png(read_file(work + "/fills.png"));
    const Pixels lines_svg = decode_png(read_file(work + "/lines_svg.png"));
    const Pixels both_svg = decode_png(read_file(work + "/both_svg.png"));
    ASSERT_EQ(lines_svg.width, 160);
    ASSERT_EQ(lines_svg.height, 120);
    // The loop below reads channel 3 as alpha, so a picture without alpha has to stop the test
    // here.
    ASSERT_EQ(lines_svg.channels, 4);
    ASSERT_EQ(both_svg.width, 160);
    // The ink of the PNG's black strokes, from how much they darken the
    // fills, against the alpha of the SVG's paths: they overlap almost
    // wholly, and the SVG over its own fills is the PNG to within the two
    // renderers' anti-aliasing.
    double common = 0;
    double either = 0;
    double difference = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const double under = fills.at(x, y)[1];
            // Channel 1, green, stands for the brightness. A fill of 200 darkened to 50 gives an
            // ink of 1 - 50/200 = 0.75. Black ink cannot show on a fill of 0, so ink is 0 there,
            // which also avoids dividing by zero.
            const double ink = under > 0 ? 1.0 - lines.at(x, y)[1] / under : 0.0;
            const double alpha = lines_svg.at(x, y)[3] / 255.0;
            // A pixel with ink 0.75 and alpha 0.5 adds 0.5 to the common sum and 0.75 to the
            // other. Their ratio is 1 for equal coverage and falls when lines are shifted or
            // differ in width.
            common += std::min(ink, alpha);
            either += std::max(ink, alpha);
            difference += std::abs(lines.at(x, y)[1] - both_svg.at(x, y)[1]) / 255.0;
        }
    }
    EXPECT_GT(either, 100.0);  // there are lines at all
    EXPECT_GT(common / either, 0.9);
    EXPECT_LT(difference / either, 0.1);
}

TEST_F(CliRun, StrokesAreTheSameBytesForEveryThreadCount) {
    const std::vector<std::string> knot{example_path("knot.obj"), "200", "150", "0.9", "--auto",
                                        "--line-width",           "2.5"};
    for (const char* format : {"png", "svg"}) {
        SCOPED_TRACE(format);
        // Holds the bytes of the one-thread run, the first in the list, against which the runs
        // with 2 and 5 threads are compared. It starts empty again for the next format.
        std::string first;
        for (const char* threads : {"1", "2", "5"}) {
            std::vector<std::string> args = knot;
            args.insert(args.end(), {"--format", format, "--threads", threads});
            const std::string bytes = drawn(work, args, std::string("knot.") + format);
            if (first.empty()) {
                first = bytes;
            }
            // Comparing inside EXPECT_TRUE keeps whole files out of the failure message.
            EXPECT_TRUE(bytes == first) << threads << " threads";
        }
    }
}

TEST_F(CliRun, ViewsWriteAnSvgFileEachAndASheetOneWithAGroupPerCell) {
    const std::vector<std::string> rocket{
        example_path("rocket.obj"), "90", "60", "0.9", "--auto", "--format", "svg", "--views", "3"};
    // This run does not go through drawn(), whose two expected lines of standard error do not fit
    // a run that writes several files.
    const Outcome views = run_tessilon(work, [&] {
        std::vector<std::string> args = rocket;
        args.insert(args.end(), {"-o", "spin.svg"});
        return args;
    }());
    EXPECT_EQ(views.status, 0);
    EXPECT_EQ(views.err,
              "Rendering view 1 of 3...\nRendering view 2 of 3...\nRendering view 3 of 3...\n"
              "Output successfully written to 'spin_0.svg'.\n"
              "Output successfully written to 'spin_1.svg'.\n"
              "Output successfully written to 'spin_2.svg'.\n");
    for (const char* name : {"spin_0.svg", "spin_1.svg", "spin_2.svg"}) {
        const std::string svg = read_file(work + "/" + name);
        EXPECT_NE(svg.find("width=\"90\" height=\"60\""), std::string::npos) << name;
        EXPECT_NE(svg.find("<g id=\"contour\">"), std::string::npos) << name;
        // A file of its own holds one view, so its group ids carry no view prefix; the prefix
        // belongs to the sheet, where ids of several cells share one file.
        EXPECT_EQ(svg.find("view-1"), std::string::npos) << name;
    }
    std::vector<std::string> args = rocket;
    args.insert(args.end(), {"--sheet", "2", "-o", "sheet.svg"});
    const Outcome sheet = run_tessilon(work, args);
    EXPECT_EQ(sheet.status, 0);
    const std::string svg = read_file(work + "/sheet.svg");
    // Three views in 2 columns need 2 rows: 2 x 90 = 180 wide and 2 x 60 = 120 high. The fourth
    // cell stays unused, hence the check below that no view-4 appears.
    EXPECT_NE(svg.find("width=\"180\" height=\"120\""), std::string::npos);
    for (const char* cell : {"<g id=\"view-1\">\n<g id=\"view-1-contour\">",
                             "<g id=\"view-2\">\n<g id=\"view-2-contour\">",
                             "<g id=\"view-3\">\n<g id=\"view-3-contour\">"}) {
        EXPECT_NE(svg.find(cell), std::string::npos) << cell;
    }
    EXPECT_EQ(svg.find("view-4"), std::string::npos);
}

TEST_F(CliRun, StrokesOverNothingCarryTheirCoverageAsAlpha) {
    drawn(work,
          {example_path("rocket.obj"), "120", "90", "0.9", "--auto", "--transparent", "--format",
           "png", "--line-width", "3"},
          "rocket.png");
    const Pixels p = decode_png(read_file(work + "/rocket.png"));
    ASSERT_EQ(p.channels, 4);
    int partial = 0;
    int clear = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t alpha = p.at(x, y)[3];
            partial += alpha > 0 && alpha < 255 ? 1 : 0;
            clear += alpha == 0 ? 1 : 0;
            // Fills are opaque, so a partly covered pixel comes from the edge of a stroke over
            // nothing. Its colour must be the pure black of the line, with no background mixed in;
            // the coverage shows in alpha alone.
            if (alpha > 0 && alpha < 255) {  // only a line's own colour, black
                ASSERT_EQ(p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2], 0) << x << " " << y;
            }
        }
    }
    EXPECT_GT(partial, 50);
    // At 120 x 90 this asks for more than 3600 fully clear pixels, so a picture with a faint veil
    // over its background fails.
    EXPECT_GT(clear, p.width * p.height / 3);
}

}  // namespace
