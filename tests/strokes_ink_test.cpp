// Strokes drawn into pixels and written as SVG: the ink across a straight
// stroke adds up to its width, the bytes do not depend on the threads,
// partly covered background pixels keep their coverage as alpha, and the SVG
// text is exactly as specified.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Strokes/Ink.h"
#include "Strokes/Svg.h"

namespace {

using strokes::Kind;
using strokes::Polyline;

// White is the zero point of ink_along, which counts ink as whatever is missing from 255.
Image white_canvas(int width, int height) {
    Image canvas(width, height);
    canvas.clear(Color(1, 1, 1));
    return canvas;
}

// How much black a run of pixels holds, in pixels.
double ink_along(const Image& canvas, int x0, int y0, int dx, int dy, int count) {
    // Green stands for all three channels, which holds for black on white. A step of (0, 1) walks
    // down a column and (1, 0) along a row; a pixel with green 64 adds (255 - 64) / 255, about
    // 0.75.
    double sum = 0;
    for (int k = 0; k < count; ++k) {
        sum += (255 - canvas(x0 + k * dx, y0 + k * dy).g) / 255.0;
    }
    return sum;
}

TEST(Coverage, IsTheOverlapOfThePixelAndTheLineAcrossIt) {
    struct Case {
        double distance, width, expected;
    };
    // Measured across the line, the pixel spans -0.5 to 0.5 and the line spans distance - width /
    // 2 to distance + width / 2. For {0.5, 0.5} the line runs from 0.25 to 0.75, so 0.25 is
    // shared; for {1.25, 3} it runs from -0.25 to 2.75 and shares 0.75.
    const Case cases[] = {{0, 1, 1},     {0.5, 1, 0.5},    {1, 1, 0},
                          {0, 0.5, 0.5}, {0.5, 0.5, 0.25}, {0.8, 0.5, 0},
                          {0.9, 3, 1},   {1.25, 3, 0.75},  {2.1, 3, 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(strokes::coverage(c.distance, c.width), c.expected)
            << c.distance << " " << c.width;
    }
}

TEST(Ink, InkAcrossAStraightStrokeAddsUpToItsWidth) {
    for (const double width : {0.5, 1.0, 1.5, 3.0}) {
        SCOPED_TRACE(width);
        // Level, upright and slanted strokes off the pixel grid.
        Image level = white_canvas(60, 40);
        strokes::ink(level, nullptr, {Polyline{Kind::CREASE, false, {{3.2, 20.37}, {57.1, 20.37}}}},
                     width, Color(0, 0, 0), 1);
        Image upright = white_canvas(40, 60);
        strokes::ink(upright, nullptr, {Polyline{Kind::CREASE, false, {{17.71, 2.5}, {17.71, 58}}}},
                     width, Color(0, 0, 0), 1);
        Image slanted = white_canvas(80, 80);
        // At 25 degrees a column cuts a longer stretch of the stroke: for width 1.5 that is 1.5 /
        // 0.906, about 1.66 pixels, which the cosine below scales back to 1.5.
        const double slope = std::tan(25 * 3.141592653589793 / 180);
        strokes::ink(slanted, nullptr,
                     {Polyline{Kind::CREASE, false, {{2, 10.3}, {78, 10.3 + 76 * slope}}}}, width,
                     Color(0, 0, 0), 1);
        // The probes at 15, 22, 29, 36 and 43 stay clear of the stroke ends, where a cross-section
        // need not hold the full width.
        for (int k = 15; k < 45; k += 7) {
            EXPECT_NEAR(ink_along(level, k, 0, 0, 1, 40), width, 0.1) << "column " << k;
            EXPECT_NEAR(ink_along(upright, 0, k, 1, 0, 40), width, 0.1) << "row " << k;
            // A column crosses the slanted stroke over width / cos(angle).
            EXPECT_NEAR(ink_along(slanted, k, 0, 0, 1, 80) * std::cos(std::atan(slope)), width, 0.1)
                << "slanted column " << k;
        }
    }
}

TEST(Ink, StrokesLandOnThePixelsWhoseSamplesTheyCross) {
    // A level stroke through the screen row y = 10 + 1/3, the centre of
    // pixel row 10's samples, fills that row alone at width 1.
    Image canvas = white_canvas(30, 20);
    // Row 10's centre is at distance 0 and those of rows 9 and 11 at distance 1, where a line of
    // width 1 has no coverage. With centres at 10.5 instead, row 9 would be 0.83 away and take
    // about a sixth of the ink.
    strokes::ink(canvas, nullptr,
                 {Polyline{Kind::CREASE, false, {{2, 10 + 1.0 / 3}, {28, 10 + 1.0 / 3}}}}, 1.0,
                 Color(0, 0, 0), 1);
    EXPECT_EQ(canvas(15, 10), PixelBytes(0, 0, 0));
    EXPECT_EQ(canvas(15, 9), PixelBytes(255, 255, 255));
    EXPECT_EQ(canvas(15, 11), PixelBytes(255, 255, 255));
}

TEST(Ink, SameBytesForEveryThreadCount) {
    std::vector<Polyline> lines;
    for (int k = 0; k < 40; ++k) {
        // As 4 and 3 share no factor, any twelve strokes in a row pair each of the four kind
        // values with both open and closed paths.
        Polyline p{static_cast<Kind>(k % 4), k % 3 == 0, {}};
        for (int i = 0; i < 5; ++i) {
            p.points.emplace_back(std::fmod(k * 37.3 + i * 11.9, 200.0),
                                  std::fmod(k * 13.7 + i * i * 7.1, 150.0));
        }
        lines.push_back(p);
    }
    Image one = white_canvas(200, 150);
    strokes::ink(one, nullptr, lines, 2.5, Color(0.2, 0.1, 0.9), 1);
    for (const int threads : {2, 5}) {
        Image other = white_canvas(200, 150);
        strokes::ink(other, nullptr, lines, 2.5, Color(0.2, 0.1, 0.9), threads);
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < 200; ++x) {
                // The match is exact, with no tolerance, and the first pixel that differs ends the
                // test.
                ASSERT_EQ(other(x, y), one(x, y)) << x << " " << y;
            }
        }
    }
}

TEST(Ink, BackgroundPixelsGetTheLineColourAndItsCoverageAsAlpha) {
    Image canvas = white_canvas(20, 10);
    // Zero marks a background pixel and 1 a drawn one; ink turns the zeros it covers into alpha.
    // The test counts on a new array starting at zero.
    Array2D<std::uint8_t> drawn(20, 10);
    for (int y = 0; y < 10; ++y) {
        drawn(10, y) = 1;  // one column was drawn on, and stays opaque
    }
    // A stroke of width 1 through the middle of row 5's samples and a
    // quarter off row 3's.
    const double third = 1.0 / 3;
    strokes::ink(canvas, &drawn,
                 {Polyline{Kind::CONTOUR, false, {{2, 5 + third}, {18, 5 + third}}},
                  Polyline{Kind::CONTOUR, false, {{2, 3.25 + third}, {18, 3.25 + third}}}},
                 1.0, Color(1, 0, 0), 1);
    EXPECT_EQ(canvas(5, 5), PixelBytes(255, 0, 0));
    EXPECT_EQ(drawn(5, 5), 255);
    // Only three quarters covered, yet the full line colour: the coverage goes into alpha alone,
    // as blending with white too would apply it twice.
    EXPECT_EQ(canvas(5, 3), PixelBytes(255, 0, 0));
    // The stroke is 0.25 from row 3's centre and 0.75 from row 4's, so 0.75 * 255 = 191.25 gives
    // 191 and 0.25 * 255 = 63.75 gives 64. The stroke on row 5 is exactly 1 from row 4 and adds
    // nothing.
    EXPECT_EQ(drawn(5, 3), 191);  // three quarters
    EXPECT_EQ(drawn(5, 4), 64);   // the other quarter
    EXPECT_EQ(drawn(5, 7), 0);
    EXPECT_EQ(canvas(5, 7), PixelBytes(255, 255, 255));
    // Over what was drawn: blended, opaque.
    EXPECT_EQ(canvas(10, 3), PixelBytes(255, 64, 64));
    // On a drawn pixel the value remains a mark, not an alpha; the coverage went into the colour,
    // where green and blue fell to 255 * 0.25, rounded to 64.
    EXPECT_EQ(drawn(10, 3), 1);
}

TEST(Svg, NumbersAreRoundedToAHundredthWithoutTrailingZeros) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},      {12.5, "12.5"},   {-3, "-3"},      {1.0 / 3, "0.33"},
        {-0.001, "0"}, {199.996, "200"}, {7.125, "7.12"}, {64, "64"}};
    for (const auto& [value, text] : cases) {
        // Zeros are dropped only after the decimal point, so 199.996 becomes 200 and not 2, and a
        // value that rounds to zero loses its minus sign. 7.125 is exact in binary, a true tie,
        // and goes to the even digit.
        EXPECT_EQ(strokes::svg_number(value), text) << value;
    }
}

TEST(Svg, Base64MatchesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(strokes::base64(bytes), text) << bytes;
    }
    // The length is given because the zero byte would otherwise end the string. The bits regroup
    // as 63, 48, 2, 0, which are the letters / w C A; a sign-extended 0xff or 0x80 would spoil
    // them.
    EXPECT_EQ(strokes::base64(std::string("\xff\x00\x80", 3)), "/wCA");
}

TEST(Svg, LinesOnlyPictureIsExactlyAsSpecified) {
    const std::vector<Polyline> lines{
        Polyline{Kind::CREASE, false, {{1, 2}, {10.5, 2}}},
        Polyline{Kind::CONTOUR, true, {{0, 0}, {4, 0}, {4, 3}}},
    };
    std::ostringstream svg;
    // SVG's y runs down, so a point (x, y) becomes (x + 1/6, 8 - y - 1/6); the sixth moves the
    // samples' centre at 1/3 to the pixel's middle at 1/2. Thus (1, 2) is written as 1.17 5.83.
    strokes::write_svg(svg, 12, 8, nullptr, nullptr, {strokes::SvgCell{0, 0, 8, &lines}}, 1.5,
                       Color(1, 0, 0.5));
    EXPECT_EQ(svg.str(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"12\" "
              "height=\"8\" viewBox=\"0 0 12 8\">\n"
              "<g id=\"lines\" fill=\"none\" stroke=\"#ff007f\" stroke-width=\"1.5\" "
              "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n"
              "<g id=\"contour\">\n"
              "<path d=\"M 0.17 7.83 L 4.17 7.83 4.17 4.83 Z\"/>\n"
              "</g>\n"
              "<g id=\"crease\">\n"
              "<path d=\"M 1.17 5.83 L 10.67 5.83\"/>\n"
              "</g>\n"
              "</g>\n"
              "</svg>\n");
}

TEST(Svg, SheetCellsAreGroupsAtTheirPlaces) {
    const std::vector<Polyline> first{Polyline{Kind::BORDER, false, {{1, 1}, {2, 1}}}};
    const std::vector<Polyline> second{Polyline{Kind::MATERIAL, false, {{1, 1}, {2, 1}}}};
    std::ostringstream svg;
    // With more than one cell each gets a numbered group, and the number also prefixes the ids of
    // its kinds, which keeps ids unique within the document.
    strokes::write_svg(svg, 20, 10, nullptr, nullptr,
                       {strokes::SvgCell{0, 0, 10, &first}, strokes::SvgCell{10, 0, 10, &second}},
                       1, Color(0, 0, 0));
    const std::string text = svg.str();
    EXPECT_NE(text.find("<g id=\"view-1\">\n<g id=\"view-1-border\">\n"
                        "<path d=\"M 1.17 8.83 L 2.17 8.83\"/>\n</g>\n</g>\n"),
              std::string::npos)
        << text;
    // The second cell starts at x = 10, so its point 1 lands at 10 + 1 + 1/6 = 11.17, while y is
    // the same as in the first cell.
    EXPECT_NE(text.find("<g id=\"view-2\">\n<g id=\"view-2-material\">\n"
                        "<path d=\"M 11.17 8.83 L 12.17 8.83\"/>\n</g>\n</g>\n"),
              std::string::npos)
        << text;
}

}  // namespace
