/*
 * Builds the view rotation from a preset's angles plus extra yaw and pitch. One table serves both
 * the lookup by name and the lookup of angles; camera_rotation then combines the two turns with
 * the caller's up matrix and a z flip.
 */
#include "Job/Camera.h"

#include <cmath>

namespace {

struct Preset {
    std::string_view name;
    ViewPreset preset;
    double yaw;    // degrees
    double pitch;  // degrees
};

// The isometric pitch: atan(1 / sqrt(2)), the top tipped so that the three
// axes of a box are drawn equally foreshortened.
constexpr double iso_pitch = 35.26438968275465;

// Yaw 90 turns the -x side to +z, where the viewer is, and pitch 90 brings +y there.
constexpr Preset presets[] = {
    {"front", ViewPreset::FRONT, 0.0, 0.0},     {"back", ViewPreset::BACK, 180.0, 0.0},
    {"left", ViewPreset::LEFT, 90.0, 0.0},      {"right", ViewPreset::RIGHT, -90.0, 0.0},
    {"top", ViewPreset::TOP, 0.0, 90.0},        {"bottom", ViewPreset::BOTTOM, 0.0, -90.0},
    {"iso", ViewPreset::ISO, -45.0, iso_pitch},
};

// Null when the table lacks the preset; camera_rotation then uses zero angles, the same as front.
const Preset* find_preset(ViewPreset preset) {
    for (const Preset& p : presets) {
        if (p.preset == preset) {
            return &p;
        }
    }
    return nullptr;
}

// The cosine and sine of an angle in degrees, exact at whole quarter turns.
void cos_sin(double degrees, double& c, double& s) {
    const double turn = std::fmod(degrees, 360.0);  // exact
    const double quarters = turn / 90.0;
    if (quarters == std::floor(quarters)) {  // false for not-a-number
        // Adding 4 keeps the index non-negative: -90 degrees gives quarters -1 and q 3, so c is 0
        // and s is cosines[2], -1.
        const int q = (static_cast<int>(quarters) + 4) % 4;
        constexpr double cosines[] = {1.0, 0.0, -1.0, 0.0};
        c = cosines[q];
        s = cosines[(q + 3) % 4];
        return;
    }
    const double radians = (degrees * 3.141592653589793) / 180.0;
    c = std::cos(radians);
    s = std::sin(radians);
}

Matrix4 turn_about_x(double degrees) {
    double c = 0;
    double s = 0;
    cos_sin(degrees, c, s);
    return Matrix4(1, 0, 0, 0,   //
                   0, c, -s, 0,  //
                   0, s, c, 0,   //
                   0, 0, 0, 1);
}

Matrix4 turn_about_y(double degrees) {
    double c = 0;
    double s = 0;
    cos_sin(degrees, c, s);
    return Matrix4(c, 0, s, 0,   //
                   0, 1, 0, 0,   //
                   -s, 0, c, 0,  //
                   0, 0, 0, 1);
}

}  // namespace

// The match is exact, case included; on false, preset keeps its old value.
bool read_view_preset(std::string_view name, ViewPreset& preset) {
    for (const Preset& p : presets) {
        if (p.name == name) {
            preset = p.preset;
            return true;
        }
    }
    return false;
}

Matrix4 camera_rotation(ViewPreset preset, double yaw, double pitch, const Matrix4& up) {
    const Preset* p = find_preset(preset);
    const double preset_yaw = p != nullptr ? p->yaw : 0.0;
    const double preset_pitch = p != nullptr ? p->pitch : 0.0;
    const Matrix4 flip_z = Matrix4::scaling(Vec3(1.0, 1.0, -1.0));  // the viewer on the +z side
    // With column vectors the product acts from the right: up, yaw, pitch, then the flip. Iso with
    // yaw 45 ends at yaw 0.
    return flip_z * turn_about_x(preset_pitch + pitch) * turn_about_y(preset_yaw + yaw) * up;
}
