// --textures end to end: the checker quad's cells where its texture
// coordinates put them (v up, repeat, clamp, offset), a cube coloured from a
// palette texture, the warnings and fallbacks of textures that cannot be
// read, and pictures that do not change where no texture is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    return std::string(TESSILON_TEST_DATA_DIR) + "/mesh/textures/" + name;
}

// The checker's cells as scripts/make_texture_models.py writes them.
const Color top_left(230, 60, 50);
const Color top_right(60, 180, 75);
const Color bottom_left(50, 90, 220);
const Color bottom_right(240, 210, 40);

class CliTextures : public CliRun {
protected:
    // Draws `args` into out.png; the run must succeed with `warnings` before
    // the usual lines.
    Pixels draw(std::vector<std::string> args, const std::vector<std::string>& warnings = {}) {
        args.insert(args.end(), {"-o", "out.png", "--format", "png"});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> err = warnings;
        err.insert(err.end(), {"Rendering...", "Output successfully written to 'out.png'."});
        EXPECT_EQ(run.err, lines(err));
        EXPECT_EQ(run.out, "");
        return testsupport::decode_png(read_file(work + "/out.png"));
    }
};

struct CheckerCase {
    std::string name;
    std::string model;
    double top;  // the quad's texture coordinates run from 0 to this
    bool clamp;
    double offset;  // added to both coordinates
    bool gltf;      // the material is glTF's white clay, not the library's
};

class CliChecker : public CliTextures, public testing::WithParamInterface<CheckerCase> {};

// Points at 1/8, 3/8, 5/8 and 7/8 of the 64x64 picture of the quad each way,
// far from the cells' borders: each shows the cell that `uv` gives its place
// on the quad (0 to 1 from the left and from the bottom), wrapped into
// 0..1 (v up), lit.
void expect_cells(const Pixels& p, const Material& material,
                  const std::function<Point2(double, double)>& uv) {
    ASSERT_EQ(p.width, 64);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double fx = (2 * i + 1) / 8.0;  // across the quad, from its left
            const double fy = (2 * j + 1) / 8.0;  // up the quad, from its bottom
            const double u = uv(fx, fy).x;
            const double v = uv(fx, fy).y;
            const Color cell = v >= 0.5 ? (u < 0.5 ? top_left : top_right)
                                        : (u < 0.5 ? bottom_left : bottom_right);
            const PixelBytes expected = testsupport::lit_facing_viewer(cell, material);
            const auto x = static_cast<int>(std::lround(32 + 25.6 * (2 * fx - 1)));
            const auto y = static_cast<int>(std::lround(32 + 25.6 * (2 * fy - 1)));
            const std::uint8_t* got = p.at(x, 63 - y);  // rows from the top
            SCOPED_TRACE("point " + std::to_string(i) + ", " + std::to_string(j));
            EXPECT_EQ(got[0], expected.r);
            EXPECT_EQ(got[1], expected.g);
            EXPECT_EQ(got[2], expected.b);
        }
    }
}

TEST_P(CliChecker, EachPointShowsTheCellOfItsTextureCoordinates) {
    const CheckerCase& c = GetParam();
    const Pixels p = draw({model(c.model), "64", "64", "0.4", "--textures"});
    const Material material =
        c.gltf ? Material::clay(Color(1, 1, 1))
               : Material(Color(0.2, 0.2, 0.2), Color(1, 1, 1), Color(0, 0, 0), 100.0);
    const auto wrapped = [&](double t) { return c.clamp ? std::min(t, 1.0) : t - std::floor(t); };
    expect_cells(p, material, [&](double fx, double fy) {
        return Point2(wrapped(fx * c.top + c.offset), wrapped(fy * c.top + c.offset));
    });
}

// The checker glTF with `change` made to its JSON, written with its texture
// into `dir`.
void write_checker_gltf(const std::string& dir,
                        const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json doc = nlohmann::json::parse(read_file(model("checker.gltf")));
    change(doc);
    std::ofstream(dir + "/checker.gltf", std::ios::binary) << doc.dump();
    std::ofstream(dir + "/checker.png", std::ios::binary) << read_file(model("checker.png"));
}

// KHR_texture_transform on the base-colour texture (8x8 texels, 2x2 cells):
// an offset of one cell across and half a cell along glTF's v (which grows
// down the picture, so up the quad it is subtracted), a quarter turn
// counter-clockwise in glTF's (u, v), after which the point at (u, v) up
// the quad shows the cell of (1 - v, u), and a scale. (u, v) are the quad's
// own coordinates, v up.
TEST_F(CliTextures, GltfTextureTransformMovesTheCells) {
    constexpr double quarter_turn = 1.5707963267948966;
    const auto wrap = [](double t) { return t - std::floor(t); };
    const struct {
        const char* name;
        nlohmann::json transform;
        std::function<Point2(double, double)> uv;
    } cases[] = {
        {"Offset",
         {{"offset", {0.5, 0.25}}},
         [&](double u, double v) { return Point2(wrap(u + 0.5), wrap(v - 0.25)); }},
        {"QuarterTurn",
         {{"rotation", quarter_turn}},
         [&](double u, double v) { return Point2(wrap(1 - v), wrap(u)); }},
        {"ScaleAndSet",
         {{"scale", {2, 1}}, {"texCoord", 0}},
         [&](double u, double v) { return Point2(wrap(2 * u), v); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset({});
        write_checker_gltf(work, [&](nlohmann::json& doc) {
            doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"]
               ["KHR_texture_transform"] = c.transform;
        });
        expect_cells(draw({"checker.gltf", "64", "64", "0.4", "--textures"}),
                     Material::clay(Color(1, 1, 1)), c.uv);
    }
}

// glTF's emissive colour is added to the ambient colour under --textures: the
// unlit quad (no light) shows the clay's ambient colour plus it, the lit
// quad the lit band's colour plus it, and a textured quad each texel's;
// without --textures the picture is the one without the emissive colour.
TEST_F(CliTextures, GltfEmissiveColourAddsToEveryBand) {
    const Color glow(0.25, 0.125, 0.0);
    const auto untextured = [&](nlohmann::json& doc) {
        doc["materials"][0] = {{"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.5, 1, 1}}}},
                               {"emissiveFactor", {glow.r, glow.g, glow.b}}};
    };
    write_checker_gltf(work, untextured);
    Material clay = Material::clay(Color(0.5, 0.5, 1));
    clay.ambient = clay.ambient + glow;
    const std::vector<SunLight> white{SunLight(Vec3(1.0, -2.0, 0.0), Color(1.0, 1.0, 1.0))};
    const std::vector<SunLight> dark{SunLight(Vec3(1.0, -2.0, 0.0), Color(0.0, 0.0, 0.0))};
    for (const auto& [lights, flags] :
         {std::pair{white, std::vector<std::string>{}},
          std::pair{dark, std::vector<std::string>{"--light-color", "0", "0", "0"}}}) {
        std::vector<std::string> args{"checker.gltf", "64", "64", "0.4", "--textures"};
        args.insert(args.end(), flags.begin(), flags.end());
        const Pixels p = draw(args);
        const PixelBytes expected =
            pixel_bytes(light_fragment(Vec3(0.0, 0.0, 0.0), Vec3(0.0, 0.0, 1.0), clay, lights));
        const std::uint8_t* got = p.at(32, 32);
        EXPECT_EQ(got[0], expected.r);
        EXPECT_EQ(got[1], expected.g);
        EXPECT_EQ(got[2], expected.b);
    }
    // Without --textures: as the quad without its emissive colour.
    const Pixels glowing = draw({"checker.gltf", "64", "64", "0.4"});
    write_checker_gltf(work, [&](nlohmann::json& doc) {
        untextured(doc);
        doc["materials"][0].erase("emissiveFactor");
    });
    const Pixels plain = draw({"checker.gltf", "64", "64", "0.4"});
    EXPECT_EQ(glowing.bytes, plain.bytes);
    // A textured quad: each cell's texel, plus the glow.
    write_checker_gltf(work, [&](nlohmann::json& doc) {
        doc["materials"][0]["emissiveFactor"] = {glow.r, glow.g, glow.b};
    });
    Material white_clay = Material::clay(Color(1, 1, 1));
    white_clay.emissive = glow;
    expect_cells(draw({"checker.gltf", "64", "64", "0.4", "--textures"}), white_clay,
                 [](double u, double v) { return Point2(u, v); });
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliChecker,
    testing::Values(CheckerCase{"VGrowsUp", "checker.obj", 1.0, false, 0.0, false},
                    CheckerCase{"Repeat", "checker-repeat.obj", 2.0, false, 0.0, false},
                    CheckerCase{"Clamp", "checker-clamp.obj", 2.0, true, 0.0, false},
                    CheckerCase{"Offset", "checker-shifted.obj", 1.0, false, 0.5, false},
                    CheckerCase{"GltfVGrowsDown", "checker.gltf", 1.0, false, 0.0, true},
                    CheckerCase{"GlbTextureInside", "checker.glb", 1.0, false, 0.0, true}),
    [](const testing::TestParamInfo<CheckerCase>& i) { return i.param.name; });

// Each face of the cube shows its palette cell: unlit, only the ambient
// term is left, which with Kd 0 is the texel times Ka.
TEST_F(CliTextures, PaletteCubeShowsOneCellAFace) {
    const Pixels p = draw({model("palette-cube.obj"), "96", "96", "0.3", "--textures", "--yaw",
                           "35", "--pitch", "-25", "--light-color", "0", "0", "0"});
    const std::vector<Color> palette = {{230, 60, 50},  {60, 180, 75},  {50, 90, 220},
                                        {240, 210, 40}, {245, 130, 48}, {145, 30, 180}};
    std::map<std::string, int> expected;  // each face's colour, as bytes
    for (const Color& cell : palette) {
        Color sum(0, 0, 0);
        for (int k = 0; k < 9; ++k) {
            sum = sum + Color(cell.r / 255.0, cell.g / 255.0, cell.b / 255.0);
        }
        const Color mean(sum.r / 9.0, sum.g / 9.0, sum.b / 9.0);
        const PixelBytes b = pixel_bytes(Color(mean.r * 0.3, mean.g * 0.3, mean.b * 0.3));
        expected[std::string{static_cast<char>(b.r), static_cast<char>(b.g),
                             static_cast<char>(b.b)}] = 0;
    }
    // Pixels that only partly lie on a face mix its colour with their other
    // samples' (a neighbouring face of the same material): few.
    int other = 0;
    int coloured = 0;
    const std::string background(3, static_cast<char>(127));
    const std::string black(3, '\0');
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::string colour(reinterpret_cast<const char*>(p.at(x, y)), 3);
            if (colour == background || colour == black) {
                continue;
            }
            ++coloured;
            const auto found = expected.find(colour);
            if (found != expected.end()) {
                ++found->second;
            } else {
                ++other;
            }
        }
    }
    int faces_seen = 0;
    for (const auto& [colour, count] : expected) {
        faces_seen += count > 500 ? 1 : 0;
    }
    EXPECT_EQ(faces_seen, 3);  // three faces in sight, each in its own cell's colour
    EXPECT_LT(other * 10, coloured);
}

// A texture that cannot be read is one warning, and its faces are drawn as
// without --textures.
TEST_F(CliTextures, UnreadableTextureWarnsAndKeepsTheMaterialColour) {
    const struct {
        std::string model;
        std::string warning;
    } cases[] = {
        {"missing.obj", "cannot read texture \"nothere.png\": cannot open file"},
        {"corrupt.obj", "cannot read texture \"corrupt.png\": PNG: IDAT: CRC error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const Pixels plain = draw({model(c.model), "32", "32", "0.4"});
        const Pixels textured = draw({model(c.model), "32", "32", "0.4", "--textures"},
                                     {"warning: file \"" + model(c.model) + "\": " + c.warning +
                                      "; its faces keep their material colour"});
        testsupport::expect_same_pixels(textured, plain);
    }
}

// Two materials name one cut-short JPEG: one warning for the file.
TEST_F(CliTextures, CutShortJpegWarnsOncePerFile) {
    const std::string jpeg =
        testsupport::encode_jpeg(32, 32, 3, std::string(32 * 32 * 3, static_cast<char>(99)));
    testsupport::write_file(work + "/cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    testsupport::write_file(work + "/m.mtl",
                            "newmtl a\nmap_Kd cut.jpg\nnewmtl b\nKd 1 0 0\nmap_Kd cut.jpg\n");
    testsupport::write_file(work + "/m.obj",
                            "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\n"
                            "usemtl a\nf 1/1 2/1 3/1\nusemtl b\nf 2/1 4/1 3/1\n");
    draw({"m.obj", "16", "16", "0.4", "--textures"},
         {"warning: file \"m.obj\": cannot read texture \"cut.jpg\": JPEG: the file is cut short; "
          "its faces keep their material colour"});
}

// A texture's name is quoted as every name from a file is: its control
// bytes escaped, so that the warning cannot colour the terminal.
TEST_F(CliTextures, TextureNameWithControlBytesIsQuotedEscaped) {
    testsupport::write_file(work + "/m.mtl", "newmtl a\nmap_Kd bad\x1b[31mname.png\n");
    testsupport::write_file(work + "/m.obj",
                            "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                            "usemtl a\nf 1/1 2/1 3/1\n");
    draw({"m.obj", "16", "16", "0.4", "--textures"},
         {"warning: file \"m.obj\": cannot read texture \"bad\\x1b[31mname.png\": cannot open "
          "file; its faces keep their material colour"});
}

// Without a texture to draw, --textures changes no byte; with one, the
// picture is the same on every thread count.
TEST_F(CliTextures, SameBytesWithoutTexturesAndOnEveryThreadCount) {
    const std::string car = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/kenney-car-kit/police.obj";
    const std::vector<std::string> view{"160",   "120",  "0.9",     "--fit",
                                        "--yaw", "-140", "--pitch", "-25"};
    const auto picture = [&](const std::string& obj, std::vector<std::string> flags) {
        std::vector<std::string> args{obj};
        args.insert(args.end(), view.begin(), view.end());
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"-o", "out.bmp"});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(work + "/out.bmp");
    };
    EXPECT_EQ(picture(car, {"--textures"}), picture(car, {}));
    const std::string textured = model("police-textured.obj");
    const std::string one = picture(textured, {"--textures", "--threads", "1"});
    EXPECT_EQ(picture(textured, {"--textures", "--threads", "2"}), one);
    EXPECT_EQ(picture(textured, {"--textures", "--threads", "3"}), one);
    EXPECT_NE(picture(textured, {}), one);
}

}  // namespace
