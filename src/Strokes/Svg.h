// The lines as an SVG 1.1 picture: a group of paths per kind of line over,
// unless left out, the shaded picture as an embedded PNG.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Strokes/ViewLines.h"

namespace strokes {

// One view's lines and where its picture lies in the file's: the cell's
// top left corner, in pixels from the file's top left, and its height.
struct SvgCell {
    int left = 0;
    int top = 0;
    int height = 0;
    const std::vector<Polyline>* lines = nullptr;
};

// A screen point of a cell (row 0 at the bottom, a pixel's samples centred a
// third of a pixel past its point) in the file's terms, where pixel (x, y)
// of the picture is the square from (x, y) to (x + 1, y + 1) counted from
// the top left: x + 1/6 and height - 1/6 - y.
Point2 svg_point(const Point2& p, const SvgCell& cell);

// A coordinate to a hundredth, without trailing zeros ("12.5", "-3", "0").
std::string svg_number(double value);

// The bytes of the standard base64 encoding of `bytes`.
std::string base64(const std::string& bytes);

// A width x height picture: `fills` (null: none) as a PNG, transparent
// where `coverage` says so; over it the cells' lines, each cell a group
// (when there are several) holding a group per kind with its name, one path
// per polyline, at the width and colour given, round ends and joins.
void write_svg(std::ostream& s, int width, int height, const Image* fills,
               const Array2D<std::uint8_t>* coverage, const std::vector<SvgCell>& cells,
               double line_width, const Color& colour);

}  // namespace strokes
