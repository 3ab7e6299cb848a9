// What the readers of the other formats share.
#include "Mesh/FormatReaders.h"

#include <iterator>
#include <limits>
#include <new>

#include "Image/PageMemory.h"

namespace formats {

Face flat_face(const Point3& a, const Point3& b, const Point3& c, const Material* material) {
    Face face(Vertex(a, Vec3(), Point2()), Vertex(b, Vec3(), Point2()), Vertex(c, Vec3(), Point2()),
              material);
    face.autocompute_normals();
    return face;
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

void reserve_faces(Mesh& mesh, std::uint64_t count) {
    if (count > mesh.faces.max_size()) {
        throw std::bad_alloc();  // not vector's length_error, which is a logic_error
    }
    mesh.faces.reserve(static_cast<std::size_t>(count));
    // Huge pages where they come without a stall, as for the OBJ reader's faces.
    page_memory::advise_huge(mesh.faces.data(), mesh.faces.capacity() * sizeof(Face));
}

}  // namespace formats
