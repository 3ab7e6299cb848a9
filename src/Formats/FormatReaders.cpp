// What the readers of the other formats share.
#include "Formats/FormatReaders.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

namespace formats {

void reserve_faces(Mesh& mesh, std::uint64_t count) {
    // Where size_t has 32 bits, a larger count would be cut by the cast below and reserve too
    // little room.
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
    // With the position at 84 in a file of 184 bytes this gives 100; a failed seek leaves `end` at
    // -1, which gives 0 instead of wrapping round.
    return end >= here ? static_cast<std::uint64_t>(end - here) : 0;
}

std::string read_rest(std::istream& file) {
    const std::uint64_t size = bytes_left(file);
    std::string text;
    if (size != std::numeric_limits<std::uint64_t>::max()) {
        text.resize(static_cast<std::size_t>(size));
        file.read(text.data(), static_cast<std::streamsize>(size));
        // A read may come up short, so the text is cut to the bytes that arrived.
        text.resize(static_cast<std::size_t>(file.gcount()));
        return text;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return text;
}

FileBytes::FileBytes(std::istream& file, const std::string& path, const FileSource& files) {
    // A held file is viewed from its first byte, so a stream already read into must be copied
    // instead.
    if (!path.empty() && file.tellg() == 0) {
        held = files.hold(path);
    }
    if (held) {
        bytes = held->view();
    } else {
        copy = read_rest(file);
        bytes = copy;
    }
}

}  // namespace formats
