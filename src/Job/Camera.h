// The named views (--view): a camera that stands on the model's +z side, the
// side a modelling tool calls the front, and looks towards -z with +x to the
// right and +y up. Without a named view the picture keeps the bare
// transform, which shows the model from its -z side, mirrored.
#pragma once

#include <string_view>

#include "Geometry/Geometry.h"

enum class ViewPreset { NONE, FRONT, BACK, LEFT, RIGHT, TOP, BOTTOM, ISO };

// The preset a --view word names; false for any other word.
bool read_view_preset(std::string_view name, ViewPreset& preset);

// The camera's turn of a preset, `yaw` and `pitch` (degrees) added to the
// preset's own: the model turned by `up` first, then by the yaw about y
// (positive turns its front towards +x) and the pitch about x (positive
// tips its top towards the viewer), last the flip of z that puts the
// viewer on the +z side. Whole quarter turns are exact, so that the faces
// of a box stand exactly edge-on in the side views.
Matrix4 camera_rotation(ViewPreset preset, double yaw, double pitch, const Matrix4& up);
