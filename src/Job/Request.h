// What a render is asked for: every setting the command line's flags make,
// and nothing about where the pictures go or in which file format.
#pragma once

#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Job/Camera.h"
#include "Mesh/Mesh.h"
#include "Render/Render.h"
#include "Render/Shading.h"

// The model axis that --up turns to point up, before the pitch and yaw.
enum class UpAxis { X, Y, Z, MINUS_X, MINUS_Y, MINUS_Z };

// The kinds of line drawn: bit k is row k of frame::line_kinds (the pixel
// rules); borders are drawn as strokes alone.
enum LineKinds : unsigned {
    LINES_MATERIAL = 1,  // where the material changes
    LINES_DEPTH = 2,     // where a surface passes in front of anything farther
    LINES_CREASE = 4,    // where the surface folds by more than the crease angle
    LINES_BORDER = 8,    // edges of one face only
};

// How lines are drawn: marked on pixels from the picture's buffers, or found
// on the mesh and drawn as anti-aliased strokes (or kept as paths).
enum class LineStyle { PIXEL, STROKE };

// The thinnest stroke --line-width accepts under --line-style stroke.
constexpr double min_stroke_width = 0.5;

struct Request {
    int img_width = 0;
    int img_height = 0;
    double size_factor = 0.0;
    double pitch = 0.0;          // radians
    double pitch_degrees = 0.0;  // as given, for a named view
    double yaw = 0.0;            // radians
    double yaw_degrees = 0.0;    // as given, for the yaw of each of several views
    Vec3 light_angle = Vec3(1.0, -2.0, 0.0);
    Color light_color = Color(1.0, 1.0, 1.0);
    CullMode cullmode = CULL_NONE;
    bool autocompute_normals = false;
    Color background = Color(0.5, 0.5, 0.5);  // the canvas's clear colour
    bool fit = false;               // frame the model; the size factor is then the fill fraction
    bool default_material = false;  // draw faces without a material in clay
    Color default_color = Color(Material::clay_grey, Material::clay_grey, Material::clay_grey);
    bool smooth_normals = false;  // corner normals from the faces around each position
    int views = 0;                // several views about y; 0: one picture as usual
    int sheet_columns = 0;        // the views in one sheet of this many columns; 0: a picture each
    bool transparent = false;     // keep a coverage mask: alpha 0 where nothing was drawn
    int threads = 0;              // 0: as many as the processors the process may run on
    bool timings = false;         // report the time of each step
    unsigned lines = LINES_MATERIAL;  // the kinds of line drawn, LINES_* bits
    double crease_angle = 45.0;       // degrees between neighbouring normals that make a crease
    int line_width = 1;               // pixels
    double stroke_width = 1.0;        // pixels, decimals allowed: the width of strokes
    LineStyle line_style = LineStyle::PIXEL;
    bool stroke_paths = false;  // strokes kept as the pictures' paths, not inked into them
    bool auto_look = false;     // --auto: the newcomer's settings where no flag says otherwise
    Color line_color = Color(0.0, 0.0, 0.0);
    UpAxis up = UpAxis::Y;  // y: the model as it stands
    bool lenient = false;   // forgiving OBJ reading (see ReadOptions)
    bool textures = false;  // diffuse textures give the colour of their materials' faces
    ViewPreset view = ViewPreset::NONE;  // NONE: the bare transform, seen from -z
    shading::Style style;                // the fill, the bands and the shadow colour
    int band_smoothing = 0;              // rounds of normal smoothing over neighbouring points
};

// The threads a request runs on.
int request_threads(const Request& request);

double degrees_to_radians(double degrees);
