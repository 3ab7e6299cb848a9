// Reading speed of the model and material library readers.
//
// The model is a torus grid of about a million triangles with positions,
// texture coordinates and normals on every corner, in bands of eight
// materials: the shape scripts/gen_stress_model.py writes. It is written once
// into the temporary directory; set TESSILON_BENCH_OBJ to the path of another
// model (its libraries beside it) to measure that one instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Mesh/Mesh.h"

namespace {

constexpr double pi = 3.14159265358979323846;
const char* const material_names[] = {"red",   "green", "blue",   "yellow",
                                      "white", "grey",  "orange", "purple"};

struct Model {
    std::string path;
    std::string dir;  // with its trailing '/'
    std::string text;
};

std::string format(const char* pattern, double a, double b, double c) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, pattern, a, b, c);
    return std::string(line, static_cast<std::size_t>(n));
}

// A torus of rows x cols quads, written as "f p/t/n" quads that split into two
// triangles each.
std::string torus_obj(int rows, int cols) {
    std::string out = "# generated torus\nmtllib bench.mtl\no torus\n";
    const double big = 1.0;
    const double small = 0.35;
    for (int i = 0; i < rows; ++i) {
        const double u = 2.0 * pi * i / rows;
        for (int j = 0; j < cols; ++j) {
            const double v = 2.0 * pi * j / cols;
            const double ring = big + small * std::cos(v);
            out += format("v %.6f %.6f %.6f\n", ring * std::cos(u), small * std::sin(v),
                          ring * std::sin(u));
        }
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            out += format("vt %.6f %.6f\n", static_cast<double>(i) / rows,
                          static_cast<double>(j) / cols, 0);
        }
    }
    for (int i = 0; i < rows; ++i) {
        const double u = 2.0 * pi * i / rows;
        for (int j = 0; j < cols; ++j) {
            const double v = 2.0 * pi * j / cols;
            out += format("vn %.6f %.6f %.6f\n", std::cos(v) * std::cos(u), std::sin(v),
                          std::cos(v) * std::sin(u));
        }
    }
    const int band = rows / 16 > 0 ? rows / 16 : 1;
    auto corner = [&](int i, int j) {
        const std::string k = std::to_string((i % rows) * cols + (j % cols) + 1);
        return k + "/" + k + "/" + k;
    };
    for (int i = 0; i < rows; ++i) {
        if (i % band == 0) {
            out += std::string("usemtl ") + material_names[(i / band) % 8] + "\ns 1\n";
        }
        for (int j = 0; j < cols; ++j) {
            out += "f " + corner(i, j) + " " + corner(i + 1, j) + " " + corner(i + 1, j + 1) + " " +
                   corner(i, j + 1) + "\n";
        }
    }
    return out;
}

// A library of many materials, each with the statements real libraries carry
// besides the five that are read.
std::string library(int materials) {
    std::string out = "# generated materials\n";
    for (int m = 0; m < materials; ++m) {
        const double f = (m % 100) / 100.0;
        out += "newmtl material_" + std::to_string(m) + "\n";
        out += format("Ka %.6f %.6f %.6f\n", 0.2 * f, 0.1, 0.05);
        out += format("Kd %.6f %.6f %.6f\n", f, 0.5, 1.0 - f);
        out += format("Ks %.6f %.6f %.6f\n", 0.5, 0.5, 0.5);
        out += format("Ns %.4f\nNi %.4f\nd %.1f\n", 96.078431 + f, 1.45, 1.0);
        out += "illum 2\nmap_Kd -o 0.1 0.2 textures/diffuse_" + std::to_string(m) + ".png\n\n";
    }
    return out;
}

const Model& model() {
    static const Model m = [] {
        Model made;
        if (const char* given = std::getenv("TESSILON_BENCH_OBJ")) {
            made.path = given;
            made.dir = made.path.substr(0, made.path.rfind('/') + 1);
        } else {
            const auto dir = std::filesystem::temp_directory_path() / "tessilon_readers_bench";
            std::filesystem::create_directories(dir);
            made.dir = dir.string() + "/";
            made.path = made.dir + "bench.obj";
            std::ofstream(made.path, std::ios::binary)
                << torus_obj(708, 707);  // 1,001,112 triangles
            std::ofstream mtl(made.dir + "bench.mtl", std::ios::binary);
            for (int k = 0; k < 8; ++k) {
                mtl << "newmtl " << material_names[k] << "\nKd " << k / 8.0 << " 0.5 0.5\n";
            }
        }
        std::ifstream in(made.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        made.text = text.str();
        return made;
    }();
    return m;
}

void report(benchmark::State& state, std::size_t bytes, std::size_t faces) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["triangles"] = static_cast<double>(faces);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void ObjFromFile(benchmark::State& state) {
    const Model& m = model();
    std::size_t faces = 0;
    for (auto _ : state) {
        std::ifstream in(m.path);
        const Mesh mesh = Mesh::from_objfile(in, m.dir);
        faces = mesh.faces.size();
        benchmark::DoNotOptimize(mesh.faces.data());
    }
    report(state, m.text.size(), faces);
}
BENCHMARK(ObjFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A read-only stream buffer over text in memory, so that reading from memory
// measures the reader alone, without copying the text into a string stream.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text) {
        char* first = const_cast<char*>(text.data());  // only ever read
        setg(first, first, first + text.size());
    }
};

void ObjFromMemory(benchmark::State& state) {
    const Model& m = model();
    std::size_t faces = 0;
    for (auto _ : state) {
        TextBuffer buffer(m.text);
        std::istream in(&buffer);
        const Mesh mesh = Mesh::from_objfile(in, m.dir);
        faces = mesh.faces.size();
        benchmark::DoNotOptimize(mesh.faces.data());
    }
    report(state, m.text.size(), faces);
}
BENCHMARK(ObjFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every reading keeps its materials until the process ends, so this
// benchmark's memory grows with its iterations.
void MtlFromMemory(benchmark::State& state) {
    const std::string text = library(static_cast<int>(state.range(0)));
    std::size_t materials = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        const auto mtls = Material::from_mtlfile(in);
        materials = mtls.size();
        benchmark::DoNotOptimize(materials);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["materials"] = static_cast<double>(materials);
}
BENCHMARK(MtlFromMemory)->Arg(16)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
