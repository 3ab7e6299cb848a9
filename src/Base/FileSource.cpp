/*
 * Serves files either from the disk or from named buffers in memory, as streams or as whole views
 * of their bytes. Disk views are mappings; memory views and streams share the stored string
 * through a shared_ptr, so they can outlive the entry that gave them. The stream types carry their
 * path or their bytes, from which hold_opened gets a whole view of a stream opened earlier.
 */
#include "Base/FileSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <system_error>

namespace {

// A file mapped read-only; the system's file cache serves it without a copy.
class MappedFile final : public HeldBytes {
public:
    // Takes over a mapping made by mmap; copying is deleted because a second owner would unmap the
    // same range again.
    MappedFile(void* at_, std::size_t size_) : at(at_), size(size_) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() override { munmap(at, size); }

    std::string_view view() const override {
        return std::string_view(static_cast<const char*>(at), size);
    }

    // Rounds first up and last down, so that a page partly outside the range keeps its memory: 100
    // to 10000 gives up only 4096 to 8192. When no whole page lies inside, from is not below to
    // and nothing happens.
    void let_go(std::size_t first, std::size_t last) const override {
        constexpr std::size_t page = 4096;  // the whole pages inside the bytes
        const std::size_t from = (first + page - 1) / page * page;
        const std::size_t to = std::min(last, size) / page * page;
        if (from < to) {
            madvise(static_cast<char*>(at) + from, to - from, MADV_DONTNEED);
        }
    }

private:
    void* at;
    std::size_t size;
};

class SharedBytes final : public HeldBytes {
public:
    explicit SharedBytes(std::shared_ptr<const std::string> bytes_) : bytes(std::move(bytes_)) {}
    std::string_view view() const override { return *bytes; }

private:
    std::shared_ptr<const std::string> bytes;
};

// A read-only stream buffer over bytes held elsewhere, seekable as a file is.
class ViewBuffer final : public std::streambuf {
public:
    explicit ViewBuffer(std::string_view bytes) {
        char* start = const_cast<char*>(bytes.data());  // only ever read
        setg(start, start, start + bytes.size());
    }

protected:
    // Also serves tellg, which asks for offset 0 from the current place. A target outside 0 to the
    // size returns -1 and leaves the position alone; the end itself is allowed.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if ((which & std::ios_base::in) == 0) {
            return pos_type(off_type(-1));
        }
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        const off_type to = base + off;
        if (to < 0 || to > egptr() - eback()) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + to, egptr());
        return pos_type(to);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// A stream that owns its buffer and keeps the bytes alive.
class MemoryStream final : public std::istream {
public:
    // The base starts with a null buffer because the members are not built yet; rdbuf then
    // attaches the buffer and clears the error state that null left. The member bytes must stay
    // declared before buffer, which is built from it.
    explicit MemoryStream(std::shared_ptr<const std::string> bytes_)
        : std::istream(nullptr), bytes(std::move(bytes_)), buffer(*bytes) {
        rdbuf(&buffer);
    }

    std::shared_ptr<const std::string> bytes;

private:
    ViewBuffer buffer;
};

// A file opened from the disk, which knows its path, so that it can be
// mapped instead of read.
class DiskStream final : public std::ifstream {
public:
    explicit DiskStream(const std::string& path_)
        : std::ifstream(path_, std::ios::binary), path(path_) {}

    std::string path;
};

}  // namespace

std::unique_ptr<std::istream> DiskFiles::open(const std::string& path) const {
    auto file = std::make_unique<DiskStream>(path);
    if (!file->is_open()) {
        return nullptr;
    }
    return file;
}

bool DiskFiles::is_file(const std::string& path) const {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::unique_ptr<HeldBytes> DiskFiles::hold(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<HeldBytes> held;
    struct stat st {};
    // An empty file gives null, since mmap refuses a length of zero.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* at =
            mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            madvise(at, static_cast<std::size_t>(st.st_size), MADV_WILLNEED);
            held = std::make_unique<MappedFile>(at, static_cast<std::size_t>(st.st_size));
        }
    }
    // The mapping stays valid after its descriptor is closed.
    if (fd >= 0) {
        close(fd);
    }
    return held;
}

std::unique_ptr<HeldBytes> hold_opened(std::istream& stream) {
    auto* const disk = dynamic_cast<DiskStream*>(&stream);
    auto* const memory = dynamic_cast<MemoryStream*>(&stream);
    // tellg gives -1 on a failed stream, so that one is turned down together with one already read
    // from.
    if ((disk == nullptr && memory == nullptr) || stream.tellg() != 0) {
        return nullptr;
    }
    if (memory != nullptr) {
        return std::make_unique<SharedBytes>(memory->bytes);
    }
    // Opens the path a second time; the stream keeps its own descriptor and position.
    return disk_files().hold(disk->path);
}

const FileSource& disk_files() {
    static const DiskFiles disk;
    return disk;
}

void MemoryFiles::add(const std::string& name, std::string bytes) {
    add(name, std::make_shared<const std::string>(std::move(bytes)));
}

void MemoryFiles::add(const std::string& name, std::shared_ptr<const std::string> bytes) {
    // Replaces an earlier buffer of the same name; streams and views already given out keep the
    // old one alive.
    files.insert_or_assign(name, std::move(bytes));
}

std::unique_ptr<std::istream> MemoryFiles::open(const std::string& path) const {
    const auto found = files.find(path);
    if (found == files.end()) {
        return nullptr;
    }
    return std::make_unique<MemoryStream>(found->second);
}

bool MemoryFiles::is_file(const std::string& path) const { return files.contains(path); }

std::unique_ptr<HeldBytes> MemoryFiles::hold(const std::string& path) const {
    const auto found = files.find(path);
    if (found == files.end()) {
        return nullptr;
    }
    return std::make_unique<SharedBytes>(found->second);
}
