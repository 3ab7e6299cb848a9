// The model's own colours end to end under --textures: a square's four
// quadrants in their corners' colours from PLY vertex and face colours, OBJ
// `v x y z r g b` and glTF COLOR_0, lit and banded as texture colours are;
// colours mixed across a face; the pictures of today without the flag; and
// the warnings of colours that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Image/PixelBytes.h"
#include "Render/Render.h"
#include "Render/Texturing.h"
#include "support/LitPixels.h"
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

std::string model(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/mesh/colours/" + name;
}

// The quadrants' colours as scripts/make_colour_models.py writes them.
const Color top_left(255, 51, 51);
const Color top_right(51, 204, 102);
const Color bottom_left(51, 102, 255);
const Color bottom_right(255, 204, 51);

// A pixel inside a quadrant: the colour in place of the stand-in clay's.
PixelBytes lit(const Color& bytes) {
    return testsupport::lit_facing_viewer(bytes, *Material::shared_default());
}

class CliColours : public CliRun {
protected:
    // Draws `args` into out.png, OBJ faces without a material in the
    // stand-in clay as every other format's; the run must succeed with
    // `warnings` before the usual lines.
    Pixels draw(std::vector<std::string> args, const std::vector<std::string>& warnings = {}) {
        args.insert(args.end(), {"--default-material", "-o", "out.png", "--format", "png"});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> err = warnings;
        err.insert(err.end(), {"Rendering...", "Output successfully written to 'out.png'."});
        EXPECT_EQ(run.err, lines(err));
        EXPECT_EQ(run.out, "");
        return testsupport::decode_png(read_file(work + "/out.png"));
    }

    // The colour of the pixel at (fx, fy) of the square, each from 0 at its
    // left (bottom) to 1, in a 64 x 64 picture at zoom 0.4.
    static PixelBytes at(const Pixels& p, double fx, double fy) {
        const auto x = static_cast<int>(std::lround(32 + 25.6 * (2 * fx - 1)));
        const auto y = static_cast<int>(std::lround(32 + 25.6 * (2 * fy - 1)));
        const std::uint8_t* got = p.at(x, 63 - y);  // rows from the top
        return {got[0], got[1], got[2]};
    }
};

struct FormatCase {
    std::string name;
    std::string file;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class CliQuadrants : public CliColours, public testing::WithParamInterface<FormatCase> {};

// Points at 1/8 and 3/8 of the square from each corner show that corner's
// colour; the whole picture is the same from every format.
TEST_P(CliQuadrants, EachQuadrantShowsItsCornersColour) {
    const Pixels p = draw({model(GetParam().file), "64", "64", "0.4", "--textures"});
    ASSERT_EQ(p.width, 64);
    for (const double f : {1.0 / 8.0, 3.0 / 8.0}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(at(p, f, 1 - f), lit(top_left));
        EXPECT_EQ(at(p, 1 - f, 1 - f), lit(top_right));
        EXPECT_EQ(at(p, f, f), lit(bottom_left));
        EXPECT_EQ(at(p, 1 - f, f), lit(bottom_right));
    }
    const Pixels first = draw({model("quadrants-vertex.ply"), "64", "64", "0.4", "--textures"});
    testsupport::expect_same_pixels(p, first);
}

INSTANTIATE_TEST_SUITE_P(Table, CliQuadrants,
                         testing::Values(FormatCase{"PlyVertexColours", "quadrants-vertex.ply"},
                                         FormatCase{"PlyFaceColours", "quadrants-face.ply"},
                                         FormatCase{"ObjVertexColours", "quadrants.obj"},
                                         FormatCase{"GltfColour0", "quadrants.gltf"}),
                         [](const testing::TestParamInfo<FormatCase>& i) { return i.param.name; });

// Without --textures the colours are not drawn: each file draws as its
// twin without colours, which --textures does not change either.
TEST_F(CliColours, WithoutTexturesEachFileDrawsAsItsUncolouredTwin) {
    const std::pair<std::string, std::string> twins[] = {
        {"quadrants-vertex.ply", "plain-vertex.ply"},
        {"quadrants-face.ply", "plain-face.ply"},
        {"quadrants.obj", "plain.obj"},
        {"quadrants.gltf", "plain.gltf"},
    };
    for (const auto& [coloured, plain] : twins) {
        SCOPED_TRACE(coloured);
        const Pixels expected = draw({model(plain), "64", "64", "0.4"});
        testsupport::expect_same_pixels(draw({model(coloured), "64", "64", "0.4"}), expected);
        testsupport::expect_same_pixels(draw({model(plain), "64", "64", "0.4", "--textures"}),
                                        expected);
    }
}

// Across a face the colours mix: along the bottom edge from blue to yellow
// red grows and blue falls, pixel by pixel, and up the left edge from blue
// to red blue falls; the picture is the same on every thread count.
TEST_F(CliColours, ColoursMixAcrossTheFace) {
    const Pixels p = draw({model("gradient.obj"), "64", "64", "0.4", "--textures"});
    for (int k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        const PixelBytes before = at(p, (k - 1) / 8.0 + 0.03, 0.03);
        const PixelBytes after = at(p, k / 8.0 + 0.03, 0.03);
        EXPECT_GT(after.r, before.r);
        EXPECT_LT(after.b, before.b);
        const PixelBytes below = at(p, 0.03, (k - 1) / 8.0 + 0.03);
        const PixelBytes above = at(p, 0.03, k / 8.0 + 0.03);
        EXPECT_LT(above.b, below.b);
    }
    for (const char* threads : {"1", "3"}) {
        testsupport::expect_same_pixels(
            draw({model("gradient.obj"), "64", "64", "0.4", "--textures", "--threads", threads}),
            p);
    }
}

// A textured face's colours multiply its texels: the checker quad of the
// texture tests with every point in one colour shows each cell times that
// colour.
TEST_F(CliColours, ColoursMultiplyTheTexture) {
    const std::string textures = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/textures/";
    testsupport::write_file(work + "/checker.mtl", read_file(textures + "checker.mtl"));
    testsupport::write_file(work + "/checker.png", read_file(textures + "checker.png"));
    testsupport::write_file(work + "/m.obj",
                            "mtllib checker.mtl\nv -1 -1 0 0.5 1 0.25\nv 1 -1 0 0.5 1 0.25\n"
                            "v 1 1 0 0.5 1 0.25\nv -1 1 0 0.5 1 0.25\nvt 0 0\nvt 1 0\nvt 1 1\n"
                            "vt 0 1\nvn 0 0 1\nusemtl checker\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    const Pixels p = draw({"m.obj", "64", "64", "0.4", "--textures"});
    const Material material(Color(0.2, 0.2, 0.2), Color(1, 1, 1), Color(0, 0, 0), 100.0);
    const std::vector<SunLight> lights{SunLight(Vec3(1.0, -2.0, 0.0), Color(1.0, 1.0, 1.0))};
    const auto expected = [&](const Color& cell) {
        const Color t(cell.r / 255.0 * 0.5, cell.g / 255.0 * 1.0, cell.b / 255.0 * 0.25);
        Color sum(0.0, 0.0, 0.0);
        for (int k = 0; k < 9; ++k) {
            sum = sum + t;
        }
        const Color mean(sum.r / 9.0, sum.g / 9.0, sum.b / 9.0);
        return pixel_bytes(light_fragment(Vec3(0.0, 0.0, 0.0), Vec3(0.0, 0.0, 1.0),
                                          texturing::shaded_with(material, mean), lights));
    };
    // The checker's cells as scripts/make_texture_models.py writes them.
    EXPECT_EQ(at(p, 0.25, 0.75), expected(Color(230, 60, 50)));
    EXPECT_EQ(at(p, 0.75, 0.75), expected(Color(60, 180, 75)));
    EXPECT_EQ(at(p, 0.25, 0.25), expected(Color(50, 90, 220)));
    EXPECT_EQ(at(p, 0.75, 0.25), expected(Color(240, 210, 40)));
}

struct BadColourCase {
    std::string name;
    std::string file;
    std::string text;
    std::string warning;
};

// glTF's quadrants with COLOR_0's accessor of these component type and
// type, and normalised or not.
std::string gltf_colour(int component, const std::string& type, bool normalised) {
    std::string text = read_file(model("quadrants.gltf"));
    const std::string from =
        "\"componentType\": 5121,\n   \"normalized\": true,\n   \"count\": 16,\n   "
        "\"type\": \"VEC4\"";
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, from.size(),
                        "\"componentType\": " + std::to_string(component) +
                            ", \"normalized\": " + (normalised ? "true" : "false") +
                            ", \"count\": 16, \"type\": \"" + type + "\"");
}

const std::string ply_head =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\n";
const std::string ply_face = "element face 1\nproperty list uchar int vertex_indices\n";

// Colours that cannot be read are told once under --textures, and the model
// draws as without them; without --textures colours are not read, so the
// run says what it said before colours were read at all.
TEST_F(CliColours, UnreadableColoursWarnAndDrawWithoutThem) {
    const BadColourCase cases[] = {
        {"PlyColourList", "m.ply",
         ply_head + "property list uchar uchar red\nproperty uchar green\nproperty uchar blue\n" +
             ply_face + "end_header\n0 0 0 1 9 9 9\n1 0 0 1 9 9 9\n0 1 0 1 9 9 9\n3 0 1 2\n",
         "PLY vertex colours need red, green and blue, each one number; they are not read"},
        {"PlyNoBlue", "m.ply",
         ply_head + "property uchar red\nproperty uchar green\n" + ply_face +
             "end_header\n0 0 0 9 9\n1 0 0 9 9\n0 1 0 9 9\n3 0 1 2\n",
         "PLY vertex colours need red, green and blue, each one number; they are not read"},
        {"PlyFaceColourList", "m.ply",
         ply_head + ply_face +
             "property list uchar uchar red\nproperty uchar green\nproperty uchar blue\n"
             "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 1 9 9 9\n",
         "PLY face colours need red, green and blue, each one number; they are not read"},
        {"GltfSignedBytes", "m.gltf", gltf_colour(5120, "VEC4", true),
         "glTF primitive 0 of mesh 0 has a COLOR_0 that cannot be read (its components are not "
         "floats, bytes or shorts); it is drawn without colours"},
        {"GltfNotNormalised", "m.gltf", gltf_colour(5121, "VEC4", false),
         "glTF primitive 0 of mesh 0 has a COLOR_0 that cannot be read (its bytes or shorts are "
         "not normalised); it is drawn without colours"},
        {"GltfScalar", "m.gltf", gltf_colour(5126, "VEC2", false),
         "glTF primitive 0 of mesh 0 has a COLOR_0 that cannot be read (it is not a vector of "
         "three or four); it is drawn without colours"},
    };
    for (const BadColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_file(work + "/" + c.file, c.text);
        const std::string warning = "warning: file \"" + c.file + "\": " + c.warning;
        const Pixels coloured = draw({c.file, "32", "32", "0.4", "--textures"}, {warning});
        const Pixels plain = draw({c.file, "32", "32", "0.4"});
        testsupport::expect_same_pixels(coloured, plain);
    }
}

}  // namespace
