#include "Mesh/Mesh.h"

#include <cstring>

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

void Face::autocompute_normals() {
    const Vec3 e1 = vertices[0].point - vertices[1].point;
    const Vec3 e2 = vertices[0].point - vertices[2].point;
    const Vec3 n = cross(e1, e2).normalize();
    for (Vertex& v : vertices) {
        v.normal = n;
    }
}

bool Material::same_values(const Material& a, const Material& b) {
    const auto same_bits = [](const auto& x, const auto& y) {
        return std::memcmp(&x, &y, sizeof x) == 0;
    };
    if (!same_bits(a.ambient, b.ambient) || !same_bits(a.diffuse, b.diffuse) ||
        !same_bits(a.specular, b.specular) || !same_bits(a.shininess, b.shininess)) {
        return false;
    }
    if (a.diffuse_map == nullptr || b.diffuse_map == nullptr) {
        return a.diffuse_map == b.diffuse_map;
    }
    const TextureMap& x = *a.diffuse_map;
    const TextureMap& y = *b.diffuse_map;
    return x.file == y.file && x.folder == y.folder && same_bits(x.offset, y.offset) &&
           same_bits(x.scale, y.scale) && x.clamp == y.clamp && x.v_down == y.v_down &&
           x.embedded == y.embedded && x.texels == y.texels;
}
