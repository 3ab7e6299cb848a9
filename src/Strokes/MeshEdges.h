// The edges of a mesh, found once for every view: faces are neighbours where
// two of their corners have exactly equal positions, whatever their indices,
// so split normals or texture coordinates make no border.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Mesh/Mesh.h"

namespace strokes {

// The kinds of line, in the order they are drawn and grouped.
enum class Kind : std::uint8_t { CONTOUR, CREASE, BORDER, MATERIAL };
constexpr int kind_count = 4;
std::string_view kind_name(Kind kind);  // "contour", "crease", "border", "material"

constexpr std::uint32_t no_face = 0xFFFFFFFF;

// What does not change with the view; bits of Edge::flags.
enum EdgeFlags : std::uint8_t {
    EDGE_CREASE = 1,    // its faces fold by more than the crease angle
    EDGE_BORDER = 2,    // one face only
    EDGE_MATERIAL = 4,  // faces of different materials
    EDGE_FLIPPED = 8,   // the second face runs along the edge the same way as the first
    EDGE_MANY = 16,     // more than two faces: never a contour
};

// One edge: two positions and the faces that hold it, a face listed twice
// (the same three positions) counted once.
struct Edge {
    std::uint32_t a;  // a point index at each end; a's position is numbered below b's
    std::uint32_t b;
    std::uint32_t face0;  // the first face that holds it, in mesh order
    std::uint32_t face1;  // the second, or no_face on a border
    std::uint8_t flags;
};

struct MeshEdges {
    std::vector<Edge> edges;                // by their ends' position numbers
    std::vector<std::uint32_t> face_edges;  // face f's edge from corner k to k + 1 at 3f + k
    std::vector<std::uint32_t> position;    // each point's position number
    std::vector<std::uint8_t> face_flags;   // FACE_* bits
};

enum FaceFlags : std::uint8_t {
    FACE_SMOOTH = 1,  // corner normals that differ: its contour is found across it
    FACE_DOUBLE = 2,  // the same positions as an earlier face: drawn by that one
};

// The edges of every face; a corner pair at one position makes none. A fold
// is a crease when the cosine of the angle between the faces' planes
// (turned to agree with their windings) is below crease_cos. The same edges
// for every number of threads.
MeshEdges find_edges(const Mesh& mesh, double crease_cos, int threads = 1);

// The other face across face f's edge k, or no_face.
std::uint32_t across(const MeshEdges& edges, std::uint32_t f, int k);

}  // namespace strokes
