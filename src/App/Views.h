// Many views of one model in one run: the k-th of n views is turned k x 360 / n
// degrees further about y than the first, and is written either to a numbered
// file of its own or into a cell of one sheet.
#pragma once

#include <string>

#include "Image/Image.h"

// The file of view k of n: `path` with "_" and k, zero-padded to the width
// of n - 1, before the suffix of its file name ("out.d/knot.png" gives
// "out.d/knot_07.png" for k = 7, n = 36; a name without a suffix gets the
// number at its end).
std::string view_path(const std::string& path, int k, int n);

// The yaw of view k of n in degrees, `yaw` being that of view 0.
double view_yaw_degrees(double yaw, int k, int n);

// Cells of `columns` columns, as many rows as n views need, in reading order
// from the top left.
struct SheetLayout {
    int columns;
    int rows;
    int cell_width;
    int cell_height;

    SheetLayout(int views, int columns_, int cell_width_, int cell_height_);

    long long width() const { return static_cast<long long>(columns) * cell_width; }
    long long height() const { return static_cast<long long>(rows) * cell_height; }

    // Copies a cell-sized picture (an Image, or a per-pixel buffer) into the
    // cell of view k.
    template <typename Picture>
    void place(Picture& sheet, const Picture& cell, int k) const {
        const int left = (k % columns) * cell_width;
        const int bottom = (rows - 1 - k / columns) * cell_height;  // row 0 is the bottom
        for (int y = 0; y < cell_height; ++y) {
            for (int x = 0; x < cell_width; ++x) {
                sheet(left + x, bottom + y) = cell(x, y);
            }
        }
    }
};
