// Scan conversion of one triangle: which pixels it covers (vertices rounded
// half away from zero, rows bottom up), their clamped weights, and the empty
// cases. Random triangles are checked bit for bit against the step-by-step
// algorithm, and the clipped walk against the whole one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Render/Rasterizer.h"
#include "Render/Render.h"

namespace {

using Pixels = std::vector<std::pair<Point2, Vec3>>;

// A bare pixel position, so that expected lists can be written as brace pairs. It has no equality
// operator, which is why expect_locations compares the two fields one by one.
struct Loc {
    int x;
    int y;
};

// Drops the weights and keeps the order of the pixels. The casts cut off any fraction, so a
// coordinate such as 2.5 would pass here as 2; this helper checks positions, not that they are
// whole numbers.
std::vector<Loc> locations(const Pixels& pixels) {
    std::vector<Loc> out;
    for (const auto& [p, w] : pixels) {
        out.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
    }
    return out;
}

// Compares order as well as content: the same pixels in another sequence fail.
void expect_locations(const Pixels& pixels, const std::vector<Loc>& expected) {
    const std::vector<Loc> actual = locations(pixels);
    // The size check is fatal because the loop indexes both lists by the expected size. It leaves
    // only this helper; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "entry " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "entry " << i;
    }
}

// The weights of the pixel (x, y); fails the test when it is not covered.
Vec3 weights_at(const Pixels& pixels, int x, int y) {
    for (const auto& [p, w] : pixels) {
        if (p.x == x && p.y == y) {
            return w;
        }
    }
    // ADD_FAILURE records the failure and goes on. The fatal macros return without a value, which
    // a function returning a Vec3 cannot do.
    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is not covered";
    return {};
}

// Exact comparison without tolerance, so expected weights must be values that the arithmetic hits
// exactly. It treats -0.0 and 0.0 as equal and fails on not-a-number; where bits matter,
// expect_same_pixels is the one to use.
void expect_weights(const Vec3& actual, const Vec3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// Rows 0 to 4 of the triangle (0, 0), (4, 0), (0, 4): 5, 4, 3, 2, 1 pixels.
const std::vector<Loc> staircase = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}, {1, 1}, {2, 1},
                                    {3, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {0, 4}};

TEST(RasterizeTriangle, RightTriangleCoversFifteenPixelsRowByRow) {
    const Pixels pixels = rasterize_triangle(Point2(0, 0), Point2(4, 0), Point2(0, 4));
    expect_locations(pixels, staircase);
    // The exact barycentric weights are quarters: (1 - x/4 - y/4, x/4, y/4).
    for (const auto& [p, w] : pixels) {
        SCOPED_TRACE(testing::Message() << "pixel " << p);
        // Division by 4 is exact in a double, so exact equality is fair here. Pixel (1, 2) gives 1
        // - 0.25 - 0.5 = 0.25, then 0.25 and 0.5.
        expect_weights(w, Vec3(1.0 - p.x / 4 - p.y / 4, p.x / 4, p.y / 4));
    }
    expect_weights(weights_at(pixels, 0, 0), Vec3(1, 0, 0));
    expect_weights(weights_at(pixels, 4, 0), Vec3(0, 1, 0));
    expect_weights(weights_at(pixels, 0, 4), Vec3(0, 0, 1));
    expect_weights(weights_at(pixels, 2, 2), Vec3(0, 0.5, 0.5));
}

// Weights follow the argument order, positions do not. In bca the first weight belongs to (4, 0),
// the second to (0, 4) and the third to (0, 0), so pixel (1, 2) has 1/4, 1/2 and 1/4 in that
// order.
TEST(RasterizeTriangle, VertexOrderChangesOnlyWhichWeightIsWhich) {
    const Point2 a(0, 0);
    const Point2 b(4, 0);
    const Point2 c(0, 4);
    const Pixels cab = rasterize_triangle(c, a, b);
    const Pixels bca = rasterize_triangle(b, c, a);
    expect_locations(cab, staircase);
    expect_locations(bca, staircase);
    expect_weights(weights_at(cab, 0, 4), Vec3(1, 0, 0));
    expect_weights(weights_at(cab, 0, 0), Vec3(0, 1, 0));
    expect_weights(weights_at(bca, 4, 0), Vec3(1, 0, 0));
    expect_weights(weights_at(bca, 1, 2), Vec3(0.25, 0.5, 0.25));
}

struct EmptyCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique in the suite and made of letters, digits or underscores.
    const char* name;
    Point2 p1, p2, p3;
};

class RasterizeTriangleEmpty : public testing::TestWithParam<EmptyCase> {};

TEST_P(RasterizeTriangleEmpty, CoversNoPixel) {
    const EmptyCase& c = GetParam();
    EXPECT_TRUE(rasterize_triangle(c.p1, c.p2, c.p3).empty());
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The first four cases have two coinciding vertices; the signed-zero one works because -0.0 and
// 0.0 compare equal. Not-a-number and infinite coordinates must also end in an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterizeTriangleEmpty,
    testing::Values(EmptyCase{"FirstEqualsSecond", {1, 1}, {1, 1}, {5, 9}},
                    EmptyCase{"SecondEqualsThird", {5, 9}, {1, 1}, {1, 1}},
                    EmptyCase{"FirstEqualsThird", {1, 1}, {5, 9}, {1, 1}},
                    EmptyCase{"NegativeZeroEqualsZero", {0.0, 0.0}, {-0.0, -0.0}, {3, 7}},
                    // Ten pixels wide, but every vertex rounds into row 0.
                    EmptyCase{"AllVerticesRoundIntoOneRow", {0, 0}, {10, 0.4}, {5, -0.3}},
                    EmptyCase{"NotANumberX", {nan, 0}, {4, 0}, {0, 4}},
                    EmptyCase{"NotANumberY", {0, 0}, {4, nan}, {0, 4}},
                    EmptyCase{"InfiniteX", {0, 0}, {4, 0}, {-inf, 4}},
                    EmptyCase{"InfiniteY", {0, 0}, {4, 0}, {0, inf}},
                    // Every row lies beyond the largest int.
                    EmptyCase{"RowsBeyondIntRange", {0, 5e9}, {1, 5e9 + 3}, {2, 5e9}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct HalfPixelCase {
    const char* name;
    Point2 p1, p2, p3;
    // In the order of the walk: rows from the bottom up, each from left to right.
    std::vector<Loc> expected;
};

class RasterizeTriangleRounding : public testing::TestWithParam<HalfPixelCase> {};

TEST_P(RasterizeTriangleRounding, RoundsHalvesAwayFromZero) {
    const HalfPixelCase& c = GetParam();
    expect_locations(rasterize_triangle(c.p1, c.p2, c.p3), c.expected);
}

// In NegativeRows the long edge runs from (2, -4) to (0, -1) and passes rows -3 and -2 at 1.33 and
// 0.67. The lower short edge gives 1 and 0 there. Rounded, row -3 covers column 1 alone and row -2
// columns 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterizeTriangleRounding,
    testing::Values(
        // Corner at (0.5, 0.5) rounds to (1, 1), not (0, 0).
        HalfPixelCase{
            "PositiveHalves",
            {0.5, 0.5},
            {4, 0.5},
            {0.5, 4},
            {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {1, 4}}},
        // Corner at x = -0.5 rounds to -1; the slanted edge crosses rows 1 to 3
        // at 2.75, 1.5 and 0.25, whose rounding ends the spans.
        HalfPixelCase{"NegativeHalves",
                      {-0.5, 0},
                      {4, 0},
                      {-0.5, 4},
                      {{-1, 0},
                       {0, 0},
                       {1, 0},
                       {2, 0},
                       {3, 0},
                       {4, 0},
                       {-1, 1},
                       {0, 1},
                       {1, 1},
                       {2, 1},
                       {3, 1},
                       {-1, 2},
                       {0, 2},
                       {1, 2},
                       {2, 2},
                       {-1, 3},
                       {0, 3},
                       {-1, 4}}},
        // A downward row range: the sort puts (2, -3.5) first, which rounds to
        // row -4.
        HalfPixelCase{"NegativeRows",
                      {0, -1},
                      {2, -3.5},
                      {0, -2},
                      {{2, -4}, {1, -3}, {0, -2}, {1, -2}, {0, -1}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct WeightCase {
    const char* name;
    Point2 p1, p2, p3;
    // Must be a pixel that the triangle covers, otherwise weights_at fails the test before the
    // weights are compared.
    Loc pixel;
    Vec3 expected;
};

class RasterizeTriangleWeights : public testing::TestWithParam<WeightCase> {};

TEST_P(RasterizeTriangleWeights, AreClampedAndSumToOne) {
    const WeightCase& c = GetParam();
    const Pixels pixels = rasterize_triangle(c.p1, c.p2, c.p3);
    expect_weights(weights_at(pixels, c.pixel.x, c.pixel.y), c.expected);
}

// In DeficitSplitUnequalWeights the raw weights 0.78125 and 0.25 exceed 1 by 1/32, and each gives
// up 1/64. In the collinear cases both divisors are 0: at (0, 1) both quotients are minus infinity
// and clamp to 0, leaving 1 for p1; at (1, 2) both are plus infinity and clamp to 1, and the
// deficit of 1 is split into halves.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterizeTriangleWeights,
    testing::Values(
        // (0, 0) lies outside the exact triangle but is covered through
        // rounding: p2's weight -1/9 is clamped to 0.
        WeightCase{
            "OutsidePixelClampsToFirstVertex", {0.4, 0}, {4, 0}, {0.4, 4}, {0, 0}, {1, 0, 0}},
        // Weights 9/16 and 1/2 leave a deficit of 1/16, split in halves.
        WeightCase{
            "DeficitSplitInHalves", {0, 0}, {4, 0}, {-0.5, 4}, {2, 2}, {0, 17.0 / 32, 15.0 / 32}},
        WeightCase{"DeficitSplitUnequalWeights",
                   {0, 0},
                   {4, 0},
                   {-0.5, 4},
                   {3, 1},
                   {0, 0.78125 - 0.015625, 0.25 - 0.015625}},
        // p2's weight of -3/16 is clamped to 0 before p1's weight is formed.
        WeightCase{"NegativeWeightClampedBeforeFirstWeight",
                   {0, 0},
                   {4, 0},
                   {-0.5, 4},
                   {-1, 2},
                   {0.5, 0, 0.5}},
        // Collinear vertices: off the line the weights are infinite and clamp.
        WeightCase{
            "CollinearOffLineInfinitiesClampToZero", {0, 0}, {1, 2.5}, {2, 5}, {0, 1}, {1, 0, 0}},
        WeightCase{"CollinearOffLineInfinitiesClampToOne",
                   {0, 0},
                   {1, 2.5},
                   {2, 5},
                   {1, 2},
                   {0, 0.5, 0.5}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// On the line both numerator and divisor are 0, and 0/0 is not-a-number, which passes through the
// clamps because its comparisons are false. The check uses isnan since not-a-number never equals
// itself.
TEST(RasterizeTriangle, CollinearPixelsOnTheLineGetNotANumberWeights) {
    const Pixels pixels = rasterize_triangle(Point2(0, 0), Point2(2, 2), Point2(4, 4));
    expect_locations(pixels, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    for (const auto& [p, w] : pixels) {
        EXPECT_TRUE(std::isnan(w.x) && std::isnan(w.y) && std::isnan(w.z)) << p;
    }
}

TEST(RasterizeTriangle, LeavesOutPixelsBeyondTheLargestInt) {
    // Rows 0 to 2 reach from column 2147483640 to 2147483660, 2147483650 and
    // 2147483640; the columns past 2147483647 cannot be addressed.
    const Pixels pixels = rasterize_triangle(Point2(2147483640.0, 0), Point2(2147483660.0, 0),
                                             Point2(2147483640.0, 2));
    // Rows 0 and 1 each keep the 8 columns from 2147483640 to 2147483647, and row 2 keeps one: 8 +
    // 8 + 1 = 17. Index 7 therefore ends row 0 and index 15 ends row 1.
    ASSERT_EQ(pixels.size(), 17u);
    EXPECT_EQ(pixels.front().first, Point2(2147483640.0, 0));
    EXPECT_EQ(pixels[7].first, Point2(2147483647.0, 0));
    EXPECT_EQ(pixels[15].first, Point2(2147483647.0, 1));
    EXPECT_EQ(pixels.back().first, Point2(2147483640.0, 2));
}

// The algorithm step by step, with a scratch row table, as a reference for
// the row-by-row walk. Only for triangles whose rows fit an int.
Pixels literal_rasterize(Point2 p1, Point2 p2, Point2 p3) {
    Pixels out;
    if (p1 == p2 || p2 == p3 || p1 == p3) {
        return out;
    }
    // Three compare-and-swap steps sort by the unrounded y. The comparisons are strict, so
    // vertices of equal height are not swapped by a step. Rounding keeps the order, hence min_y is
    // never above max_y and the table has at least one row.
    Point2 s[3] = {p1, p2, p3};
    if (s[0].y > s[1].y) {
        std::swap(s[0], s[1]);
    }
    if (s[1].y > s[2].y) {
        std::swap(s[1], s[2]);
    }
    if (s[0].y > s[1].y) {
        std::swap(s[0], s[1]);
    }
    const int min_y = static_cast<int>(std::round(s[0].y));
    const int max_y = static_cast<int>(std::round(s[2].y));
    const auto rows = static_cast<std::size_t>(max_y - min_y + 1);
    // Starting from plus and minus infinity, the first crossing of a row sets both ends. A row
    // that no edge crosses keeps the infinity, which the span loop below looks for.
    std::vector<double> mins(rows, inf);
    std::vector<double> maxes(rows, -inf);
    // Widens the row spans by the crossings of one edge between rounded vertices. Vertex a must
    // not lie above b, or the loop would not run at all; the sorted calls below see to that.
    auto walk = [&](const Point2& a, const Point2& b) {
        const double ax = std::round(a.x);
        const double ay = std::round(a.y);
        const double bx = std::round(b.x);
        const double by = std::round(b.y);
        // A level edge would divide by zero. Skipping it loses nothing when the third vertex is in
        // another row, since the other two edges pass through both of its ends.
        if (ay == by) {
            return;
        }
        const double slope = (bx - ax) / (by - ay);
        for (double y = ay; y <= by; y = y + 1.0) {
            // Computed afresh from the start of the edge, not by adding the slope row after row. A
            // running sum would gather rounding errors and could move a crossing over a half,
            // which changes the covered pixels.
            const double x = ax + (y - ay) * slope;
            const auto i = static_cast<std::size_t>(static_cast<int>(y) - min_y);
            if (x < mins[i]) {
                mins[i] = x;
            }
            if (x > maxes[i]) {
                maxes[i] = x;
            }
        }
    };
    // The two short edges and the long one together give each row its left and right end. Which
    // side the middle vertex lies on does not matter, because each crossing is tried as both
    // minimum and maximum.
    walk(s[0], s[1]);
    walk(s[1], s[2]);
    walk(s[0], s[2]);
    for (int y = min_y; y <= max_y; ++y) {
        const auto i = static_cast<std::size_t>(y - min_y);
        if (!std::isfinite(mins[i])) {  // all vertices in one row
            continue;
        }
        const int last = static_cast<int>(std::round(maxes[i]));
        for (int x = static_cast<int>(std::round(mins[i])); x <= last; ++x) {
            const Point2 p(x, y);
            // Weights come from the original vertices, while the spans come from the rounded ones.
            // A covered pixel can therefore lie outside the exact triangle, and the clamps below
            // are needed for it.
            double p2x = cross(p - p1, p3 - p1) / cross(p2 - p1, p3 - p1);
            double p3x = cross(p - p1, p2 - p1) / cross(p3 - p1, p2 - p1);
            // Written as comparisons so that not-a-number and -0.0 pass unchanged; the bitwise
            // comparison with the real walk sees both.
            p2x = p2x < 0 ? 0 : p2x;
            p2x = p2x > 1 ? 1 : p2x;
            p3x = p3x < 0 ? 0 : p3x;
            p3x = p3x > 1 ? 1 : p3x;
            double p1x = 1 - p2x - p3x;
            // Both weights are within 0 to 1 here, so a negative rest means that their sum exceeds
            // 1. Taking half the excess from each brings the sum back to 1, and rounding aside
            // neither turns negative: 1 and 0.5 become 0.75 and 0.25.
            if (p1x < 0) {
                p2x = p2x + p1x / 2.0;
                p3x = p3x + p1x / 2.0;
                p1x = 0;
            }
            out.emplace_back(p, Vec3(p1x, p2x, p3x));
        }
    }
    return out;
}

void expect_same_pixels(const Pixels& actual, const Pixels& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_EQ(actual[k].first, expected[k].first);
        // Bitwise equal weights, not-a-number and signed zeros included.
        EXPECT_EQ(std::memcmp(&actual[k].second, &expected[k].second, sizeof(Vec3)), 0)
            << expected[k].first;
    }
}

// Random triangles on a quarter-pixel grid (halves included), many of them
// thin, collinear or with shared rows.
class RasterizeTriangleRandom : public testing::Test {
protected:
    // Coordinates run from -40 to 60.75 in steps of 0.25, which doubles hold exactly, so halves
    // are true ties when rounded.
    Point2 random_point() {
        std::uniform_int_distribution<int> coord(-40, 60);
        std::uniform_int_distribution<int> quarters(0, 3);
        return {coord(rng) + quarters(rng) * 0.25, coord(rng) + quarters(rng) * 0.25};
    }

    // The seed is fixed, and googletest builds a new fixture for each test, so each test starts
    // the sequence from its beginning, whatever ran before it.
    std::mt19937 rng{12345};
};

TEST_F(RasterizeTriangleRandom, MatchesTheStepByStepAlgorithm) {
    for (int i = 0; i < 500; ++i) {
        const Point2 p1 = random_point();
        const Point2 p2 = random_point();
        // Each fifth triangle is collinear, with p2 midway between p1 and p3. Quarter steps keep
        // this exact, so the divisors of the weights are really 0 and the infinite and
        // not-a-number paths are exercised.
        const Point2 p3 = i % 5 == 0 ? Point2(p1.x + 2 * (p2.x - p1.x), p1.y + 2 * (p2.y - p1.y))
                                     : random_point();
        SCOPED_TRACE(testing::Message() << p1 << p2 << p3);
        expect_same_pixels(rasterize_triangle(p1, p2, p3), literal_rasterize(p1, p2, p3));
    }
}

// The clipped walk gives every pixel inside the clip exactly what the whole
// triangle gives it.
TEST_F(RasterizeTriangleRandom, ClippedWalkMatchesWholeTriangleInsideTheClip) {
    // Half open, as the filter below spells out: columns -3 to 16 and rows 2 to 12. Many triangles
    // reach across its borders.
    const rasterizer::ClipRect clip{-3, 2, 17, 13};
    for (int i = 0; i < 500; ++i) {
        const Point2 p1 = random_point();
        const Point2 p2 = random_point();
        const Point2 p3 = random_point();
        SCOPED_TRACE(testing::Message() << p1 << p2 << p3);
        Pixels expected;
        for (const auto& entry : literal_rasterize(p1, p2, p3)) {
            const Point2& p = entry.first;
            if (p.x >= -3 && p.x < 17 && p.y >= 2 && p.y < 13) {  // inside the clip
                expected.push_back(entry);
            }
        }
        Pixels actual;
        rasterizer::Triangle t;
        // When the triangle is refused, the list stays empty and must still match the expected
        // pixels, so a wrong refusal is caught.
        if (rasterizer::prepare_triangle(p1, p2, p3, t)) {
            rasterizer::walk_triangle(t, clip, [&](int x, int y, const Vec3& w) {
                actual.emplace_back(Point2(x, y), w);
            });
        }
        expect_same_pixels(actual, expected);
    }
}

#if defined(TESSILON_AVX2_PATH)
// Collects the four-column walk's pixels: groups lane by lane, and a row's
// last one or two pixels.
struct QuadPixels {
    // A reference, so copies of this object write into the caller's one list. The list must
    // outlive the walk.
    Pixels& pixels;

    // The collector keeps no depths and reports nothing as hidden, since the comparison needs each
    // covered pixel.
    TESSILON_AVX2 bool hidden(int, int, int) const { return false; }

    void operator()(int x, int y, const Vec3& w) const { pixels.emplace_back(Point2(x, y), w); }

    TESSILON_AVX2 void operator()(int x, int y, int lanes, const rasterizer::Weights4& w) const {
        const rasterizer::WeightLanes columns(w);
        // Only the first lanes entries belong to covered pixels, entry k to column x + k. Reading
        // on to the fourth would add pixels past the end of the row.
        for (int k = 0; k < lanes; ++k) {
            pixels.emplace_back(Point2(x + k, y), columns[k]);
        }
    }
};

// Has the signature of the Walk pointers in the test below, so that it can stand in the same table
// as the lambdas.
TESSILON_AVX2 void walk_quads(const rasterizer::Triangle& t, const rasterizer::ClipRect& clip,
                              Pixels& pixels) {
    rasterizer::walk_triangle_quads(t, clip, QuadPixels{pixels});
}
#endif

// The walk one, two and four columns at a time, clipped and whole: every
// pixel and its weights as the step-by-step algorithm has them, row ends
// that leave lanes unused included.
TEST_F(RasterizeTriangleRandom, EveryColumnWidthMatchesTheStepByStepAlgorithm) {
    using Walk = void (*)(const rasterizer::Triangle&, const rasterizer::ClipRect&, Pixels&);
    // The outer lambdas capture nothing, which is what lets them turn into plain function
    // pointers; the list to fill is passed as an argument instead. The number beside each walk
    // only labels failures.
    std::vector<std::pair<int, Walk>> walks = {
        {1,
         [](const rasterizer::Triangle& t, const rasterizer::ClipRect& clip, Pixels& pixels) {
             rasterizer::walk_triangle<1>(t, clip, [&](int x, int y, const Vec3& w) {
                 pixels.emplace_back(Point2(x, y), w);
             });
         }},
        {2, [](const rasterizer::Triangle& t, const rasterizer::ClipRect& clip, Pixels& pixels) {
             rasterizer::walk_triangle<2>(t, clip, [&](int x, int y, const Vec3& w) {
                 pixels.emplace_back(Point2(x, y), w);
             });
         }}};
#if defined(TESSILON_AVX2_PATH)
    // The macro tells that the walk was compiled in, this call whether it can run here. Without
    // the check, a processor lacking the instructions would stop the whole test program.
    if (sample_loop::supported(sample_loop::Path::AVX2)) {
        walks.emplace_back(4, walk_quads);
    }
#endif
    if (walks.size() < 3) {
        std::cout << "this processor or build has no four-column walk; it is not checked\n";
    }
    // The first clip cuts through many triangles. The second holds all of them, because no rounded
    // coordinate leaves the range -40 to 61.
    const rasterizer::ClipRect clips[] = {{-3, 2, 17, 13}, {-64, -64, 96, 96}};
    for (int i = 0; i < 300; ++i) {
        const Point2 p1 = random_point();
        const Point2 p2 = random_point();
        const Point2 p3 = random_point();
        rasterizer::Triangle t;
        // Refused triangles are passed over here; MatchesTheStepByStepAlgorithm compares the empty
        // results.
        if (!rasterizer::prepare_triangle(p1, p2, p3, t)) {
            continue;
        }
        for (const rasterizer::ClipRect& clip : clips) {
            Pixels expected;
            for (const auto& entry : literal_rasterize(p1, p2, p3)) {
                const Point2& p = entry.first;
                if (p.x >= static_cast<double>(clip.x0) && p.x < static_cast<double>(clip.x1) &&
                    p.y >= static_cast<double>(clip.y0) && p.y < static_cast<double>(clip.y1)) {
                    expected.push_back(entry);
                }
            }
            for (const auto& [columns, walk] : walks) {
                SCOPED_TRACE(testing::Message() << p1 << p2 << p3 << " clip " << clip.x0 << ", "
                                                << clip.y0 << " columns " << columns);
                // A fresh list for each walk, so that each width is compared by itself with the
                // same expected pixels.
                Pixels actual;
                walk(t, clip, actual);
                expect_same_pixels(actual, expected);
            }
        }
    }
}

TEST(RoundHalfAway, IsTheLibraryRoundBitForBit) {
    const double huge = 4503599627370496.0;  // 2^52
    // Values where shortcuts go wrong. 0.49999999999999994 is the largest double below 0.5: adding
    // 0.5 gives exactly 1, so a floor of the sum would return 1 instead of 0. From 2^52 on doubles
    // have no fraction and must come back unchanged, and -0.3 must become -0.0, not 0.0.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  -1.5,
                                  2.5,
                                  -2.5,
                                  0.49999999999999994,
                                  -0.49999999999999994,
                                  0.3,
                                  -0.3,
                                  huge,
                                  -huge,
                                  huge - 0.5,
                                  -(huge - 0.5),
                                  huge * 2 + 2,
                                  1e300,
                                  5e-324,
                                  -5e-324,
                                  inf,
                                  -inf,
                                  nan,
                                  2147483647.5,
                                  -2147483648.5};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 20000; ++i) {
        const double v = wide(rng);
        const double half = std::floor(v) + 0.5;
        // Adds each tie and the doubles right beside it, where the result jumps. For v = -2.3 the
        // tie is -2.5. The step towards 0 repeats one of the other two, depending on the sign,
        // which does no harm.
        values.insert(values.end(), {v, half, std::nextafter(half, 0.0), std::nextafter(half, 1e9),
                                     std::nextafter(half, -1e9)});
    }
    for (const double v : values) {
        const double expected = std::round(v);
        const double actual = rasterizer::round_half_away(v);
        // Compares bytes because == would accept 0.0 for -0.0 and reject not-a-number against
        // itself.
        ASSERT_EQ(std::memcmp(&actual, &expected, sizeof(double)), 0) << v;
    }
}

// The walk takes its weights two columns at a time; each must be bit for bit
// the one-column result: inside, outside (clamped, with a deficit to split),
// on collinear triangles (not-a-number) and far from the origin.
TEST(PixelWeights, TwoColumnsAtOnceMatchOneAtATime) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> coord(-30, 30);
    std::vector<std::array<Point2, 3>> triangles = {
        {Point2(0, 0), Point2(4, 0), Point2(0, 4)},
        {Point2(0, 0), Point2(2, 2), Point2(4, 4)},                     // collinear
        {Point2(1e9, 3), Point2(1e9 + 7.5, 3.25), Point2(1e9 + 1, 9)},  // far out
        {Point2(-0.0, 0.5), Point2(0.5, -0.0), Point2(-3.3, -2.7)},
    };
    for (int i = 0; i < 300; ++i) {
        triangles.push_back({Point2(coord(rng), coord(rng)), Point2(coord(rng), coord(rng)),
                             Point2(coord(rng), coord(rng))});
    }
    for (const auto& [p1, p2, p3] : triangles) {
        rasterizer::Triangle t;
        if (!rasterizer::prepare_triangle(p1, p2, p3, t)) {
            continue;
        }
        // The scan starts 3 pixels or more outside the lowest coordinates and covers 70 columns
        // and rows. Random triangles span at most 60, so it passes their far sides as well and
        // meets weights that need clamping on all sides.
        const double x0 = std::floor(std::min({p1.x, p2.x, p3.x})) - 3;
        const double y0 = std::floor(std::min({p1.y, p2.y, p3.y})) - 3;
        for (double y = y0; y < y0 + 70; y += 1) {
            for (double x = x0; x < x0 + 70; x += 1) {
                Vec3 left;
                Vec3 right;
                // Fills the weights of columns x and x + 1. As x advances by 1 and not by 2, each
                // column between the first and the last is checked once as the right and once as
                // the left of a pair.
                rasterizer::pixel_weights_pair(t, x, y, left, right);
                const Vec3 expected_left = rasterizer::pixel_weights(t, x, y);
                const Vec3 expected_right = rasterizer::pixel_weights(t, x + 1, y);
                ASSERT_EQ(std::memcmp(&left, &expected_left, sizeof(Vec3)), 0)
                    << p1 << p2 << p3 << " at " << x << ", " << y;
                ASSERT_EQ(std::memcmp(&right, &expected_right, sizeof(Vec3)), 0)
                    << p1 << p2 << p3 << " at " << x + 1 << ", " << y;
            }
        }
    }
}

}  // namespace
