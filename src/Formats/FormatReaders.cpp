// What the readers of the other formats share.
#include "Formats/FormatReaders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

namespace formats {

void reserve_faces(Mesh& mesh, std::uint64_t count) {
    if (count > std::numeric_limits<std::size_t>::max()) {
        throw std::bad_alloc();
    }
    mesh.faces.reserve(static_cast<std::size_t>(count));
}

std::uint64_t bytes_left(std::istream& file) {
    const std::istream::pos_type here = file.tellg();
    if (here == std::istream::pos_type(-1)) {
        return std::numeric_limits<std::uint64_t>::max();  // cannot tell: no limit from here
    }
    file.seekg(0, std::ios::end);
    const std::istream::pos_type end = file.tellg();
    file.seekg(here);
    return end >= here ? static_cast<std::uint64_t>(end - here) : 0;
}

std::string read_rest(std::istream& file) {
    const std::uint64_t size = bytes_left(file);
    std::string text;
    if (size != std::numeric_limits<std::uint64_t>::max()) {
        text.resize(static_cast<std::size_t>(size));
        file.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<std::size_t>(file.gcount()));
        return text;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return text;
}

FileBytes::FileBytes(std::istream& file, const std::string& path) {
    const int fd =
        path.empty() || file.tellg() != 0 ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* at =
            mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            mapped = at;
            mapped_bytes = static_cast<std::size_t>(st.st_size);
            madvise(mapped, mapped_bytes, MADV_WILLNEED);
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    if (mapped != nullptr) {
        bytes = std::string_view(static_cast<const char*>(mapped), mapped_bytes);
    } else {
        copy = read_rest(file);
        bytes = copy;
    }
}

FileBytes::~FileBytes() {
    if (mapped != nullptr) {
        munmap(mapped, mapped_bytes);
    }
}

}  // namespace formats
