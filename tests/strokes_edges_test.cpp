// The mesh's edges: neighbours found by position, creases decided per edge
// whatever the faces' winding, faces listed twice counted once, edges of
// more than two faces, and the same edges for every number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Strokes/MeshEdges.h"

namespace {

using strokes::EDGE_BORDER;
using strokes::EDGE_CREASE;
using strokes::EDGE_FLIPPED;
using strokes::EDGE_MANY;
using strokes::EDGE_MATERIAL;

const Material clay(Color(0.1, 0.1, 0.1), Color(0.8, 0.8, 0.8), Color(0, 0, 0), 1);
const Material paint(Color(0.1, 0, 0), Color(0.8, 0.1, 0.1), Color(0, 0, 0), 1);

// A triangle with corners of its own (split normals and texture
// coordinates), each with the normal `n`.
void add(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c, const Material* m = &clay,
         const Vec3& n = Vec3(0, 0, 1)) {
    mesh.add_face(Face(Vertex(a, n, Point2(0, 0)), Vertex(b, n, Point2(1, 0)),
                       Vertex(c, n, Point2(0, 1)), m));
}

// The flags of the edge between two positions.
std::uint8_t flags_between(const Mesh& mesh, const strokes::MeshEdges& edges, const Point3& a,
                           const Point3& b) {
    for (const strokes::Edge& e : edges.edges) {
        const Point3& p = mesh.points[e.a];
        const Point3& q = mesh.points[e.b];
        const auto same = [](const Point3& u, const Point3& v) {
            return u.x == v.x && u.y == v.y && u.z == v.z;
        };
        if ((same(p, a) && same(q, b)) || (same(p, b) && same(q, a))) {
            return e.flags;
        }
    }
    ADD_FAILURE() << "no edge " << a << " " << b;
    return 0;
}

const double cos45 = std::cos(3.141592653589793 / 4);

TEST(MeshEdges, EachEdgeKnowsItsKinds) {
    const Point3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), d(1, 1, 0);
    const Point3 up(1, 1, 1);     // folds the second face up 45 degrees and more
    const Point3 low(1, 1, 0.5);  // folds it by less
    struct Case {
        const char* name;
        Point3 far;
        bool flip;  // the second face wound the other way
        const Material* second;
        std::uint8_t shared;  // the flags of the edge x-y
    };
    const Case cases[] = {
        {"Flat", d, false, &clay, 0},
        {"FlatWoundTheOtherWay", d, true, &clay, EDGE_FLIPPED},
        {"Fold", up, false, &clay, EDGE_CREASE},
        {"FoldWoundTheOtherWay", up, true, &clay, EDGE_CREASE | EDGE_FLIPPED},
        {"GentleFold", low, false, &clay, 0},
        {"MaterialChange", d, false, &paint, EDGE_MATERIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        add(mesh, o, x, y);
        if (c.flip) {
            add(mesh, x, y, c.far, c.second);
        } else {
            add(mesh, y, x, c.far, c.second);
        }
        const strokes::MeshEdges edges = strokes::find_edges(mesh, cos45);
        EXPECT_EQ(edges.edges.size(), 5U);  // split corners joined by position
        EXPECT_EQ(flags_between(mesh, edges, x, y), c.shared);
        EXPECT_EQ(flags_between(mesh, edges, o, x), EDGE_BORDER);
        EXPECT_EQ(flags_between(mesh, edges, y, c.far), EDGE_BORDER);
    }
}

TEST(MeshEdges, FaceListedTwiceCountsOnce) {
    const Point3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), d(1, 1, 0);
    Mesh mesh;
    add(mesh, o, x, y);
    add(mesh, y, x, d);
    add(mesh, o, x, y);  // again, and once more wound the other way
    add(mesh, o, y, x);
    const strokes::MeshEdges edges = strokes::find_edges(mesh, cos45);
    EXPECT_EQ(flags_between(mesh, edges, x, y), 0);
    EXPECT_EQ(flags_between(mesh, edges, o, x), EDGE_BORDER);
    EXPECT_EQ(edges.face_flags,
              (std::vector<std::uint8_t>{0, 0, strokes::FACE_DOUBLE, strokes::FACE_DOUBLE}));
}

TEST(MeshEdges, EdgeOfManyFacesFoldsOnlyWhereNoTwoAreFlat) {
    const Point3 x(1, 0, 0), y(0, 1, 0);
    const Point3 sides[] = {Point3(0, 0, 0), Point3(1, 1, 0), Point3(1, 1, 1)};
    {
        // A flat sheet with a fin standing on the edge between its halves.
        Mesh mesh;
        add(mesh, sides[0], x, y);
        add(mesh, y, x, sides[1]);
        add(mesh, x, y, sides[2]);
        const strokes::MeshEdges edges = strokes::find_edges(mesh, cos45);
        EXPECT_EQ(flags_between(mesh, edges, x, y), EDGE_MANY);
    }
    {
        // Three fins a third of a turn apart about the edge.
        const double r = std::sqrt(0.5);
        Mesh mesh;
        add(mesh, Point3(0.5 + r, 0.5 + r, 0), x, y);
        add(mesh, x, y, Point3(0.5 - r / 2, 0.5 - r / 2, std::sqrt(0.75)));
        add(mesh, x, y, Point3(0.5 - r / 2, 0.5 - r / 2, -std::sqrt(0.75)));
        const strokes::MeshEdges edges = strokes::find_edges(mesh, cos45);
        EXPECT_EQ(flags_between(mesh, edges, x, y), EDGE_MANY | EDGE_CREASE);
    }
}

TEST(MeshEdges, SameEdgesForEveryThreadCount) {
    // A bumpy grid of 2 x 200 x 200 faces (more than one block of work),
    // with folds, materials and a few faces listed twice.
    Mesh mesh;
    const auto at = [](int i, int j) { return Point3(i, j, ((i * 7 + j * 13) % 5) * 0.3); };
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 200; ++j) {
            const Material* m = (i / 50 + j / 70) % 2 == 0 ? &clay : &paint;
            add(mesh, at(i, j), at(i + 1, j), at(i + 1, j + 1), m);
            add(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1), m);
            if ((i * j) % 97 == 5) {
                add(mesh, at(i, j), at(i + 1, j + 1), at(i, j + 1), m);
            }
        }
    }
    const strokes::MeshEdges one = strokes::find_edges(mesh, cos45, 1);
    const strokes::MeshEdges three = strokes::find_edges(mesh, cos45, 3);
    ASSERT_EQ(one.edges.size(), three.edges.size());
    for (std::size_t i = 0; i < one.edges.size(); ++i) {
        const strokes::Edge& a = one.edges[i];
        const strokes::Edge& b = three.edges[i];
        ASSERT_TRUE(a.a == b.a && a.b == b.b && a.face0 == b.face0 && a.face1 == b.face1 &&
                    a.flags == b.flags)
            << "edge " << i;
    }
    EXPECT_EQ(one.face_edges, three.face_edges);
    EXPECT_EQ(one.face_flags, three.face_flags);
    EXPECT_EQ(one.position, three.position);
}

}  // namespace
