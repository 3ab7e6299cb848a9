// Runs the built program as a user would start it: no shell, standard input
// from /dev/null (or a file), standard output and error captured, and optionally resource
// limits, a umask, an unprivileged user or an ignored signal. For the
// end-to-end tests (the cli_test binary, which defines TESSILON_EXE).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct Outcome {
    int status = -1;               // exit status; -1 when the program did not exit by itself
    int signal = 0;                // the signal that ended it, if any
    std::uint64_t peak_bytes = 0;  // the most memory it held at once (resident)
    std::string out;
    std::string err;
};

// How the child starts, besides its arguments.
struct ChildSetup {
    rlim_t address_space = 0;  // resource limits, 0 meaning "as inherited"
    rlim_t file_size = 0;
    int umask = -1;             // -1: as inherited
    bool unprivileged = false;  // when the tests run as root, the child runs as "nobody"
    int ignored_signal = 0;     // ignored from the start, as under nohup; 0 for none
    std::string input = "";     // the file standard input reads; "" for /dev/null
};

// The user a child runs as when it must not be root.
constexpr uid_t nobody = 65534;

// Starts the program in `dir` with argv[0] = "tessilon" followed by `args`.
// Standard output and error go to files next to `dir`, not inside it.
// Returns the child's process id, or -1 after a test failure.
pid_t start_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const ChildSetup& setup = {});

// Waits for a child of start_tessilon() to end and collects what it printed.
Outcome finish_tessilon(pid_t pid);

// Starts the program and waits for it.
Outcome run_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const ChildSetup& setup = {});

// The texts, each followed by a newline.
std::string lines(const std::vector<std::string>& texts);

// Every file and directory under `dir`, relative to it; directories end in '/'.
std::set<std::string> listing(const std::string& dir);

}  // namespace testsupport
