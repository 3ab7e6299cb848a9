// The views of a request: where the model stands in each picture. Many views
// of one model in one run: the k-th of n views is turned k x 360 / n degrees
// further about y than the first, and is a picture of its own or a cell of
// one sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "Geometry/Geometry.h"
#include "Image/Image.h"
#include "Job/Request.h"
#include "Mesh/Mesh.h"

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

// The turn that makes the model's `up` axis point up (along y): for z the
// quarter turn of --pitch -90, (x, y, z) to (x, z, -y); the identity for y.
Matrix4 up_turn(UpAxis up);

// Model coordinates to canvas pixels: the up turn first, then the yaw about
// y, the pitch about x, the scale height x size factor, and last the move to
// the canvas centre (integer halves). Under a named view the turn is the
// camera's (camera_rotation).
Matrix4 model_transform(const Request& request);

// The turn of the view: the up turn first, then the yaw about y, then the
// pitch about x; under a named view, the camera's.
Matrix4 view_rotation(const Request& request);

// The model transform of each of the request's views, the k-th turned
// k x 360 / views degrees further about y than the first. Under --views the
// model turns about the centre of its box (finite corners), which stays
// where view 0 puts it, so that the model spins in place; under --fit as
// well, one scale serves every view and the box's centre is the canvas's.
// A single view turns about the model's origin.
std::vector<Matrix4> view_transforms(const Request& request, const Mesh& model);

// The most memory a job holds at once besides the model: the canvas of the
// view being drawn and the renderer's buffers, the mask of drawn pixels that
// --transparent keeps, and a sheet's picture (and its mask). The job is
// refused as out of memory when this exceeds the machine's memory.
std::uint64_t job_peak_bytes(const Request& request);

// Throws bad_alloc when the job and `texture_bytes` of textures held for it
// would not fit the machine's memory: Linux overcommits, and the process
// would be killed while the buffers are filled instead of failing cleanly.
void check_memory(const Request& request, std::uint64_t texture_bytes = 0);
