// The model as the reader joins it: every record and face in file order,
// and the materials selected along the way. Pieces write their records and
// their face lines' triangles straight into its arrays, which the mesh then
// takes over as they are; they are joined into it in file order
// (ObjJoin.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/PageMemory.h"
#include "Formats/ObjPieces.h"
#include "Mesh/Mesh.h"

namespace objreader {

// From face `first_face` on, faces get `material` (until the next run).
struct MaterialRun {
    std::size_t first_face;
    const Material* material;
};

// Each record array starts with a zero record, at position 0: a corner
// without a texture coordinate or normal (index 0, or none written) indexes
// it, and OBJ's indices, counted from 1, are then positions as written.
struct JoinedModel {
    explicit JoinedModel(const Material* first_material) : runs{{0, first_material}} {
        points.push_back(Point3());
        normals.push_back(Vec3());
        texcoords.push_back(Point2());
    }

    page_memory::Array<Point3> points;
    // One for each point once some point has a colour (the others white);
    // until then empty.
    page_memory::Array<Color> colours;
    page_memory::Array<Vec3> normals;
    page_memory::Array<Point2> texcoords;
    page_memory::Array<MeshFace> faces;  // each face line's fan, in file order
    std::vector<MaterialRun> runs;       // the first from face 0: null, or the stand-in
    bool lenient = false;                // see Mesh::MissingMaterials
    bool own_normals = false;            // some corner gets its face's own normal
};

// The material libraries and the materials they define, as the model's
// statements are met in file order.
class MaterialLibraries {
public:
    MaterialLibraries(std::string library_dir_, const Mesh::MissingMaterials* missing_,
                      const Mesh::ReadSources& sources_)
        : library_dir(std::move(library_dir_)), missing(missing_), sources(sources_) {}

    // Reads the first of the names that opens (read strictly, there is one).
    void read_library(const std::string& name, const std::vector<std::string>& more_names);
    const Material* find(const std::string& name);
    // Tells a warning about the model, unless it was told before.
    void warn_once(const std::string& message);

private:
    std::string library_dir;
    const Mesh::MissingMaterials* missing;  // null: missing materials are errors
    Mesh::ReadSources sources;
    std::map<std::string, const Material*, std::less<>> materials;
    std::set<std::string, std::less<>> warned;
};

// Gives each of the first `count` pieces, counted, its place after the
// records and faces of the model and of the pieces before it, and makes room
// for them.
void make_room(JoinedModel& model, std::vector<Piece>& pieces, std::size_t count);

// Faults in the pages that the piece's records go to, before it writes them.
void fault_in(Piece& piece);

// Applies the piece's material statements and reports its first error,
// whichever comes first in the file. Pieces are joined one by one, in order,
// once they are read.
void join(JoinedModel& model, MaterialLibraries& libraries, const Piece& piece);

// The colours of the first `count` pieces' points, once some point has one.
void place_colours(JoinedModel& model, const std::vector<Piece>& pieces, std::size_t count);

// Gives the piece's faces the materials of the runs, once it is joined.
// Pieces may be given theirs at once.
void give_materials(JoinedModel& model, const Piece& piece);

// The mesh of the whole model: its arrays as they are, and, where a normal
// index was beyond those given, the face's own normal.
Mesh to_mesh(JoinedModel& model);

}  // namespace objreader
