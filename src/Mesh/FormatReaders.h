// The readers of the formats other than OBJ, and what they share. Each reads
// an open stream and returns the model's triangles in file order; what it
// rejects it throws as logic_error with a one-line message, which read_model
// puts after the model's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "Mesh/Mesh.h"

namespace formats {

// What a reader is given besides the stream.
struct ReadContext {
    std::string folder;        // where files that the model names are looked for
    const Material* stand_in;  // for faces that the file gives no material
    std::function<void(const std::string&)> warn;  // hears a problem; never empty
    const Mesh::MissingMaterials* missing;         // OBJ only; null: missing materials fail
    Mesh::ReadSchedule schedule;                   // OBJ only
};

Mesh read_stl(std::istream& file, const ReadContext& context);
Mesh read_ply(std::istream& file, const ReadContext& context);
Mesh read_off(std::istream& file, const ReadContext& context);
Mesh read_gltf(std::istream& file, const ReadContext& context);  // .gltf, JSON with its buffers
Mesh read_glb(std::istream& file, const ReadContext& context);   // .glb, one binary file

// A triangle whose corners carry the unit normal of its corner order, the
// same normal that --autocompute-normals gives.
Face flat_face(const Point3& a, const Point3& b, const Point3& c, const Material* material);

// The bytes from the stream's position to its end; what a reader checks a
// count against before it makes room for that many records.
std::uint64_t bytes_left(std::istream& file);

// The whole rest of the stream.
std::string read_rest(std::istream& file);

// Room for `count` faces, refused as bad_alloc (out of memory) when they
// could never fit.
void reserve_faces(Mesh& mesh, std::uint64_t count);

}  // namespace formats
