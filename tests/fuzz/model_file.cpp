// What the fuzz entries of the model formats other than OBJ share: each
// input is written as a model file with its format's suffix in a scratch
// directory (removed at exit) and read the way the render job reads it. A
// ModelFileError is the reader's way of rejecting bad input; anything else
// is a fault. Each is read strictly and leniently. Next to the model lies buffer.bin, 64 bytes, for
// glTF files that name it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/ModelReader.h"
#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"
#include "ScratchFolder.h"

namespace {

std::string scratch_dir;  // with a trailing '/'

}  // namespace

void fuzzentry::touch_colours(const Mesh& mesh) {
    if (mesh.colours.size() == 0) {
        return;
    }
    if (mesh.colours.size() != (mesh.face_colours ? mesh.faces.size() : mesh.points.size())) {
        std::abort();
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            sum = sum + mesh.colour(i, k).g;
        }
    }
    static_cast<void>(sum);
}

int fuzzentry::model_file(const std::string& suffix, const std::uint8_t* data, std::size_t size) {
    if (scratch_dir.empty()) {
        scratch_dir = make_scratch_folder("fuzz_model");
        write_file(scratch_dir + "buffer.bin", std::string(64, '\x01'));
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find("..") != std::string_view::npos) {
        return -1;  // a glTF buffer could name a file outside the scratch directory
    }
    const std::string path = scratch_dir + "model." + suffix;
    write_file(path, input);
    std::size_t strict_faces = 0;
    bool strict_read = false;
    std::vector<std::string> strict_warnings, lenient_warnings;
    ReadOptions strict;
    strict.colours = true;
    strict.warn = [&](const std::string& line) { strict_warnings.push_back(line); };
    try {  // the mesh goes before its materials are released
        const Mesh mesh = read_model(path, strict);
        double sum = 0.0;
        for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
            const Face face = mesh.face(i);
            sum = sum + face.material->shininess + face.vertices[2].normal.x;  // all readable
        }
        static_cast<void>(sum);
        touch_colours(mesh);
        strict_faces = mesh.faces.size();
        strict_read = true;
    } catch (const ModelFileError&) {
    }
    // Read leniently, a model that reads strictly reads to as many faces,
    // with the same warnings.
    ReadOptions lenient;
    lenient.lenient = true;
    lenient.colours = true;
    lenient.warn = [&](const std::string& line) { lenient_warnings.push_back(line); };
    try {
        const Mesh mesh = read_model(path, lenient);
        if (strict_read &&
            (mesh.faces.size() != strict_faces || lenient_warnings != strict_warnings)) {
            std::abort();
        }
    } catch (const ModelFileError&) {
        if (strict_read) {
            std::abort();
        }
    }
    std::remove(path.c_str());
    release_read_materials();
    return 0;
}
