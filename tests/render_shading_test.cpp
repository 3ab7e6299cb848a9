// Fill styles and band controls: the plain style and two even bands are
// two-band shading bit for bit; more bands, explicit levels, a shadow colour
// and the unshaded fills, worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Render/Render.h"
#include "Render/Shading.h"

namespace {

const Color white(1, 1, 1);
const Material glossy(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(1, 0.5, 0.25), 1);
// Same ambient and diffuse as glossy but zero specular, so the hand-worked colours below need only
// those two terms.
const Material matte(Color(0.1, 0.2, 0.3), Color(0.5, 0.25, 1.0), Color(0, 0, 0), 1);

// Channels are compared with ==, without a tolerance, so a last-bit difference fails, and so does
// NaN, which is unequal even to itself.
void expect_same(const Color& a, const Color& b) {
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
}

// Normals from facing the light to facing away, through both band edges.
std::vector<Vec3> sweep() {
    std::vector<Vec3> normals;
    // Both ends are included: 65 normals, pi/64 apart, from (0, 0, 1) round through +x to about
    // (0, 0, -1).
    for (int k = 0; k <= 64; ++k) {
        const double a = 3.141592653589793 * k / 64;
        normals.push_back(Vec3(std::sin(a), 0, std::cos(a)));
    }
    // Ordered comparisons with NaN are false, so this normal checks that band selection falls
    // through the same way; the colour must still be a number for expect_same to pass.
    normals.push_back(Vec3(0.0, 0.0, std::nan("")));
    return normals;
}

TEST(Shading, TwoEvenBandsAreTwoBandShadingBitForBit) {
    const shading::Bands two = shading::even_bands(2);
    EXPECT_EQ(two.levels, (std::vector<double>{0.4, 0.8}));
    EXPECT_EQ(two.thresholds, (std::vector<double>{0.6}));
    shading::Style plain;
    shading::Style banded;
    banded.bands = two;
    const std::vector<SunLight> lights{SunLight(Vec3(0.6, 0, 0.8), white)};
    for (const Vec3& n : sweep()) {
        SCOPED_TRACE(testing::Message() << n);
        const Color expected = light_fragment(Vec3(), n, glossy, lights);
        expect_same(shading::shade(Vec3(), n, glossy, lights, plain), expected);
        expect_same(shading::shade(Vec3(), n, glossy, lights, banded), expected);
    }
}

TEST(Shading, EvenBandsAreNearestLevelsUpToTheUpperBand) {
    const shading::Bands four = shading::even_bands(4);
    // Level i of n is 0.8 * i / n, and each threshold is the midpoint of its neighbours: (0.2 +
    // 0.4) / 2 = 0.3. Equality is exact, so computing the third level as 3 * 0.2, which gives
    // 0.6000000000000001, would fail.
    EXPECT_EQ(four.levels, (std::vector<double>{0.2, 0.4, 0.6, 0.8}));
    EXPECT_EQ(four.thresholds, (std::vector<double>{0.3, 0.5, 0.7}));
    const shading::Bands one = shading::even_bands(1);
    EXPECT_EQ(one.levels, (std::vector<double>{0.8}));
    EXPECT_TRUE(one.thresholds.empty());
    EXPECT_EQ(shading::even_bands(16).levels.size(), 16u);
}

TEST(Shading, LevelsShadowAndFills) {
    // Light (0, 0, 1): the alignment is (cos + 0.2) / 1.2.
    const std::vector<SunLight> lights{SunLight(Vec3(0, 0, 1), white)};
    const Vec3 head_on(0, 0, 1);  // alignment 1
    const Vec3 grazing(1, 0, 0);  // alignment 1/6
    // (-1 + 0.2) / 1.2 is negative, so no band applies, while grazing still reaches the lowest
    // one.
    const Vec3 away(0, 0, -1);    // unlit
    const Color blue(0, 0, 1);
    shading::Style levels;  // 0.1 below 0.5, then 0.9
    levels.bands = shading::Bands{{0.1, 0.9}, {0.5}};
    shading::Style shadow;  // two bands ramping from blue
    shadow.shadow = blue;
    shading::Style flat;
    flat.fill = shading::Fill::FLAT;
    shading::Style paper;
    paper.fill = shading::Fill::WHITE;
    const Color lit = matte.ambient + 0.8 * matte.diffuse;  // the upper band
    struct Case {
        const char* name;
        Vec3 normal;
        // Held by reference, so the styles above must outlive the table.
        const shading::Style& style;
        Color expected;
    };
    // For ShadowLowerBandHalfWay, lit is (0.5, 0.4, 1.1), and half way from blue gives (0.25, 0.2,
    // 1.05): channels above 1 are expected unclamped.
    const Case cases[] = {
        {"LevelUpper", head_on, levels, matte.ambient + 0.9 * matte.diffuse},
        {"LevelLower", grazing, levels, matte.ambient + 0.1 * matte.diffuse},
        {"LevelUnlit", away, levels, matte.ambient},
        {"ShadowUpperBandIsTheLitColour", head_on, shadow, blue + (0.8 / 0.8) * (lit - blue)},
        {"ShadowLowerBandHalfWay", grazing, shadow, blue + (0.4 / 0.8) * (lit - blue)},
        {"ShadowUnlitIsTheShadow", away, shadow, blue},
        {"FlatIsTheDiffuseColour", grazing, flat, matte.diffuse},
        {"WhiteIsWhite", away, paper, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(shading::shade(Vec3(), c.normal, matte, lights, c.style), c.expected);
    }
}

}  // namespace
