// Fill styles and band controls end to end, on a sphere lit from the
// viewer's side, whose every visible point is lit: the bands it shows, the
// default picture unchanged, and the fills that draw no shade.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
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

// A unit sphere of latitude and longitude quads with its true normals, in
// one red material without ambient or specular light.
testsupport::Files sphere() {
    constexpr int rings = 24;
    constexpr int segments = 48;
    constexpr double pi = 3.141592653589793;
    std::ostringstream obj;
    obj << "mtllib s.mtl\nusemtl red\n";
    for (int i = 0; i <= rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const double theta = pi * i / rings;
            const double phi = 2 * pi * j / segments;
            const double x = std::sin(theta) * std::cos(phi);
            const double y = std::cos(theta);
            const double z = std::sin(theta) * std::sin(phi);
            obj << "v " << x << " " << y << " " << z << "\nvn " << x << " " << y << " " << z
                << "\n";
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const int a = i * segments + j + 1;
            const int b = i * segments + (j + 1) % segments + 1;
            obj << "f " << a << "//" << a << " " << a + segments << "//" << a + segments << " "
                << b + segments << "//" << b + segments << " " << b << "//" << b << "\n";
        }
    }
    return {{"s.obj", obj.str()}, {"s.mtl", "newmtl red\nKa 0 0 0\nKd 1 0 0\nKs 0 0 0\n"}};
}

class CliFill : public CliRun {
protected:
    // The sphere at 64 x 64 under `flags`, without lines, as `file`'s bytes.
    std::string draw(const std::vector<std::string>& flags, const std::string& file = "s.bmp") {
        reset(sphere());
        std::vector<std::string> args{"s.obj",         "64",   "64", "0.45",
                                      "--light-angle", "0",    "0",  "1",
                                      "--lines",       "none", "-o", file};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "Output successfully written to '" + file + "'."}));
        EXPECT_EQ(run.out, "");
        return read_file(work + "/" + file);
    }
};

using Rgb = std::array<int, 3>;

// The colours of a picture other than the grey background.
std::set<Rgb> colours(const Pixels& p) {
    std::set<Rgb> found;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            const Rgb rgb{c[0], c[1], c[2]};
            if (rgb != Rgb{127, 127, 127}) {
                found.insert(rgb);
            }
        }
    }
    return found;
}

TEST_F(CliFill, BandsGiveTheirLevelsAndTwoAreTheDefaultPicture) {
    const std::string plain = draw({});
    EXPECT_EQ(draw({"--bands", "2"}), plain);
    EXPECT_EQ(draw({"--band-levels", "0.4,0.6,0.8"}), plain);
    EXPECT_EQ(draw({"--fill", "toon"}), plain);
    struct Case {
        std::vector<std::string> flags;
        std::set<Rgb> expected;  // 255 x level x the red diffuse colour, truncated
    };
    const Case cases[] = {
        {{}, {{102, 0, 0}, {204, 0, 0}}},
        {{"--bands", "4"}, {{51, 0, 0}, {102, 0, 0}, {153, 0, 0}, {204, 0, 0}}},
        {{"--bands", "1"}, {{204, 0, 0}}},
        {{"--band-levels", "0.2,0.9,1"}, {{51, 0, 0}, {255, 0, 0}}},
        // Blue shadow: the lower band half-way from it to the lit red.
        {{"--shadow-color", "0", "0", "1"}, {{102, 0, 127}, {204, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        EXPECT_EQ(colours(testsupport::decode_bmp(draw(c.flags))), c.expected);
    }
}

TEST_F(CliFill, FillsWithoutShade) {
    struct Case {
        std::vector<std::string> flags;
        std::set<Rgb> expected;
    };
    const Case cases[] = {
        {{"--fill", "white"}, {{255, 255, 255}}},
        {{"--fill", "flat"}, {{255, 0, 0}}},
        {{"--fill", "none"}, {}},
        {{"--fill", "none", "--lines", "depth"}, {{0, 0, 0}}},  // the silhouette alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        EXPECT_EQ(colours(testsupport::decode_bmp(draw(c.flags))), c.expected);
    }
    // With nothing filled, only the lines are opaque.
    const Pixels clear = testsupport::decode_png(
        draw({"--fill", "none", "--lines", "depth", "--transparent"}, "s.png"));
    ASSERT_EQ(clear.channels, 4);
    int opaque = 0;
    for (int y = 0; y < clear.height; ++y) {
        for (int x = 0; x < clear.width; ++x) {
            const std::uint8_t* c = clear.at(x, y);
            if (c[3] != 0) {
                ++opaque;
                EXPECT_EQ((Rgb{c[0], c[1], c[2]}), (Rgb{0, 0, 0})) << x << ", " << y;
                EXPECT_EQ(c[3], 255) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(opaque, 100);  // the silhouette's ring of about 2 x pi x 29 pixels
}

TEST_F(CliFill, BandSmoothingSmoothsTheNormalsFurther) {
    // It implies --smooth-normals, and each round changes the picture.
    const std::string smooth = draw({"--smooth-normals"});
    const std::string once = draw({"--band-smoothing", "1"});
    EXPECT_EQ(draw({"--smooth-normals", "--band-smoothing", "1"}), once);
    EXPECT_NE(once, smooth);
    EXPECT_NE(draw({"--band-smoothing", "2"}), once);
}

}  // namespace
