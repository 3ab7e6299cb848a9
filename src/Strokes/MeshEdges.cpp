#include "Strokes/MeshEdges.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>

#include "Base/WorkerPool.h"

namespace strokes {

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::CONTOUR:
            return "contour";
        case Kind::CREASE:
            return "crease";
        case Kind::BORDER:
            return "border";
        case Kind::MATERIAL:
            break;
    }
    return "material";
}

namespace {

// A coordinate's bits, minus zero taken as zero so that equal positions
// get equal numbers.
std::uint64_t coordinate_bits(double c) { return std::bit_cast<std::uint64_t>(c == 0.0 ? 0.0 : c); }

// Numbers the distinct positions of the points, in the order of their
// coordinates' bits.
std::vector<std::uint32_t> number_positions(const Mesh& mesh) {
    struct Keyed {
        std::uint64_t x, y, z;
        std::uint32_t point;
    };
    const std::size_t count = mesh.points.size();
    std::vector<Keyed> keyed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Point3& p = mesh.points[i];
        keyed[i] = {coordinate_bits(p.x), coordinate_bits(p.y), coordinate_bits(p.z),
                    static_cast<std::uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& l, const Keyed& r) {
        if (l.x != r.x) {
            return l.x < r.x;
        }
        if (l.y != r.y) {
            return l.y < r.y;
        }
        if (l.z != r.z) {
            return l.z < r.z;
        }
        return l.point < r.point;
    });
    std::vector<std::uint32_t> position(count);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (keyed[i].x != keyed[i - 1].x || keyed[i].y != keyed[i - 1].y ||
                      keyed[i].z != keyed[i - 1].z)) {
            ++number;
        }
        position[keyed[i].point] = number;
    }
    return position;
}

constexpr std::size_t block = 1 << 16;  // faces or sides a thread takes at a time
constexpr std::uint64_t no_side = ~std::uint64_t{0};

// A face's side from corner k to corner k + 1.
struct HalfEdge {
    std::uint64_t key;  // the lower position number above, the higher below
    std::uint32_t face;
    std::uint8_t k;
    bool forward;  // runs from the lower position to the higher
};

Vec3 face_plane(const Mesh& mesh, const MeshFace& face) {
    return plane_normal(mesh.point(face, 0), mesh.point(face, 1), mesh.point(face, 2));
}

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Sorts the sides by key, keeping the order of equal keys (face order): a
// least significant digit first radix sort over the bits the keys use, the
// two position numbers packed next to each other. Each pass counts and
// places the sides in a fixed number of runs at once, so that the order
// does not depend on the threads.
void sort_by_key(std::vector<HalfEdge>& halves, std::uint32_t positions, int threads) {
    const auto bits = static_cast<int>(std::bit_width(positions));  // of each position number
    const std::uint64_t low_mask = (std::uint64_t{1} << bits) - 1;
    const auto packed = [&](const HalfEdge& h) {
        return h.key == no_side ? ~std::uint64_t{0} : (h.key >> 32) << bits | (h.key & low_mask);
    };
    constexpr int digit = 11;
    constexpr std::size_t digits = std::size_t{1} << digit;
    constexpr std::uint64_t mask = digits - 1;
    constexpr std::size_t runs = 16;
    const std::size_t run_length = (halves.size() + runs - 1) / runs;
    std::vector<HalfEdge> other(halves.size());
    std::vector<std::size_t> count(runs * digits);  // run r's count of digit d at d * runs + r
    // One digit more than the packed keys need: the sides with no side's
    // key have every bit set and sort last.
    for (int shift = 0; shift < 2 * bits + 1; shift += digit) {
        const auto each_run = [&](const auto& step) {
            worker_pool::for_each(runs, std::max(threads, 1), [&](std::int64_t r) {
                const auto run = static_cast<std::size_t>(r);
                const std::size_t first = std::min(halves.size(), run * run_length);
                step(run, first, std::min(halves.size(), first + run_length));
            });
        };
        std::fill(count.begin(), count.end(), 0);
        each_run([&](std::size_t run, std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                ++count[((packed(halves[i]) >> shift) & mask) * runs + run];
            }
        });
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            const std::size_t n = c;
            c = sum;
            sum += n;
        }
        each_run([&](std::size_t run, std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                other[count[((packed(halves[i]) >> shift) & mask) * runs + run]++] = halves[i];
            }
        });
        halves.swap(other);
    }
}

// The flags of an edge held by `faces` (no face twice), each with whether
// it runs forward.
std::uint8_t edge_flags(const Mesh& mesh, const std::vector<Vec3>& planes,
                        const std::vector<const HalfEdge*>& faces, double crease_cos) {
    const MeshFace& first = mesh.faces[faces[0]->face];
    if (faces.size() == 1) {
        return EDGE_BORDER;
    }
    std::uint8_t flags = 0;
    for (const HalfEdge* h : faces) {
        if (mesh.faces[h->face].material != first.material) {
            flags |= EDGE_MATERIAL;
        }
    }
    if (faces.size() == 2) {
        const bool flipped = faces[0]->forward == faces[1]->forward;
        const Vec3& n0 = planes[faces[0]->face];
        const Vec3& n1 = planes[faces[1]->face];
        const double cos = dot(n0, n1) * (flipped ? -1.0 : 1.0);
        if (cos < crease_cos) {  // false for faces without a plane
            flags |= EDGE_CREASE;
        }
        return flags | (flipped ? EDGE_FLIPPED : 0);
    }
    // Several faces: a fold only where no two of them lie in one plane, so
    // that a sheet with a fin on it keeps no line inside its flat part.
    std::vector<Vec3> normals;
    for (const HalfEdge* h : faces) {
        normals.push_back(planes[h->face]);
        if (!std::isfinite(normals.back().x + normals.back().y + normals.back().z)) {
            return flags | EDGE_MANY;
        }
    }
    for (std::size_t i = 0; i < normals.size(); ++i) {
        for (std::size_t j = i + 1; j < normals.size(); ++j) {
            if (std::fabs(dot(normals[i], normals[j])) >= crease_cos) {
                return flags | EDGE_MANY;
            }
        }
    }
    return flags | EDGE_MANY | EDGE_CREASE;
}

}  // namespace

MeshEdges find_edges(const Mesh& mesh, double crease_cos, int threads) {
    MeshEdges out;
    out.position = number_positions(mesh);
    const std::size_t face_count = mesh.faces.size();
    out.face_edges.assign(3 * face_count, no_face);
    out.face_flags.assign(face_count, 0);
    const auto in_parts = [&](std::size_t count, const auto& step) {
        const auto parts = static_cast<std::int64_t>((count + block - 1) / block);
        worker_pool::for_each(parts, std::max(threads, 1), [&](std::int64_t b) {
            const auto first = static_cast<std::size_t>(b) * block;
            step(static_cast<std::size_t>(b), first, std::min(count, first + block));
        });
    };
    // Side k of face f at 3f + k; a side from a position to itself gets the
    // largest key, sorted last and dropped.
    std::vector<HalfEdge> halves(3 * face_count);
    std::vector<Vec3> planes(face_count);
    in_parts(face_count, [&](std::size_t, std::size_t first, std::size_t end) {
        for (std::size_t f = first; f < end; ++f) {
            const MeshFace& face = mesh.faces[f];
            const Vec3& n0 = mesh.normal(face, 0);
            if (!same(n0, mesh.normal(face, 1)) || !same(n0, mesh.normal(face, 2))) {
                out.face_flags[f] |= FACE_SMOOTH;
            }
            planes[f] = face_plane(mesh, face);
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t from = out.position[face.corners[k].point];
                const std::uint32_t to = out.position[face.corners[(k + 1) % 3].point];
                const std::uint64_t lo = std::min(from, to);
                const std::uint64_t hi = std::max(from, to);
                halves[3 * f + static_cast<std::size_t>(k)] = {
                    from == to ? no_side : lo << 32 | hi, static_cast<std::uint32_t>(f),
                    static_cast<std::uint8_t>(k), from < to};
            }
        }
    });
    const std::uint32_t last_position =
        out.position.empty() ? 0 : *std::max_element(out.position.begin(), out.position.end());
    sort_by_key(halves, last_position, threads);
    while (!halves.empty() && halves.back().key == no_side) {
        halves.pop_back();
    }
    // The sides in parts that start where a key does, each part's edges
    // numbered on its own and then shifted by the edges of the parts before.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < halves.size(); at += block) {
        std::size_t start = at;
        while (start > 0 && start < halves.size() && halves[start].key == halves[start - 1].key) {
            ++start;
        }
        if (starts.empty() || start > starts.back()) {
            starts.push_back(start);
        }
    }
    starts.push_back(halves.size());
    std::vector<std::vector<Edge>> part_edges(starts.size() - 1);
    worker_pool::for_each(
        static_cast<std::int64_t>(part_edges.size()), std::max(threads, 1), [&](std::int64_t p) {
            const auto part = static_cast<std::size_t>(p);
            std::vector<Edge>& edges = part_edges[part];
            std::vector<const HalfEdge*> faces;
            for (std::size_t begin = starts[part]; begin < starts[part + 1];) {
                std::size_t end = begin + 1;
                while (end < halves.size() && halves[end].key == halves[begin].key) {
                    ++end;
                }
                // The same triangle twice: the same third position across the edge.
                faces.clear();
                for (std::size_t i = begin; i < end; ++i) {
                    const HalfEdge& h = halves[i];
                    const MeshFace& face = mesh.faces[h.face];
                    const std::uint32_t third = out.position[face.corners[(h.k + 2) % 3].point];
                    const bool twice =
                        std::any_of(faces.begin(), faces.end(), [&](const HalfEdge* g) {
                            const MeshFace& other = mesh.faces[g->face];
                            return out.position[other.corners[(g->k + 2) % 3].point] == third;
                        });
                    if (twice) {  // a face's other sides may be in other parts
                        std::atomic_ref<std::uint8_t>(out.face_flags[h.face])
                            .fetch_or(FACE_DOUBLE, std::memory_order_relaxed);
                    } else {
                        faces.push_back(&h);
                    }
                }
                const auto index = static_cast<std::uint32_t>(edges.size());  // within the part
                const HalfEdge& first = *faces[0];
                const MeshFace& face = mesh.faces[first.face];
                const std::uint32_t from = face.corners[first.k].point;
                const std::uint32_t to = face.corners[(first.k + 1) % 3].point;
                edges.push_back({first.forward ? from : to, first.forward ? to : from, first.face,
                                 faces.size() > 1 ? faces[1]->face : no_face,
                                 edge_flags(mesh, planes, faces, crease_cos)});
                for (std::size_t i = begin; i < end; ++i) {
                    out.face_edges[3 * static_cast<std::size_t>(halves[i].face) + halves[i].k] =
                        index;
                }
                begin = end;
            }
        });
    std::vector<std::uint32_t> shift(part_edges.size(), 0);
    for (std::size_t p = 0; p < part_edges.size(); ++p) {
        shift[p] = static_cast<std::uint32_t>(out.edges.size());
        out.edges.insert(out.edges.end(), part_edges[p].begin(), part_edges[p].end());
    }
    worker_pool::for_each(
        static_cast<std::int64_t>(part_edges.size()), std::max(threads, 1), [&](std::int64_t p) {
            const auto part = static_cast<std::size_t>(p);
            for (std::size_t i = starts[part]; i < starts[part + 1]; ++i) {
                out.face_edges[3 * static_cast<std::size_t>(halves[i].face) + halves[i].k] +=
                    shift[part];
            }
        });
    return out;
}

std::uint32_t across(const MeshEdges& edges, std::uint32_t f, int k) {
    const std::uint32_t e =
        edges.face_edges[3 * static_cast<std::size_t>(f) + static_cast<std::size_t>(k)];
    if (e == no_face) {
        return no_face;
    }
    const Edge& edge = edges.edges[e];
    return edge.face0 == f ? edge.face1 : edge.face0;
}

}  // namespace strokes
