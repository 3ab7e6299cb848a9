// The lines of one view: the mesh's edges and smooth contours under the
// view's transform, their visible parts and the polylines they chain into.
//
// Visibility is decided at the frame's own samples, while each band of them
// exists: every candidate line is cut into test points at most a sample
// apart, each point binned by the sample rows around it, and the frame's
// band hook tests the points of its rows. A point is visible where one of
// the four samples around it that the line's own faces cover holds nothing
// nearer than they leave there, or, where they cover none of the four
// (faces seen edge-on), where the nearest sample holds nothing nearer than
// the point. A smooth contour lies behind the flat faces in front of it by up
// to about a face's size, so the nearest sample may hold a surface that
// much nearer. Bands write the results of their own rows only, so the lines
// are the same for every thread count and band height.
#pragma once

#include <cstdint>
#include <vector>

#include "Geometry/Geometry.h"
#include "Mesh/Mesh.h"
#include "Render/Rasterizer.h"
#include "Strokes/MeshEdges.h"

namespace sample_band {
struct Samples;
}

namespace strokes {

// The kinds to find, as bits 1 << Kind.
constexpr unsigned kind_bit(Kind kind) { return 1U << static_cast<unsigned>(kind); }
constexpr unsigned all_kinds = (1U << kind_count) - 1;

// Points in screen pixels: x the column, y the row, row 0 at the bottom.
struct Polyline {
    Kind kind;
    bool closed = false;  // the last point joins the first
    std::vector<Point2> points;
};

class ViewLines {
public:
    // The candidate lines of the kinds asked for, for a width x height canvas
    // under `transform` (model to screen pixels, as the frame gets it).
    ViewLines(const Mesh& mesh, const MeshEdges& edges, const Matrix4& transform, int width,
              int height, unsigned kinds, int threads);

    // The frame's band hook: tests the points of canvas rows
    // [first_row, end_row), whose samples these are.
    void test_band(const sample_band::Samples& samples, int first_row, int end_row);

    // Once every band was tested: the visible pieces chained end to end,
    // kind by kind, polylines in the order of their first candidate.
    std::vector<Polyline> polylines() const;

    std::size_t test_point_count() const { return visible.size() / 2; }

private:
    // A face as the geometry pass draws it, for the depth it leaves.
    struct OwnFace {
        rasterizer::Triangle triangle;
        double z1, z2, z3;
        double slack;  // depth within which a sample beside its plane still counts as it
    };
    struct Segment {
        Point3 p0, p1;             // screen pixels and depth
        double t0, t1;             // the part inside the canvas (and a pixel round it)
        std::uint64_t key0, key1;  // what each end joins at
        std::uint32_t first_point;
        std::uint32_t points;
        std::uint32_t first_face;  // own faces
        std::uint32_t faces;
        // Depth (in samples) that a nearer surface may lie in front of a
        // smooth contour at the nearest sample and still leave it seen; 0
        // for the mesh's edges.
        double tolerance;
        Kind kind;
    };

    void add_segment(const Mesh& mesh, const Matrix4& sample_transform, Segment s,
                     const std::vector<std::uint32_t>& own);
    Point3 test_point(const Segment& s, std::uint32_t i) const;  // in samples
    // What one sample says of the test point p: TEST_* bits.
    std::uint8_t test_sample(const sample_band::Samples& samples, int first_row, const Segment& s,
                             const Point3& p, int sx, int sy, bool nearest) const;
    enum : std::uint8_t {
        OWN_COVERED = 1,     // an own face covers the sample
        OWN_PASSES = 2,      // and nothing nearer than the own faces was drawn there
        NEAREST_PASSES = 4,  // the nearest sample holds nothing nearer than the point
    };

    int width;
    int height;
    std::vector<Segment> segments;
    std::vector<OwnFace> faces;
    std::vector<std::uint8_t> visible;  // two a test point, its lower and upper row: bits as above
    std::vector<std::uint32_t> row_start;    // test points by the sample row they read
    std::vector<std::uint32_t> row_records;  // 2 * point + which row
};

}  // namespace strokes
