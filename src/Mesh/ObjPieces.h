// The model reader's pieces and the records they hold. A block of text is cut
// at line breaks into pieces that threads read without the rest of the model
// (ObjStatements.cpp): records go into the piece's own lists, with indices as
// written. Joining (ObjJoin.cpp) then places the pieces' records in the
// model's arrays in file order and notes, for each group of a record array,
// the last face line that uses it, so that making the triangles
// (ObjTriangles.cpp) can give the group back once that face is made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry/Geometry.h"
#include "Image/PageMemory.h"

namespace objreader {

constexpr std::uint32_t none = 0xFFFFFFFF;  // the position of the zero record
// A normal index beyond those given, read leniently: the corner gets its
// face's own normal. Positions from here on name no record.
constexpr std::uint32_t own_normal = none - 1;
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
    std::string name;                          // the material's or library's name, or the warning
    std::size_t polygons_before;               // face lines of the piece before it
    std::vector<std::string> more_names = {};  // read leniently: the line's further libraries
};

// When the face lines last use each group of one record array: the number of
// face lines up to and including the last that uses the group, 0 for none.
// Groups are this many bytes of the array: most models use each record near
// where it is defined, so whole groups fall out of use as the faces are made.
template <typename Record>
class GroupUse {
public:
    static constexpr std::size_t group_shift = 21;
    static constexpr std::size_t group_bytes = std::size_t{1} << group_shift;

    // Covers an array of `count` records; a new group is unused.
    void cover(std::size_t count) { last.resize(groups(count), 0); }

    // Covers an array of `count` records, every group unused.
    void reset(std::size_t count) { last.assign(groups(count), 0); }

    // The record at position `at` (`none`: no record) is used by face line
    // number `polygons`; the record may straddle two groups.
    void mark(std::uint32_t at, std::size_t polygons) {
        if (at < own_normal) {
            const std::size_t first = std::size_t{at} * sizeof(Record);
            last[first >> group_shift] = polygons;
            last[(first + sizeof(Record) - 1) >> group_shift] = polygons;
        }
    }

    // Takes the later use of each group from a piece that covers as much.
    void merge(const GroupUse& piece) {
        for (std::size_t g = 0; g < piece.last.size(); ++g) {
            last[g] = std::max(last[g], piece.last[g]);
        }
    }

    const std::vector<std::size_t>& last_uses() const { return last; }

private:
    static std::size_t groups(std::size_t count) {
        return (count * sizeof(Record) + group_bytes - 1) >> group_shift;
    }

    std::vector<std::size_t> last;  // by group
};

// One piece of a block, read without the rest of the model.
struct Piece {
    std::string_view text;
    page_memory::Array<Point3> points;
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
    std::size_t first_corner = 0;
    std::size_t first_polygon = 0;
    std::size_t range_error_polygon = no_polygon;  // first face line with a bad index
    const char* range_error = nullptr;
    // Read leniently: the first face lines with a texture-coordinate or
    // normal index beyond those given.
    std::size_t texcoord_skip_polygon = no_polygon;
    std::size_t normal_skip_polygon = no_polygon;

    // The use of the model's groups, as far as this piece knows.
    GroupUse<Point3> point_use;
    GroupUse<Point2> texcoord_use;
    GroupUse<Vec3> normal_use;

    void start(std::string_view text_, bool lenient_);
};

// Reads the lines of the piece into it. A syntax error ends the piece; its
// message is kept in the piece and reported when the pieces are joined.
void read_piece(Piece& piece);

}  // namespace objreader
