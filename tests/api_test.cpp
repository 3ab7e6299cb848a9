// The installed C++ interface against the job library under the command
// line's flags: every request field draws what its flag draws, the refusals
// name the field, and pictures come out top row first with their alpha.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "App/CommandLine.h"
#include "Job/Model.h"
#include "Job/Render.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"
#include "tessilon/tessilon.h"

namespace {

// An absolute or build-defined source path, so the tests do not depend on the directory they are
// started from.
const std::string rocket = std::string(TESSILON_SOURCE_DIR) + "/examples/rocket.obj";

// The picture's BMP bytes, and those of the job library's picture.
std::string bmp(const Image& image) {
    std::ostringstream out;
    image.write_BMP(out);
    return out.str();
}

// The interface's picture is written to a path, so its bytes make a round trip through a temporary
// file. The name is fixed and each call overwrites the last, which works because the bytes are
// read back at once.
std::string bmp(const tessilon::Picture& picture) {
    const std::string path = testsupport::temp_path("api.bmp");
    picture.write(path, tessilon::Format::BMP);
    return testsupport::read_file(path);
}

// Pairs command-line flags with the code that sets the matching request fields. The two sides must
// be kept equivalent by hand.
struct FieldCase {
    const char* name;
    std::vector<std::string> flags;
    std::function<void(tessilon::Request&)> set;
};

// Draws each case twice, once from parsed flags through the job library and once from a request,
// and compares the BMP bytes. An exact match is required, so any difference in a default, a unit
// or a field's mapping that changes the picture shows up.
TEST(ApiRequest, EachFieldDrawsWhatItsFlagDraws) {
    using R = tessilon::Request;
    const FieldCase cases[] = {
        {"Defaults", {}, [](R&) {}},
        {"TurnedAndFramed",
         {"--pitch", "-25", "--yaw", "35.5", "--fit"},
         [](R& r) {
             // Angles are given in degrees on both sides; the conversion to radians belongs to the
             // code under test.
             r.pitch = -25;
             r.yaw = 35.5;
             r.fit = true;
         }},
        {"Light",
         {"--light-angle", "1", "-1", "1", "--light-color", "1", "0.5", "0.25"},
         [](R& r) {
             r.light_angle = {1, -1, 1};
             r.light_colour = {1, 0.5, 0.25};
         }},
        {"CulledAndUpZ",
         {"--cull", "back", "--up", "-z"},
         [](R& r) {
             r.cull = tessilon::Cull::BACK;
             r.up = tessilon::Up::MINUS_Z;
         }},
        {"Lines",
         {"--lines", "all", "--line-width", "2", "--line-color", "1", "1", "0", "--crease-angle",
          "30", "--background", "0", "0", "1"},
         [](R& r) {
             // "all" on the command line corresponds to these three bits combined.
             r.lines = tessilon::LINES_MATERIAL | tessilon::LINES_DEPTH | tessilon::LINES_CREASE;
             r.line_width = 2;
             r.line_colour = {1, 1, 0};
             r.crease_angle = 30;
             r.background = {0, 0, 1};
         }},
        {"Reading",
         {"--default-color", "0.2", "0.4", "0.6", "--smooth-normals", "--lenient", "--lines",
          "crease", "--crease-angle", "20"},
         [](R& r) {
             // The one flag --default-color stands for two request fields: the switch that allows
             // a default material and its colour.
             r.default_material = true;
             r.default_colour = {0.2, 0.4, 0.6};
             r.smooth_normals = true;
             r.lenient = true;
             r.lines = tessilon::LINES_CREASE;
             r.crease_angle = 20;
         }},
        {"BandSmoothing",
         {"--band-smoothing", "3", "--pitch", "30"},
         [](R& r) {
             r.band_smoothing = 3;
             r.pitch = 30;
         }},
        {"FlatNormalsOneThread",
         {"--autocompute-normals", "--threads", "1", "--cull", "front"},
         [](R& r) {
             r.autocompute_normals = true;
             r.threads = 1;
             r.cull = tessilon::Cull::FRONT;
         }},
        {"ViewsOnASheet",
         {"--views", "3", "--sheet", "2", "--transparent", "--format", "png"},
         [](R& r) {
             // --format has no counterpart in the request, because the format is chosen when a
             // picture is written. It does not affect the comparison either, since both sides are
             // written as BMP.
             r.views = 3;
             r.sheet_columns = 2;
             r.transparent = true;
         }},
        {"Views",
         {"--views", "2", "--fit"},
         [](R& r) {
             r.views = 2;
             r.fit = true;
         }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The sides are odd and unequal, so swapped sides or different rounding of the centre
        // would change the bytes. The vector holds bare pointers into rocket and the case's flags,
        // which both outlive it.
        std::vector<const char*> argv{"tessilon", rocket.c_str(), "23", "17", "0.8"};
        for (const std::string& flag : c.flags) {
            argv.push_back(flag.c_str());
        }
        const auto read = read_command_line(static_cast<int>(argv.size()), argv.data());
        // A fatal assertion, because std::get on the next line would throw if the flags had been
        // refused.
        ASSERT_TRUE(std::holds_alternative<JobSettings>(read));
        const JobSettings& settings = std::get<JobSettings>(read);
        QuietSink quiet;
        const std::vector<Picture> expected =
            render(Model::load(rocket, load_options(settings)), settings, quiet);

        tessilon::Request request;
        // These repeat the positional arguments 23, 17 and 0.8 given above and have to change
        // together with them.
        request.width = 23;
        request.height = 17;
        request.scale = 0.8;
        c.set(request);
        const std::vector<tessilon::Picture> drawn =
            tessilon::render(tessilon::Model::load(rocket, request), request);
        // Fatal as well: the loop below indexes expected with positions from drawn.
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            EXPECT_EQ(drawn[k].view(), expected[k].index);
            EXPECT_EQ(bmp(drawn[k]), bmp(*expected[k].image)) << "picture " << k;
        }
    }
}

// Each case spoils an otherwise valid request and expects the exact message, which names the
// request's field and not the command-line flag.
TEST(ApiRequest, RefusalsNameTheField) {
    struct Case {
        const char* name;
        std::function<void(tessilon::Request&)> set;
        std::string message;
    };
    // Most values sit just outside their range, such as 65536, 361 and 101. Minus zero compares
    // equal to zero and must be refused like it. NaN makes every ordered comparison false, so a
    // test for "below 0 or above 180" alone would let it through.
    const Case cases[] = {
        {"WidthZero", [](tessilon::Request& r) { r.width = 0; }, "width must be from 1 to 65535"},
        {"HeightTooLarge", [](tessilon::Request& r) { r.height = 65536; },
         "height must be from 1 to 65535"},
        {"ScaleZero", [](tessilon::Request& r) { r.scale = -0.0; }, "scale must not be 0"},
        {"ViewsTooMany", [](tessilon::Request& r) { r.views = 361; },
         "views must be from 0 to 360"},
        {"SheetWithoutViews", [](tessilon::Request& r) { r.sheet_columns = 2; },
         "sheet_columns needs views"},
        {"SheetTooWide",
         [](tessilon::Request& r) {
             // Three views in three columns make one row: 3 * 30000 is 90000 wide and 10 high,
             // although 30000 is an accepted width by itself.
             r.views = 3;
             r.sheet_columns = 3;
             r.width = 30000;
         },
         "the sheet would be 90000 x 10 pixels; at most 65535 each way"},
        {"ThreadsNegative", [](tessilon::Request& r) { r.threads = -1; },
         "threads must be from 0 to 64"},
        {"LineWidthZero", [](tessilon::Request& r) { r.line_width = 0; },
         "line_width must be from 1 to 64"},
        {"BandSmoothingTooMany", [](tessilon::Request& r) { r.band_smoothing = 101; },
         "band_smoothing must be from 0 to 100"},
        {"CreaseAngleNotANumber", [](tessilon::Request& r) { r.crease_angle = std::nan(""); },
         "crease_angle must be from 0 to 180"},
    };
    // Loaded once with a valid request and shared by the cases, so an error caught below comes
    // from render and not from reading the model.
    const tessilon::Model model = [] {
        tessilon::Request r;
        r.width = r.height = 10;
        r.scale = 1;
        return tessilon::Model::load(rocket, r);
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request each time keeps one case's bad value out of the next.
        tessilon::Request request;
        request.width = request.height = 10;
        request.scale = 1;
        c.set(request);
        try {
            tessilon::render(model, request);
            // Reached only if render did not throw. It records the failure without stopping, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const tessilon::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Checks rgba() against an independently decoded PNG of the same picture, which fixes the row
// order, the channel order and the alpha together.
TEST(ApiPicture, RgbaIsThePngTopRowFirstWithAlphaWhereDrawn) {
    tessilon::Request request;
    request.width = 31;
    request.height = 19;
    request.scale = 0.9;
    request.fit = true;
    request.transparent = true;
    const std::vector<tessilon::Picture> drawn =
        tessilon::render(tessilon::Model::load(rocket, request), request);
    // With views left at its default the result is a single picture. The check is fatal because
    // drawn[0] is used next.
    ASSERT_EQ(drawn.size(), 1u);
    const std::string path = testsupport::temp_path("api.png");
    drawn[0].write(path, tessilon::Format::PNG);
    const testsupport::Pixels png = testsupport::decode_png(testsupport::read_file(path));
    // Four channels are needed before index 3 can be read as alpha below.
    ASSERT_EQ(png.channels, 4);
    EXPECT_EQ(drawn[0].width(), 31);
    EXPECT_EQ(drawn[0].height(), 19);
    EXPECT_EQ(drawn[0].rgba(), png.bytes);
    EXPECT_EQ(png.at(0, 0)[3], 0);     // the corner is background
    // 31 / 2 and 19 / 2 round down to 15 and 9, the middle pixel. The fit setting is what centres
    // the model there.
    EXPECT_EQ(png.at(15, 9)[3], 255);  // the rocket fills the middle
}

// Errors from the interface must carry the same text as the job library's. For a missing model the
// expected text is taken from the library itself, so rewording it there does not break this test.
TEST(ApiErrors, MessagesAreTheCommandLines) {
    tessilon::Request request;
    request.width = request.height = 8;
    request.scale = 1;
    const std::string missing = testsupport::temp_path("no-such-model.obj");
    std::string expected;
    try {
        Model::load(missing, load_options(Request()));
    } catch (const JobError& e) {
        // Kept as a string because the exception object is gone once the handler ends.
        expected = e.what();
    }
    try {
        tessilon::Model::load(missing, request);
        ADD_FAILURE() << "read a missing model";
    } catch (const tessilon::Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    const std::vector<tessilon::Picture> drawn =
        tessilon::render(tessilon::Model::load(rocket, request), request);
    try {
        // Rendering has already succeeded at this point, so the error can only come from opening
        // the output. The folder must not exist on the machine that runs the test.
        drawn[0].write("/no-such-folder/x.png", tessilon::Format::PNG);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const tessilon::Error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open file \"/no-such-folder/x.png\"");
    }
}

}  // namespace
