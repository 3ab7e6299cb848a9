// An output file that appears whole or not at all.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// A buffered stream over a file descriptor. Once a write fails it stays
// failed, so that nothing after a lost block reaches the file.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer();
    void attach(int fd_) { fd = fd_; }
    bool flush_all();  // false once any write has failed

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override { return flush_all() ? 0 : -1; }

private:
    bool write_out(const char* data, std::size_t size);
    void reset_put_area() { setp(space.data(), space.data() + space.size()); }

    std::vector<char> space;
    int fd = -1;
    bool failed = false;
};

// Writes a file so that a failed or interrupted run never leaves a partial
// file where an old one was. A path that names a regular file, or nothing
// yet, is written to a hidden temporary file in the same directory, which
// commit() renames over it; a symbolic link stays a link, and the file it
// points to is the one replaced. Devices, pipes and other files that are not
// regular are written directly, and so is an existing file whose directory
// does not let the temporary file be created.
//
// A replaced file keeps its permission bits (and its owner, where the
// process may set it); a new one gets 0666 less the umask. While a
// temporary file exists, SIGINT, SIGTERM and SIGHUP, where they would end
// the process, first remove it. Outputs are opened and closed by one thread.
class SafeOutput {
public:
    explicit SafeOutput(const std::string& path_);
    ~SafeOutput();  // without a successful commit(), discards what was written
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // False when the path cannot be written for the reasons an ordinary
    // open would give: a missing directory, a directory, an existing file
    // that the user may not write.
    bool is_open() const { return fd >= 0; }

    // The file, buffered. Whoever writes through descriptor() instead
    // flushes stream() first.
    std::ostream& stream() { return out; }
    int descriptor() const { return fd; }

    // Flushes and closes the file without putting it at the path yet, so
    // that several files can be completed before any of them appears. False
    // on a write error; the file is then discarded as by a failed commit().
    bool close_file();

    // Flushes and closes the file (unless close_file() did) and puts it at
    // the path. False on a write
    // error; the temporary file is then removed and the path holds what it
    // held before. A file written directly is removed if it is a regular one.
    bool commit();

    // The name of the temporary file, or "" when the file is written directly.
    const std::string& temporary_path() const { return temp; }

private:
    void open_replacing(const std::string& target);  // an existing regular file
    void open_new(const std::string& target);        // nothing at the path yet
    void open_directly();
    bool finish();  // flushes, sets the mode bits and closes
    void discard();

    std::string path;    // as given
    std::string target;  // the file renamed over: the path with its symbolic links followed
    std::string temp;    // the temporary file, empty when writing directly
    int fd = -1;
    int slot = -1;  // where the signal handler finds the temporary file's name
    bool replacing = false;
    mode_t kept_mode = 0;
    uid_t kept_owner = 0;
    gid_t kept_group = 0;
    bool opened = false;  // open, and neither committed nor discarded yet
    DescriptorBuffer buffer;
    std::ostream out{&buffer};
};
