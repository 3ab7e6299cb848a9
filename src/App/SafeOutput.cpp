#include "App/SafeOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

// --- Removal of temporary files on a signal ---

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t path_capacity = 4096;  // longer names cannot be opened
constexpr int slot_count = 361;  // temporary files at once: a run of up to 360 views, and one

// The handler reads only these: names written before a slot is armed, and
// lock-free flags. Zero bytes from the start, set up by no code: a run
// touches only the pages of the slots it uses.
constinit char slot_paths[slot_count][path_capacity] = {};
constinit std::atomic<bool> slot_armed[slot_count] = {};
static_assert(std::atomic<bool>::is_always_lock_free);  // usable in a signal handler
int armed_slots = 0;
bool installed[std::size(handled_signals)] = {};

void remove_temporaries_and_reraise(int sig) {
    for (int i = 0; i < slot_count; ++i) {
        if (slot_armed[i].load()) {
            unlink(slot_paths[i]);
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);  // delivered, and ends the process, once the handler returns
}

// Keeps the handled signals from arriving while the slots change.
class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : handled_signals) {
            sigaddset(&set, sig);
        }
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

private:
    sigset_t previous;
};

// A signal that is ignored, or that someone else handles, is left alone: the
// handler only takes the place of the default action, ending the process.
void install_handlers() {
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        struct sigaction current {};
        sigaction(handled_signals[i], nullptr, &current);
        installed[i] = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (installed[i]) {
            struct sigaction action {};
            action.sa_handler = remove_temporaries_and_reraise;
            sigemptyset(&action.sa_mask);
            for (int sig : handled_signals) {
                sigaddset(&action.sa_mask, sig);
            }
            sigaction(handled_signals[i], &action, nullptr);
        }
    }
}

void restore_handlers() {
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        if (installed[i]) {
            struct sigaction default_action {};
            default_action.sa_handler = SIG_DFL;
            sigemptyset(&default_action.sa_mask);
            sigaction(handled_signals[i], &default_action, nullptr);
            installed[i] = false;
        }
    }
}

void release_slot(int slot) {
    if (slot < 0) {
        return;
    }
    BlockedSignals blocked;
    slot_armed[slot].store(false);
    if (--armed_slots == 0) {
        restore_handlers();
    }
}

// --- Paths ---

std::string directory_of(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);  // "" when there is no '/'
}

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// `path` with the symbolic links at its end followed, each link's text taken
// relative to the directory that holds the link. Nothing for a loop.
std::optional<std::string> follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::vector<char> text(path_capacity);
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0 || static_cast<std::size_t>(n) == text.size()) {
            return std::nullopt;
        }
        const std::string link(text.data(), static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : directory_of(path) + link;
    }
    return std::nullopt;
}

// Names that start with a dot and hold the process id: no clash with the
// user's files, nor with another run writing into the same directory.
std::string temporary_name(const std::string& dir) {
    static std::uint64_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_sec) * 1000000007u +
                      static_cast<std::uint64_t>(now.tv_nsec) + (++counter << 40);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;  // splitmix64's finaliser
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    std::string random_part;
    for (int i = 0; i < 8; ++i) {
        random_part += "0123456789abcdef"[(x >> (4 * i)) & 0xFu];
    }
    return dir + ".tessilon-" + std::to_string(getpid()) + "-" + random_part;
}

// Creates a new file in `dir` and arms a slot with its name; -1 with errno
// set when that fails.
int create_temporary(const std::string& dir, mode_t mode, int& slot, std::string& name) {
    BlockedSignals blocked;  // a signal arriving meanwhile finds the slot armed
    slot = -1;
    for (int i = 0; i < slot_count; ++i) {
        if (!slot_armed[i].load()) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_name(dir);
        if (name.size() >= path_capacity) {
            errno = ENAMETOOLONG;
            break;
        }
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            std::memcpy(slot_paths[slot], name.c_str(), name.size() + 1);
            slot_armed[slot].store(true);
            if (armed_slots++ == 0) {
                install_handlers();
            }
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    name.clear();
    slot = -1;
    errno = error;
    return -1;
}

}  // namespace

// --- DescriptorBuffer ---

DescriptorBuffer::DescriptorBuffer() : space(64 * 1024) { reset_put_area(); }

bool DescriptorBuffer::write_out(const char* data, std::size_t size) {
    while (size > 0 && !failed) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = true;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return !failed;
}

bool DescriptorBuffer::flush_all() {
    const bool ok = write_out(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    reset_put_area();
    return ok;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type ch) {
    if (!flush_all()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
    const auto size = static_cast<std::size_t>(n);
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
        if (!flush_all()) {
            return 0;
        }
        if (size >= space.size()) {  // large blocks skip the copy
            return write_out(s, size) ? n : 0;
        }
    }
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
}

// --- SafeOutput ---

SafeOutput::SafeOutput(const std::string& path_) : path(path_) {
    const std::optional<std::string> resolved = follow_links(path);
    const std::string name = resolved ? file_name_of(*resolved) : std::string();
    struct stat st {};
    if (name.empty() || name == "." || name == "..") {
        open_directly();  // a loop of links, or a directory's name: the open reports it
    } else if (stat(resolved->c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            open_replacing(*resolved);
        } else {
            open_directly();  // a device, a pipe, a directory
        }
    } else if (errno == ENOENT) {
        open_new(*resolved);
    } else {
        open_directly();
    }
    opened = fd >= 0;
    buffer.attach(fd);
}

SafeOutput::~SafeOutput() { discard(); }

void SafeOutput::open_replacing(const std::string& target_) {
    // The permission check of an ordinary open: a file that the user may
    // not write is not replaced behind the user's back.
    const int existing = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat st {};
    if (existing < 0) {
        return;
    }
    if (fstat(existing, &st) != 0) {
        close(existing);
        return;
    }
    fd = create_temporary(directory_of(target_), 0600, slot, temp);
    if (fd >= 0) {
        close(existing);
        target = target_;
        replacing = true;
        kept_mode = st.st_mode & 0777;
        kept_owner = st.st_uid;
        kept_group = st.st_gid;
        return;
    }
    // A directory that forbids new files, with a file in it that the user
    // may write: the file is written in place.
    if ((errno == EACCES || errno == EPERM || errno == ENAMETOOLONG) &&
        ftruncate(existing, 0) == 0) {
        fd = existing;
        return;
    }
    close(existing);
}

void SafeOutput::open_new(const std::string& target_) {
    fd = create_temporary(directory_of(target_), 0666, slot, temp);  // less the umask
    if (fd >= 0) {
        target = target_;
    } else {
        open_directly();  // fails for the reason that the temporary file did
    }
}

void SafeOutput::open_directly() {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool SafeOutput::finish() {
    bool ok = buffer.flush_all() && !out.fail();
    if (ok && replacing) {
        if (kept_owner != geteuid() || kept_group != getegid()) {
            // Where the process may not give the file away, it keeps the
            // group if it can, and otherwise becomes the process's own.
            if (fchown(fd, kept_owner, kept_group) != 0) {
                const int ignored = fchown(fd, static_cast<uid_t>(-1), kept_group);
                static_cast<void>(ignored);
            }
        }
        ok = fchmod(fd, kept_mode) == 0;
    }
    if (close(fd) != 0) {  // a full disk may show only here
        ok = false;
    }
    fd = -1;
    return ok;
}

bool SafeOutput::close_file() {
    if (!opened) {
        return false;
    }
    if (fd < 0) {
        return true;  // closed before
    }
    if (!finish()) {
        discard();
        return false;
    }
    return true;
}

bool SafeOutput::commit() {
    if (!close_file()) {
        return false;
    }
    bool ok = true;
    if (!temp.empty()) {
        BlockedSignals blocked;  // the name is released together with the rename
        ok = rename(temp.c_str(), target.c_str()) == 0;
        if (ok) {
            release_slot(slot);
            slot = -1;
            temp.clear();
        }
    }
    if (ok) {
        opened = false;
    } else {
        discard();
    }
    return ok;
}

void SafeOutput::discard() {
    if (!opened) {
        return;
    }
    opened = false;
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
        release_slot(slot);
        slot = -1;
        temp.clear();
    } else {
        // Written directly: an incomplete regular file is removed, never a
        // device, a pipe or what a symbolic link points to.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unlink(path.c_str());
        }
    }
}
