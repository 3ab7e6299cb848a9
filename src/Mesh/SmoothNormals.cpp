// Three passes over the corners: each face's unit normal and corner angles;
// the corners grouped by position through hash tables on the coordinates'
// bits; then each corner's sum over its group, in corner order. Every pass
// is linear in the number of corners and shared by the threads, so a
// million faces take a fraction of a second.
#include "Mesh/SmoothNormals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Base/WorkerPool.h"

namespace {

constexpr std::uint32_t no_group = UINT32_MAX;

bool is_finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The angle between a and b, accurate also near 0 and 180 degrees.
double angle_between(const Vec3& a, const Vec3& b) {
    return std::atan2(cross(a, b).magnitude(), dot(a, b));
}

// Runs body(begin, end) over [0, count) cut into ranges of a few thousand
// elements. Each element is computed alone, so the cut changes no result.
template <typename Body>
void in_parallel(std::size_t count, int threads, const Body& body) {
    constexpr std::size_t range = 16384;
    const auto ranges = static_cast<std::int64_t>((count + range - 1) / range);
    worker_pool::for_each(ranges, threads, [&](std::int64_t r) {
        const std::size_t begin = static_cast<std::size_t>(r) * range;
        body(begin, std::min(count, begin + range));
    });
}

// A position's bits, with minus zero taken as zero so that equal
// coordinates give equal keys.
struct PositionKey {
    std::uint64_t bits[3];
    std::uint64_t hash;  // of the bits, made once: every lookup and every deal needs it

    explicit PositionKey(const Point3& p) {
        const double c[3] = {p.x + 0.0, p.y + 0.0, p.z + 0.0};
        std::memcpy(bits, c, sizeof bits);
        std::uint64_t h = bits[0] * 0x9E3779B97F4A7C15ULL;
        h = (h ^ (h >> 29) ^ bits[1]) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 31) ^ bits[2]) * 0x94D049BB133111EBULL;
        hash = h ^ (h >> 32);
    }
    bool operator==(const PositionKey& o) const {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};

// Open addressing over group numbers, with each group's position kept once,
// densely, in order of first appearance: the slots stay small (4 bytes), and
// the positions a mesh refers to next are mostly among the latest groups.
// The caller announces lookups ahead (`expect`), so that their slots arrive
// from memory while earlier corners are handled.
class PositionTable {
public:
    explicit PositionTable(std::size_t expected) {
        std::size_t size = 64;
        while (size < 2 * expected) {
            size *= 2;
        }
        resize(size);
    }

    void expect(const PositionKey& key) const { __builtin_prefetch(&slots[key.hash & mask]); }

    // The group of `key`, made the next group if the key is new.
    std::uint32_t group(const PositionKey& key) {
        std::size_t at = find(key);
        if (slots[at] == no_group) {
            slots[at] = static_cast<std::uint32_t>(keys.size());
            keys.push_back(key);
            if (2 * keys.size() > slots.size()) {
                resize(2 * slots.size());
            }
            return static_cast<std::uint32_t>(keys.size() - 1);
        }
        return slots[at];
    }

    std::uint32_t count() const { return static_cast<std::uint32_t>(keys.size()); }

private:
    std::size_t find(const PositionKey& key) const {
        std::size_t at = key.hash & mask;
        while (slots[at] != no_group && !(keys[slots[at]] == key)) {
            at = (at + 1) & mask;
        }
        return at;
    }

    void resize(std::size_t size) {
        slots.assign(size, no_group);
        mask = size - 1;
        for (std::size_t g = 0; g < keys.size(); ++g) {
            slots[find(keys[g])] = static_cast<std::uint32_t>(g);
        }
    }

    std::vector<std::uint32_t> slots;
    std::vector<PositionKey> keys;  // by group
    std::size_t mask = 0;
};

// Numbers the distinct positions of the corners of faces with a plane
// (no_group for the others); returns one more than the largest number. The
// positions are dealt to `parts` tables by their hash, one thread each; part
// t numbers its positions t, t + parts, t + 2 parts, ... in order of first
// appearance. The numbers depend on `parts`, the groups they name do not.
std::uint32_t group_by_position(const Mesh& mesh, const std::vector<char>& has_plane,
                                std::vector<std::uint32_t>& group_of, int threads) {
    const std::size_t faces = mesh.faces.size();
    const auto parts = static_cast<std::uint32_t>(std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(threads, 1)), 1, faces / 65536 + 1));
    group_of.assign(faces * 3, no_group);
    std::vector<std::uint32_t> counts(parts);
    auto deal = [&](std::uint32_t part) {
        auto mine = [&](const PositionKey& key) { return (key.hash >> 40) % parts == part; };
        constexpr std::size_t ahead = 8;  // faces whose slots are fetched in advance
        // A closed surface has about half as many positions as faces.
        PositionTable table(faces / parts);
        for (std::size_t f = 0; f < faces; ++f) {
            if (f + ahead < faces) {
                for (int k = 0; k < 3; ++k) {
                    const PositionKey key(mesh.point(mesh.faces[f + ahead], k));
                    if (mine(key)) {
                        table.expect(key);
                    }
                }
            }
            if (has_plane[f] == 0) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const PositionKey key(mesh.point(mesh.faces[f], k));
                if (mine(key)) {
                    group_of[3 * f + static_cast<std::size_t>(k)] = table.group(key) * parts + part;
                }
            }
        }
        counts[part] = table.count();
    };
    worker_pool::for_each(parts, threads,
                          [&](std::int64_t part) { deal(static_cast<std::uint32_t>(part)); });
    return *std::max_element(counts.begin(), counts.end()) * parts;
}

// The corners grouped by position: group_of[c] (no_group for a corner of a
// face without a plane), and the members of group g, in corner order, at
// members[start[g]] up to members[start[g + 1]].
struct Groups {
    std::vector<std::uint32_t> group_of;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> members;

    Groups(const Mesh& mesh, const std::vector<char>& has_plane, int threads) {
        const std::uint32_t groups = group_by_position(mesh, has_plane, group_of, threads);
        start.assign(std::size_t{groups} + 1, 0);  // a counting sort
        for (const std::uint32_t g : group_of) {
            if (g != no_group) {
                ++start[g + 1];
            }
        }
        for (std::size_t g = 0; g < groups; ++g) {
            start[g + 1] += start[g];
        }
        members.resize(start[groups]);
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < group_of.size(); ++c) {
            if (group_of[c] != no_group) {
                members[next[group_of[c]]++] = static_cast<std::uint32_t>(c);
            }
        }
    }
};

}  // namespace

void smooth_normals(Mesh& mesh, int threads, double join_cos) {
    const std::size_t face_count = mesh.faces.size();
    const std::size_t corners = face_count * 3;
    if (corners >= no_group) {
        return;  // beyond what the corner numbers can address; never met in practice
    }

    std::vector<Vec3> face_normal(face_count);
    std::vector<double> corner_angle(corners);
    std::vector<char> has_plane(face_count);  // not vector<bool>: threads write neighbours
    in_parallel(face_count, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const Point3 v[3] = {mesh.point(mesh.faces[f], 0), mesh.point(mesh.faces[f], 1),
                                 mesh.point(mesh.faces[f], 2)};
            face_normal[f] = cross(v[1] - v[0], v[2] - v[0]).normalize();
            has_plane[f] = is_finite(face_normal[f]);  // a zero normal normalises to not-a-number
            if (has_plane[f] != 0) {
                for (std::size_t k = 0; k < 3; ++k) {
                    corner_angle[3 * f + k] =
                        angle_between(v[(k + 1) % 3] - v[k], v[(k + 2) % 3] - v[k]);
                }
            }
        }
    });

    const Groups grouped(mesh, has_plane, threads);
    const std::vector<std::uint32_t>& group_of = grouped.group_of;
    const std::vector<std::uint32_t>& group_start = grouped.start;
    const std::vector<std::uint32_t>& members = grouped.members;

    // Every corner gets a normal of its own, entry c for corner c: corners
    // that shared one may now differ.
    page_memory::Array<Vec3> corner_normal;
    corner_normal.resize_for_overwrite(corners);
    in_parallel(corners, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            CornerIndex& corner = mesh.faces[c / 3].corners[c % 3];
            const std::uint32_t g = group_of[c];
            if (g == no_group) {  // its face has no plane: it keeps its normal
                corner_normal[c] = mesh.normals[corner.normal];
                corner.normal = static_cast<std::uint32_t>(c);
                continue;
            }
            const Vec3& own = face_normal[c / 3];
            Vec3 sum;
            for (std::uint32_t m = group_start[g]; m < group_start[g + 1]; ++m) {
                const Vec3& other = face_normal[members[m] / 3];
                if (dot(own, other) >= join_cos) {  // its own face always counts
                    sum = sum + other * corner_angle[members[m]];
                }
            }
            corner_normal[c] = sum.normalize();
            corner.normal = static_cast<std::uint32_t>(c);
        }
    });
    mesh.normals = std::move(corner_normal);
}

void relax_normals(Mesh& mesh, int rounds, int threads, double join_cos) {
    const std::size_t corners = mesh.faces.size() * 3;
    if (rounds <= 0 || corners >= no_group) {
        return;
    }
    std::vector<char> has_plane(mesh.faces.size());
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            finite = finite && is_finite(mesh.normal(mesh.faces[f], k));
        }
        has_plane[f] = finite ? 1 : 0;
    }
    const Groups grouped(mesh, has_plane, threads);
    const auto normal_of = [&](std::size_t c) -> const Vec3& {
        return mesh.normals[mesh.faces[c / 3].corners[c % 3].normal];
    };
    std::vector<Vec3> relaxed(corners);
    for (int round = 0; round < rounds; ++round) {
        // Each corner: the mean of the corner normals of every face around
        // its position, those more than the join angle from its own left out.
        in_parallel(corners, threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                const std::uint32_t g = grouped.group_of[c];
                const Vec3& own = normal_of(c);
                relaxed[c] = own;
                if (g == no_group) {
                    continue;
                }
                Vec3 sum;
                for (std::uint32_t m = grouped.start[g]; m < grouped.start[g + 1]; ++m) {
                    const std::size_t face = grouped.members[m] / 3;
                    for (std::size_t k = 0; k < 3; ++k) {
                        const Vec3& other = normal_of(3 * face + k);
                        if (dot(other, own) >= join_cos) {
                            sum = sum + other;
                        }
                    }
                }
                const Vec3 unit = sum.normalize();
                if (is_finite(unit)) {
                    relaxed[c] = unit;
                }
            }
        });
        for (std::size_t c = 0; c < corners; ++c) {
            mesh.normals[mesh.faces[c / 3].corners[c % 3].normal] = relaxed[c];
        }
    }
}
