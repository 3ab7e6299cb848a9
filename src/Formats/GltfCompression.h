// Compressed glTF: Draco meshes (KHR_draco_mesh_compression) and meshopt
// buffer views (EXT_meshopt_compression, KHR_meshopt_compression), decoded
// into buffers of their own that the accessors then read like any other.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Formats/GltfLibrary.h"

namespace formats {

// The JSON as the library can parse it: a Draco primitive's indices name an
// accessor without a buffer view, which the library refuses, and a meshopt
// fallback buffer may have no data; the indices are dropped (the decoded
// faces take their place) and the fallback becomes 4 bytes of its own.
// Returns whether anything changed.
bool prepare_compressed(nlohmann::json& doc);

// The decoded bytes, kept for as long as the model's accessors point at them.
using DecodedBuffers = std::vector<std::unique_ptr<const std::string>>;

// Decodes each compressed buffer view and Draco primitive of the model into
// a buffer appended to `buffers` (owned by `decoded`), and points the buffer
// views, accessors and indices at it. Throws logic_error on data that cannot
// be decoded.
void decode_compressed(tinygltf::Model& model, std::vector<std::string_view>& buffers,
                       DecodedBuffers& decoded);

}  // namespace formats
