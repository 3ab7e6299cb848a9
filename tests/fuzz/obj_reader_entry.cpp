// Models from arbitrary bytes, read the way the render job reads them: from a
// file through the model reader's seam, with material libraries next to it. A
// ModelFileError is the reader's way of rejecting bad input; anything else is
// a fault. Every input is read twice, strictly and leniently: a model that
// reads strictly must read leniently to the same mesh without a warning.
//
// The input is the model, optionally followed by the separator below and the
// text of a second library, `input.mtl`. A fixed library, `lib.mtl`, is
// always there. Inputs whose "mtllib" lines hold a '/' are passed over, so
// that the reader never wanders out of its scratch directory (/dev/zero, for
// one, has no end).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/ModelReader.h"
#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"
#include "ScratchFolder.h"

namespace {

constexpr std::string_view separator = "\n@@ input.mtl\n";

constexpr std::string_view fixed_library =
    "newmtl a\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 10\n"
    "newmtl b\nKd 1 0 0\n"
    "newmtl c\n";

std::string scratch_dir;  // with a trailing '/'

bool names_other_directories(std::string_view model) {
    std::size_t start = 0;
    while (start <= model.size()) {
        std::size_t end = model.find('\n', start);
        if (end == std::string_view::npos) {
            end = model.size();
        }
        const std::string_view line = model.substr(start, end - start);
        if (line.find("mtllib") != std::string_view::npos &&
            line.find('/') != std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Reads the model; false when the reader rejected it.
bool read(const std::string& path, const ReadOptions& options, Mesh& mesh) {
    try {
        mesh = read_model(path, options);
        return true;
    } catch (const ModelFileError&) {
        return false;
    }
}

// Faces the same bit for bit, with materials of the same values.
bool same_mesh(const Mesh& a, const Mesh& b) {
    if (a.faces.size() != b.faces.size()) {
        return false;
    }
    if (a.colours.size() != b.colours.size() ||
        (a.colours.size() > 0 &&
         std::memcmp(a.colours.data(), b.colours.data(), a.colours.size() * sizeof(Color)) != 0)) {
        return false;
    }
    for (std::size_t f = 0; f < a.faces.size(); ++f) {
        const Face x = a.face(f);
        const Face y = b.face(f);
        if (std::memcmp(x.vertices, y.vertices, sizeof x.vertices) != 0 ||
            (x.material == nullptr) != (y.material == nullptr) ||
            (x.material != nullptr && !Material::same_values(*x.material, *y.material))) {
            return false;
        }
    }
    return true;
}

void touch(Mesh& mesh) {
    double sum = 0.0;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const MeshFace& face = mesh.faces[i];
        if (face.material != nullptr) {
            sum = sum + face.material->shininess;  // a live material
        }
        mesh.autocompute_normals(i);
        sum = sum + mesh.normal(face, 0).x;
    }
    static_cast<void>(sum);
    fuzzentry::touch_colours(mesh);
}

}  // namespace

void fuzzentry::obj_reader_init() {
    scratch_dir = make_scratch_folder("fuzz_obj");
    write_file(scratch_dir + "lib.mtl", fixed_library);
}

int fuzzentry::obj_reader(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(separator);
    const std::string_view model = input.substr(0, split);
    if (names_other_directories(model)) {
        return -1;  // not added to the corpus
    }
    const std::string model_path = scratch_dir + "model.obj";
    const std::string library_path = scratch_dir + "input.mtl";
    write_file(model_path, model);
    if (split != std::string_view::npos) {
        write_file(library_path, input.substr(split + separator.size()));
    } else {
        std::remove(library_path.c_str());  // "mtllib input.mtl" fails to open
    }

    {  // the meshes go before their materials are released
        Mesh strict;
        ReadOptions strict_options;
        strict_options.colours = true;
        const bool strict_read = read(model_path, strict_options, strict);
        std::vector<std::string> warnings;
        ReadOptions lenient_options;
        lenient_options.lenient = true;
        lenient_options.colours = true;
        lenient_options.warn = [&](const std::string& line) { warnings.push_back(line); };
        Mesh lenient;
        const bool lenient_read = read(model_path, lenient_options, lenient);
        if (strict_read && (!lenient_read || !warnings.empty() || !same_mesh(strict, lenient))) {
            std::abort();  // lenient reading changed a model that reads strictly
        }
        touch(strict);
        touch(lenient);
    }
    release_read_materials();
    return 0;
}
