// The model reader's pieces. The text is cut at line breaks into pieces that
// threads read without the rest of the model (ObjStatements.cpp): each piece
// is first counted, so that every piece knows where its records go in the
// model's arrays, and then read straight into those places, its face lines'
// indices resolved and checked as they are read. Joining (ObjJoin.cpp) then
// applies the pieces' material statements and reports their errors in file
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/FileSource.h"
#include "Base/PageMemory.h"
#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Mesh/Mesh.h"

namespace objreader {

// A normal index beyond those given, read leniently: the corner gets its
// face's own normal. Positions from here on name no record.
constexpr std::uint32_t own_normal = 0xFFFFFFFE;
constexpr std::size_t no_polygon = static_cast<std::size_t>(-1);

// An "mtllib" or "usemtl" line, applied when the pieces are joined, or the
// warning of a line that lenient reading skipped, told in its place.
struct MaterialStatement {
    enum Kind { SELECT, LIBRARY, SKIPPED };

    Kind kind;
    std::string name;  // the material's or library's name (none: the stand-in), or the warning
    std::size_t polygons_before;               // face lines of the piece before it
    std::size_t triangles_before;              // and their triangles
    std::vector<std::string> more_names = {};  // read leniently: the line's further libraries
};

// How many records of each kind a piece holds.
struct RecordCounts {
    std::size_t points = 0;
    std::size_t texcoords = 0;
    std::size_t normals = 0;
    std::size_t triangles = 0;
};

// One piece of the text, read without the rest of the model.
struct Piece {
    std::string_view text;
    bool lenient = false;
    // Where the text is held, when it is: told of each stretch once read.
    const HeldBytes* source = nullptr;
    // What counting found: the records that reading the whole piece writes.
    // A line that turns out bad may have been counted; its error ends the
    // piece, and with it the whole reading.
    RecordCounts counted;

    // Where the piece's records go: the model's arrays from the positions
    // after those of the model and of the pieces before it.
    std::size_t first_point = 0;
    std::size_t first_texcoord = 0;
    std::size_t first_normal = 0;
    std::size_t first_face = 0;
    Point3* points = nullptr;
    Point2* texcoords = nullptr;
    Vec3* normals = nullptr;
    MeshFace* faces = nullptr;
    // The material the faces are written with: the one selected where the
    // piece's text starts, as far as is known before any piece is joined.
    const Material* first_material = nullptr;

    // What reading wrote.
    RecordCounts read;
    std::size_t polygons = 0;  // face lines read
    // The colours of the points from the `coloured_from`th on; empty while
    // no point had one.
    page_memory::Array<Color> colours;
    std::size_t coloured_from = 0;
    std::vector<MaterialStatement> statements;
    std::vector<std::string> skipped_keywords;  // the unknown ones warned of in this piece
    std::string error;  // of the line that ended the piece (its syntax or an index); empty if none
    // Read leniently: the first face lines with a texture-coordinate or
    // normal index beyond those given.
    std::size_t texcoord_skip_polygon = no_polygon;
    std::size_t normal_skip_polygon = no_polygon;

    void start(std::string_view text_, bool lenient_, const HeldBytes* source_);
};

// Counts the records of the piece's lines, without reading their numbers.
void count_piece(Piece& piece);

// Reads the lines of the piece into its places. The first error ends the
// piece; its message is kept in the piece and reported when the pieces are
// joined.
void read_piece(Piece& piece);

}  // namespace objreader
