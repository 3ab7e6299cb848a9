// The two outline rules on small scenes drawn as maps of materials and depths
// (rows from the top down) over a grey canvas: which pixel of a material
// change turns black, and how much a nearer neighbour darkens a pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Render/Render.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Material material_a;
const Material material_b;
const Color grey(0.5, 0.5, 0.5);

// Buffers and a grey canvas drawn from maps written as rows from the top
// down: materials ('.' none, 'A', 'B') and depths ('.' infinite, digits).
// The discontinuity rule darkens colours, so its canvas is a grid of them.
struct Scene {
    int width;
    int height;
    Image canvas;
    Array2D<Color> colours;
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;

    Scene(const std::vector<std::string>& materials, const std::vector<std::string>& depths)
        : width(static_cast<int>(materials[0].size())),
          height(static_cast<int>(materials.size())),
          canvas(width, height),
          colours(width, height),
          depth(width, height),
          normal(width, height),
          material(width, height) {
        canvas.clear(grey);
        colours.clear(grey);
        normal.clear(Vec3(nan, nan, nan));  // the material pass does not read them
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y) {
                const auto row = static_cast<std::size_t>(height - 1 - y);
                const auto col = static_cast<std::size_t>(x);
                const char m = materials[row][col];
                material(x, y) = m == 'A' ? &material_a : m == 'B' ? &material_b : nullptr;
                const char d = depths[row][col];
                depth(x, y) = d == '.' ? inf : d - '0';
            }
        }
    }

    // '#' for a black pixel, 'o' for one still grey, '?' for anything else.
    std::vector<std::string> picture() const {
        return rows([&](int x, int y) { return canvas(x, y) == pixel_bytes(Color(0, 0, 0)); },
                    [&](int x, int y) { return canvas(x, y) == pixel_bytes(grey); });
    }
    std::vector<std::string> colour_picture() const {
        const auto is = [&](int x, int y, double v) {
            const Color& c = colours(x, y);
            return c.r == v && c.g == v && c.b == v;
        };
        return rows([&](int x, int y) { return is(x, y, 0.0); },
                    [&](int x, int y) { return is(x, y, 0.5); });
    }

private:
    template <typename Black, typename Grey>
    std::vector<std::string> rows(const Black& black, const Grey& untouched) const {
        std::vector<std::string> result;
        for (int y = height - 1; y >= 0; --y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                row += black(x, y) ? '#' : untouched(x, y) ? 'o' : '?';
            }
            result.push_back(row);
        }
        return result;
    }
};

struct BoundsCase {
    const char* name;
    std::vector<std::string> materials;
    std::vector<std::string> depths;
    std::vector<std::string> expected;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class OutlineMaterialBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(OutlineMaterialBounds, BlackensTheFartherPixelOfAMaterialChange) {
    const BoundsCase& c = GetParam();
    Scene s(c.materials, c.depths);
    outline_material_bounds(s.canvas, s.depth, s.normal, s.material);
    EXPECT_EQ(s.picture(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineMaterialBounds,
    testing::Values(
        // The ring lies outside the shape, on edge neighbours only.
        BoundsCase{"SilhouetteRingOutsideTheSquare",
                   {".....", ".AAA.", ".AAA.", ".AAA.", "....."},
                   {".....", ".111.", ".111.", ".111.", "....."},
                   {"o###o", "#ooo#", "#ooo#", "#ooo#", "o###o"}},
        BoundsCase{"EqualDepthsAcrossABorderDrawNoLine",
                   {"AABB", "AABB"},
                   {"1111", "1111"},
                   {"oooo", "oooo"}},
        BoundsCase{
            "LineOnTheFartherSideRight", {"AABB", "AABB"}, {"1122", "1122"}, {"oo#o", "oo#o"}},
        BoundsCase{
            "LineOnTheFartherSideLeft", {"AABB", "AABB"}, {"2211", "2211"}, {"o#oo", "o#oo"}},
        BoundsCase{"LineAcrossRows", {"BBB", "AAA"}, {"555", "444"}, {"###", "ooo"}},
        BoundsCase{
            "SameMaterialAtAnyDepthDrawsNoLine", {"AAA", "AAA"}, {"195", "919"}, {"ooo", "ooo"}},
        BoundsCase{"CoveredCanvasHasNoLine", {"AA", "AA"}, {"33", "33"}, {"oo", "oo"}},
        BoundsCase{"BorderPixelsCompareOnlyInsideTheCanvas",
                   {"A..", "A..", "A.."},
                   {"1..", "1..", "1.."},
                   {"o#o", "o#o", "o#o"}},
        BoundsCase{"CornerShapeOnTheCanvasEdge",
                   {"...", "...", "A.."},
                   {"...", "...", "2.."},
                   {"ooo", "#oo", "o#o"}},
        BoundsCase{"EmptyCanvasHasNoLine", {"...", "..."}, {"...", "..."}, {"ooo", "ooo"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Discontinuities: a 3 x 3 patch facing the viewer at depth 5 unless a test
// changes it.
class OutlineDiscontinuities : public testing::Test {
protected:
    OutlineDiscontinuities() : s({"AAA", "AAA", "AAA"}, {"555", "555", "555"}) {
        s.normal.clear(Vec3(0, 0, 1));
    }

    void run() { outline_discontinuities(s.colours, s.depth, s.normal, s.material); }

    // Every channel of the pixel lowered by `adjust`.
    void expect_darkened(int x, int y, double adjust) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        EXPECT_EQ(s.colours(x, y).r, 0.5 - adjust);
        EXPECT_EQ(s.colours(x, y).g, 0.5 - adjust);
        EXPECT_EQ(s.colours(x, y).b, 0.5 - adjust);
    }

    Scene s;
};

TEST_F(OutlineDiscontinuities, FlatPlaneIsUnchanged) {
    run();
    EXPECT_EQ(s.colour_picture(), (std::vector<std::string>{"ooo", "ooo", "ooo"}));
}

TEST_F(OutlineDiscontinuities, NeighboursOnATiltedPlaneAreUnchanged) {
    // depth = x + 2y on the plane with normal (-1, -2, 1).
    s.normal.clear(Vec3(-1, -2, 1));
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            s.depth(x, y) = x + 2 * y;
        }
    }
    run();
    EXPECT_EQ(s.colour_picture(), (std::vector<std::string>{"ooo", "ooo", "ooo"}));
}

TEST_F(OutlineDiscontinuities, NearerNeighbourDarkensByATenthOfTheGap) {
    s.depth(2, 1) = 2;  // 3 nearer than the plane predicts
    run();
    expect_darkened(1, 1, 3 / 10.0);
    expect_darkened(2, 0, 3 / 10.0);
    expect_darkened(2, 2, 3 / 10.0);
    expect_darkened(2, 1, 0);  // its neighbours are farther: no darkening
    expect_darkened(0, 1, 0);
}

TEST_F(OutlineDiscontinuities, GapsOfSeveralNeighboursAddUp) {
    s.depth(2, 1) = 2;
    s.depth(1, 2) = 4;
    run();
    expect_darkened(1, 1, (0 + 3.0 + 1.0) / 10.0);
}

TEST_F(OutlineDiscontinuities, BackgroundNextToASurfaceTurnsBlack) {
    s.depth(0, 0) = inf;
    s.material(0, 0) = nullptr;
    run();
    EXPECT_EQ(s.colours(0, 0).r, -inf);
    EXPECT_EQ(s.colours(0, 0).g, -inf);
    EXPECT_EQ(s.colours(0, 0).b, -inf);
    expect_darkened(1, 0, 0);  // the surface gets nothing from the background
    expect_darkened(0, 1, 0);
}

TEST_F(OutlineDiscontinuities, EdgeOnNormalLeavesThePixelUnchanged) {
    s.normal(1, 1) = Vec3(1, 0, 0);  // n.z = 0: every prediction is not-a-number
    s.depth(2, 1) = 2;
    s.depth(1, 0) = 1;
    run();
    expect_darkened(1, 1, 0);
}

TEST_F(OutlineDiscontinuities, SurroundedBackgroundIsUnchanged) {
    Scene empty({"...", "..."}, {"...", "..."});
    outline_discontinuities(empty.colours, empty.depth, empty.normal, empty.material);
    EXPECT_EQ(empty.colour_picture(), (std::vector<std::string>{"ooo", "ooo"}));
}

}  // namespace
