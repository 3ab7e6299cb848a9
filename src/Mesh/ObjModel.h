// The model as the reader joins it: every record, corner and face line in
// file order, and the materials selected along the way. Pieces are joined into it (ObjJoin.cpp), and the
// triangles are made from it once the whole model is read (ObjTriangles.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Image/PageMemory.h"
#include "Mesh/Mesh.h"
#include "Mesh/ObjPieces.h"

namespace objreader {

// A corner as positions in the model's arrays (`none` for an index of 0).
struct Corner {
    std::uint32_t point;
    std::uint32_t texcoord;
    std::uint32_t normal;
};

// From `first_polygon` on, faces get `material` (until the next run).
struct MaterialRun {
    std::size_t first_polygon;
    const Material* material;
};

struct JoinedModel {
    explicit JoinedModel(const Material* first_material) : runs{{0, first_material}} {}

    page_memory::Array<Point3> points;
    page_memory::Array<Vec3> normals;
    page_memory::Array<Point2> texcoords;
    page_memory::Array<Corner> corners;                 // of every polygon read so far
    page_memory::Array<std::uint32_t> polygon_corners;  // corners per face line, in file order
    std::size_t triangle_count = 0;
    std::vector<MaterialRun> runs;  // the first from polygon 0: null, or the stand-in
    bool lenient = false;           // see Mesh::MissingMaterials
    bool own_normals = false;       // some corner gets its face's own normal
};

// The material libraries and the materials they define, as the model's
// statements are met in file order.
class MaterialLibraries {
public:
    MaterialLibraries(std::string library_dir_, const Mesh::MissingMaterials* missing_)
        : library_dir(std::move(library_dir_)), missing(missing_) {}

    // Reads the first of the names that opens (read strictly, there is one).
    void read_library(const std::string& name, const std::vector<std::string>& more_names);
    const Material* find(const std::string& name);
    // Tells a warning about the model, unless it was told before.
    void warn_once(const std::string& message);

private:
    std::string library_dir;
    const Mesh::MissingMaterials* missing;  // null: missing materials are errors
    std::map<std::string, const Material*, std::less<>> materials;
    std::set<std::string, std::less<>> warned;
};

// Gives each of the first `count` pieces its place after the records of the
// model and of the pieces before it, and makes room for them.
void make_room(JoinedModel& model, std::vector<Piece>& pieces, std::size_t count);

// Copies the piece's records to their places and resolves its corners; the
// first index out of range ends the piece. Pieces may be placed at once.
void place(JoinedModel& model, Piece& piece);

// Applies the piece's material statements and reports its first error,
// whichever comes first in the file. Pieces are joined one by one, in order.
void join(JoinedModel& model, MaterialLibraries& libraries, const Piece& piece);

// Splits the face lines into triangles, giving back the model's memory as
// the faces take theirs.
void make_triangles(JoinedModel& model, int threads, Mesh& mesh);

}  // namespace objreader
