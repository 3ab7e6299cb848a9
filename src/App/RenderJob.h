// The render job: model file in, picture file out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/CommandLine.h"
#include "Geometry/Geometry.h"
#include "Mesh/Mesh.h"

// Returns 0 once the picture is written and reported; on failure prints one
// message on standard error and returns 1. The picture replaces what was at
// the output path only once it is complete (see SafeOutput).
int run_render_job(const JobSettings& settings);

// The turn that makes the model's `up` axis point up (along y): for z the
// quarter turn of --pitch -90, (x, y, z) to (x, z, -y); the identity for y.
Matrix4 up_turn(UpAxis up);

// Model coordinates to canvas pixels: the up turn first, then the yaw about
// y, the pitch about x, the scale height x size factor, and last the move to
// the canvas centre (integer halves). Under a named view the turn is the
// camera's (camera_rotation).
Matrix4 model_transform(const JobSettings& settings);

// The turn of the view: the up turn first, then the yaw about y, then the
// pitch about x; under a named view, the camera's.
Matrix4 view_rotation(const JobSettings& settings);

// The model transform of each of the settings' views, the k-th turned
// k x 360 / views degrees further about y than the first. Under --views the
// model turns about the centre of its box (finite corners), which stays
// where view 0 puts it, so that the model spins in place; under --fit as
// well, one scale serves every view and the box's centre is the canvas's.
// A single view turns about the model's origin.
std::vector<Matrix4> view_transforms(const JobSettings& settings, const Mesh& model);

// The most memory a job holds at once besides the model: the canvas of the
// view being drawn and the renderer's buffers, the mask of drawn pixels that
// --transparent keeps, and a sheet's picture (and its mask). The job is
// refused as out of memory when this exceeds the machine's memory.
std::uint64_t job_peak_bytes(const JobSettings& settings);
