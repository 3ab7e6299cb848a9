#include "support/RunProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "support/TestSupport.h"

namespace testsupport {

namespace fs = std::filesystem;

// Starts the program in `dir` with argv[0] = "tessilon" followed by `args`.
// Standard output and error go to files next to `dir`, not inside it.
// Returns the child's process id, or -1 after a test failure.
pid_t start_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    const std::string out_path = temp_path("stdout.txt");
    const std::string err_path = temp_path("stderr.txt");
    std::vector<std::string> strings{"tessilon"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string in_path = setup.input.empty() ? "/dev/null" : setup.input;
    const int in_fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) {
        ADD_FAILURE() << "cannot open the capture files";
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {  // the child: only async-signal-safe calls until exec
        if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        if (setup.address_space != 0) {
            const rlimit r{setup.address_space, setup.address_space};
            setrlimit(RLIMIT_AS, &r);
        }
        if (setup.file_size != 0) {
            signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
            const rlimit r{setup.file_size, setup.file_size};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (setup.umask >= 0) {
            umask(static_cast<mode_t>(setup.umask));
        }
        if (setup.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(126);
        }
        if (setup.ignored_signal != 0) {
            signal(setup.ignored_signal, SIG_IGN);
        }
        execv(TESSILON_EXE, argv.data());
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    close(in_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
    }
    return pid;
}

// Waits for a child of start_tessilon() to end and collects what it printed.
Outcome finish_tessilon(pid_t pid) {
    Outcome run;
    if (pid < 0) {
        return run;
    }
    int wait_status = 0;
    rusage usage{};
    while (wait4(pid, &wait_status, 0, &usage) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "wait4 failed";
            return run;
        }
    }
    if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        run.signal = WTERMSIG(wait_status);
    }
    run.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    run.out = read_file(temp_path("stdout.txt"));
    run.err = read_file(temp_path("stderr.txt"));
    return run;
}

Outcome run_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    return finish_tessilon(start_tessilon(dir, args, setup));
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) {
        joined += t + "\n";
    }
    return joined;
}

// Every file and directory under `dir`, relative to it; directories end in '/'.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().lexically_relative(dir).string();  // links not followed
        names.insert(entry.is_directory() ? name + "/" : name);
    }
    return names;
}

}  // namespace testsupport
