// Shading of one pixel: ambient, the two diffuse bands and the specular
// highlight, as a table of normals, materials and lights whose colours are
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Render/Render.h"

namespace {

const Color white(1, 1, 1);

// Glossy: every term visible. Matte: no specular term, for the band edges.
const Material glossy(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(1, 0.5, 0.25), 1);
const Material glossy_sharp(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(1, 0.5, 0.25), 2);
const Material glossy_flat(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(1, 0.5, 0.25), 0);
const Material matte(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(0, 0, 0), 1);
const Material grey(Color(0.3, 0.3, 0.3), Color(1, 1, 1), Color(0, 0, 0), 1);

// The side light of the worked example: normal (1, 0, 0), light (0.6, 0, 0.8)
// gives alignment 2/3 (upper band), reflection (1, 0, -0.8) / sqrt(1.64) and
// an eye alignment of 0.8 / sqrt(1.64).
const double side_eye = 0.8 * (1.0 / std::sqrt(1.64));

struct LightCase {
    const char* name;
    Vec3 normal;
    const Material* material;
    std::vector<SunLight> lights;
    Color expected;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class LightFragment : public testing::TestWithParam<LightCase> {};

TEST_P(LightFragment, ShadesWithAmbientTwoBandDiffuseAndSpecular) {
    const LightCase& c = GetParam();
    const Color color = light_fragment(Vec3(3, 4, 5), c.normal, *c.material, c.lights);
    EXPECT_EQ(color.r, c.expected.r);
    EXPECT_EQ(color.g, c.expected.g);
    EXPECT_EQ(color.b, c.expected.b);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, LightFragment,
    testing::Values(
        LightCase{"NoLightsGivesAmbient", {0, 0, 1}, &glossy, {}, {0.1, 0.2, 0.3}},
        // Cosine 1: upper band. The reflection points at +z, away from the
        // eye, so there is no specular term.
        LightCase{"HeadOnUpperBandNoSpecular",
                  {0, 0, 1},
                  &glossy,
                  {SunLight({0, 0, 1}, white)},
                  {0.1 + 0.4, 0.2 + 0.2, 0.3 + 0.8}},
        // Cosine 0: alignment 1/6, lower band.
        LightCase{"GrazingLowerBand",
                  {0, 0, 1},
                  &glossy,
                  {SunLight({1, 0, 0}, white)},
                  {0.1 + 0.2, 0.2 + 0.1, 0.3 + 0.4}},
        LightCase{"FromBehindAddsNothing",
                  {0, 0, 1},
                  &glossy,
                  {SunLight({0, 0, -1}, white)},
                  {0.1, 0.2, 0.3}},
        LightCase{"SideLightAddsSpecular",
                  {1, 0, 0},
                  &glossy,
                  {SunLight({0.6, 0, 0.8}, white)},
                  {0.1 + 0.4 + side_eye, 0.2 + 0.2 + side_eye * 0.5, 0.3 + 0.8 + side_eye * 0.25}},
        LightCase{"ShininessIsTheExponent",
                  {1, 0, 0},
                  &glossy_sharp,
                  {SunLight({0.6, 0, 0.8}, white)},
                  {0.1 + 0.4 + std::pow(side_eye, 2), 0.2 + 0.2 + std::pow(side_eye, 2) * 0.5,
                   0.3 + 0.8 + std::pow(side_eye, 2) * 0.25}},
        LightCase{"ShininessZeroGivesFullSpecular",
                  {1, 0, 0},
                  &glossy_flat,
                  {SunLight({0.6, 0, 0.8}, white)},
                  {0.1 + 0.4 + 1, 0.2 + 0.2 + 0.5, 0.3 + 0.8 + 0.25}},
        // (0.52 + 0.2) / 1.2 is exactly 0.6: the upper band.
        LightCase{"BandEdgeIsUpperBand",
                  {0, 0, 0.52},
                  &matte,
                  {SunLight({0, 0, 1}, white)},
                  {0.1 + 0.4, 0.2 + 0.2, 0.3 + 0.8}},
        LightCase{"JustBelowBandEdgeIsLowerBand",
                  {0, 0, 0.5199999999999998},
                  &matte,
                  {SunLight({0, 0, 1}, white)},
                  {0.1 + 0.2, 0.2 + 0.1, 0.3 + 0.4}},
        // Cosine -0.2: alignment exactly 0, which adds nothing.
        LightCase{"ZeroAlignmentAddsNothing",
                  {0, 0, -0.2},
                  &matte,
                  {SunLight({0, 0, 1}, white)},
                  {0.1, 0.2, 0.3}},
        LightCase{"TinyPositiveAlignmentIsLowerBand",
                  {0, 0, -0.19999999999999998},
                  &matte,
                  {SunLight({0, 0, 1}, white)},
                  {0.1 + 0.2, 0.2 + 0.1, 0.3 + 0.4}},
        LightCase{"NotANumberNormalGivesAmbient",
                  {nan, nan, nan},
                  &glossy,
                  {SunLight({0, 0, 1}, white)},
                  {0.1, 0.2, 0.3}},
        LightCase{"LightColourFiltersTheTerms",
                  {0, 0, 1},
                  &glossy,
                  {SunLight({0, 0, 1}, Color(0.5, 0, 2))},
                  {0.1 + 0.4 * 0.5, 0.2 + 0.2 * 0, 0.3 + 0.8 * 2}},
        // Terms of two lights add up, beyond 1, in list order.
        LightCase{"TwoLightsAddUnclamped",
                  {0, 0, 1},
                  &grey,
                  {SunLight({0, 0, 1}, white), SunLight({1, 0, 0}, Color(0.5, 1, 2))},
                  {0.3 + 0.8 + 0.2, 0.3 + 0.8 + 0.4, 0.3 + 0.8 + 0.8}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LightFragmentLocation, DoesNotDependOnTheLocation) {
    const std::vector<SunLight> lights = {SunLight({1, -2, 0}, white)};
    const Vec3 normal = Vec3(0.3, -0.4, 0.8).normalize();
    const Color a = light_fragment(Vec3(0, 0, 0), normal, glossy, lights);
    const Color b = light_fragment(Vec3(1e6, -3, 42), normal, glossy, lights);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
}

}  // namespace
