// glTF models from arbitrary bytes, through the model reader's seam
// (model_file.cpp): an input that starts with "glTF" is read as a GLB file,
// any other as JSON.
#include <cstring>

#include "FuzzEntries.h"

int fuzzentry::gltf_reader(const std::uint8_t* data, std::size_t size) {
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    return model_file(binary ? "glb" : "gltf", data, size);
}
