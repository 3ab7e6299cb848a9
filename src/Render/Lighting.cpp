// Shading of one pixel, cel style: the material's ambient colour plus, per
// sun light, diffuse light in one of two flat bands and a specular term whose
// reflection is taken with the banded value in place of the true cosine. Sun
// lights have no position, so the location is unused; a not-a-number normal
// gets ambient alone.
#include <cmath>

#include "Render/Render.h"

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
        const Vec3 reflection = (2.0 * alignment * normal - light.direction).normalize();
        // The eye looks along -z: a reflection toward it has a negative z.
        const double eye_alignment = -dot(eye, reflection);
        if (!(eye_alignment > 0.0)) {
            continue;
        }
        color = color + (std::pow(eye_alignment, mat.shininess) * mat.specular) * light.color;
    }
    return color;
}
