// What the fuzz entries of the model formats other than OBJ share: each
// input is written as a model file with its format's suffix in a scratch
// directory (removed at exit) and read the way the render job reads it. A
// ModelFileError is the reader's way of rejecting bad input; anything else
// is a fault. Next to the model lies buffer.bin, 64 bytes, for glTF files
// that name it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Formats/ModelReader.h"
#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"
#include "ScratchFolder.h"

namespace {

std::string scratch_dir;  // with a trailing '/'

}  // namespace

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
    try {  // the mesh goes before its materials are released
        const Mesh mesh = read_model(path, ReadOptions());
        double sum = 0.0;
        for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
            const Face face = mesh.face(i);
            sum = sum + face.material->shininess + face.vertices[2].normal.x;  // all readable
        }
        static_cast<void>(sum);
    } catch (const ModelFileError&) {
    }
    std::remove(path.c_str());
    release_read_materials();
    return 0;
}
