#include "Render/Outline.h"
#include "Render/Render.h"

void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, CullMode cullmode) {
    const int width = canvas.width;
    const int height = canvas.height;
    if (width <= 0 || height <= 0) {
        return;
    }
    Array2D<double> depth_buffer(width, height);
    Array2D<Vec3> normal_buffer(width, height);
    Array2D<const Material*> material_buffer(width, height);
    supersample(mesh, transform, depth_buffer, normal_buffer, material_buffer, 3, cullmode);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const Material* material = material_buffer(x, y);
            if (material != nullptr) {
                const Vec3 loc(x, y, depth_buffer(x, y));
                canvas(x, y) = light_fragment(loc, normal_buffer(x, y), *material, lights);
            }
        }
    }
    outline::material_bounds(canvas, depth_buffer, material_buffer);
}
