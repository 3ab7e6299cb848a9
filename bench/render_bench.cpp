// Speed of the frame on a generated model.
//
// The model is a sphere grid of 500 x 1000 quads (a million triangles) with
// smooth corner normals, in bands of four materials, drawn the way the render
// job draws it (centred, turned by a pitch and a yaw). `Render` is the frame
// as the program runs it; `WholeCanvasPass` is the same frame through
// canvas-sized buffers and one supersampling pass over buffers nine times
// larger, the reference the banded frame must match byte for byte.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Base/WorkerPool.h"
#include "Render/Frame.h"
#include "Render/Render.h"

namespace {

constexpr double pi = 3.14159265358979323846;

const Material materials[4] = {
    Material(Color(0.2, 0, 0), Color(0.9, 0.1, 0.1), Color(1, 1, 1), 20),
    Material(Color(0, 0.2, 0), Color(0.1, 0.8, 0.2), Color(0.5, 0.5, 0.5), 5),
    Material(Color(0, 0, 0.2), Color(0.2, 0.3, 1.0), Color(1, 1, 1), 60),
    Material(Color(0.2, 0.2, 0), Color(0.9, 0.9, 0.2), Color(0, 0, 0), 1)};

Mesh sphere(int rows, int cols) {
    auto vertex = [&](int i, int j) {
        const double theta = pi * i / rows;  // from the south pole to the north pole
        const double phi = 2 * pi * j / cols;
        const Vec3 n(std::sin(theta) * std::cos(phi), -std::cos(theta),
                     std::sin(theta) * std::sin(phi));
        return Vertex(Point3(n.x, n.y, n.z), n, Point2());
    };
    Mesh mesh;
    for (int i = 0; i < rows; ++i) {
        const Material* m = &materials[(i * 8 / rows) % 4];
        for (int j = 0; j < cols; ++j) {
            const Vertex a = vertex(i, j);
            const Vertex b = vertex(i, j + 1);
            const Vertex c = vertex(i + 1, j + 1);
            const Vertex d = vertex(i + 1, j);
            mesh.add_face(Face(a, b, c, m));
            mesh.add_face(Face(a, c, d, m));
        }
    }
    return mesh;
}

const Mesh& model() {
    static const Mesh mesh = sphere(500, 1000);
    return mesh;
}

Matrix4 job_transform(int width, int height) {
    const double s = height * 0.45;
    return Matrix4::identity * Matrix4::translation(Vec3(width / 2.0, height / 2.0, 0)) *
           Matrix4::scaling(Vec3(s, s, s)) * Matrix4::rotation(0.4, Vec3(1, 0, 0)) *
           Matrix4::rotation(0.6, Vec3(0, 1, 0));
}

const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0), Color(1, 1, 1))};

// The frame on `threads` threads (0: the processors the process may use).
void Render(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto threads = static_cast<int>(state.range(2));
    const Mesh& mesh = model();
    frame::Settings settings;
    settings.threads = threads > 0 ? threads : worker_pool::default_threads();
    Image canvas(width, height);
    for (auto _ : state) {
        canvas.clear(Color(0.5, 0.5, 0.5));
        frame::render(mesh, job_transform(width, height), lights, canvas, settings);
        benchmark::DoNotOptimize(canvas(width / 2, height / 2));
    }
}
BENCHMARK(Render)
    ->Args({1000, 1000, 0})
    ->Args({4000, 4000, 0})
    ->Args({1000, 1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void WholeCanvasPass(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const Mesh& mesh = model();
    Image canvas(width, height);
    for (auto _ : state) {
        canvas.clear(Color(0.5, 0.5, 0.5));
        frame::CanvasBuffers buffers(width, height);
        frame::render_whole_canvas(mesh, job_transform(width, height), lights, canvas, CULL_NONE,
                                   buffers);
        benchmark::DoNotOptimize(canvas(width / 2, height / 2));
    }
}
BENCHMARK(WholeCanvasPass)->Args({1000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

// A hundred thousand slivers from the bottom to the top of the canvas: every
// one crosses every band, the worst case for the lists of faces per band.
const Mesh& strips() {
    static const Mesh mesh = [] {
        Mesh m;
        const int count = 100000;
        for (int i = 0; i < count; ++i) {
            const double x = -1 + 2.0 * i / count;
            const Vec3 n(x, 0, 1);
            m.add_face(Face(Vertex(Point3(x, -1, 0), n, Point2()),
                            Vertex(Point3(x + 1e-5, -1, 0), n, Point2()),
                            Vertex(Point3(x, 1, 0), n, Point2()), &materials[i % 4]));
        }
        return m;
    }();
    return mesh;
}

void RenderStrips(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Image canvas(width, height);
    const Matrix4 transform = Matrix4::translation(Vec3(width / 2.0, height / 2.0, 0)) *
                              Matrix4::scaling(Vec3(width / 2.0, height / 2.0, 1));
    for (auto _ : state) {
        canvas.clear(Color(0.5, 0.5, 0.5));
        render(strips(), transform, lights, canvas, CULL_NONE);
        benchmark::DoNotOptimize(canvas(width / 2, height / 2));
    }
}
BENCHMARK(RenderStrips)->Args({1000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the model alone, for the memory figures: the peak of a run of this
// benchmark is the model's share of the other runs' peaks.
void ModelOnly(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(model().faces.size());
    }
}
BENCHMARK(ModelOnly)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
