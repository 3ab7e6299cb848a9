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

// A face's side from corner k to corner k + 1, kept under the lower of its
// two position numbers.
struct Side {
    std::uint32_t higher;  // the other position number
    std::uint32_t face;
    std::uint32_t third;  // the position number of the face's third corner
    std::uint8_t k;
    bool forward;  // runs from the lower position to the higher
};

Vec3 face_plane(const Mesh& mesh, const MeshFace& face) {
    return plane_normal(mesh.point(face, 0), mesh.point(face, 1), mesh.point(face, 2));
}

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The flags of an edge held by `faces` (no face twice), each with whether
// it runs forward.
std::uint8_t edge_flags(const Mesh& mesh, const std::vector<Vec3>& planes,
                        const std::vector<const Side*>& faces, double crease_cos) {
    const MeshFace& first = mesh.faces[faces[0]->face];
    if (faces.size() == 1) {
        return EDGE_BORDER;
    }
    std::uint8_t flags = 0;
    for (const Side* h : faces) {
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
    for (const Side* h : faces) {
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
    const std::size_t positions =
        out.position.empty()
            ? 0
            : std::size_t{*std::max_element(out.position.begin(), out.position.end())} + 1;
    const std::size_t face_count = mesh.faces.size();
    out.face_edges.assign(3 * face_count, no_face);
    out.face_flags.assign(face_count, 0);
    std::vector<Vec3> planes(face_count);
    const auto in_parts = [&](std::size_t count, const auto& step) {
        const auto parts = static_cast<std::int64_t>((count + block - 1) / block);
        worker_pool::for_each(parts, std::max(threads, 1), [&](std::int64_t b) {
            const auto first = static_cast<std::size_t>(b) * block;
            step(first, std::min(count, first + block));
        });
    };
    in_parts(face_count, [&](std::size_t first, std::size_t end) {
        for (std::size_t f = first; f < end; ++f) {
            const MeshFace& face = mesh.faces[f];
            const Vec3& n0 = mesh.normal(face, 0);
            if (!same(n0, mesh.normal(face, 1)) || !same(n0, mesh.normal(face, 2))) {
                out.face_flags[f] |= FACE_SMOOTH;
            }
            planes[f] = face_plane(mesh, face);
        }
    });
    // The sides under their lower position (a counting sort, in face order);
    // a side from a position to itself is none.
    const auto each_side = [&](const auto& visit) {
        for (std::size_t f = 0; f < face_count; ++f) {
            const MeshFace& face = mesh.faces[f];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t from = out.position[face.corners[k].point];
                const std::uint32_t to = out.position[face.corners[(k + 1) % 3].point];
                if (from != to) {
                    const std::uint32_t third = out.position[face.corners[(k + 2) % 3].point];
                    visit(std::min(from, to),
                          Side{std::max(from, to), static_cast<std::uint32_t>(f), third,
                               static_cast<std::uint8_t>(k), from < to});
                }
            }
        }
    };
    std::vector<std::size_t> start(positions + 1, 0);
    each_side([&](std::uint32_t lower, const Side&) { ++start[lower + 1]; });
    for (std::size_t p = 0; p < positions; ++p) {
        start[p + 1] += start[p];
    }
    std::vector<Side> sides(start.back());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        each_side([&](std::uint32_t lower, const Side& side) { sides[fill[lower]++] = side; });
    }
    // Parts of about a block of sides, each a run of lower positions whose
    // edges are numbered on their own and then shifted by the parts before.
    std::vector<std::size_t> cuts{0};
    for (std::size_t p = 0; p < positions; ++p) {
        if (start[p + 1] - start[cuts.back()] >= block) {
            cuts.push_back(p + 1);
        }
    }
    if (cuts.back() != positions) {
        cuts.push_back(positions);
    }
    const std::size_t part_count = cuts.size() - 1;
    std::vector<std::vector<Edge>> part_edges(part_count);
    const auto each_part = [&](const auto& step) {
        worker_pool::for_each(static_cast<std::int64_t>(part_count), std::max(threads, 1),
                              [&](std::int64_t p) { step(static_cast<std::size_t>(p)); });
    };
    each_part([&](std::size_t part) {
        std::vector<Edge>& edges = part_edges[part];
        std::vector<const Side*> faces;
        for (std::size_t lower = cuts[part]; lower < cuts[part + 1]; ++lower) {
            const auto first = sides.begin() + static_cast<std::ptrdiff_t>(start[lower]);
            const auto last = sides.begin() + static_cast<std::ptrdiff_t>(start[lower + 1]);
            std::sort(first, last, [](const Side& l, const Side& r) {
                if (l.higher != r.higher) {
                    return l.higher < r.higher;
                }
                return l.face != r.face ? l.face < r.face : l.k < r.k;
            });
            for (auto begin = first; begin != last;) {
                auto end = begin + 1;
                while (end != last && end->higher == begin->higher) {
                    ++end;
                }
                // The same triangle twice: the same third position across the edge.
                faces.clear();
                for (auto h = begin; h != end; ++h) {
                    const bool twice = std::any_of(faces.begin(), faces.end(), [&](const Side* g) {
                        return g->third == h->third;
                    });
                    if (twice) {  // a face's other sides may be in other parts
                        std::atomic_ref<std::uint8_t>(out.face_flags[h->face])
                            .fetch_or(FACE_DOUBLE, std::memory_order_relaxed);
                    } else {
                        faces.push_back(&*h);
                    }
                }
                const auto index = static_cast<std::uint32_t>(edges.size());  // within the part
                const Side& side = *faces[0];
                const MeshFace& face = mesh.faces[side.face];
                const std::uint32_t from = face.corners[side.k].point;
                const std::uint32_t to = face.corners[(side.k + 1) % 3].point;
                edges.push_back({side.forward ? from : to, side.forward ? to : from, side.face,
                                 faces.size() > 1 ? faces[1]->face : no_face,
                                 edge_flags(mesh, planes, faces, crease_cos)});
                for (auto h = begin; h != end; ++h) {
                    out.face_edges[3 * static_cast<std::size_t>(h->face) + h->k] = index;
                }
                begin = end;
            }
        }
    });
    std::vector<std::uint32_t> shift(part_count, 0);
    std::size_t total = 0;
    for (std::size_t p = 0; p < part_count; ++p) {
        shift[p] = static_cast<std::uint32_t>(total);
        total += part_edges[p].size();
    }
    out.edges.reserve(total);
    for (std::vector<Edge>& edges : part_edges) {
        out.edges.insert(out.edges.end(), edges.begin(), edges.end());
        std::vector<Edge>().swap(edges);  // held once, not twice
    }
    each_part([&](std::size_t part) {
        for (std::size_t i = start[cuts[part]]; i < start[cuts[part + 1]]; ++i) {
            out.face_edges[3 * static_cast<std::size_t>(sides[i].face) + sides[i].k] += shift[part];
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
