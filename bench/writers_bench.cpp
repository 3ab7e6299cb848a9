// Speed of the picture writers on a 3840 x 2160 render.
//
// The picture is the example rocket (examples/rocket.obj) drawn as the
// README's example draws it, scaled to the canvas: a grey background, flat
// colour bands and black outlines. Each writer writes it into a stream that
// only counts the bytes, so the figures are the writers' own work; the
// counter `bytes` is the file's size. The PNG is written as the program
// writes it, without and with the coverage of --transparent.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "Mesh/Mesh.h"
#include "Render/Render.h"

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

// Discards what is written and counts it.
class CountingBuffer : public std::streambuf {
public:
    std::streamsize count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += n;
        return n;
    }
    int_type overflow(int_type c) override {
        ++count;
        return traits_type::not_eof(c);
    }
};

struct Picture {
    Image canvas{width, height};
    Array2D<std::uint8_t> coverage{width, height};

    Picture() {
        const std::string dir = std::string(TESSILON_SOURCE_DIR) + "/examples/";
        std::ifstream file(dir + "rocket.obj");
        const Mesh mesh = Mesh::from_objfile(file, dir);
        const double s = height * 0.27;
        const double pi = 3.14159265358979323846;
        const Matrix4 transform =
            Matrix4::identity * Matrix4::translation(Vec3(width / 2, height / 2, 0)) *
            Matrix4::scaling(Vec3(s, s, s)) * Matrix4::rotation(-20 * pi / 180, Vec3(1, 0, 0)) *
            Matrix4::rotation(-35 * pi / 180, Vec3(0, 1, 0));
        canvas.clear(Color(0.5, 0.5, 0.5));
        render(mesh, transform, {SunLight(Vec3(1, -1, 1), Color(1, 1, 1))}, canvas, CULL_NONE,
               &coverage);
    }
};

const Picture& picture() {
    static const Picture p;
    return p;
}

template <typename Write>
void measure(benchmark::State& state, Write write) {
    const Picture& p = picture();
    std::streamsize bytes = 0;
    for (auto _ : state) {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        write(p, out);
        bytes = buffer.count;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void WriteBmp(benchmark::State& state) {
    measure(state, [](const Picture& p, std::ostream& out) { p.canvas.write_BMP(out); });
}
BENCHMARK(WriteBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteTga(benchmark::State& state) {
    measure(state, [](const Picture& p, std::ostream& out) { p.canvas.write_TGA(out); });
}
BENCHMARK(WriteTga)->Unit(benchmark::kMillisecond)->UseRealTime();

void WritePng(benchmark::State& state) {
    measure(state, [](const Picture& p, std::ostream& out) { p.canvas.write_PNG(out); });
}
BENCHMARK(WritePng)->Unit(benchmark::kMillisecond)->UseRealTime();

void WritePngTransparent(benchmark::State& state) {
    measure(state,
            [](const Picture& p, std::ostream& out) { p.canvas.write_PNG(out, &p.coverage); });
}
BENCHMARK(WritePngTransparent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
