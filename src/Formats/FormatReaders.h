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
#include <memory>
#include <string>
#include <string_view>

#include "Base/FileSource.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

namespace formats {

// What a reader is given besides the stream.
struct ReadContext {
    std::string path;          // of the model file; empty: read only from the stream
    std::string folder;        // where files that the model names are looked for
    const Material* stand_in;  // for faces that the file gives no material
    std::function<void(const std::string&)> warn;     // hears a problem; never empty
    const Mesh::MissingMaterials* missing;            // OBJ only; null: missing materials fail
    Mesh::ReadSchedule schedule;                      // threads: for all
    const FileSource* files = &disk_files();          // the model's file and those it names
    MaterialStore* materials = &process_materials();  // where the materials read go
    bool lenient = false;  // what exporters write but cannot be drawn is skipped, with a warning
    bool colours = false;  // the model's own colours are read (ReadOptions::colours)
};

Mesh read_stl(std::istream& file, const ReadContext& context);
Mesh read_ply(std::istream& file, const ReadContext& context);
Mesh read_off(std::istream& file, const ReadContext& context);
Mesh read_gltf(std::istream& file, const ReadContext& context);  // .gltf, JSON with its buffers
Mesh read_glb(std::istream& file, const ReadContext& context);   // .glb, one binary file

// The formats of the general importer library, chosen by the path's suffix,
// imported in a child process (GeneralImporter.cpp); read_imported reads
// the child's answer, which it checks as it would a file.
Mesh read_general(std::istream& file, const ReadContext& context);
Mesh read_imported(std::string_view answer, const ReadContext& context);

// Runs `work` in a child process and returns what it returned. The child
// crashing, failing or running longer than `seconds` (when it is killed) is
// thrown as logic_error, one line.
std::string run_isolated(const std::function<std::string()>& work, int seconds);

// Room for `count` faces in all, refused as bad_alloc (out of memory) when
// they could never fit: the face list is allocated once, not grown.
void reserve_faces(Mesh& mesh, std::uint64_t count);

// Little-endian numbers in binary files, whatever the machine's order.
inline std::uint32_t u32_le(const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

inline double f32_le(const unsigned char* b) { return std::bit_cast<float>(u32_le(b)); }

// Appends the triangle of the points at a, b and c (positions in the
// mesh's points) whose corners share one new normal, the unit normal of
// their order, as --autocompute-normals gives it, and the texture coordinate
// at `texcoord`.
inline void add_flat_face(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                          std::uint32_t texcoord, const Material* material) {
    mesh.faces.push_back(
        MeshFace{{{a, 0, texcoord}, {b, 0, texcoord}, {c, 0, texcoord}}, material});
    mesh.autocompute_normals(mesh.faces.size() - 1);
}

// The bytes from the stream's position to its end; what a reader checks a
// count against before it makes room for that many records.
std::uint64_t bytes_left(std::istream& file);

// The whole rest of the stream.
std::string read_rest(std::istream& file);

// The bytes of the model file at `path`, open as `file` at its start: held
// by the source where it can (a file mapped into memory comes from the
// system's file cache without a copy), else read from the stream.
class FileBytes {
public:
    FileBytes(std::istream& file, const std::string& path, const FileSource& files);

    std::string_view view() const { return bytes; }

private:
    std::unique_ptr<HeldBytes> held;
    std::string copy;
    std::string_view bytes;
};

}  // namespace formats
