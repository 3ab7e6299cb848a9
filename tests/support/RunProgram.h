// Runs the built program as a user would start it: no shell, standard input
// from /dev/null, standard output and error captured. For the end-to-end
// tests (the cli_test binary, which defines TESSILON_EXE).
#pragma once

#include <sys/resource.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct Outcome {
    int status = -1;  // exit status; -1 when the program did not exit by itself
    int signal = 0;   // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Resource limits for the child, 0 meaning "as inherited".
struct Limits {
    rlim_t address_space = 0;
    rlim_t file_size = 0;
};

// Runs the program in `dir` with argv[0] = "tessilon" followed by `args`.
// Standard output and error go to files next to `dir`, not inside it.
Outcome run_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const Limits& limits = {});

// The texts, each followed by a newline.
std::string lines(const std::vector<std::string>& texts);

// Every file and directory under `dir`, relative to it; directories end in '/'.
std::set<std::string> listing(const std::string& dir);

}  // namespace testsupport
