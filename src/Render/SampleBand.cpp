#include "Render/SampleBand.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Render/GeometryPass.h"

namespace sample_band {

namespace {

// The most frequent pointer of the block and its count. The first value that
// reaches a count keeps it: a later value with an equal count does not win.
std::pair<const Material*, int> vote(const Array2D<const Material*>& material, int sx, int sy,
                                     int ssf) {
    const Material* first = material(sx, sy);
    bool uniform = true;  // the common case needs no counting
    for (int xo = 0; xo < ssf && uniform; ++xo) {
        for (int yo = 0; yo < ssf; ++yo) {
            if (material(sx + xo, sy + yo) != first) {
                uniform = false;
                break;
            }
        }
    }
    if (uniform) {
        return {first, ssf * ssf};
    }
    const Material* best = nullptr;
    int best_count = 0;
    for (int xo = 0; xo < ssf; ++xo) {
        for (int yo = 0; yo < ssf; ++yo) {
            const Material* this_material = material(sx + xo, sy + yo);
            int count = 0;
            for (int cx = 0; cx < ssf; ++cx) {
                for (int cy = 0; cy < ssf; ++cy) {
                    if (material(sx + cx, sy + cy) == this_material) {
                        ++count;
                    }
                }
            }
            if (count > best_count) {
                best = this_material;
                best_count = count;
            }
        }
    }
    return {best, best_count};
}

// The sum, in the order added, of depths each first divided by the factor
// (back to canvas scale sample by sample, before summing). The divisions run
// two at a time where the processor has two-wide double vectors; each
// quotient is the same IEEE division, and the sum takes them in order.
class DepthSum {
public:
    explicit DepthSum(double factor_) : factor(factor_) {}

    void add(double depth) {
#if defined(__SSE2__)
        if (!waiting) {
            held = depth;
            waiting = true;
            return;
        }
        double q[2];
        _mm_storeu_pd(q, _mm_div_pd(_mm_set_pd(depth, held), _mm_set1_pd(factor)));
        sum = sum + q[0];
        sum = sum + q[1];
        waiting = false;
#else
        sum = sum + depth / factor;
#endif
    }

    double total() const { return waiting ? sum + held / factor : sum; }

private:
    double factor;
    double sum = 0.0;
    double held = 0.0;  // a depth waiting for its pair
    bool waiting = false;
};

// The surface nothing covers.
PixelSurface uncovered() {
    return {std::numeric_limits<double>::infinity(), Vec3(0.0, 0.0, 0.0), nullptr, false, Color()};
}

// Whether the nine samples of the 3 x 3 block at (sx, sy) hold one material.
bool uniform3(const Array2D<const Material*>& material, int sx, int sy) {
    const Material* const* r0 = &material(sx, sy);
    const Material* const* r1 = &material(sx, sy + 1);
    const Material* const* r2 = &material(sx, sy + 2);
    const Material* m = r0[0];
    // Tested all at once: one branch for the nine.
    return ((r0[1] == m) & (r0[2] == m) & (r1[0] == m) & (r1[1] == m) & (r1[2] == m) &
            (r2[0] == m) & (r2[1] == m) & (r2[2] == m)) != 0;
}

// The surface of a 3 x 3 block whose nine samples all hold `winner`: every
// sample is the winner's, so the sums take them all, in the vote's order
// (xo outer, yo inner), with the same quotients paired as DepthSum pairs
// them: the general route's result bit for bit, without its tests.
PixelSurface whole_block3(const Array2D<double>& depth, const Array2D<Vec3>& normal, int sx, int sy,
                          const Material* winner) {
    const double* r0 = &depth(sx, sy);
    const double* r1 = &depth(sx, sy + 1);
    const double* r2 = &depth(sx, sy + 2);
    const double d[9] = {r0[0], r1[0], r2[0], r0[1], r1[1], r2[1], r0[2], r1[2], r2[2]};
    constexpr double factor = 3.0;
    double q[9];
#if defined(__SSE2__)
    for (int k = 0; k < 8; k += 2) {
        _mm_storeu_pd(q + k, _mm_div_pd(_mm_loadu_pd(d + k), _mm_set1_pd(factor)));
    }
    q[8] = d[8] / factor;
#else
    for (int k = 0; k < 9; ++k) {
        q[k] = d[k] / factor;
    }
#endif
    double depth_sum = 0.0;
    for (const double quotient : q) {
        depth_sum = depth_sum + quotient;
    }
    const Vec3* n0 = &normal(sx, sy);
    const Vec3* n1 = &normal(sx, sy + 1);
    const Vec3* n2 = &normal(sx, sy + 2);
    Vec3 normal_sum(0.0, 0.0, 0.0);
    for (int xo = 0; xo < 3; ++xo) {
        normal_sum = normal_sum + n0[xo];
        normal_sum = normal_sum + n1[xo];
        normal_sum = normal_sum + n2[xo];
    }
    return {depth_sum / 9.0, normal_sum.normalize(), winner, false, Color()};
}

}  // namespace

PixelSurface reduce_block(const Array2D<double>& depth, const Array2D<Vec3>& normal,
                          const Array2D<const Material*>& material, int sx, int sy, int ssf) {
    if (ssf == 3 && uniform3(material, sx, sy)) {  // the common case: no vote
        const Material* winner = material(sx, sy);
        return winner == nullptr ? uncovered() : whole_block3(depth, normal, sx, sy, winner);
    }
    const auto [winner, best_count] = vote(material, sx, sy, ssf);
    if (winner == nullptr) {
        return uncovered();
    }
    const auto factor = static_cast<double>(ssf);
    DepthSum depth_sum(factor);
    Vec3 normal_sum(0.0, 0.0, 0.0);
    for (int xo = 0; xo < ssf; ++xo) {
        for (int yo = 0; yo < ssf; ++yo) {
            if (material(sx + xo, sy + yo) == winner) {
                depth_sum.add(depth(sx + xo, sy + yo));
                normal_sum = normal_sum + normal(sx + xo, sy + yo);
            }
        }
    }
    return {depth_sum.total() / best_count, normal_sum.normalize(), winner, false, Color()};
}

Color mean_texel(const Samples& samples, int sx, int sy, const Material* material) {
    const TextureMap& map = *material->diffuse_map;
    const Texels& texels = *map.texels;
    Color sum(0.0, 0.0, 0.0);
    int count = 0;
    // The same coordinates give the same colour: faces coloured from a
    // palette have one pair of coordinates for all their samples.
    std::uint64_t last_u = 0;
    std::uint64_t last_v = 0;
    Color last;
    for (int xo = 0; xo < samples.ssf; ++xo) {
        for (int yo = 0; yo < samples.ssf; ++yo) {
            if (samples.material(sx + xo, sy + yo) != material) {
                continue;
            }
            const Point2& uv = samples.texcoord(sx + xo, sy + yo);
            const auto u = std::bit_cast<std::uint64_t>(uv.x);
            const auto v = std::bit_cast<std::uint64_t>(uv.y);
            if (count == 0 || u != last_u || v != last_v) {
                last = texturing::lookup(map, texels, uv);
                last_u = u;
                last_v = v;
            }
            sum = sum + last;
            ++count;
        }
    }
    const auto n = static_cast<double>(count);
    return {sum.r / n, sum.g / n, sum.b / n};
}

Color mean_colour(const Samples& samples, int sx, int sy, const Material* material, bool textured) {
    Color sum(0.0, 0.0, 0.0);
    int count = 0;
    for (int xo = 0; xo < samples.ssf; ++xo) {
        for (int yo = 0; yo < samples.ssf; ++yo) {
            if (samples.material(sx + xo, sy + yo) != material) {
                continue;
            }
            Color c = samples.colour(sx + xo, sy + yo);
            if (textured) {
                const TextureMap& map = *material->diffuse_map;
                const Color texel =
                    texturing::lookup(map, *map.texels, samples.texcoord(sx + xo, sy + yo));
                c = Color(texel.r * c.r, texel.g * c.g, texel.b * c.b);
            }
            sum = sum + c;
            ++count;
        }
    }
    const auto n = static_cast<double>(count);
    return {sum.r / n, sum.g / n, sum.b / n};
}

Matrix4 sample_transform(const Matrix4& transform, int ssf) {
    const auto factor = static_cast<double>(ssf);
    return Matrix4::scaling(Vec3(factor, factor, factor)) * transform;
}

Samples::Samples(int width, int rows, int ssf_, int tile_, bool textures, bool colours)
    : ssf(ssf_),
      tile(tile_),
      depth(width * ssf, rows * ssf),
      normal(width * ssf, rows * ssf),
      material(width * ssf, rows * ssf),
      touched(tile_ > 0 ? static_cast<std::size_t>((width + tile_ - 1) / tile_) : 1),
      texcoord(textures ? width * ssf : 0, textures ? rows * ssf : 0),
      colour(colours ? width * ssf : 0, colours ? rows * ssf : 0) {}

std::int64_t Samples::bytes(int width, int rows, int ssf) {
    constexpr std::int64_t sample_bytes = sizeof(double) + sizeof(Vec3) + sizeof(const Material*);
    return sample_bytes * ssf * ssf * width * rows;
}

namespace {

// Clears the sample columns [x0, x1) of every row of the samples to "nothing
// drawn".
void clear_columns(Samples& samples, int x0, int x1) {
    for (int y = 0; y < samples.depth.height; ++y) {
        std::fill(&samples.depth(x0, y), &samples.depth(x0, y) + (x1 - x0),
                  std::numeric_limits<double>::infinity());
        std::fill(&samples.material(x0, y), &samples.material(x0, y) + (x1 - x0), nullptr);
    }
}

// Whether two faces have the same corner records and material (and, where
// faces have colours of their own, the same colour). Drawn right after the
// other, such a face gives every sample the depth the other gave it, so it
// wins exactly the samples the other won (equal depths go to the later face)
// and writes there what is already written: a fan of one triangle repeated
// thousands of times costs one triangle.
bool same_face(const Mesh& mesh, std::size_t a, std::size_t b) {
    const MeshFace& fa = mesh.faces[a];
    const MeshFace& fb = mesh.faces[b];
    return fa.material == fb.material &&
           std::memcmp(fa.corners, fb.corners, sizeof(fa.corners)) == 0 &&
           (!mesh.face_colours ||
            std::memcmp(&mesh.colours[a], &mesh.colours[b], sizeof(Color)) == 0);
}

// Narrows the columns [first, last] that a walk of the triangle visits to
// those of its rows within [row0, row1]: each edge's crossing moves one way
// along its rows, so its crossings there lie between those at the two ends
// of its rows in the range, worked out as the walk works them. One column
// of margin each side keeps this a bound should the walk's rounding differ
// in the last place. False when no row of the triangle lies in the range.
bool band_columns(const rasterizer::Triangle& t, int row0, int row1, int& first, int& last) {
    const auto lo_row = static_cast<double>(row0);
    const auto hi_row = static_cast<double>(row1);
    if (t.min_y >= lo_row && t.max_y <= hi_row) {
        return true;  // wholly inside: the triangle's own columns
    }
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    for (const rasterizer::Edge& e : t.edges) {
        const double from = std::max(e.ay, lo_row);
        const double to = std::min(e.by, hi_row);
        if (!e.spans_rows || !(from <= to)) {
            continue;
        }
        const double x_from = e.ax + (from - e.ay) * e.slope;
        const double x_to = e.ax + (to - e.ay) * e.slope;
        min_x = std::min({min_x, x_from, x_to});
        max_x = std::max({max_x, x_from, x_to});
    }
    // Not-a-number crossings (an infinite slope at its first row) are passed
    // over, as the walk passes them over.
    if (min_x == std::numeric_limits<double>::infinity()) {
        return false;  // no edge crosses these rows: no row has a span
    }
    if (!(min_x > -rasterizer::exact_range && max_x < rasterizer::exact_range)) {
        return true;  // also not-a-number: keep the triangle's own columns
    }
    const double lo = rasterizer::round_half_away(min_x) - 1.0;
    const double hi = rasterizer::round_half_away(max_x) + 1.0;
    if (lo > static_cast<double>(last) || hi < static_cast<double>(first)) {
        return false;
    }
    first = static_cast<int>(std::max(lo, static_cast<double>(first)));
    last = static_cast<int>(std::min(hi, static_cast<double>(last)));
    return true;
}

}  // namespace

void draw_samples(const Band& band, Samples& samples) {
    const int sample_width = samples.depth.width;
    const int tile_samples = (samples.tile > 0 ? samples.tile * samples.ssf : sample_width);
    std::fill(samples.touched.begin(), samples.touched.end(), band.every_tile ? 1 : 0);
    if (band.every_tile) {
        clear_columns(samples, 0, sample_width);
    }
    geometry_pass::SampleTarget target{samples.depth,
                                       samples.normal,
                                       samples.material,
                                       band.first_row * samples.ssf,
                                       band.end_row * samples.ssf,
                                       samples.texcoord.width > 0 ? &samples.texcoord : nullptr,
                                       samples.colour.width > 0 ? &samples.colour : nullptr};
    geometry_pass::PlacedFace placed;
    constexpr std::size_t none = SIZE_MAX;
    std::size_t previous = none;                    // the face drawn last
    for (std::size_t k = 0; k < band.count; ++k) {  // in order: depth ties go to the later face
        const std::size_t i = band.order != nullptr ? band.order[k] : k;
        const MeshFace& face = band.mesh.faces[i];
        if (previous != none && same_face(band.mesh, i, previous)) {
            continue;
        }
        int first = 0;
        int last = 0;
        if (!geometry_pass::place_face(band.screen, face, band.cullmode, placed) ||
            !placed.covers_pixels ||
            !rasterizer::column_bounds(Point2(placed.p1), Point2(placed.p2), Point2(placed.p3),
                                       sample_width, first, last) ||
            !band_columns(placed.triangle, target.y0, target.y1 - 1, first, last)) {
            continue;
        }
        if (target.texcoord != nullptr) {
            geometry_pass::place_texcoords(band.mesh, face, placed);
        }
        if (target.colour != nullptr) {
            geometry_pass::place_colours(band.mesh, i, placed);
        }
        // The face is walked over whole tiles, each cleared before its first face.
        const int first_tile = first / tile_samples;
        const int last_tile = last / tile_samples;
        for (int t = first_tile; t <= last_tile; ++t) {
            std::uint8_t& touched = samples.touched[static_cast<std::size_t>(t)];
            if (touched == 0) {
                clear_columns(samples, t * tile_samples,
                              std::min(sample_width, (t + 1) * tile_samples));
                touched = 1;
            }
        }
        geometry_pass::draw_face(band.mesh, placed, band.sample_transform, target,
                                 first_tile * tile_samples,
                                 std::min(sample_width, (last_tile + 1) * tile_samples));
        previous = i;
    }
}

}  // namespace sample_band

void supersample(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer, int ssf,
                 CullMode cullmode) {
    if (ssf < 1) {  // no samples at all: every pixel stays uncovered
        depth_buffer.clear(std::numeric_limits<double>::infinity());
        normal_buffer.clear(Vec3(0.0, 0.0, 0.0));
        material_buffer.clear(nullptr);
        return;
    }
    // One band: the whole canvas, every face in mesh order.
    const int height = depth_buffer.height;
    sample_band::Samples samples(depth_buffer.width, height, ssf);
    const Matrix4 transform2 = sample_band::sample_transform(transform, ssf);
    const geometry_pass::ScreenPoints screen(mesh, transform2);
    const sample_band::Band band{
        mesh, nullptr, mesh.faces.size(), transform2, screen, cullmode, 0, height, true};
    const auto uncovered = sample_band::PixelSurface{std::numeric_limits<double>::infinity(),
                                                     Vec3(0.0, 0.0, 0.0), nullptr, false, Color()};
    const auto store = [&](int x, int y, const sample_band::PixelSurface& s) {
        depth_buffer(x, y) = s.depth;
        normal_buffer(x, y) = s.normal;
        material_buffer(x, y) = s.material;
    };
    sample_band::draw(band, samples, store, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            store(x, y, uncovered);
        }
    });
}
