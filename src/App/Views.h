// The files of many views: a numbered file a view, or one sheet.
#pragma once

#include <string>

#include "Job/Views.h"

// The file of view k of n: `path` with "_" and k, zero-padded to the width
// of n - 1, before the suffix of its file name ("out.d/knot.png" gives
// "out.d/knot_07.png" for k = 7, n = 36; a name without a suffix gets the
// number at its end).
std::string view_path(const std::string& path, int k, int n);
