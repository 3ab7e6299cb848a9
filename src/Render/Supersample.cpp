#include "Render/Supersample.h"

#include <limits>

#include "Geometry/Geometry.h"
#include "Render/Render.h"

namespace supersampling {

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

}  // namespace

PixelSurface reduce_block(const Array2D<double>& depth, const Array2D<Vec3>& normal,
                          const Array2D<const Material*>& material, int sx, int sy, int ssf) {
    const auto [winner, best_count] = vote(material, sx, sy, ssf);
    if (winner == nullptr) {
        return {std::numeric_limits<double>::infinity(), Vec3(0.0, 0.0, 0.0), nullptr};
    }
    const auto factor = static_cast<double>(ssf);
    double depth_sum = 0.0;
    Vec3 normal_sum(0.0, 0.0, 0.0);
    for (int xo = 0; xo < ssf; ++xo) {
        for (int yo = 0; yo < ssf; ++yo) {
            if (material(sx + xo, sy + yo) == winner) {
                // Back to canvas scale sample by sample, before summing.
                depth_sum = depth_sum + depth(sx + xo, sy + yo) / factor;
                normal_sum = normal_sum + normal(sx + xo, sy + yo);
            }
        }
    }
    return {depth_sum / best_count, normal_sum.normalize(), winner};
}

}  // namespace supersampling

void supersample(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer, int ssf,
                 CullMode cullmode) {
    depth_buffer.clear(std::numeric_limits<double>::infinity());
    normal_buffer.clear(Vec3(0.0, 0.0, 0.0));
    material_buffer.clear(nullptr);
    if (ssf < 1) {
        return;  // no samples at all: every pixel stays uncovered
    }
    const int width = depth_buffer.width;
    const int height = depth_buffer.height;
    Array2D<double> depth_ss_buffer(width * ssf, height * ssf);
    Array2D<Vec3> normal_ss_buffer(width * ssf, height * ssf);
    Array2D<const Material*> material_ss_buffer(width * ssf, height * ssf);
    const auto factor = static_cast<double>(ssf);
    // The scaling acts after the model transform: every screen coordinate,
    // depth included, comes out ssf times larger.
    const Matrix4 transform2 = Matrix4::scaling(Vec3(factor, factor, factor)) * transform;
    render_core(mesh, transform2, depth_ss_buffer, normal_ss_buffer, material_ss_buffer, cullmode);

    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const supersampling::PixelSurface s = supersampling::reduce_block(
                depth_ss_buffer, normal_ss_buffer, material_ss_buffer, x * ssf, y * ssf, ssf);
            depth_buffer(x, y) = s.depth;
            normal_buffer(x, y) = s.normal;
            material_buffer(x, y) = s.material;
        }
    }
}
