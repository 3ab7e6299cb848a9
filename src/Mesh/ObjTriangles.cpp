// Triangles from the joined model, and giving its memory back. Polygons are
// split into a fan around their first corner once the whole model is read:
// the face list is then allocated once at its final size instead of growing
// (and being copied) while it is read. As the faces are made, the corners and
// then the groups of records that no later face uses are given back, so that
// the faces take that memory instead of more: the model then needs little
// more memory than its faces. Other threads fault in the face list's pages
// just ahead of the one that fills it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "Image/PageMemory.h"
#include "Mesh/FaceFill.h"
#include "Mesh/ObjModel.h"

namespace objreader {

namespace {

// Gives back one record array's groups in the order in which the face lines
// stop using them.
template <typename Record>
class GroupRelease {
public:
    GroupRelease(page_memory::Array<Record>& records_, const GroupUse<Record>& use)
        : records(records_) {
        const std::vector<std::size_t>& last_uses = use.last_uses();
        for (std::size_t g = 0; g < last_uses.size(); ++g) {
            by_last_use.emplace_back(last_uses[g], g);
        }
        std::sort(by_last_use.begin(), by_last_use.end());
    }

    // Gives back the groups that no face line after the first `polygons` uses.
    void release_until(std::size_t polygons) {
        for (; next < by_last_use.size() && by_last_use[next].first <= polygons; ++next) {
            const std::size_t first = by_last_use[next].second << GroupUse<Record>::group_shift;
            records.release_bytes(first, first + GroupUse<Record>::group_bytes);
        }
    }

private:
    page_memory::Array<Record>& records;
    std::vector<std::pair<std::size_t, std::size_t>> by_last_use;  // (last use, group)
    std::size_t next = 0;
};

template <typename Records>
auto record(const Records& records, std::uint32_t at) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(records[0])>>;
    return at >= own_normal ? T{} : records[at];
}

Vertex corner_vertex(const JoinedModel& model, std::size_t corner) {
    const Corner& c = model.corners[corner];
    return Vertex(record(model.points, c.point), record(model.normals, c.normal),
                  record(model.texcoords, c.texcoord));
}

// The corners among c0, c1, c2 (the face's) whose normal index was beyond
// those given get the face's own normal, as --autocompute-normals makes it.
void give_own_normals(const JoinedModel& model, Face& face, std::size_t c0, std::size_t c1,
                      std::size_t c2) {
    Face own = face;
    own.autocompute_normals();
    const std::size_t corners[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
        if (model.corners[corners[k]].normal == own_normal) {
            face.vertices[k].normal = own.vertices[k].normal;
        }
    }
}

// Each polygon becomes the fan (c1, c2, c3), (c1, c3, c4), ... in file order,
// which keeps the polygon's winding. The corners and the corner counts are
// read once, from the front, and given back as the faces take their place.
void fill_faces(JoinedModel& model, Mesh& mesh, FaceFill& fill) {
    char* const storage = reinterpret_cast<char*>(mesh.faces.data());
    constexpr std::size_t release_step = std::size_t{1} << 22;
    std::size_t released = 0;
    GroupRelease<Point3> points(model.points, model.point_use);
    GroupRelease<Point2> texcoords(model.texcoords, model.texcoord_use);
    GroupRelease<Vec3> normals(model.normals, model.normal_use);
    const std::vector<MaterialRun>& runs = model.runs;
    std::size_t corner = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < model.polygon_corners.size(); ++i) {
        while (run + 1 < runs.size() && runs[run + 1].first_polygon <= i) {
            ++run;
        }
        const std::size_t count = model.polygon_corners[i];
        if (count >= 3) {
            const Vertex first = corner_vertex(model, corner);
            Vertex previous = corner_vertex(model, corner + 1);
            for (std::size_t k = 2; k < count; ++k) {
                const Vertex next = corner_vertex(model, corner + k);
                // The list's fresh lines are asked for a few faces ahead of
                // their writes, which then need not wait for them.
                if (mesh.faces.size() + 8 < model.triangle_count) {
                    __builtin_prefetch(storage + (mesh.faces.size() + 8) * sizeof(Face), 1);
                }
                Face& face = mesh.faces.emplace_back(first, previous, next, runs[run].material);
                if (model.own_normals) {
                    give_own_normals(model, face, corner, corner + k - 1, corner + k);
                }
                previous = next;
            }
        }
        corner += count;
        if (i % 4096 == 0) {
            fill.reached();
            points.release_until(i + 1);
            texcoords.release_until(i + 1);
            normals.release_until(i + 1);
            if (corner * sizeof(Corner) >= released + release_step) {
                released = corner * sizeof(Corner);
                model.corners.release_front(corner);
                model.polygon_corners.release_front(i);
            }
        }
    }
}

}  // namespace

// The face list is filled while the other threads fault in its pages.
void make_triangles(JoinedModel& model, int threads, Mesh& mesh) {
    FaceFill::run(mesh, model.triangle_count, threads,
                  [&](FaceFill& fill) { fill_faces(model, mesh, fill); });
}

}  // namespace objreader
