/*
 * Builds materials and compares them by value, and converts between faces held by value and faces
 * that index a mesh's shared arrays. Flat normals come from one plane computation, used for a lone
 * face, one mesh face or the whole mesh; the mesh versions repoint corners at new entries instead
 * of overwriting ones that other corners may share.
 */
#include "Mesh/Mesh.h"

#include <cstring>
#include <new>
#include <utility>

Material::Material()
    : ambient(0.3, 0.0, 0.0), diffuse(0.5, 0.5, 1.0), specular(1.0, 1.0, 1.0), shininess(30.0) {}

Material::Material(const Color& ambient_, const Color& diffuse_, const Color& specular_,
                   double shininess_)
    : ambient(ambient_), diffuse(diffuse_), specular(specular_), shininess(shininess_) {}

Material Material::clay(const Color& colour) {
    constexpr double ambient_share = 0.375;
    return Material(ambient_share * colour, colour, Color(0.15, 0.15, 0.15), 30.0);
}

const Material* Material::shared_default() {
    static const Material material = clay(Color(clay_grey, clay_grey, clay_grey));
    return &material;
}

Vec3 plane_normal(const Point3& a, const Point3& b, const Point3& c) {
    // Both edges run towards a, and the two sign flips cancel, so this equals cross(b - a, c - a):
    // (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
    return cross(a - b, a - c).normalize();
}

void Face::autocompute_normals() {
    const Vec3 n = plane_normal(vertices[0].point, vertices[1].point, vertices[2].point);
    for (Vertex& v : vertices) {
        v.normal = n;
    }
}

Face Mesh::face(std::size_t i) const {
    const MeshFace& f = faces[i];
    const auto corner = [&](int k) { return Vertex(point(f, k), normal(f, k), texcoord(f, k)); };
    return Face(corner(0), corner(1), corner(2), f.material);
}

void Mesh::add_face(const Face& face) {
    MeshFace f{};
    for (int k = 0; k < 3; ++k) {
        const Vertex& v = face.vertices[k];
        // Equal values are appended again rather than looked up, so each face adds three entries
        // to each array.
        f.corners[k] = {add_point(v.point), add_normal(v.normal), add_texcoord(v.texcoord)};
    }
    f.material = face.material;
    faces.push_back(f);
}

void Mesh::autocompute_normals(std::size_t i) {
    MeshFace& f = faces[i];
    // The entry the corners used before stays in the array, since other faces may still index it.
    const std::uint32_t n = add_normal(plane_normal(point(f, 0), point(f, 1), point(f, 2)));
    for (CornerIndex& c : f.corners) {
        c.normal = n;
    }
}

void Mesh::autocompute_normals() {
    // Face positions become 32-bit normal positions below, so the count is checked before anything
    // changes.
    if (faces.size() > max_entries) {
        throw std::bad_alloc();
    }
    page_memory::Array<Vec3> own;
    own.resize_for_overwrite(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        MeshFace& f = faces[i];
        own[i] = plane_normal(point(f, 0), point(f, 1), point(f, 2));
        for (CornerIndex& c : f.corners) {
            c.normal = static_cast<std::uint32_t>(i);
        }
    }
    // Every corner now indexes the new array, so the old normals can go.
    normals = std::move(own);
}

bool Material::same_values(const Material& a, const Material& b) {
    const auto same_bits = [](const auto& x, const auto& y) {
        // Comparing bytes makes 0.0 and -0.0 differ, while NaNs of the same bits match.
        return std::memcmp(&x, &y, sizeof x) == 0;
    };
    if (!same_bits(a.ambient, b.ambient) || !same_bits(a.diffuse, b.diffuse) ||
        !same_bits(a.specular, b.specular) || !same_bits(a.shininess, b.shininess) ||
        !same_bits(a.emissive, b.emissive)) {
        return false;
    }
    if (a.diffuse_map == nullptr || b.diffuse_map == nullptr) {
        // With at least one null, these are equal only when both are.
        return a.diffuse_map == b.diffuse_map;
    }
    const TextureMap& x = *a.diffuse_map;
    const TextureMap& y = *b.diffuse_map;
    return x.file == y.file && x.folder == y.folder && same_bits(x.offset, y.offset) &&
           same_bits(x.scale, y.scale) && same_bits(x.turn, y.turn) && x.clamp == y.clamp &&
           x.v_down == y.v_down && x.embedded == y.embedded && x.texels == y.texels;
}
