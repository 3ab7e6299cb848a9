#include "Render/Texturing.h"

#include <cmath>

namespace texturing {

namespace {

// The two texel columns (or rows) around texture position `t` of a picture
// `size` texels long, and the weight of the second.
struct Span {
    int first;
    int second;
    double weight;
};

Span span(double t, int size, bool clamp) {
    const auto n = static_cast<double>(size);
    if (!std::isfinite(t)) {
        t = 0.0;
    }
    if (clamp) {
        double x = t * n - 0.5;  // in texels, 0 at the first texel's centre
        if (x < 0.0) {
            x = 0.0;
        }
        if (x > n - 1.0) {
            x = n - 1.0;
        }
        const double whole = std::floor(x);
        const auto i = static_cast<int>(whole);
        return {i, i + 1 < size ? i + 1 : i, x - whole};
    }
    const double x = (t - std::floor(t)) * n - 0.5;  // within [-0.5, size - 0.5)
    const double whole = std::floor(x);
    int i = static_cast<int>(whole);
    const double weight = x - whole;
    if (i < 0) {
        i = size - 1;  // the last texel's centre lies half a texel before 0
    }
    if (i >= size) {  // rounding of a coordinate just below 1
        i = size - 1;
    }
    return {i, i + 1 < size ? i + 1 : 0, weight};
}

double value(const Texels& texels, int x, int row, int channel) {
    return static_cast<double>(texels.at(x, row, channel)) / static_cast<double>(texels.full);
}

}  // namespace

Color lookup(const TextureMap& map, const Texels& texels, Point2 uv) {
    const double u = uv.x * map.scale.x + map.offset.x;
    const double v = uv.y * map.scale.y + map.offset.y;
    const Span across = span(u, texels.width, map.clamp);
    Span down = span(v, texels.height, map.clamp);
    if (!map.v_down) {  // v grows up the picture; texel rows are stored from the top
        down.first = texels.height - 1 - down.first;
        down.second = texels.height - 1 - down.second;
    }
    double rgb[3];
    for (int c = 0; c < 3; ++c) {
        const double upper = value(texels, across.first, down.first, c) * (1.0 - across.weight) +
                             value(texels, across.second, down.first, c) * across.weight;
        const double lower = value(texels, across.first, down.second, c) * (1.0 - across.weight) +
                             value(texels, across.second, down.second, c) * across.weight;
        rgb[c] = upper * (1.0 - down.weight) + lower * down.weight;
    }
    return {rgb[0], rgb[1], rgb[2]};
}

namespace {

double ambient_channel(double texel, double ka, double kd) {
    return kd > 0.0 ? texel * (ka / kd) : texel * ka;
}

}  // namespace

Material shaded_with(const Material& material, const Color& texel) {
    const Color ambient(ambient_channel(texel.r, material.ambient.r, material.diffuse.r),
                        ambient_channel(texel.g, material.ambient.g, material.diffuse.g),
                        ambient_channel(texel.b, material.ambient.b, material.diffuse.b));
    return Material(ambient, texel, material.specular, material.shininess);
}

}  // namespace texturing
