// The renderer on a small scene made from arbitrary bytes: vertex positions,
// normals, materials (two of them textured), lights, cull mode, canvas size
// and transform, where any number may be not-a-number, infinite, huge or
// subnormal. Then
// rasterize_triangle on raw coordinates of moderate size (its result grows
// with the covered area, so huge triangles are out of its contract). The
// picture is written in both formats.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "App/RenderJob.h"
#include "FuzzEntries.h"
#include "Render/Frame.h"
#include "Render/Render.h"
#include "Strokes/Ink.h"
#include "Strokes/MeshEdges.h"
#include "Strokes/Svg.h"
#include "Strokes/ViewLines.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double special_values[] = {
    std::numeric_limits<double>::quiet_NaN(),
    inf,
    -inf,
    0.0,
    -0.0,
    1e300,
    -1e300,
    1e18,
    -1e18,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2147483647.5,
    -2147483648.5,
    4294967296.0,
    9007199254740993.0,
    1099511627776.0,
    0.5,
    -0.5,
    1.0,
    -1.0,
};

// A number in one of four ways: raw bits (anything at all), a special value,
// a small multiple of 1/256, or a plain value near the unit cube.
double number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
        case 1:
            return in.PickValueInArray(special_values);
        case 2:
            return in.ConsumeIntegral<std::int16_t>() / 256.0;
        default:
            return in.ConsumeFloatingPointInRange(-2.0, 2.0);
    }
}

Vec3 vector(FuzzedDataProvider& in) {
    const double x = number(in);
    const double y = number(in);
    const double z = number(in);
    return {x, y, z};
}

Matrix4 transform_of(FuzzedDataProvider& in, int width, int height) {
    if (in.ConsumeBool()) {  // the render job's transform
        JobSettings settings;
        settings.img_width = width;
        settings.img_height = height;
        settings.size_factor = number(in);
        settings.pitch = number(in);
        settings.yaw = number(in);
        return model_transform(settings);
    }
    double e[4][4];
    for (auto& column : e) {
        for (double& value : column) {
            value = number(in);
        }
    }
    return Matrix4(e);
}

void render_scene(FuzzedDataProvider& in) {
    const int width = in.ConsumeIntegralInRange<int>(1, 64);
    const int height = in.ConsumeIntegralInRange<int>(1, 64);
    const auto cullmode = static_cast<CullMode>(in.ConsumeIntegralInRange<int>(0, 2));
    const Matrix4 transform = transform_of(in, width, height);

    std::vector<Material> materials;
    for (int i = 0; i < 3; ++i) {
        const Vec3 ka = vector(in);
        const Vec3 kd = vector(in);
        const Vec3 ks = vector(in);
        materials.emplace_back(Color(ka.x, ka.y, ka.z), Color(kd.x, kd.y, kd.z),
                               Color(ks.x, ks.y, ks.z), number(in));
    }
    // Two of the materials carry a small texture, drawn when the frame draws
    // textures; the corners' texture coordinates are their raw x and z.
    auto texels = std::make_shared<Texels>();
    texels->width = 3;
    texels->height = 2;
    texels->rgb = {0, 10, 20, 255, 0, 128, 7, 7, 7, 1, 2, 3, 250, 251, 252, 90, 0, 45};
    auto repeating = std::make_shared<TextureMap>();
    repeating->texels = texels;
    auto clamped = std::make_shared<TextureMap>(*repeating);
    clamped->clamp = true;
    clamped->v_down = true;
    clamped->scale = Point2(3.0, -2.0);
    clamped->offset = Point2(0.25, 1e300);
    materials[0].diffuse_map = repeating;
    materials[1].diffuse_map = clamped;
    std::vector<SunLight> lights;
    const int light_count = in.ConsumeIntegralInRange<int>(1, 2);
    for (int i = 0; i < light_count; ++i) {
        const Vec3 direction = vector(in);
        const Vec3 color = vector(in);
        lights.emplace_back(direction, Color(color.x, color.y, color.z));
    }

    Mesh mesh;
    const int face_count = in.ConsumeIntegralInRange<int>(0, 24);
    const bool flat_normals = in.ConsumeBool();
    for (int i = 0; i < face_count && in.remaining_bytes() > 0; ++i) {
        Vertex corners[3];
        for (Vertex& corner : corners) {
            const Vec3 p = vector(in);
            corner.point = Point3(p.x, p.y, p.z);
            corner.normal = vector(in);
            corner.texcoord = Point2(p.x, p.z);
        }
        const int pick = in.ConsumeIntegralInRange<int>(0, 3);
        const Material* material =
            pick == 0 ? nullptr : &materials[static_cast<std::size_t>(pick - 1)];
        mesh.add_face(Face(corners[0], corners[1], corners[2], material));
        if (flat_normals) {
            mesh.autocompute_normals(mesh.faces.size() - 1);
        }
    }

    Image canvas(width, height);
    canvas.clear(Color(0.5, 0.5, 0.5));
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            render(mesh, transform, lights, canvas, cullmode);
            break;
        case 1: {
            const int rows_per_band = in.ConsumeIntegralInRange<int>(0, 70);
            const int threads = in.ConsumeIntegralInRange<int>(1, 3);
            frame::Settings settings{
                .cullmode = cullmode, .threads = threads, .rows_per_band = rows_per_band};
            // Which line passes follow the shading, and the crease angle.
            const auto kinds = in.ConsumeIntegralInRange<unsigned>(0, 7);
            if (kinds != 0) {
                settings.passes.clear();
                for (unsigned k = 0; k < 3; ++k) {
                    if ((kinds >> k & 1u) != 0) {
                        settings.passes.push_back(frame::line_kinds[k]);
                    }
                }
                settings.crease_cos = in.ConsumeFloatingPointInRange<double>(-1, 1);
            }
            settings.textures = in.ConsumeBool();
            // Lines found on the mesh, tested band by band, inked and
            // written as SVG.
            std::optional<strokes::MeshEdges> edges;
            std::optional<strokes::ViewLines> lines;
            if (in.ConsumeBool()) {
                edges.emplace(strokes::find_edges(mesh, settings.crease_cos, threads));
                lines.emplace(mesh, *edges, transform, width, height, strokes::all_kinds, threads);
                settings.on_band = [&](const sample_band::Samples& samples, int first, int end) {
                    lines->test_band(samples, first, end);
                };
            }
            frame::render(mesh, transform, lights, canvas, settings);
            if (lines) {
                const std::vector<strokes::Polyline> polylines = lines->polylines();
                const double line_width = in.ConsumeFloatingPointInRange<double>(0.5, 64);
                const Vec3 colour = vector(in);
                Array2D<std::uint8_t> drawn(width, height);
                strokes::ink(canvas, &drawn, polylines, line_width,
                             Color(colour.x, colour.y, colour.z), threads);
                std::ostringstream svg;
                strokes::write_svg(svg, width, height, &canvas, &drawn,
                                   {strokes::SvgCell{0, 0, height, &polylines}}, line_width,
                                   Color(colour.x, colour.y, colour.z));
            }
            break;
        }
        default: {  // the whole-canvas pass and both outline passes
            const int ssf = in.ConsumeIntegralInRange<int>(0, 3);
            frame::CanvasBuffers buffers(width, height);
            frame::render_whole_canvas(mesh, transform, lights, canvas, cullmode, buffers, ssf);
            Array2D<Color> colours(width, height);
            outline_discontinuities(colours, buffers.depth, buffers.normal, buffers.material);
            break;
        }
    }
    std::ostringstream picture;  // any colour, not-a-number included, becomes bytes
    canvas.write_BMP(picture);
    canvas.write_TGA(picture);
}

// A raw coordinate brought within +-100, keeping its fraction; infinities and
// not-a-number stay as they are.
double moderate(FuzzedDataProvider& in) {
    const double v = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    return std::isfinite(v) && std::fabs(v) > 100.0 ? std::fmod(v, 100.0) : v;
}

void rasterize(FuzzedDataProvider& in) {
    Point2 p[3];
    for (Point2& point : p) {
        point.x = moderate(in);
        point.y = moderate(in);
    }
    const auto pixels = rasterize_triangle(p[0], p[1], p[2]);
    const double min_x = std::min({std::round(p[0].x), std::round(p[1].x), std::round(p[2].x)});
    const double max_x = std::max({std::round(p[0].x), std::round(p[1].x), std::round(p[2].x)});
    const double min_y = std::min({std::round(p[0].y), std::round(p[1].y), std::round(p[2].y)});
    const double max_y = std::max({std::round(p[0].y), std::round(p[1].y), std::round(p[2].y)});
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Point2& at = pixels[i].first;
        const Vec3& w = pixels[i].second;
        if (!(min_x <= at.x && at.x <= max_x && min_y <= at.y && at.y <= max_y)) {
            std::abort();  // outside the rounded vertices' bounding box
        }
        if (i > 0) {
            const Point2& before = pixels[i - 1].first;
            if (!(before.y < at.y || (before.y == at.y && before.x < at.x))) {
                std::abort();  // rows of increasing y, each in increasing x
            }
        }
        for (const double weight : {w.x, w.y, w.z}) {
            if (weight < 0.0 || weight > 1.0) {  // not-a-number is allowed (collinear)
                std::abort();
            }
        }
    }
}

}  // namespace

int fuzzentry::render(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        rasterize(in);
    } else {
        render_scene(in);
    }
    return 0;
}
