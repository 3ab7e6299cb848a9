// Whether a process that loads and renders a textured model many times
// keeps its memory: the resident size after `rounds` load-and-render rounds
// against that after 10. The model (a square with a 1024 x 1024 PNG texture
// and its MTL library) is read from memory through the job library.
//
//   job_memory [rounds]     prints the two sizes and their difference in MiB
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Image/Image.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Render.h"

namespace {

// Resident set size in bytes, from /proc/self/statm.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

MemoryFiles textured_square() {
    Image texture(1024, 1024);
    for (int y = 0; y < texture.height; ++y) {
        for (int x = 0; x < texture.width; ++x) {
            texture.set(x, y,
                        ((x / 64 + y / 64) % 2) != 0 ? Color(0.9, 0.2, 0.1) : Color(0.1, 0.3, 0.9));
        }
    }
    std::ostringstream png;
    texture.write_PNG(png);
    MemoryFiles files;
    files.add("square.png", png.str());
    files.add("square.mtl", "newmtl tex\nKd 1 1 1\nmap_Kd square.png\n");
    files.add("square.obj",
              "mtllib square.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    const MemoryFiles files = textured_square();
    Request request;
    request.img_width = 64;
    request.img_height = 64;
    request.size_factor = 0.4;
    request.textures = true;
    QuietSink quiet;
    double after_ten = 0.0;
    for (int round = 1; round <= rounds; ++round) {
        const Model model = Model::load(files, "square.obj", load_options(request));
        const std::vector<Picture> pictures = render(model, request, quiet);
        if (round == 10) {
            after_ten = resident_mib();
        }
    }
    const double at_end = resident_mib();
    std::printf("resident after 10 rounds: %.1f MiB, after %d: %.1f MiB, grown %.1f MiB\n",
                after_ten, rounds, at_end, at_end - after_ten);
    return 0;
}
