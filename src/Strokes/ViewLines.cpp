#include "Strokes/ViewLines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/WorkerPool.h"
#include "Render/SampleBand.h"

namespace strokes {

namespace {

constexpr int ssf = 3;  // the frame's samples a pixel, each way
constexpr std::uint64_t no_join = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t block = 1 << 16;   // edges, faces or points a thread takes at a time
constexpr double max_slack = 1.5;        // samples of depth
constexpr std::uint32_t end_points = 4;  // test points at a line's end that do not speak alone
constexpr std::uint64_t crossing_key = std::uint64_t{1} << 32;  // above every position number

// Whether the geometry pass's walk of `t` covers the sample (x, y): the same
// row span from the same rounded edges.
bool covers(const rasterizer::Triangle& t, double x, double y) {
    if (!(t.min_y <= y && y <= t.max_y)) {
        return false;
    }
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -min_x;
    for (const rasterizer::Edge& e : t.edges) {
        if (e.spans_rows && e.ay <= y && y <= e.by) {
            const double at = e.ax + (y - e.ay) * e.slope;
            min_x = std::min(min_x, at);
            max_x = std::max(max_x, at);
        }
    }
    return rasterizer::round_half_away(min_x) <= x && x <= rasterizer::round_half_away(max_x);
}

// The part [t0, t1] of the segment from a to b inside the box; false when
// none is (or a coordinate is not finite).
bool clip(const Point3& a, const Point3& b, double x0, double y0, double x1, double y1, double& t0,
          double& t1) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) || !std::isfinite(b.x) ||
        !std::isfinite(b.y) || !std::isfinite(b.z)) {
        return false;
    }
    t0 = 0.0;
    t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double from[2] = {a.x, a.y};
    const double low[2] = {x0, y0};
    const double high[2] = {x1, y1};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0) {
            if (from[axis] < low[axis] || from[axis] > high[axis]) {
                return false;
            }
            continue;
        }
        double enter = (low[axis] - from[axis]) / d[axis];
        double leave = (high[axis] - from[axis]) / d[axis];
        if (enter > leave) {
            std::swap(enter, leave);
        }
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    return t0 <= t1;
}

Point2 along(const Point3& a, const Point3& b, double t) {
    if (t == 0.0) {
        return Point2(a);
    }
    if (t == 1.0) {
        return Point2(b);
    }
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

ViewLines::ViewLines(const Mesh& mesh, const MeshEdges& edges, const Matrix4& transform, int width_,
                     int height_, unsigned kinds, int threads)
    : width(width_), height(height_) {
    const Matrix4 sample_transform = sample_band::sample_transform(transform, ssf);
    const auto in_blocks = [&](std::size_t count, const auto& step) {
        const auto blocks = static_cast<std::int64_t>((count + block - 1) / block);
        worker_pool::for_each(blocks, std::max(threads, 1), [&](std::int64_t b) {
            const auto first = static_cast<std::size_t>(b) * block;
            step(static_cast<std::size_t>(b), first, std::min(count, first + block));
        });
    };
    std::vector<Point3> screen(mesh.points.size());
    in_blocks(screen.size(), [&](std::size_t, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            screen[i] = transform * mesh.points[i];
        }
    });
    const std::size_t face_count = mesh.faces.size();
    const bool contours = (kinds & kind_bit(Kind::CONTOUR)) != 0;
    // Which way each face turns on screen: the sign of its winding.
    std::vector<std::int8_t> facing(contours ? face_count : 0);
    in_blocks(facing.size(), [&](std::size_t, std::size_t first, std::size_t end) {
        for (std::size_t f = first; f < end; ++f) {
            const MeshFace& face = mesh.faces[f];
            const Point3& p1 = screen[face.corners[0].point];
            const Vec3 a = screen[face.corners[1].point] - p1;
            const Vec3 b = screen[face.corners[2].point] - p1;
            const double s = a.x * b.y - b.x * a.y;
            facing[f] = s > 0.0 ? 1 : (s < 0.0 ? -1 : 0);
        }
    });
    // The edges drawn and their kinds, block by block, then in edge order.
    const auto edge_kind = [&](const Edge& e, Kind& kind) {
        bool contour = false;
        if (contours && (e.flags & EDGE_MANY) == 0 && e.face1 != no_face &&
            ((edges.face_flags[e.face0] & edges.face_flags[e.face1] & FACE_SMOOTH) == 0)) {
            const int flip = (e.flags & EDGE_FLIPPED) != 0 ? -1 : 1;
            // A face seen edge-on turns neither way: its edges beside a face
            // that turns either way are contours, of which the nearer shows.
            const int turns = facing[e.face0] * facing[e.face1] * flip;
            contour = turns < 0 || (turns == 0 && facing[e.face0] != facing[e.face1]);
        }
        if (contour) {
            kind = Kind::CONTOUR;
        } else if ((e.flags & EDGE_BORDER) != 0 && (kinds & kind_bit(Kind::BORDER)) != 0) {
            kind = Kind::BORDER;
        } else if ((e.flags & EDGE_CREASE) != 0 && (kinds & kind_bit(Kind::CREASE)) != 0) {
            kind = Kind::CREASE;
        } else if ((e.flags & EDGE_MATERIAL) != 0 && (kinds & kind_bit(Kind::MATERIAL)) != 0) {
            kind = Kind::MATERIAL;
        } else {
            return false;
        }
        return true;
    };
    std::vector<std::vector<std::pair<std::uint32_t, Kind>>> drawn(
        (edges.edges.size() + block - 1) / block);
    in_blocks(edges.edges.size(), [&](std::size_t b, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            Kind kind = Kind::CONTOUR;
            if (edge_kind(edges.edges[i], kind)) {
                drawn[b].emplace_back(static_cast<std::uint32_t>(i), kind);
            }
        }
    });
    std::vector<std::uint32_t> own;
    for (const auto& in_block : drawn) {
        for (const auto& [index, kind] : in_block) {
            const Edge& e = edges.edges[index];
            own.assign({e.face0});
            if (e.face1 != no_face) {
                own.push_back(e.face1);
            }
            Segment s{};
            s.p0 = screen[e.a];
            s.p1 = screen[e.b];
            s.key0 = edges.position[e.a];
            s.key1 = edges.position[e.b];
            s.kind = kind;
            add_segment(mesh, sample_transform, s, own);
        }
    }
    // The smooth faces the contour crosses: the interpolated normal's sign
    // changes over them.
    const auto turns_over = [&](std::size_t f) {
        if (edges.face_flags[f] != FACE_SMOOTH) {
            return false;  // flat, or drawn by an earlier face of the same positions
        }
        const MeshFace& face = mesh.faces[f];
        int towards = 0;
        for (int k = 0; k < 3; ++k) {
            const double g = (transform * mesh.normal(face, k)).z;
            if (!std::isfinite(g)) {
                return false;
            }
            towards += g >= 0.0 ? 1 : 0;
        }
        return towards == 1 || towards == 2;
    };
    std::vector<std::vector<std::uint32_t>> crossed(contours ? (face_count + block - 1) / block
                                                             : 0);
    in_blocks(contours ? face_count : 0, [&](std::size_t b, std::size_t first, std::size_t end) {
        for (std::size_t f = first; f < end; ++f) {
            if (turns_over(f)) {
                crossed[b].push_back(static_cast<std::uint32_t>(f));
            }
        }
    });
    // Smooth contours: where the normal interpolated across a face turns
    // from the viewer, one straight piece a face, its ends on the face's
    // sides, each worked out from the side's ends in position order so that
    // both faces of a side find the same point.
    std::vector<std::uint32_t> crossing;  // the blocks' faces in block order, as one list
    for (const std::vector<std::uint32_t>& faces_of_block : crossed) {
        crossing.insert(crossing.end(), faces_of_block.begin(), faces_of_block.end());
    }
    for (const std::uint32_t f : crossing) {
        const MeshFace& face = mesh.faces[f];
        double g[3];
        for (int k = 0; k < 3; ++k) {
            g[k] = (transform * mesh.normal(face, k)).z;
        }
        Point3 ends[2];
        std::uint64_t keys[2];
        int found = 0;
        for (int k = 0; k < 3 && found < 2; ++k) {
            int i = k;
            int j = (k + 1) % 3;
            if ((g[i] >= 0.0) == (g[j] >= 0.0)) {
                continue;
            }
            if (edges.position[face.corners[j].point] < edges.position[face.corners[i].point]) {
                std::swap(i, j);
            }
            const double t = g[i] / (g[i] - g[j]);
            const Point3& a = screen[face.corners[i].point];
            const Point3& b = screen[face.corners[j].point];
            ends[found] =
                Point3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
            const std::uint32_t edge =
                edges.face_edges[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)];
            keys[found] = edge == no_face ? no_join : crossing_key | edge;
            ++found;
        }
        if (found < 2) {
            continue;
        }
        // Its own faces: the face and two rings of neighbours across sides,
        // which the contour may lie behind by several pixels of depth.
        own.assign({static_cast<std::uint32_t>(f)});
        for (std::size_t ring = 0, from = 0; ring < 2; ++ring) {
            const std::size_t to = own.size();
            for (; from < to; ++from) {
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t n = across(edges, own[from], k);
                    if (n != no_face && std::find(own.begin(), own.end(), n) == own.end()) {
                        own.push_back(n);
                    }
                }
            }
        }
        // Nor can its own surface hide it by more than the faces round it
        // reach in depth: a little over the face's longest side, in samples.
        double longest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const Vec3 side =
                screen[face.corners[(k + 1) % 3].point] - screen[face.corners[k].point];
            longest = std::max(longest, side.magnitude());
        }
        Segment s{};
        s.p0 = ends[0];
        s.p1 = ends[1];
        s.key0 = keys[0];
        s.key1 = keys[1];
        s.kind = Kind::CONTOUR;
        s.tolerance = 2.0 * ssf * longest;
        add_segment(mesh, sample_transform, s, own);
    }
    // Each test point under the sample rows it reads: the one below it and
    // the one above.
    const int rows = ssf * height;
    row_start.assign(static_cast<std::size_t>(rows) + 1, 0);
    const auto each_record = [&](const auto& record) {
        for (const Segment& s : segments) {
            for (std::uint32_t i = 0; i < s.points; ++i) {
                const Point3 p = test_point(s, i);
                const double x = std::floor(p.x);
                const double y = std::floor(p.y);
                if (!(x >= -1.0 && x < ssf * width && y >= -1.0 && y < rows)) {
                    continue;
                }
                const std::uint32_t g = s.first_point + i;
                for (int r = 0; r < 2; ++r) {
                    const double row = y + r;
                    if (row >= 0.0 && row < rows) {
                        record(static_cast<std::size_t>(row),
                               2 * g + static_cast<std::uint32_t>(r));
                    }
                }
            }
        }
    };
    each_record([&](std::size_t row, std::uint32_t) { ++row_start[row + 1]; });
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
        row_start[r + 1] += row_start[r];
    }
    row_records.resize(row_start.back());
    std::vector<std::uint32_t> fill(row_start.begin(), row_start.end() - 1);
    each_record([&](std::size_t row, std::uint32_t record) { row_records[fill[row]++] = record; });
}

void ViewLines::add_segment(const Mesh& mesh, const Matrix4& sample_transform, Segment s,
                            const std::vector<std::uint32_t>& own) {
    // A pixel beyond the canvas all round: a line's end just outside still
    // reaches in with its round cap.
    if (!clip(s.p0, s.p1, -1.0, -1.0, width + 1.0, height + 1.0, s.t0, s.t1)) {
        return;
    }
    const double length = std::hypot(s.p1.x - s.p0.x, s.p1.y - s.p0.y) * (s.t1 - s.t0) * ssf;
    const double steps = std::max(1.0, std::ceil(length));  // test points at most a sample apart
    if (!(static_cast<double>(visible.size() / 2) + steps < 0x7FFFFFFF)) {
        return;
    }
    s.first_point = static_cast<std::uint32_t>(visible.size() / 2);
    s.points = static_cast<std::uint32_t>(steps);
    s.first_face = static_cast<std::uint32_t>(faces.size());
    for (const std::uint32_t f : own) {
        const MeshFace& face = mesh.faces[f];
        OwnFace placed{};
        const Point3 p1 = sample_transform * mesh.point(face, 0);
        const Point3 p2 = sample_transform * mesh.point(face, 1);
        const Point3 p3 = sample_transform * mesh.point(face, 2);
        if (rasterizer::prepare_triangle(Point2(p1), Point2(p2), Point2(p3), placed.triangle)) {
            placed.z1 = p1.z;
            placed.z2 = p2.z;
            placed.z3 = p3.z;
            // Its corners are rounded to samples to be walked, so that the
            // depth it leaves may lie up to most of a sample's step off its
            // plane; but never more than a little, or a face seen nearly
            // edge-on would let its lines show through whatever is in front.
            const Vec3 normal = cross(p2 - p1, p3 - p1);
            const double slope = std::hypot(normal.x, normal.y) / std::fabs(normal.z);
            placed.slack = std::isfinite(slope) ? std::min(0.75 * slope, max_slack) : 0.0;
            faces.push_back(placed);
        }
    }
    s.faces = static_cast<std::uint32_t>(faces.size()) - s.first_face;
    segments.push_back(s);
    visible.resize(visible.size() + 2 * s.points, 0);
}

Point3 ViewLines::test_point(const Segment& s, std::uint32_t i) const {
    const double t = s.t0 + (s.t1 - s.t0) * ((i + 0.5) / s.points);
    return {(s.p0.x + (s.p1.x - s.p0.x) * t) * ssf, (s.p0.y + (s.p1.y - s.p0.y) * t) * ssf,
            (s.p0.z + (s.p1.z - s.p0.z) * t) * ssf};
}

std::uint8_t ViewLines::test_sample(const sample_band::Samples& samples, int first_row,
                                    const Segment& s, const Point3& p, int sx, int sy,
                                    bool nearest) const {
    const int tile = samples.tile > 0 ? samples.tile * ssf : samples.depth.width;
    const bool drawn = samples.touched[static_cast<std::size_t>(sx / tile)] != 0;
    const double depth =
        drawn ? samples.depth(sx, sy - first_row * ssf) : std::numeric_limits<double>::infinity();
    const auto x = static_cast<double>(sx);
    const auto y = static_cast<double>(sy);
    // The depth the line's own faces leave at the sample, where they cover it.
    double own = std::numeric_limits<double>::infinity();
    bool covered = false;
    for (std::uint32_t k = s.first_face; k < s.first_face + s.faces; ++k) {
        const OwnFace& face = faces[k];
        if (covers(face.triangle, x, y)) {
            const Vec3 w = rasterizer::pixel_weights(face.triangle, x, y);
            const double z = face.z1 * w.x + face.z2 * w.y + face.z3 * w.z - face.slack;
            own = z < own ? z : own;  // a not-a-number depth (an edge-on face) is passed over
            covered = true;
        }
    }
    // Not-a-number depths hide nothing.
    const auto in_front = [&](double reference) {
        return !(depth < reference - 1e-9 * (1.0 + std::fabs(reference)));
    };
    std::uint8_t result = 0;
    if (covered) {
        result |= OWN_COVERED;
        if (std::isinf(own) || in_front(own)) {
            result |= OWN_PASSES;
        }
    }
    if (nearest && in_front(p.z - s.tolerance)) {
        result |= NEAREST_PASSES;
    }
    return result;
}

void ViewLines::test_band(const sample_band::Samples& samples, int first_row, int end_row) {
    const int width_samples = ssf * width;
    for (int sy = first_row * ssf; sy < end_row * ssf; ++sy) {
        const auto row = static_cast<std::size_t>(sy);
        for (std::uint32_t r = row_start[row]; r < row_start[row + 1]; ++r) {
            const std::uint32_t record = row_records[r];
            const std::uint32_t g = record / 2;
            const auto s = std::upper_bound(segments.begin(), segments.end(), g,
                                            [](std::uint32_t point, const Segment& seg) {
                                                return point < seg.first_point;
                                            }) -
                           1;
            const Point3 p = test_point(*s, g - s->first_point);
            const double x0 = std::floor(p.x);
            const double nearest_x = p.x - x0 < 0.5 ? x0 : x0 + 1.0;
            const bool nearest_row =
                sy == static_cast<int>(p.y - std::floor(p.y) < 0.5 ? std::floor(p.y)
                                                                   : std::floor(p.y) + 1.0);
            std::uint8_t result = 0;
            for (int sx = static_cast<int>(x0); sx <= static_cast<int>(x0) + 1; ++sx) {
                if (sx >= 0 && sx < width_samples) {
                    result |= test_sample(samples, first_row, *s, p, sx, sy,
                                          nearest_row && sx == static_cast<int>(nearest_x));
                }
            }
            visible[record] = result;
        }
    }
}

std::vector<Polyline> ViewLines::polylines() const {
    struct Piece {
        Kind kind;
        Point2 ends[2];
        std::uint64_t keys[2];
    };
    std::vector<Piece> pieces;
    for (const Segment& s : segments) {
        // Visible where a sample of its own faces shows them, or, where they
        // cover none of the four samples round it, where the nearest one
        // holds nothing nearer than the point.
        const auto seen = [&](std::uint32_t i) {
            const std::size_t g = s.first_point + i;
            const unsigned result = visible[2 * g] | visible[2 * g + 1];
            return (result & OWN_PASSES) != 0 ||
                   ((s.tolerance > 0.0 || (result & OWN_COVERED) == 0) &&
                    (result & NEAREST_PASSES) != 0);
        };
        const double n = s.points;
        for (std::uint32_t i = 0; i < s.points; ++i) {
            if (!seen(i)) {
                continue;
            }
            std::uint32_t j = i;
            while (j + 1 < s.points && seen(j + 1)) {
                ++j;
            }
            // Near its ends a line's samples are shared with the lines that
            // meet it there, so its first and last two test points speak only
            // along with the others: alone they make no piece, and a line
            // seen from the third one on is seen from its end.
            const std::uint32_t last = s.points - 1;
            if (s.points >= 2 * end_points + 1) {
                if (j - i < end_points && (i == 0 || j == last)) {
                    i = j;
                    continue;
                }
                i = i <= end_points ? 0 : i;
                j = j + end_points >= last ? last : j;
            }
            // A run of visible points ends half way to the hidden ones beside it.
            const double ta = i == 0 ? s.t0 : s.t0 + (s.t1 - s.t0) * (i / n);
            const double tb = j + 1 == s.points ? s.t1 : s.t0 + (s.t1 - s.t0) * ((j + 1) / n);
            pieces.push_back({s.kind,
                              {along(s.p0, s.p1, ta), along(s.p0, s.p1, tb)},
                              {ta == 0.0 ? s.key0 : no_join, tb == 1.0 ? s.key1 : no_join}});
            i = j;
        }
    }
    // Ends that meet: exactly two ends of one kind at one key.
    struct End {
        Kind kind;
        std::uint64_t key;
        std::size_t end;  // 2 * piece + side
    };
    std::vector<End> ends;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        for (std::size_t side = 0; side < 2; ++side) {
            if (pieces[p].keys[side] != no_join) {
                ends.push_back({pieces[p].kind, pieces[p].keys[side], 2 * p + side});
            }
        }
    }
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) {
        if (a.kind != b.kind) {
            return a.kind < b.kind;
        }
        return a.key != b.key ? a.key < b.key : a.end < b.end;
    });
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> link(2 * pieces.size(), none);
    for (std::size_t i = 0; i < ends.size();) {
        std::size_t j = i + 1;
        while (j < ends.size() && ends[j].kind == ends[i].kind && ends[j].key == ends[i].key) {
            ++j;
        }
        if (j - i == 2 && ends[i].end / 2 != ends[i + 1].end / 2) {
            link[ends[i].end] = ends[i + 1].end;
            link[ends[i + 1].end] = ends[i].end;
        }
        i = j;
    }
    std::vector<Polyline> out;
    std::vector<char> used(pieces.size(), 0);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (used[p] != 0) {
            continue;
        }
        // Back to where the chain starts: entered at `enter`, left at the other end.
        std::size_t start = p;
        std::size_t enter = 0;
        bool closed = false;
        while (link[2 * start + enter] != none) {
            const std::size_t other = link[2 * start + enter];
            if (other / 2 == p) {
                closed = true;
                start = p;
                enter = 0;
                break;
            }
            start = other / 2;
            enter = 1 - other % 2;
        }
        Polyline line{pieces[p].kind, closed, {}};
        std::size_t cur = start;
        for (;;) {
            used[cur] = 1;
            for (const std::size_t side : {enter, 1 - enter}) {
                const Point2& point = pieces[cur].ends[side];
                if (line.points.empty() || !(line.points.back() == point)) {
                    line.points.push_back(point);
                }
            }
            const std::size_t other = link[2 * cur + (1 - enter)];
            if (other == none || used[other / 2] != 0) {
                break;
            }
            cur = other / 2;
            enter = other % 2;
        }
        if (line.closed && line.points.size() > 1 && line.points.back() == line.points.front()) {
            line.points.pop_back();
        }
        if (line.points.size() > 1) {
            out.push_back(std::move(line));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Polyline& a, const Polyline& b) { return a.kind < b.kind; });
    return out;
}

}  // namespace strokes
