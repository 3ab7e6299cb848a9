// Lines found on the mesh and tested against the frame's own samples, on
// scenes whose visible lines are known: a turned cube, a smooth sphere, a
// box partly behind another, a cube listed twice and an open sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Render/Frame.h"
#include "Strokes/MeshEdges.h"
#include "Strokes/ViewLines.h"

namespace {

using strokes::Kind;
using strokes::Polyline;

const Material clay(Color(0.1, 0.1, 0.1), Color(0.8, 0.8, 0.8), Color(0, 0, 0), 1);
const Material paint(Color(0.1, 0, 0), Color(0.8, 0.1, 0.1), Color(0, 0, 0), 1);

constexpr double pi = 3.141592653589793;

void add_triangle(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c,
                  const Material* m = &clay) {
    const Vec3 n = plane_normal(a, b, c);
    mesh.add_face(Face(Vertex(a, n, Point2()), Vertex(b, n, Point2()), Vertex(c, n, Point2()), m));
}

// A quad a b c d (counter-clockwise seen from outside) as two triangles.
void add_quad(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c, const Point3& d,
              const Material* m = &clay) {
    add_triangle(mesh, a, b, c, m);
    add_triangle(mesh, a, c, d, m);
}

// The corners of the box [x0, x1] x [y0, y1] x [z0, z1], corner k having
// bit 0 for x1, bit 1 for y1 and bit 2 for z1.
std::vector<Point3> box_corners(double x0, double y0, double z0, double x1, double y1, double z1) {
    std::vector<Point3> c;
    for (int k = 0; k < 8; ++k) {
        c.emplace_back((k & 1) != 0 ? x1 : x0, (k & 2) != 0 ? y1 : y0, (k & 4) != 0 ? z1 : z0);
    }
    return c;
}

// The six sides of a box, each a quad of corner numbers wound outwards.
constexpr std::size_t box_sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

void add_box(Mesh& mesh, const std::vector<Point3>& c) {
    for (const auto& s : box_sides) {
        add_quad(mesh, c[s[0]], c[s[1]], c[s[2]], c[s[3]]);
    }
}

Matrix4 view(int width, int height, double scale, double yaw, double pitch) {
    return Matrix4::translation(Vec3(width / 2, height / 2, 0)) *
           Matrix4::scaling(Vec3(scale, scale, scale)) *
           Matrix4::rotation(pitch * pi / 180, Vec3(1, 0, 0)) *
           Matrix4::rotation(yaw * pi / 180, Vec3(0, 1, 0));
}

struct Drawn {
    std::vector<Polyline> lines;
};

std::vector<Polyline> visible_lines(const Mesh& mesh, const Matrix4& transform, int width,
                                    int height, unsigned kinds, int threads = 1,
                                    int rows_per_band = 0) {
    const strokes::MeshEdges edges = strokes::find_edges(mesh, std::cos(pi / 4));
    strokes::ViewLines lines(mesh, edges, transform, width, height, kinds, threads);
    Image canvas(width, height);
    frame::Settings settings;
    settings.passes.clear();
    settings.threads = threads;
    settings.rows_per_band = rows_per_band;
    settings.on_band = [&](const sample_band::Samples& samples, int first_row, int end_row) {
        lines.test_band(samples, first_row, end_row);
    };
    frame::render(mesh, transform, {}, canvas, settings);
    return lines.polylines();
}

double distance(const Point2& a, const Point2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Line {
    Point2 a, b;
    Kind kind;
};

// Every straight run of the polylines (a closed one's last run included).
std::vector<Line> runs(const std::vector<Polyline>& lines) {
    std::vector<Line> out;
    for (const Polyline& p : lines) {
        for (std::size_t i = 0; i + 1 < p.points.size(); ++i) {
            out.push_back({p.points[i], p.points[i + 1], p.kind});
        }
        if (p.closed) {
            out.push_back({p.points.back(), p.points.front(), p.kind});
        }
    }
    return out;
}

// Whether the runs are exactly the expected lines, each once, ends within
// `tolerance` pixels either way round.
void expect_same_lines(std::vector<Line> actual, const std::vector<Line>& expected,
                       double tolerance) {
    for (const Line& e : expected) {
        const auto match = std::find_if(actual.begin(), actual.end(), [&](const Line& l) {
            return l.kind == e.kind &&
                   ((distance(l.a, e.a) <= tolerance && distance(l.b, e.b) <= tolerance) ||
                    (distance(l.a, e.b) <= tolerance && distance(l.b, e.a) <= tolerance));
        });
        if (match == actual.end()) {
            ADD_FAILURE() << "missing " << strokes::kind_name(e.kind) << " line " << e.a << " "
                          << e.b;
            continue;
        }
        actual.erase(match);
    }
    for (const Line& l : actual) {
        ADD_FAILURE() << "unexpected " << strokes::kind_name(l.kind) << " line " << l.a << " "
                      << l.b;
    }
}

// The cube's visible edges worked out by hand: an edge shows when one of its
// sides faces the viewer (smaller depth), a contour when only one does.
std::vector<Line> cube_edges_seen(const std::vector<Point3>& corners, const Matrix4& transform) {
    std::vector<Line> out;
    const auto faces_viewer = [&](const std::size_t* s) {
        const Vec3 n = cross(corners[s[1]] - corners[s[0]], corners[s[2]] - corners[s[0]]);
        return (transform * n).z < 0;
    };
    for (int i = 0; i < 6; ++i) {
        for (int j = i + 1; j < 6; ++j) {
            std::vector<std::size_t> shared;
            for (std::size_t a : box_sides[i]) {
                for (std::size_t b : box_sides[j]) {
                    if (a == b) {
                        shared.push_back(a);
                    }
                }
            }
            const bool fi = faces_viewer(box_sides[i]);
            const bool fj = faces_viewer(box_sides[j]);
            if (shared.size() == 2 && (fi || fj)) {
                out.push_back({Point2(transform * corners[shared[0]]),
                               Point2(transform * corners[shared[1]]),
                               fi && fj ? Kind::CREASE : Kind::CONTOUR});
            }
        }
    }
    return out;
}

TEST(ViewLines, TurnedCubeShowsExactlyItsVisibleEdges) {
    struct Case {
        const char* name;
        double yaw, pitch;
    };
    const Case cases[] = {{"ThreeQuarter", 35, -25}, {"FromBelow", -50, 30}, {"TwoSides", 20, 0}};
    const std::vector<Point3> corners = box_corners(-1, -1, -1, 1, 1, 1);
    Mesh cube;
    add_box(cube, corners);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4 transform = view(121, 97, 30, c.yaw, c.pitch);
        const std::vector<Polyline> lines =
            visible_lines(cube, transform, 121, 97, strokes::all_kinds);
        expect_same_lines(runs(lines), cube_edges_seen(corners, transform), 0.05);
        // The outline is one closed path.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].kind, Kind::CONTOUR);
        EXPECT_TRUE(lines[0].closed);
        EXPECT_TRUE(lines.size() == 1 || lines[1].kind != Kind::CONTOUR);
    }
}

TEST(ViewLines, SameLinesForEveryThreadCountAndBandHeight) {
    Mesh cube;
    add_box(cube, box_corners(-1, -1, -1, 1, 1, 1));
    add_box(cube, box_corners(0.2, -0.3, -2.5, 1.4, 0.8, -1.6));
    const Matrix4 transform = view(150, 110, 28, 35, -25);
    const std::vector<Polyline> one = visible_lines(cube, transform, 150, 110, strokes::all_kinds);
    for (const auto& [threads, rows] : {std::pair{2, 1}, std::pair{4, 7}, std::pair{3, 64}}) {
        const std::vector<Polyline> other =
            visible_lines(cube, transform, 150, 110, strokes::all_kinds, threads, rows);
        ASSERT_EQ(other.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(other[i].kind, one[i].kind);
            EXPECT_EQ(other[i].closed, one[i].closed);
            EXPECT_TRUE(other[i].points == one[i].points) << "polyline " << i;
        }
    }
}

TEST(ViewLines, CubeListedTwiceDrawsAsOnce) {
    const std::vector<Point3> corners = box_corners(-1, -1, -1, 1, 1, 1);
    Mesh once;
    add_box(once, corners);
    Mesh twice;
    add_box(twice, corners);
    add_box(twice, corners);
    const Matrix4 transform = view(90, 80, 25, 35, -25);
    const std::vector<Polyline> a = visible_lines(once, transform, 90, 80, strokes::all_kinds);
    const std::vector<Polyline> b = visible_lines(twice, transform, 90, 80, strokes::all_kinds);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(a[i].points == b[i].points) << "polyline " << i;
    }
}

TEST(ViewLines, SplitCornersMakeNoBorderAndAnOpenSheetShowsItsBorder) {
    // A flat sheet of four squares, every face with corners of its own.
    Mesh sheet;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            add_quad(sheet, Point3(i - 1, j - 1, 0), Point3(i, j - 1, 0), Point3(i, j, 0),
                     Point3(i - 1, j, 0), (i + j) % 2 == 0 ? &clay : &paint);
        }
    }
    const Matrix4 transform = view(80, 80, 30, 0, 0);
    const std::vector<Polyline> lines = visible_lines(sheet, transform, 80, 80, strokes::all_kinds);
    const auto at = [&](double x, double y) { return Point2(transform * Point3(x, y, 0)); };
    std::vector<Line> expected;
    const Point2 ring[8] = {at(-1, -1), at(0, -1), at(1, -1), at(1, 0),
                            at(1, 1),   at(0, 1),  at(-1, 1), at(-1, 0)};
    for (int k = 0; k < 8; ++k) {
        expected.push_back({ring[k], ring[(k + 1) % 8], Kind::BORDER});
    }
    for (const auto& [a, b] : {std::pair{at(0, -1), at(0, 0)}, std::pair{at(0, 0), at(0, 1)},
                               std::pair{at(-1, 0), at(0, 0)}, std::pair{at(0, 0), at(1, 0)}}) {
        expected.push_back({a, b, Kind::MATERIAL});
    }
    expect_same_lines(runs(lines), expected, 1e-9);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].kind, Kind::BORDER);
    EXPECT_TRUE(lines[0].closed);
}

TEST(ViewLines, BoxBehindABoxLosesExactlyTheHiddenParts) {
    // Seen face on: each box shows the square of its front side, as creases
    // (its sides are edge-on). The front box covers the back one's upper
    // right corner.
    Mesh boxes;
    add_box(boxes, box_corners(-1, -1, 1, 0.5, 0.5, 2));  // behind
    add_box(boxes, box_corners(0, 0, -1, 1.2, 1.1, 0));   // in front
    const Matrix4 transform = view(100, 100, 30, 0, 0);
    const std::vector<Polyline> lines =
        visible_lines(boxes, transform, 100, 100, strokes::kind_bit(Kind::CREASE));
    const auto at = [&](double x, double y) { return Point2(transform * Point3(x, y, 0)); };
    std::vector<Line> expected;
    const Point2 front[4] = {at(0, 0), at(1.2, 0), at(1.2, 1.1), at(0, 1.1)};
    for (int k = 0; k < 4; ++k) {
        expected.push_back({front[k], front[(k + 1) % 4], Kind::CREASE});
    }
    // The back square loses what lies inside the front one: its top from
    // x = 0 and its right side from y = 0.
    expected.push_back({at(-1, -1), at(0.5, -1), Kind::CREASE});
    expected.push_back({at(0.5, -1), at(0.5, 0), Kind::CREASE});
    expected.push_back({at(-1, -1), at(-1, 0.5), Kind::CREASE});
    expected.push_back({at(-1, 0.5), at(0, 0.5), Kind::CREASE});
    // Where a line is cut, its end lies within half a sample of the cut.
    expect_same_lines(runs(lines), expected, 0.5 / 3 + 1e-9);
}

TEST(ViewLines, SmoothSphereContourIsOneClosedPathOnTheCircle) {
    // A sphere of 64 x 32 quads with its true normals, radius 150 pixels.
    Mesh sphere;
    constexpr int slices = 64;
    constexpr int stacks = 32;
    const auto at = [](int i, int j) {
        const double phi = 2 * pi * (i % slices) / slices;
        const double theta = pi * j / stacks;
        return Point3(std::sin(theta) * std::cos(phi), std::cos(theta),
                      std::sin(theta) * std::sin(phi));
    };
    const auto vertex = [](const Point3& p) { return Vertex(p, Vec3(p.x, p.y, p.z), Point2()); };
    for (int i = 0; i < slices; ++i) {
        for (int j = 0; j < stacks; ++j) {
            const Point3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            if (j > 0) {
                sphere.add_face(Face(vertex(a), vertex(b), vertex(c), &clay));
            }
            if (j + 1 < stacks) {
                sphere.add_face(Face(vertex(a), vertex(c), vertex(d), &clay));
            }
        }
    }
    const Matrix4 transform = view(400, 340, 150, 20, -30);
    const std::vector<Polyline> lines =
        visible_lines(sphere, transform, 400, 340, strokes::all_kinds);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].kind, Kind::CONTOUR);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_GT(lines[0].points.size(), 100U);
    const Point2 centre(transform * Point3(0, 0, 0));
    for (const Point2& p : lines[0].points) {
        ASSERT_NEAR(distance(p, centre), 150.0, 0.5) << p;
    }
}

}  // namespace
