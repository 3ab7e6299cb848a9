// The render job: model file in, picture file out.
#pragma once

#include <string>

#include "Test/CommandLine.h"

// Returns 0 once the picture is written and reported; on failure prints one
// message on standard error and returns 1.
int run_render_job(const JobSettings& settings);

// The path from its last '.' to the end, or "" when it has none.
std::string get_suffix(std::string path);
