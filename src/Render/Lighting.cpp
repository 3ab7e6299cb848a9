// Shading of one pixel, cel style: the material's ambient colour plus, per
// sun light, diffuse light in one of two flat bands and a specular term whose
// reflection is taken with the banded value in place of the true cosine. Sun
// lights have no position, so the location is unused; a not-a-number normal
// gets ambient alone.
#include <cmath>

#include "Render/Render.h"
#include "Render/Shading.h"

namespace {

// The specular term of a light whose diffuse level is `level`, added to
// `color` when the reflection turns towards the eye.
void add_specular(Color& color, const Vec3& normal, double level, const SunLight& light,
                  const Material& mat) {
    const Vec3 reflection = (2.0 * level * normal - light.direction).normalize();
    // The eye looks along -z: a reflection toward it has a negative z.
    const double eye_alignment = -dot(eye, reflection);
    if (eye_alignment > 0.0) {  // false for not-a-number
        color = color + (std::pow(eye_alignment, mat.shininess) * mat.specular) * light.color;
    }
}

}  // namespace

Color light_fragment(const Vec3& /*loc*/, const Vec3& normal, const Material& mat,
                     const std::vector<SunLight>& lights) {
    Color color = Color(0.0, 0.0, 0.0) + mat.ambient;
    for (const SunLight& light : lights) {
        const double bias = 0.2;
        double alignment = (dot(light.direction, normal) + bias) / (1.0 + bias);
        if (!(alignment > 0.0)) {  // facing away, or a not-a-number normal
            continue;
        }
        alignment = alignment < 0.6 ? 0.4 : 0.8;  // two flat bands of diffuse shade
        color = color + (alignment * mat.diffuse) * light.color;
        add_specular(color, normal, alignment, light, mat);
    }
    return color;
}

namespace shading {

Bands even_bands(int n) {
    Bands bands;
    // Each a single division of whole numbers, so 0.4, 0.6 and 0.8 come out
    // as those very numbers.
    const double parts = 5.0 * static_cast<double>(n);
    for (int k = 1; k <= n; ++k) {
        bands.levels.push_back((4.0 * k) / parts);
        if (k < n) {
            bands.thresholds.push_back((4.0 * k + 2.0) / parts);
        }
    }
    return bands;
}

namespace {

double level_of(const Bands& bands, double alignment) {
    std::size_t k = 0;
    while (k < bands.thresholds.size() && !(alignment < bands.thresholds[k])) {
        ++k;
    }
    return bands.levels[k];
}

}  // namespace

Color shade(const Vec3& loc, const Vec3& normal, const Material& mat,
            const std::vector<SunLight>& lights, const Style& style) {
    if (style.fill == Fill::WHITE) {
        return Color(1.0, 1.0, 1.0);
    }
    if (style.fill == Fill::FLAT) {
        return mat.diffuse;
    }
    if (style.plain()) {
        return light_fragment(loc, normal, mat, lights);
    }
    static const Bands two_bands = even_bands(2);
    const Bands& bands = style.bands ? *style.bands : two_bands;
    const double top = bands.levels.back();
    // Under a shadow colour the diffuse levels ramp from it to the fully
    // lit colour, the ambient colour making way for it.
    Color color = style.shadow ? *style.shadow : Color(0.0, 0.0, 0.0) + mat.ambient;
    for (const SunLight& light : lights) {
        const double bias = 0.2;
        const double alignment = (dot(light.direction, normal) + bias) / (1.0 + bias);
        if (!(alignment > 0.0)) {  // facing away, or a not-a-number normal
            continue;
        }
        const double level = level_of(bands, alignment);
        if (style.shadow) {
            const Color lit = mat.ambient + (top * mat.diffuse) * light.color;
            color = color + (level / top) * (lit - *style.shadow);
        } else {
            color = color + (level * mat.diffuse) * light.color;
        }
        add_specular(color, normal, level, light, mat);
    }
    return color;
}

}  // namespace shading
