// Colours, the canvas and the per-pixel buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Image/Image.h"

namespace {

// Checks the colour arithmetic, the canvas and the two-dimensional buffers by exact comparison.
// Colours are compared as doubles through EXPECT_COLOR, while canvas pixels are bytes, so
// EXPECT_PIXEL converts the expected colour before comparing. paint_gradient and expect_gradient
// are a pair built on one formula, which the copy and assignment tests use to notice lost or
// misplaced pixels. Storage order is checked separately, by pointer differences against y * width
// + x.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seventeen significant digits tell any two doubles apart, so a difference in the last bit shows
// in the failure message; with the default six, 0.1 + 0.2 and 0.3 would both print as 0.3.
std::string show(const Color& c) {
    std::ostringstream os;
    os << std::setprecision(17) << '(' << c.r << ", " << c.g << ", " << c.b << ')';
    return os.str();
}

// Exact equality channel by channel; not-a-number never matches.
::testing::AssertionResult same_color(const char* actual_expr, const char* expected_expr,
                                      const Color& actual, const Color& expected) {
    // Because == treats 0 and -0 as equal, the sign of a zero goes unchecked here.
    if (actual.r == expected.r && actual.g == expected.g && actual.b == expected.b) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual_expr << " is " << show(actual) << ", expected "
                                         << expected_expr << " = " << show(expected);
}

// The macro passes the source text of both arguments along with their values, which is where
// actual_expr and expected_expr come from. A mismatch is recorded without leaving the test.
#define EXPECT_COLOR(actual, expected) EXPECT_PRED_FORMAT2(same_color, actual, expected)

// std::to_string promotes a small channel to int and prints a number, where inserting a byte into
// a stream would print a character.
std::string show(const PixelBytes& p) {
    return "bytes (" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " +
           std::to_string(p.b) + ")";
}

// A canvas pixel holds the bytes a writer stores for the colour it was set to.
::testing::AssertionResult same_pixel(const char* actual_expr, const char* expected_expr,
                                      const PixelBytes& actual, const Color& expected) {
    // The expected colour goes through pixel_bytes too, so this shows that the right colour is in
    // the right place, not that the conversion is right. The literal bytes in
    // SetAndFillStoreTheBytesTheWritersWrite cover that.
    if (actual == pixel_bytes(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << actual_expr << " is " << show(actual) << ", expected " << expected_expr << " = "
           << show(expected) << ", " << show(pixel_bytes(expected));
}

#define EXPECT_PIXEL(actual, expected) EXPECT_PRED_FORMAT2(same_pixel, actual, expected)

// Offset of element (x, y) from element (0, 0) in the underlying storage.
template <typename Grid>
std::ptrdiff_t offset_of(Grid& grid, int x, int y) {
    // The result counts elements, not bytes. Element (0, 0) must exist, so the grid may not be
    // empty.
    return &grid(x, y) - &grid(0, 0);
}

void expect_every_pixel(const Image& image, const Color& expected) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Names the pixel in any failure below it, since the expression text image(x, y) is
            // the same for each one.
            SCOPED_TRACE(::testing::Message() << "pixel (" << x << ", " << y << ")");
            EXPECT_PIXEL(image(x, y), expected);
        }
    }
}

// A picture whose every pixel differs: red encodes x, green encodes y.
void paint_gradient(Image& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The steps are exact in binary and far enough apart to give different bytes: x = 1,
            // 2, 3 store 31, 63, 95. Red reaches 1 at x = 8 and green at y = 4, so a canvas larger
            // than 9 x 5 would repeat clamped values.
            image.set(x, y, Color(x * 0.125, y * 0.25, 1));
        }
    }
}

void expect_gradient(Image& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel (" << x << ", " << y << ")");
            // Repeats the formula of paint_gradient; the two must change together.
            EXPECT_PIXEL(image(x, y), Color(x * 0.125, y * 0.25, 1));
        }
    }
}

}  // namespace

// --- Color ------------------------------------------------------------------

TEST(Color, DefaultIsBlack) { EXPECT_COLOR(Color(), Color(0, 0, 0)); }

TEST(Color, ClampLimitsEachChannelToZeroOne) {
    struct Case {
        const char* name;
        Color input;
        Color expected;
    };
    // JustOutside takes the nearest double above 1 and the smallest negative one, which must snap
    // to the bounds, while the nearest double below 1 must come back untouched.
    const Case cases[] = {
        {"AboveBelowInside", {1.5, -0.2, 0.5}, {1, 0, 0.5}},
        {"ExactBoundsUnchanged", {0, 1, 0.25}, {0, 1, 0.25}},
        {"JustOutside",
         {std::nextafter(1.0, 2.0), -5e-324, std::nextafter(1.0, 0.0)},
         {1, 0, std::nextafter(1.0, 0.0)}},
        {"Infinities", {kInf, -kInf, 1e300}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A const copy requires clamp to be callable on a constant colour and leaves c.input as
        // the reference for the check that nothing was modified.
        const Color original = c.input;
        EXPECT_COLOR(original.clamp(), c.expected);
        EXPECT_COLOR(original, c.input);  // clamp returns a new colour
    }
}

TEST(Color, ClampPassesNaNThrough) {
    // The 2 in the middle shows that a NaN beside it does not stop a channel from being clamped.
    const Color c = Color(kNaN, 2, kNaN).clamp();
    EXPECT_TRUE(std::isnan(c.r)) << show(c);
    EXPECT_EQ(c.g, 1);
    EXPECT_TRUE(std::isnan(c.b)) << show(c);
}

TEST(Color, ArithmeticIsChannelWiseAndUnclamped) {
    EXPECT_COLOR(Color(0.5, 0.5, 0.5) * Color(1, 0, 2), Color(0.5, 0, 1));
    EXPECT_COLOR(2.0 * Color(0.25, 0.5, 1), Color(0.5, 1, 2));
    EXPECT_COLOR(Color(0.25, 0.5, 1) * 2.0, Color(0.5, 1, 2));
    // The expected channels are written as sums because 0.1 + 0.2 is not exactly 0.3 in binary,
    // and the comparison allows no rounding difference.
    EXPECT_COLOR(Color(0.1, 0.7, 1) + Color(0.2, 0.6, 1), Color(0.1 + 0.2, 0.7 + 0.6, 2));
    EXPECT_COLOR(Color(0.1, 0.7, 1) - Color(0.2, 0.6, 1), Color(0.1 - 0.2, 0.7 - 0.6, 0));
}

TEST(Color, MixBlendsLinearlyAndExtrapolates) {
    const Color black(0, 0, 0);
    const Color white(1, 1, 1);
    EXPECT_COLOR(mix(black, white, 0.25), Color(0.25, 0.25, 0.25));
    // A factor beyond 1 continues the line past the second colour: 0 * (1 - 2) + 1 * 2 = 2, with
    // no clamping.
    EXPECT_COLOR(mix(black, white, 2), Color(2, 2, 2));
    EXPECT_COLOR(mix(black, white, 0), black);
    // a * (1 - f) + b * f, evaluated in that order; for these channels
    // a + (b - a) * f differs in the last bit.
    const Color a(0.9, 0.1, 0.7);
    const Color b(0.2, 0.9, 0.1);
    const double f = 0.3;
    EXPECT_COLOR(mix(a, b, f),
                 Color(0.9 * (1 - f) + 0.2 * f, 0.1 * (1 - f) + 0.9 * f, 0.7 * (1 - f) + 0.1 * f));
}

// --- Image ------------------------------------------------------------------

TEST(Image, StartsBlackAndAddressesRowAfterRow) {
    // Width and height differ, so exchanging x and y or multiplying by the height would give other
    // offsets: (1, 2) is 2 * 2 + 1 = 5.
    Image image(2, 3);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    expect_every_pixel(image, Color(0, 0, 0));
    EXPECT_EQ(offset_of(image, 1, 0), 1);
    EXPECT_EQ(offset_of(image, 1, 2), 5);  // the last of six
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(offset_of(image, x, y), y * 2 + x) << "pixel (" << x << ", " << y << ")";
        }
    }
    image.set(1, 2, Color(1, 0.5, 0));
    EXPECT_PIXEL(image(1, 2), Color(1, 0.5, 0));
    // The neighbours in the same row and in the same column must still be black.
    EXPECT_PIXEL(image(0, 2), Color(0, 0, 0));
    EXPECT_PIXEL(image(1, 1), Color(0, 0, 0));
}

TEST(Image, ClearSetsEveryPixel) {
    Image image(3, 2);
    // One pixel starts out different, so clear has to overwrite earlier content as well as the
    // initial black.
    image.set(2, 1, Color(1, 1, 1));
    image.clear(Color(0.5, 0.5, 0.5));
    expect_every_pixel(image, Color(0.5, 0.5, 0.5));
}

// The canvas converts when a pixel is set, as the writers once did when
// writing: clamped, times 255, truncated; not-a-number is 0.
TEST(Image, SetAndFillStoreTheBytesTheWritersWrite) {
    struct Case {
        const char* name;
        Color colour;
        PixelBytes expected;
    };
    // Traced: 0.5 * 255 = 127.5 gives 127, 0.999 * 255 = 254.745 gives 254, and a value just under
    // 2 / 255 gives 1, not 2.
    const Case cases[] = {
        {"Grey", {0.5, 0.5, 0.5}, {127, 127, 127}},
        {"OutOfRange", {1.5, -0.2, 1.0}, {255, 0, 255}},
        {"JustBelowAStep", {std::nextafter(2.0 / 255.0, 0.0), 1.0 / 255.0, 0.999}, {1, 1, 254}},
        {"NotANumber", {kNaN, kInf, -kInf}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(4, 2);
        image.set(1, 0, c.colour);
        // Compared with the bytes in the table instead of through EXPECT_PIXEL, so the expectation
        // does not depend on pixel_bytes.
        EXPECT_EQ(show(image(1, 0)), show(c.expected));
        EXPECT_EQ(show(image(0, 0)), show(PixelBytes{0, 0, 0}));
        // The end, 3, is exclusive: pixels 1 and 2 of row 1 are filled, while 0 and 3 stay black.
        image.fill(1, 1, 3, c.colour);
        EXPECT_EQ(show(image(0, 1)), show(PixelBytes{0, 0, 0}));
        EXPECT_EQ(show(image(1, 1)), show(c.expected));
        EXPECT_EQ(show(image(2, 1)), show(c.expected));
        EXPECT_EQ(show(image(3, 1)), show(PixelBytes{0, 0, 0}));
    }
}

TEST(Image, CopyIsIndependent) {
    Image source(3, 2);
    paint_gradient(source);
    Image copy(source);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    expect_gradient(copy);
    // Clamps to white, which differs from the gradient's 31, 63, 255 at this place. Writing to the
    // copy first and clearing the source afterwards tests independence in both directions.
    copy.set(1, 1, Color(9, 9, 9));
    EXPECT_PIXEL(source(1, 1), Color(0.125, 0.25, 1));
    source.clear(Color(0, 0, 0));
    EXPECT_PIXEL(copy(2, 0), Color(0.25, 0, 1));
}

TEST(Image, AssignmentTakesTheSourcesSizeAndPixels) {
    Image source(4, 4);
    paint_gradient(source);
    // The target starts smaller and white, so the assignment has to replace its storage as well as
    // its pixels.
    Image target(2, 2);
    target.clear(Color(1, 1, 1));
    Image& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(target.width, 4);
    EXPECT_EQ(target.height, 4);
    // 3 * 4 + 3 = 15 holds only if addressing uses the new width; the old width of 2 would give 9.
    EXPECT_EQ(offset_of(target, 3, 3), 15);
    expect_gradient(target);
    target.set(3, 3, Color(9, 9, 9));
    EXPECT_PIXEL(source(3, 3), Color(0.375, 0.75, 1));
}

TEST(Image, SelfAssignmentKeepsSizeAndPixels) {
    Image image(3, 2);
    paint_gradient(image);
    Image& alias = image;
    // An assignment that released its own storage before copying from the source would lose the
    // gradient here.
    image = alias;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    expect_gradient(image);
}

TEST(Image, ZeroSizedImagesHoldNothing) {
    // Each side is zero in turn, then both; the sides must be kept as given even though there are
    // no pixels.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        Image image(width, height);
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        image.clear(Color(1, 1, 1));  // touches no element
        Image copy(image);
        EXPECT_EQ(copy.width, width);
    }
}

// --- Array2D ----------------------------------------------------------------

TEST(Array2D, BuffersAreNotCopyable) {
    // These are checked while compiling, so breaking one stops the build instead of failing a test
    // run.
    static_assert(!std::is_copy_constructible_v<Array2D<double>>);
    static_assert(!std::is_copy_assignable_v<Array2D<double>>);
    static_assert(!std::is_copy_constructible_v<Array2D<Vec3>>);
    static_assert(std::is_copy_constructible_v<Image> && std::is_copy_assignable_v<Image>);
}

TEST(Array2D, AddressesLikeAnImage) {
    Array2D<double> depth(2, 3);
    EXPECT_EQ(depth.width, 2);
    EXPECT_EQ(depth.height, 3);
    // Fatal on a mismatch, because data()[5] below relies on six elements.
    ASSERT_EQ(depth.size(), 6u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(&depth(x, y) - depth.data(), y * 2 + x) << "(" << x << ", " << y << ")";
        }
    }
    depth.clear(kInf);
    depth(1, 2) = 0.5;
    EXPECT_EQ(depth.data()[5], 0.5);
    EXPECT_EQ(depth(0, 2), kInf);
    EXPECT_EQ(depth(1, 1), kInf);
}

TEST(Array2D, Vec3ElementsStartAtZero) {
    // No clear comes first, so the zeros have to come from construction.
    Array2D<Vec3> normals(2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const Vec3& n = normals(x, y);
            EXPECT_TRUE(n.x == 0 && n.y == 0 && n.z == 0) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(Array2D, ClearSetsEveryElement) {
    int material = 0;
    Array2D<const int*> materials(3, 2);
    materials.clear(&material);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(materials(x, y), &material) << "(" << x << ", " << y << ")";
        }
    }
    // The second clear has to replace the earlier pointers, so the null found afterwards is not
    // left over from construction.
    materials.clear(nullptr);
    EXPECT_EQ(materials(2, 1), nullptr);
}

TEST(Array2D, ZeroSizedBuffersHoldNothing) {
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        Array2D<double> buffer(width, height);
        EXPECT_EQ(buffer.size(), 0u);
        buffer.clear(1.0);  // touches no element
    }
}
