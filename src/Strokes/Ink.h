// Polylines drawn over a picture, anti-aliased: round ends and joins, the
// coverage of a pixel from its distance to the nearest line.
#pragma once

#include <cstdint>
#include <vector>

#include "Image/Image.h"
#include "Strokes/ViewLines.h"

namespace strokes {

// Where a pixel's samples are centred on screen: pixel (x, y) holds the
// samples at x, x + 1/3 and x + 2/3 (and so in y), so its square is
// [x - 1/6, x + 5/6] and its centre x + 1/3.
constexpr double pixel_centre = 1.0 / 3.0;

// The share of a pixel covered by a line `width` pixels wide whose middle
// lies `distance` pixels from the pixel's centre: the overlap of the
// pixel's span [d - 1/2, d + 1/2] across the line with the line's
// [-width / 2, width / 2]. Across a straight line the pixels' shares add
// up to the width exactly.
double coverage(double distance, double width);

// Blends every pixel the lines reach towards `colour` by its coverage,
// rows in blocks on `threads` threads (the same bytes for any number). With
// a canvas-sized `drawn` mask (--transparent), a pixel it marks 0 gets the
// line's colour outright and its coverage as alpha (a mark from 2 to 255,
// see Image::write_PNG); other pixels stay opaque.
void ink(Image& canvas, Array2D<std::uint8_t>* drawn, const std::vector<Polyline>& lines,
         double width, const Color& colour, int threads);

}  // namespace strokes
