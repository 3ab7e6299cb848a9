// Triangles from the joined model. Polygons are split into a fan around
// their first corner once the whole model is read: the face list is then
// allocated once at its final size instead of growing (and being copied)
// while it is read. The model's records become the mesh's arrays as they
// are, and the faces index them; the corners are given back as the faces
// take their place. Other threads fault in the face list's pages just ahead
// of the one that fills it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Image/PageMemory.h"
#include "Mesh/FaceFill.h"
#include "Mesh/ObjModel.h"

namespace objreader {

namespace {

// Where the corners' `none` positions go: one zero entry at the end of each
// of the mesh's arrays.
struct ZeroEntries {
    std::uint32_t point;
    std::uint32_t normal;
    std::uint32_t texcoord;
};

CornerIndex corner_index(const Corner& c, const ZeroEntries& zero) {
    return {c.point == none ? zero.point : c.point,
            c.normal >= own_normal ? zero.normal : c.normal,
            c.texcoord == none ? zero.texcoord : c.texcoord};
}

// The corners among c0, c1, c2 (the face's) whose normal index was beyond
// those given get the face's own normal, as --autocompute-normals makes it:
// one new entry for the face.
void give_own_normals(const JoinedModel& model, Mesh& mesh, MeshFace& face, std::size_t c0,
                      std::size_t c1, std::size_t c2) {
    const std::size_t corners[3] = {c0, c1, c2};
    std::uint32_t own = none;
    for (int k = 0; k < 3; ++k) {
        if (model.corners[corners[k]].normal == own_normal) {
            if (own == none) {
                own = mesh.add_normal(
                    plane_normal(mesh.point(face, 0), mesh.point(face, 1), mesh.point(face, 2)));
            }
            face.corners[k].normal = own;
        }
    }
}

// Each polygon becomes the fan (c1, c2, c3), (c1, c3, c4), ... in file order,
// which keeps the polygon's winding. The corners and the corner counts are
// read once, from the front, and given back as the faces take their place.
void fill_faces(JoinedModel& model, const ZeroEntries& zero, Mesh& mesh, FaceFill& fill) {
    char* const storage = reinterpret_cast<char*>(mesh.faces.data());
    constexpr std::size_t release_step = std::size_t{1} << 22;
    std::size_t released = 0;
    const std::vector<MaterialRun>& runs = model.runs;
    std::size_t corner = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < model.polygon_corners.size(); ++i) {
        while (run + 1 < runs.size() && runs[run + 1].first_polygon <= i) {
            ++run;
        }
        const std::size_t count = model.polygon_corners[i];
        if (count >= 3) {
            const CornerIndex first = corner_index(model.corners[corner], zero);
            CornerIndex previous = corner_index(model.corners[corner + 1], zero);
            for (std::size_t k = 2; k < count; ++k) {
                const CornerIndex next = corner_index(model.corners[corner + k], zero);
                // The list's fresh lines are asked for a few faces ahead of
                // their writes, which then need not wait for them.
                if (mesh.faces.size() + 8 < model.triangle_count) {
                    __builtin_prefetch(storage + (mesh.faces.size() + 8) * sizeof(MeshFace), 1);
                }
                mesh.faces.push_back(MeshFace{{first, previous, next}, runs[run].material});
                if (model.own_normals) {
                    give_own_normals(model, mesh, mesh.faces[mesh.faces.size() - 1], corner,
                                     corner + k - 1, corner + k);
                }
                previous = next;
            }
        }
        corner += count;
        if (i % 4096 == 0) {
            fill.reached();
            if (corner * sizeof(Corner) >= released + release_step) {
                released = corner * sizeof(Corner);
                model.corners.release_front(corner);
                model.polygon_corners.release_front(i);
            }
        }
    }
}

}  // namespace

// The records become the mesh's arrays, each with its zero entry; the face
// list is filled while the other threads fault in its pages.
void make_triangles(JoinedModel& model, int threads, Mesh& mesh) {
    mesh.points = std::move(model.points);
    mesh.normals = std::move(model.normals);
    mesh.texcoords = std::move(model.texcoords);
    const ZeroEntries zero{mesh.add_point(Point3()), mesh.add_normal(Vec3()),
                           mesh.add_texcoord(Point2())};
    FaceFill::run(mesh, model.triangle_count, threads,
                  [&](FaceFill& fill) { fill_faces(model, zero, mesh, fill); });
}

}  // namespace objreader
