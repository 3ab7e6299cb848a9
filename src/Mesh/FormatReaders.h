// The readers of the formats other than OBJ, and what they share. Each reads
// an open stream and returns the model's triangles in file order; what it
// rejects it throws as logic_error with a one-line message, which read_model
// puts after the model's path.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "Mesh/FaceFill.h"
#include "Mesh/Mesh.h"

namespace formats {

// What a reader is given besides the stream.
struct ReadContext {
    std::string path;          // of the model file; empty: read only from the stream
    std::string folder;        // where files that the model names are looked for
    const Material* stand_in;  // for faces that the file gives no material
    std::function<void(const std::string&)> warn;  // hears a problem; never empty
    const Mesh::MissingMaterials* missing;         // OBJ only; null: missing materials fail
    Mesh::ReadSchedule schedule;                   // threads: for all
};

Mesh read_stl(std::istream& file, const ReadContext& context);
Mesh read_ply(std::istream& file, const ReadContext& context);
Mesh read_off(std::istream& file, const ReadContext& context);
Mesh read_gltf(std::istream& file, const ReadContext& context);  // .gltf, JSON with its buffers
Mesh read_glb(std::istream& file, const ReadContext& context);   // .glb, one binary file

// Little-endian numbers in binary files, whatever the machine's order.
inline std::uint32_t u32_le(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

inline double f32_le(const unsigned char* b) { return std::bit_cast<float>(u32_le(b)); }

// Appends a triangle whose corners carry the unit normal of its corner
// order, the same normal that --autocompute-normals gives; made in its
// place, as the face list's fresh memory is the costly part of reading.
inline void add_flat_face(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c,
                          const Material* material) {
    const Vec3 n = cross(a - b, a - c).normalize();  // as Face::autocompute_normals
    mesh.faces.emplace_back(Vertex(a, n, Point2()), Vertex(b, n, Point2()), Vertex(c, n, Point2()),
                            material);
}

// The bytes from the stream's position to its end; what a reader checks a
// count against before it makes room for that many records.
std::uint64_t bytes_left(std::istream& file);

// The whole rest of the stream.
std::string read_rest(std::istream& file);

// The bytes of the model file at `path`, open as `file` at its start: the
// file mapped into memory where it can be, so that they come from the
// system's file cache without a copy, else read from the stream.
class FileBytes {
public:
    FileBytes(std::istream& file, const std::string& path);
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::string_view view() const { return bytes; }

private:
    void* mapped = nullptr;
    std::size_t mapped_bytes = 0;
    std::string copy;
    std::string_view bytes;
};

}  // namespace formats
