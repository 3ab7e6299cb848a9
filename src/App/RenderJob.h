// The render job of the command line: the settings' model file in, picture
// files out, messages on standard error. The work itself is the job
// library's (Job/); this is the layer of files and messages around it.
#pragma once

#include "App/CommandLine.h"
#include "Job/Views.h"

// Returns 0 once the pictures are written and reported; on failure prints
// one message on standard error and returns 1. A picture replaces what was
// at its path only once every picture is complete (see SafeOutput).
int run_render_job(const JobSettings& settings);
