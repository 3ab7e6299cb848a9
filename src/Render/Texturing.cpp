#include "Render/Texturing.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace texturing {

namespace {

// The two texel columns (or rows) around texture position `t` of a picture
// `size` texels long, and the weight of the second.
struct Span {
    int first;
    int second;
    double weight;
};

// std::floor, bit for bit, without the library call: below 2^52 in
// magnitude the truncation toward zero is exact, one less for negative
// values with a fraction; from 2^52 on every double is whole.
double floor_of(double x) {
    constexpr double whole_from = 4503599627370496.0;  // 2^52
    if (!(std::fabs(x) < whole_from)) {
        return x;
    }
    double t = static_cast<double>(static_cast<std::int64_t>(x));
    if (t > x) {
        t = t - 1.0;
    }
    return std::copysign(t, x);  // -0.0 stays -0.0, as floor keeps it
}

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
        const double whole = floor_of(x);
        const auto i = static_cast<int>(whole);
        return {i, i + 1 < size ? i + 1 : i, x - whole};
    }
    const double x = (t - floor_of(t)) * n - 0.5;  // within [-0.5, size - 0.5)
    const double whole = floor_of(x);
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

// value / full for every 8-bit or 16-bit value, worked out once: the same
// quotient as dividing at each lookup.
struct Quotients {
    std::vector<double> of_255;
    std::vector<double> of_65535;

    Quotients() : of_255(256), of_65535(65536) {
        for (unsigned v = 0; v < 65536; ++v) {
            if (v < 256) {
                of_255[v] = static_cast<double>(v) / 255.0;
            }
            of_65535[v] = static_cast<double>(v) / 65535.0;
        }
    }
};

const double* quotients(unsigned full) {
    static const Quotients q;
    return full == 255 ? q.of_255.data() : q.of_65535.data();
}

}  // namespace

Color lookup(const TextureMap& map, const Texels& texels, Point2 uv) {
    double u = uv.x * map.scale.x + map.offset.x;
    double v = uv.y * map.scale.y + map.offset.y;
    if (map.turn.x != 1.0 || map.turn.y != 0.0) {
        const double su = uv.x * map.scale.x;
        const double sv = uv.y * map.scale.y;
        u = (map.turn.x * su + map.turn.y * sv) + map.offset.x;
        v = (map.turn.x * sv - map.turn.y * su) + map.offset.y;
    }
    const Span across = span(u, texels.width, map.clamp);
    Span down = span(v, texels.height, map.clamp);
    if (!map.v_down) {  // v grows up the picture; texel rows are stored from the top
        down.first = texels.height - 1 - down.first;
        down.second = texels.height - 1 - down.second;
    }
    const double* value = quotients(texels.full);
    const std::uint16_t* a = &texels.rgb[texels.index(across.first, down.first)];
    const std::uint16_t* b = &texels.rgb[texels.index(across.second, down.first)];
    const std::uint16_t* c = &texels.rgb[texels.index(across.first, down.second)];
    const std::uint16_t* d = &texels.rgb[texels.index(across.second, down.second)];
    double rgb[3];
    for (int k = 0; k < 3; ++k) {
        const double upper = value[a[k]] * (1.0 - across.weight) + value[b[k]] * across.weight;
        const double lower = value[c[k]] * (1.0 - across.weight) + value[d[k]] * across.weight;
        rgb[k] = upper * (1.0 - down.weight) + lower * down.weight;
    }
    return {rgb[0], rgb[1], rgb[2]};
}

namespace {

double ambient_channel(double texel, double ka, double kd) {
    return kd > 0.0 ? texel * (ka / kd) : texel * ka;
}

}  // namespace

Material shaded_with(const Material& material, const Color& texel) {
    const Color& glow = material.emissive;  // zero but for glTF's emissive colour
    const Color ambient(ambient_channel(texel.r, material.ambient.r, material.diffuse.r) + glow.r,
                        ambient_channel(texel.g, material.ambient.g, material.diffuse.g) + glow.g,
                        ambient_channel(texel.b, material.ambient.b, material.diffuse.b) + glow.b);
    return Material(ambient, texel, material.specular, material.shininess);
}

}  // namespace texturing
