// The model reader's pieces and the records they hold. A block of text is cut
// at line breaks into pieces that threads read without the rest of the model
// (ObjStatements.cpp): records go into the piece's own lists, with indices as
// written. Joining (ObjJoin.cpp) then places the pieces' records in the
// model's arrays in file order and their face lines' triangles in its face
// list, with the indices resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/PageMemory.h"
#include "Geometry/Geometry.h"
#include "Image/Color.h"

namespace objreader {

// A normal index beyond those given, read leniently: the corner gets its
// face's own normal. Positions from here on name no record.
constexpr std::uint32_t own_normal = 0xFFFFFFFE;
constexpr std::size_t no_polygon = static_cast<std::size_t>(-1);

// A corner's indices as written: 0 where one is absent.
struct WrittenCorner {
    int point;
    int texcoord;
    int normal;
};

// A face line: its corners, and how many records of each kind the piece had
// read before it (relative indices count back from there).
struct WrittenPolygon {
    std::size_t corner_count;
    std::size_t points;
    std::size_t texcoords;
    std::size_t normals;
};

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

// One piece of a block, read without the rest of the model.
struct Piece {
    std::string_view text;
    page_memory::Array<Point3> points;
    // The colours of points[coloured_from] on; empty while no point had one.
    page_memory::Array<Color> colours;
    std::size_t coloured_from = 0;
    page_memory::Array<Vec3> normals;
    page_memory::Array<Point2> texcoords;
    page_memory::Array<WrittenCorner> corners;
    page_memory::Array<WrittenPolygon> polygons;
    std::vector<MaterialStatement> statements;
    std::size_t triangles = 0;
    std::string syntax_error;  // of the line the piece stopped at; empty when none
    bool lenient = false;
    std::vector<std::string> skipped_keywords;  // the unknown ones warned of in this piece

    // Where the piece's records go in the model's arrays.
    std::size_t first_point = 0;
    std::size_t first_texcoord = 0;
    std::size_t first_normal = 0;
    std::size_t first_face = 0;
    std::size_t range_error_polygon = no_polygon;  // first face line with a bad index
    const char* range_error = nullptr;
    // Read leniently: the first face lines with a texture-coordinate or
    // normal index beyond those given.
    std::size_t texcoord_skip_polygon = no_polygon;
    std::size_t normal_skip_polygon = no_polygon;

    void start(std::string_view text_, bool lenient_);
};

// Reads the lines of the piece into it. A syntax error ends the piece; its
// message is kept in the piece and reported when the pieces are joined.
void read_piece(Piece& piece);

}  // namespace objreader
