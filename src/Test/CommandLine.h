// The command line: four positional arguments, then flags, into JobSettings.
#pragma once

#include <string>

#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Render/Render.h"

struct JobSettings {
    std::string obj_path;
    std::string mtl_search_dir;  // empty, or obj_path up to and including its last '/'
    std::string output_path = "render.bmp";
    int img_width = 0;
    int img_height = 0;
    double size_factor = 0.0;
    double pitch = 0.0;  // radians
    double yaw = 0.0;    // radians
    Vec3 light_angle = Vec3(1.0, -2.0, 0.0);
    Color light_color = Color(1.0, 1.0, 1.0);
    CullMode cullmode = CULL_NONE;
    bool autocompute_normals = false;
};

// Returns the settings when every argument is accepted; otherwise prints the
// usage text or one message on standard error and ends the process with
// status 1.
JobSettings parse_command_line(int argc, char** argv);
