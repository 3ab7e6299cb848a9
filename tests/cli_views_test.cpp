// Named views end to end: which side of a model each preset shows and which
// way up, never mirrored; culling and the light's direction under them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/PictureFiles.h"
#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

namespace {

using testsupport::CliRun;
using testsupport::lines;
using testsupport::Outcome;
using testsupport::Pixels;
using testsupport::read_file;
using testsupport::run_tessilon;

// Materials of pure hues, a quarter of each as ambient, so that a face
// facing away from the light keeps its hue.
const char* const palette =
    "newmtl red\nKa 0.25 0 0\nKd 1 0 0\nKs 0 0 0\n"
    "newmtl cyan\nKa 0 0.25 0.25\nKd 0 1 1\nKs 0 0 0\n"
    "newmtl green\nKa 0 0.25 0\nKd 0 1 0\nKs 0 0 0\n"
    "newmtl magenta\nKa 0.25 0 0.25\nKd 1 0 1\nKs 0 0 0\n"
    "newmtl blue\nKa 0 0 0.25\nKd 0 0 1\nKs 0 0 0\n"
    "newmtl yellow\nKa 0.25 0.25 0\nKd 1 1 0\nKs 0 0 0\n"
    "newmtl white\nKa 0.25 0.25 0.25\nKd 1 1 1\nKs 0 0 0\n";

// An OBJ of axis-aligned boxes, each face wound counter-clockwise seen from
// outside.
class Boxes {
public:
    // The box's faces in the material of their outward direction (+x red,
    // -x cyan, +y green, -y magenta, +z blue, -z yellow), or all in `one`.
    void add(double x0, double y0, double z0, double x1, double y1, double z1,
             const std::string& one = "") {
        const double x[2] = {x0, x1};
        const double y[2] = {y0, y1};
        const double z[2] = {z0, z1};
        const int first = static_cast<int>(points);
        for (int i = 0; i < 8; ++i) {  // corner i: bit 0 x, bit 1 y, bit 2 z
            std::ostringstream point;
            point << "v " << x[i & 1] << " " << y[(i >> 1) & 1] << " " << z[(i >> 2) & 1] << "\n";
            text += point.str();
        }
        points += 8;
        struct Side {
            const char* material;
            int corners[4];
        };
        const Side sides[] = {
            {"red", {1, 3, 7, 5}},     {"cyan", {0, 4, 6, 2}}, {"green", {2, 6, 7, 3}},
            {"magenta", {0, 1, 5, 4}}, {"blue", {4, 5, 7, 6}}, {"yellow", {0, 2, 3, 1}},
        };
        for (const Side& side : sides) {
            std::ostringstream face;
            face << "usemtl " << (one.empty() ? std::string(side.material) : one) << "\nf";
            for (const int c : side.corners) {
                face << " " << first + c + 1;
            }
            face << "\n";
            text += face.str();
        }
    }

    testsupport::Files files() const {
        return {{"m.obj", "mtllib m.mtl\n" + text}, {"m.mtl", palette}};
    }

private:
    std::string text;
    std::size_t points = 0;
};

// Three arms from a white cube at the origin: +x red, +y green, +z blue.
Boxes tripod() {
    Boxes b;
    b.add(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, "white");
    b.add(0.5, -0.5, -0.5, 3, 0.5, 0.5, "red");
    b.add(-0.5, 0.5, -0.5, 0.5, 3, 0.5, "green");
    b.add(-0.5, -0.5, 0.5, 0.5, 0.5, 3, "blue");
    return b;
}

// A plate facing +z (each side in its direction's colour) with a letter F in
// white relief on its front.
Boxes letter_f() {
    Boxes b;
    b.add(-3, -4, -1, 3, 4, 0);
    b.add(-2, -3, 0, -1, 3, 1, "white");  // the stem
    b.add(-1, 2, 0, 2, 3, 1, "white");    // the top arm
    b.add(-1, 0, 0, 1, 1, 1, "white");    // the middle arm
    return b;
}

// The hue of a pixel, by which channels are lit: "-" for black (the
// background here, and lines).
std::string hue(const Pixels& p, int x, int top_row) {
    const std::uint8_t* c = p.at(x, top_row);
    const int bits = (c[0] > 30 ? 1 : 0) | (c[1] > 30 ? 2 : 0) | (c[2] > 30 ? 4 : 0);
    const char* const names[] = {"-", "red", "green", "yellow", "blue", "magenta", "cyan", "white"};
    return names[bits];
}

constexpr int side = 80;      // pixels each way
constexpr double unit = 8.0;  // pixels a model unit: scale factor 0.1
const std::string scale = "0.1";

class CliViews : public CliRun {
protected:
    // Draws the model with `flags` on black, with the normals of its faces
    // corner order, and returns the picture.
    Pixels draw(const testsupport::Files& model, const std::vector<std::string>& flags) {
        reset(model);
        std::vector<std::string> args{
            "m.obj", std::to_string(side),   std::to_string(side), scale, "--background", "0", "0",
            "0",     "--autocompute-normals"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"-o", "v.bmp"});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'v.bmp'."}));
        EXPECT_EQ(run.out, "");
        return testsupport::decode_bmp(read_file(work + "/v.bmp"));
    }
};

// The hue at (right, up) model units from the picture's centre.
std::string hue_at(const Pixels& p, double right, double up) {
    const int x = side / 2 + static_cast<int>(std::lround(right * unit));
    const int row = side / 2 + static_cast<int>(std::lround(up * unit));  // from the bottom
    return hue(p, x, side - 1 - row);
}

TEST_F(CliViews, FrontShowsTheLetterUprightAndBackShowsThePlate) {
    struct Spot {
        double right, up;
        const char* front;  // the hue under --view front
    };
    const Spot spots[] = {
        {-1.5, -2.0, "white"},  // the stem, on the left
        {1.5, -2.0, "blue"},    // the plate, right of the stem's foot
        {1.5, 2.5, "white"},    // the top arm reaches right
        {1.5, 1.5, "blue"},     // below it the plate
        {0.0, 0.5, "white"},    // the middle arm
        {1.5, 0.5, "blue"},     // shorter than the top arm
        {-2.5, -3.5, "blue"},   // the plate's lower left corner
        {3.5, 0.0, "-"},        // beyond the plate
    };
    const Pixels front = draw(letter_f().files(), {"--view", "front"});
    const Pixels back = draw(letter_f().files(), {"--view", "back"});
    for (const Spot& s : spots) {
        SCOPED_TRACE(testing::Message() << "at " << s.right << ", " << s.up);
        EXPECT_EQ(hue_at(front, s.right, s.up), s.front);
        // From behind only the plate's back shows, left and right swapped.
        EXPECT_EQ(hue_at(back, -s.right, s.up), s.right > 3 ? "-" : "yellow");
    }
}

TEST_F(CliViews, EachPresetShowsItsSideTheRightWayRound) {
    struct Case {
        const char* view;
        const char* centre;
        const char* right;
        const char* up;
        const char* left;
        const char* down;
    };
    // The tripod's arms: +x red, +y green, +z (the front) blue.
    const Case cases[] = {
        {"front", "blue", "red", "green", "-", "-"},  {"back", "white", "-", "green", "red", "-"},
        {"left", "white", "blue", "green", "-", "-"}, {"right", "red", "-", "green", "blue", "-"},
        {"top", "green", "red", "-", "-", "blue"},    {"bottom", "white", "red", "blue", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const Pixels p = draw(tripod().files(), {"--view", c.view});
        EXPECT_EQ(hue_at(p, 0, 0), c.centre);
        EXPECT_EQ(hue_at(p, 2, 0), c.right);
        EXPECT_EQ(hue_at(p, 0, 2), c.up);
        EXPECT_EQ(hue_at(p, -2, 0), c.left);
        EXPECT_EQ(hue_at(p, 0, -2), c.down);
    }
    // The three-quarter view: the front arm down to the left, the right arm
    // down to the right, the top arm up.
    const Pixels iso = draw(tripod().files(), {"--view", "iso"});
    EXPECT_EQ(hue_at(iso, -1.5, -0.85), "blue");
    EXPECT_EQ(hue_at(iso, 1.5, -0.85), "red");
    EXPECT_EQ(hue_at(iso, 0, 1.8), "green");
    // --yaw and --pitch turn further: a quarter turn from the front is the
    // left view, and from the top a quarter turn back is the front view.
    EXPECT_EQ(draw(tripod().files(), {"--view", "front", "--yaw", "90"}).bytes,
              draw(tripod().files(), {"--view", "left"}).bytes);
    EXPECT_EQ(draw(tripod().files(), {"--pitch", "-90", "--view", "top"}).bytes,
              draw(tripod().files(), {"--view", "front"}).bytes);
}

TEST_F(CliViews, CullingSkipsTheFacesTurnedTowardsOrAwayFromTheViewer) {
    Boxes cube;
    cube.add(-2, -2, -2, 2, 2, 2);
    struct Case {
        std::vector<std::string> flags;
        const char* centre;
    };
    const Case cases[] = {
        {{"--view", "front"}, "blue"},
        {{"--view", "front", "--cull", "back"}, "blue"},     // the near face stays
        {{"--view", "front", "--cull", "front"}, "yellow"},  // the far face, from inside
        {{"--view", "back", "--cull", "back"}, "yellow"},
        {{"--view", "back", "--cull", "front"}, "blue"},
        {{"--view", "top", "--cull", "back"}, "green"},
        {{"--view", "top", "--cull", "front"}, "magenta"},
        // The bare transform looks from -z at a mirror image, where the
        // turn of each face on screen is reversed.
        {{}, "yellow"},
        {{"--cull", "back"}, "blue"},
        {{"--cull", "front"}, "yellow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        EXPECT_EQ(hue_at(draw(cube.files(), c.flags), 0, 0), c.centre);
    }
}

TEST_F(CliViews, TheLightKeepsItsDirectionInThePicture) {
    Boxes cube;
    cube.add(-2, -2, -2, 2, 2, 2, "white");
    struct Case {
        std::vector<std::string> light;
        const char* brightest;
    };
    // Under the three-quarter view the front face is on the left, the right
    // face on the right and the top face above them; positive x lights from
    // the left of the picture, positive y from below.
    const Case cases[] = {
        {{"1", "0", "0"}, "front"},
        {{"-1", "0", "0"}, "right"},
        {{"0", "-1", "0"}, "top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightest);
        std::vector<std::string> flags{"--view", "iso", "--light-angle"};
        flags.insert(flags.end(), c.light.begin(), c.light.end());
        const Pixels p = draw(cube.files(), flags);
        const auto level = [&](double right, double up) {
            const int x = side / 2 + static_cast<int>(std::lround(right * unit));
            const int row = side / 2 + static_cast<int>(std::lround(up * unit));
            return static_cast<int>(p.at(x, side - 1 - row)[0]);
        };
        const int front = level(-1.4, -0.8);
        const int right = level(1.4, -0.8);
        const int top = level(0, 1.6);
        const char* brightest = front > right && front > top   ? "front"
                                : right > top && right > front ? "right"
                                                               : "top";
        EXPECT_EQ(brightest, std::string(c.brightest)) << front << " " << right << " " << top;
    }
}

TEST_F(CliRun, AutoShowsTheExampleRocketsFront) {
    // The porthole's blue glass is on the rocket's front: in sight from the
    // three-quarter view of --auto, out of sight from behind.
    const std::string rocket = std::string(TESSILON_SOURCE_DIR) + "/examples/rocket.obj";
    const auto glass_pixels = [&](const std::vector<std::string>& flags) {
        std::vector<std::string> args{rocket, "120", "120", "0.9", "--auto", "-o", "r.bmp"};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0) << run.err;
        const Pixels p = testsupport::decode_bmp(read_file(work + "/r.bmp"));
        int count = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* c = p.at(x, y);
                count += c[2] > c[0] + 60 && c[2] > c[1] ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(glass_pixels({}), 20);
    EXPECT_GT(glass_pixels({"--view", "front"}), 20);
    EXPECT_EQ(glass_pixels({"--view", "back"}), 0);
}

}  // namespace
