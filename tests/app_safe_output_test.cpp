// The output file that appears whole or not at all, in process: when the
// file appears, what an abandoned or failed one leaves, the permission bits,
// and the signal handlers. The program's own runs are in cli_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "App/SafeOutput.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::temp_path;
using testsupport::write_file;

namespace {

// Every name in `dir`.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Directory iteration skips only "." and "..", so names that begin with a dot are listed
        // too. A hidden temporary file left behind therefore makes the exact comparisons with this
        // set fail.
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The mask keeps the permission bits with set-uid, set-gid and sticky, and drops the file type. A
// failed stat gives 0, the same result as a file with no permissions at all.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A fresh directory for one test.
std::string fresh_dir() {
    const std::string dir = temp_path("out");
    // Leftovers from an earlier test or run would upset the tests that compare the directory's
    // whole contents. Removing a directory that does not exist is not an error.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(SafeOutput, FileAppearsWholeAtCommitFromAHiddenFileBesideIt) {
    const std::string dir = fresh_dir();
    const std::string path = dir + "/picture.bmp";
    write_file(path, "old");
    SafeOutput output(path);
    ASSERT_TRUE(output.is_open());
    const std::string temp = output.temporary_path();
    // The same directory means the same file system, the condition under which rename() can
    // replace a file in one step.
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir));
    EXPECT_EQ(fs::path(temp).filename().string().front(), '.');
    output.stream() << "new ";
    EXPECT_EQ(read_file(path), "old");
    // A writer may use the descriptor, once the stream is flushed.
    output.stream().flush();
    // write() bypasses the stream's buffer: without the flush, "by fd " could land in the file
    // ahead of "new ".
    ASSERT_EQ(write(output.descriptor(), "by fd ", 6), 6);
    output.stream() << "and stream";
    EXPECT_EQ(read_file(path), "old");
    ASSERT_TRUE(output.commit());
    EXPECT_EQ(read_file(path), "new by fd and stream");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture.bmp"});
    EXPECT_FALSE(output.commit()) << "a second commit";
}

TEST(SafeOutput, AbandonedOrFailedOutputLeavesTheOldFileAndNoTemporary) {
    const std::string dir = fresh_dir();
    const std::string path = dir + "/picture.bmp";
    {
        write_file(path, "old");
        SafeOutput output(path);
        output.stream() << std::string(200000, 'x');  // partly written out already
    }
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture.bmp"});
    {
        // This time there is no old file, so the directory has to end up empty.
        fs::remove(path);
        SafeOutput output(path);
        output.stream() << "never committed";
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{});
    {
        write_file(path, "old");
        SafeOutput output(path);
        output.stream() << "new";
        output.stream().setstate(std::ios::badbit);  // as a writer that failed does
        EXPECT_FALSE(output.commit());
    }
    // Checked after the block closes, so both the refused commit and the destructor have run.
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"picture.bmp"});
}

TEST(SafeOutput, OpenFailsWhereAnOrdinaryOpenWould) {
    const std::string dir = fresh_dir();
    fs::create_directories(dir + "/sub");
    // The link's target is relative to its own directory, so it points at itself and can never be
    // resolved.
    fs::create_symlink("loop", dir + "/loop");
    write_file(dir + "/file", "");
    // In order: a missing parent, a directory, the same with a trailing slash, the endless link, a
    // plain file used as a directory, and an empty path.
    for (const std::string& path : {dir + "/missing/picture.bmp", dir + "/sub", dir + "/sub/",
                                    dir + "/loop", dir + "/file/picture.bmp", std::string()}) {
        SCOPED_TRACE(path);
        SafeOutput output(path);
        EXPECT_FALSE(output.is_open());
        EXPECT_FALSE(output.commit());
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"file", "loop", "sub"}));
    EXPECT_EQ(names_in(dir + "/sub"), std::set<std::string>{});
}

TEST(SafeOutput, NewFileGetsTheUmaskAndAReplacedOneKeepsItsBits) {
    struct Case {
        const char* name;
        mode_t old;  // 0: no file yet
        mode_t umask;
        mode_t after;
    };
    // A new file gets 0666 less the umask: 0666 with 022 gives 0644, with 077 gives 0600. A
    // replaced file ignores the umask: 0751 under 077 stays 0751, not 0700.
    const Case cases[] = {
        {"NewUnder022", 0, 022, 0644},     {"NewUnder077", 0, 077, 0600},
        {"NewUnder000", 0, 0, 0666},       {"Replaced0604", 0604, 022, 0604},
        {"Replaced0751", 0751, 077, 0751},
    };
    const std::string dir = fresh_dir();
    const std::string path = dir + "/picture.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        if (c.old != 0) {
            write_file(path, "old");
            // chmod is not subject to the umask, so the old file has exactly the bits of the case.
            chmod(path.c_str(), c.old);
        }
        // The umask belongs to the whole process, so it is put back before the next case creates
        // its file.
        const mode_t previous = umask(c.umask);
        {
            SafeOutput output(path);
            output.stream() << "new";
            EXPECT_TRUE(output.commit());
        }
        umask(previous);
        EXPECT_EQ(mode_of(path), c.after);
        EXPECT_EQ(read_file(path), "new");
    }
}

// The disposition of `sig`: SIG_DFL, SIG_IGN or a handler.
sighandler_t disposition(int sig) {
    struct sigaction current {};
    // With a null new action, sigaction only reports the current one and changes nothing.
    sigaction(sig, nullptr, &current);
    return current.sa_handler;
}

TEST(SafeOutput, HandlesSignalsOnlyWhileATemporaryFileExistsAndLeavesIgnoredOnesAlone) {
    const std::string dir = fresh_dir();
    const sighandler_t hangup_before = signal(SIGHUP, SIG_IGN);
    ASSERT_EQ(disposition(SIGTERM), SIG_DFL);
    {
        SafeOutput output(dir + "/picture.bmp");
        EXPECT_NE(disposition(SIGTERM), SIG_DFL);
        EXPECT_NE(disposition(SIGINT), SIG_DFL);
        EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
        { SafeOutput second(dir + "/second.bmp"); }
        EXPECT_NE(disposition(SIGTERM), SIG_DFL) << "the first file is still open";
        EXPECT_TRUE(output.commit());
        // The output is still in scope here, so it is the commit, not the destructor, that has to
        // restore the default.
        EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    }
    {
        SafeOutput direct("/dev/null");  // no temporary file: nothing to handle
        EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    }
    EXPECT_EQ(disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
    signal(SIGHUP, hangup_before);
}

// In a child process: two files being written when `sig` arrives. Each
// signal ends the child, and neither temporary file is left.
TEST(SafeOutput, SignalRemovesEveryTemporaryFileAndEndsTheProcess) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string dir = fresh_dir();
        write_file(dir + "/old.bmp", "old");
        // The signal must kill a process, so a child takes it and the test program survives to
        // look at the result.
        const pid_t pid = fork();
        if (pid == 0) {
            SafeOutput replacing(dir + "/old.bmp");
            SafeOutput creating(dir + "/new.bmp");
            replacing.stream() << std::string(100000, 'x');
            creating.stream() << std::string(100000, 'x');
            raise(sig);
            // _exit runs no destructors, so they cannot tidy up the files; the parent then sees a
            // normal exit and fails the WIFSIGNALED check.
            _exit(0);  // the signal did not end the process
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // True only if the signal itself ended the child; a handler that cleaned up and called
        // exit() would not pass.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names_in(dir), std::set<std::string>{"old.bmp"});
        EXPECT_EQ(read_file(dir + "/old.bmp"), "old");
    }
}

}  // namespace
