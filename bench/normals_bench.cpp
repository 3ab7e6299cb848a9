// Speed of smooth corner normals on a million triangles.
//
// The model is a torus grid of 500 x 1000 quads without normals, the shape a
// bare model of a scanned or generated surface has: every position is shared
// by six triangles. Each iteration smooths the same model again: the step
// reads only positions, so every run does the whole work.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Mesh/SmoothNormals.h"

namespace {

constexpr double pi = 3.14159265358979323846;

Mesh torus(int rows, int cols) {
    auto vertex = [&](int i, int j) {
        const double theta = 2 * pi * (i % rows) / rows;  // wraps exactly: the grid is closed
        const double phi = 2 * pi * (j % cols) / cols;
        const double r = 1.0 + 0.35 * std::cos(theta);
        return Vertex(Point3(r * std::cos(phi), 0.35 * std::sin(theta), r * std::sin(phi)), Vec3(),
                      Point2());
    };
    Mesh mesh;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const Vertex a = vertex(i, j);
            const Vertex b = vertex(i, j + 1);
            const Vertex c = vertex(i + 1, j + 1);
            const Vertex d = vertex(i + 1, j);
            mesh.add_face(Face(a, b, c, nullptr));
            mesh.add_face(Face(a, c, d, nullptr));
        }
    }
    return mesh;
}

void SmoothNormalsMillionTriangles(benchmark::State& state) {
    Mesh model = torus(500, 1000);
    for (auto _ : state) {
        smooth_normals(model, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(model.faces.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model.faces.size()));
}
BENCHMARK(SmoothNormalsMillionTriangles)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
