// The geometry pass's three per-pixel buffers for the render tests, filled
// with junk at the start so that a pass which leaves a pixel unwritten shows.
#pragma once

#include <limits>

#include "Render/Render.h"

namespace testsupport {

// A material no test draws with, so a stale pointer never passes for a
// drawn one.
inline const Material junk_material(Color(1, 0, 1), Color(1, 0, 1), Color(1, 0, 1), 1);

struct RenderBuffers {
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;

    RenderBuffers(int width, int height)
        : depth(width, height), normal(width, height), material(width, height) {
        depth.clear(-7.0);  // would win every depth test if kept
        normal.clear(Vec3(1, 2, 3));
        material.clear(&junk_material);
    }

    // The geometry pass into these buffers.
    void draw(const Mesh& mesh, const Matrix4& transform = Matrix4::identity,
              CullMode cullmode = CULL_NONE) {
        render_core(mesh, transform, depth, normal, material, cullmode);
    }

    // Pixels where some face won the depth test (null material included).
    int drawn() const {
        int n = 0;
        for (int x = 0; x < depth.width; ++x) {
            for (int y = 0; y < depth.height; ++y) {
                n += depth(x, y) != std::numeric_limits<double>::infinity() ? 1 : 0;
            }
        }
        return n;
    }
};

}  // namespace testsupport
