#include "support/RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace testsupport {

namespace fs = std::filesystem;

Outcome run_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const Limits& limits) {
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
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Outcome run;
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) {
        ADD_FAILURE() << "cannot open the capture files";
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {  // the child: only async-signal-safe calls until exec
        if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        if (limits.address_space != 0) {
            const rlimit r{limits.address_space, limits.address_space};
            setrlimit(RLIMIT_AS, &r);
        }
        if (limits.file_size != 0) {
            signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
            const rlimit r{limits.file_size, limits.file_size};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        execv(TESSILON_EXE, argv.data());
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    close(in_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        run.signal = WTERMSIG(wait_status);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) {
        joined += t + "\n";
    }
    return joined;
}

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        names.insert(entry.is_directory() ? name + "/" : name);
    }
    return names;
}

}  // namespace testsupport
