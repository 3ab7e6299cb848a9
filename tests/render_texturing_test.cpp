// Texture lookups (texel centres, bilinear mixing, repeat and clamp, the
// direction of v, offset and scale) and the material a textured pixel is
// shaded with.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Render/Texturing.h"

namespace {

// 4 x 2 texels of grey values, rows from the top: the value is the texel's
// column plus 10 in the top row and 20 in the bottom one (over 255).
Texels four_by_two() {
    Texels t;
    t.width = 4;
    t.height = 2;
    for (const int base : {10, 20}) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 3; ++c) {
                t.rgb.push_back(static_cast<std::uint16_t>(base + x));
            }
        }
    }
    return t;
}

struct LookupCase {
    std::string name;
    TextureMap map;
    Point2 uv;
    double grey;  // over 255
};

TextureMap with(bool clamp, bool v_down, Point2 offset = {0, 0}, Point2 scale = {1, 1}) {
    TextureMap m;
    m.clamp = clamp;
    m.v_down = v_down;
    m.offset = offset;
    m.scale = scale;
    return m;
}

std::vector<LookupCase> lookup_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        // Texel centres at (i + 0.5) / size give the texel itself; v grows up.
        {"CentreOfTheTopLeftTexel", with(false, false), {0.125, 0.75}, 10},
        {"CentreOfTheBottomRightTexel", with(false, false), {0.875, 0.25}, 23},
        {"VDownReadsTheRowsTheOtherWay", with(false, true), {0.125, 0.75}, 20},
        // Halfway between two centres: their mean.
        {"HalfwayAcross", with(false, false), {0.25, 0.75}, 10.5},
        {"HalfwayDown", with(false, false), {0.375, 0.5}, 16},
        // Repeat: u = 0 lies halfway between the last and the first column,
        // and whole numbers added to u change nothing.
        {"RepeatJoinsTheEdges", with(false, false), {0.0, 0.75}, 11.5},
        {"RepeatIsPeriodic", with(false, false), {-2.625, 0.75}, 11},
        // Clamp: the edge texels continue outward.
        {"ClampKeepsTheEdge", with(true, false), {0.0, 0.75}, 10},
        {"ClampBeyondTheEdge", with(true, false), {7.0, -3.0}, 23},
        // u * scale + offset.
        {"OffsetMovesTheLookup", with(false, false, {0.25, 0.0}), {0.125, 0.75}, 11},
        {"ScaleMultipliesFirst", with(false, false, {0.25, 0.0}, {2, 1}), {0.3125, 0.75}, 13},
        {"NotANumberReadsAsZero", with(true, false), {nan, nan}, 20},
    };
}

class TextureLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(TextureLookup, MixesTheNearestTexels) {
    const LookupCase& c = GetParam();
    const Texels texels = four_by_two();
    const Color got = texturing::lookup(c.map, texels, c.uv);
    EXPECT_NEAR(got.r, c.grey / 255.0, 1e-12);
    EXPECT_EQ(got.r, got.g);
    EXPECT_EQ(got.g, got.b);
}

INSTANTIATE_TEST_SUITE_P(Table, TextureLookup, testing::ValuesIn(lookup_cases()),
                         [](const testing::TestParamInfo<LookupCase>& i) { return i.param.name; });

// A texel centre gives exactly value / full, 16-bit files included.
TEST(TextureLookupExact, TexelCentreIsTheValueOverTheFullValue) {
    Texels t;
    t.width = 1;
    t.height = 1;
    t.full = 65535;
    t.rgb = {1, 32768, 65535};
    const Color got = texturing::lookup(TextureMap(), t, Point2(0.5, 0.5));
    EXPECT_EQ(got.r, 1.0 / 65535.0);
    EXPECT_EQ(got.g, 32768.0 / 65535.0);
    EXPECT_EQ(got.b, 1.0);
}

// The texture's colour replaces Kd; the ambient follows it as Ka / Kd of
// each channel, or as Ka where Kd's channel is 0; specular and shininess
// stay.
TEST(TextureShading, AmbientFollowsTheTextureColour) {
    const Material m(Color(0.2, 0.3, 0.4), Color(0.5, 0.0, 1.0), Color(0.1, 0.1, 0.1), 7.0);
    const Color texel(0.5, 0.25, 0.75);
    const Material shaded = texturing::shaded_with(m, texel);
    EXPECT_EQ(shaded.diffuse.r, 0.5);
    EXPECT_EQ(shaded.diffuse.g, 0.25);
    EXPECT_EQ(shaded.diffuse.b, 0.75);
    EXPECT_EQ(shaded.ambient.r, 0.5 * (0.2 / 0.5));
    EXPECT_EQ(shaded.ambient.g, 0.25 * 0.3);
    EXPECT_EQ(shaded.ambient.b, 0.75 * (0.4 / 1.0));
    EXPECT_EQ(shaded.specular.r, 0.1);
    EXPECT_EQ(shaded.shininess, 7.0);
}

}  // namespace
