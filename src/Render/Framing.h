// Automatic framing: the scale and move that put a whole model on the canvas.
//
// The view is orthographic along z, so only the x and y extent of the turned
// model matter. A pixel x holds the samples at x, x + 1/3 and x + 2/3, so the
// samples of a canvas w pixels wide run from 0 to w - 1/3: the framed box is
// centred on the middle of that span, (w - 1/3) / 2, and a fill of 1 makes
// its tighter side exactly w (or h) pixels long.
#pragma once

#include <limits>

#include "Geometry/Geometry.h"
#include "Mesh/Mesh.h"

// An extent in the screen's x and y, in model units; empty until a point is
// added.
struct ScreenBox {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(min_x <= max_x); }
};

// The box over every face corner turned by `rotation`; corners whose turned
// coordinates are not all finite are left out.
ScreenBox screen_bounds(const Mesh& mesh, const Matrix4& rotation);

// The centre of the box over every face corner whose coordinates are all
// finite, in model space; the origin when there is none.
Point3 box_centre(const Mesh& mesh);

// The smallest box that holds both.
ScreenBox merge(const ScreenBox& a, const ScreenBox& b);

// The model transform that turns by `rotation`, then scales and moves `box`
// to the middle of a width x height canvas so that it fills `fill` of the
// canvas in its tighter direction. A box without extent in either direction
// is centred at the scale height x fill; an empty box is not moved at all
// (centre of the model space at the canvas's integer centre).
Matrix4 framing_transform(const ScreenBox& box, const Matrix4& rotation, int width, int height,
                          double fill);
