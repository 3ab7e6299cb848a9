/*
 * Turns compressed glTF geometry into plain buffers in two stages, one on each side of the
 * library's parse. prepare_compressed edits the raw JSON so that the parse succeeds;
 * decode_compressed then works on the parsed model and the list of buffer bytes. Meshopt views are
 * decoded first, because a Draco primitive finds its data through a buffer view that may itself
 * have been repointed by then. Each decoded block is owned by `decoded`, seen through a new entry
 * of `buffers`, and named by that entry's index in a buffer view. Bad data ends in a logic_error
 * from fail.
 */
#include "Formats/GltfCompression.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <draco/compression/decode.h>
#include <meshoptimizer.h>

#include "Formats/TextScan.h"

namespace formats {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::logic_error(message); }

const char* const draco_name = "KHR_draco_mesh_compression";
const char* const meshopt_names[] = {"EXT_meshopt_compression", "KHR_meshopt_compression"};

// ---- the JSON before the library parses it ----

bool has_extension(const nlohmann::json& item, const char* name) {
    if (!item.is_object()) {
        return false;
    }
    const auto extensions = item.find("extensions");
    return extensions != item.end() && extensions->is_object() && extensions->contains(name);
}

bool is_meshopt_fallback(const nlohmann::json& buffer) {
    // On a buffer, the presence of either extension is enough; what the extension holds is not
    // looked at.
    return has_extension(buffer, meshopt_names[0]) || has_extension(buffer, meshopt_names[1]);
}

}  // namespace

bool prepare_compressed(nlohmann::json& doc) {
    bool changed = false;
    const auto meshes = doc.find("meshes");
    if (meshes != doc.end() && meshes->is_array()) {
        for (nlohmann::json& mesh : *meshes) {
            // This JSON is not validated yet. On a non-const object, operator[] would insert a
            // null under a missing key, so contains() has to come first. A malformed mesh is
            // passed over here and stays as it was for the library to judge.
            if (!mesh.is_object() || !mesh.contains("primitives") ||
                !mesh["primitives"].is_array()) {
                continue;
            }
            for (nlohmann::json& primitive : mesh["primitives"]) {
                // A Draco primitive without indices needs no edit and does not set `changed`, so
                // callers can go on using the file's own text instead of dumping the JSON again.
                if (has_extension(primitive, draco_name) && primitive.contains("indices")) {
                    primitive.erase("indices");
                    changed = true;
                }
            }
        }
    }
    const auto buffers = doc.find("buffers");
    if (buffers != doc.end() && buffers->is_array()) {
        for (nlohmann::json& buffer : *buffers) {
            if (is_meshopt_fallback(buffer)) {  // never read: its views are decoded
                // The entry is replaced, not removed, since buffer views name buffers by position.
                // The 8 base64 characters, two of them padding, hold 4 bytes, which matches
                // byteLength. Having a uri also keeps for_library in the GLB reader from taking
                // this buffer for one that lies in the BIN chunk.
                buffer = {{"byteLength", 4},
                          {"uri", "data:application/octet-stream;base64,AAAAAA=="}};
                changed = true;
            }
        }
    }
    return changed;
}

namespace {

// ---- the extensions' numbers, as the library keeps them ----

const tinygltf::Value* extension(const tinygltf::ExtensionMap& extensions, const char* name) {
    const auto found = extensions.find(name);
    // The pointer leads into the map itself, so it holds only while the owning view or primitive
    // stays where it is.
    return found == extensions.end() ? nullptr : &found->second;
}

// A whole number from 0 to 2^53 under `key`, or `fallback` when there is none;
// anything else is -1.
double whole_number(const tinygltf::Value& object, const char* key, double fallback = -1.0) {
    if (!object.Has(key)) {
        return fallback;
    }
    const tinygltf::Value& v = object.Get(key);
    if (!v.IsNumber()) {
        return -1.0;
    }
    const double n = v.GetNumberAsDouble();
    // The range is tested before the cast because converting a negative or too large double to an
    // integer is undefined; NaN fails the first comparison. The cast drops any fraction, so 12.5
    // becomes 12, differs from n and gives -1. Up to 2^53 a double holds each whole number
    // exactly.
    return n >= 0.0 && n <= 9007199254740992.0 &&
                   n == static_cast<double>(static_cast<std::uint64_t>(n))
               ? n
               : -1.0;
}

std::string text(const tinygltf::Value& object, const char* key, const char* fallback) {
    if (!object.Has(key)) {
        return fallback;
    }
    const tinygltf::Value& v = object.Get(key);
    // A value of another type becomes an empty string, not `fallback`: a filter given as a number
    // is refused by meshopt_decoded instead of passing for "NONE".
    return v.IsString() ? v.Get<std::string>() : std::string();
}

// `bytes` of buffer `buffer` from `offset`, checked to lie inside it.
std::string_view slice(const std::vector<std::string_view>& buffers, double buffer, double offset,
                       double bytes) {
    // Negative arguments are whole_number's mark for a bad value, or a view's unset buffer index.
    // Failure is returned as a null data pointer, which the callers test, since a length of 0
    // alone need not be an error.
    if (buffer < 0.0 || offset < 0.0 || bytes < 0.0 ||
        buffer >= static_cast<double>(buffers.size())) {
        return {nullptr, 0};
    }
    const std::string_view b = buffers[static_cast<std::size_t>(buffer)];
    const auto at = static_cast<std::uint64_t>(offset);
    const auto length = static_cast<std::uint64_t>(bytes);
    // The first test keeps the subtraction in the second from wrapping. In a buffer of 100 bytes,
    // offset 90 leaves 10, so a length of 20 is refused.
    if (at > b.size() || length > b.size() - at) {
        return {nullptr, 0};
    }
    return b.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
}

// A new buffer of `bytes`, its view's index in the model.
int add_buffer(tinygltf::Model& model, std::vector<std::string_view>& buffers,
               DecodedBuffers& decoded, std::unique_ptr<const std::string> bytes) {
    // The view stays good after the pointer is moved below and when `decoded` grows, because the
    // string object itself stays put on the heap. Strings held directly in the vector could move,
    // and short ones keep their characters inside the object.
    buffers.emplace_back(*bytes);
    tinygltf::BufferView view;
    // This index counts entries of `buffers`, which runs on past model.buffers, so it must be
    // looked up in `buffers` only. Offset and stride keep their defaults of 0, which means tightly
    // packed.
    view.buffer = static_cast<int>(buffers.size() - 1);
    view.byteLength = bytes->size();
    decoded.push_back(std::move(bytes));
    // This may reallocate bufferViews, so a caller's reference to a view is not to be used after
    // the call.
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

// ---- meshopt ----

// The decoded bytes of a buffer view compressed by meshopt: `count` elements
// of `stride` bytes each, decoded by the view's mode and then its filter.
std::string meshopt_decoded(const tinygltf::Value& ext,
                            const std::vector<std::string_view>& buffers, const std::string& name) {
    const double count = whole_number(ext, "count");
    const double stride = whole_number(ext, "byteStride");
    // The compressed bytes are named by the extension's own buffer, offset and length, not by the
    // view that carries it. Only byteOffset may be missing; without a buffer or byteLength the -1
    // makes slice fail.
    const std::string_view data =
        slice(buffers, whole_number(ext, "buffer"), whole_number(ext, "byteOffset", 0.0),
              whole_number(ext, "byteLength"));
    const std::string mode = text(ext, "mode", "");
    const std::string filter = text(ext, "filter", "NONE");
    if (count < 0.0 || stride < 0.0 || data.data() == nullptr) {
        fail(name + " lies beyond its buffer or lacks its count or stride");
    }
    const auto n = static_cast<std::size_t>(count);
    const auto size = static_cast<std::size_t>(stride);
    const bool attributes = mode == "ATTRIBUTES";
    const bool indices = mode == "TRIANGLES" || mode == "INDICES";
    // Meshoptimizer asserts these strides instead of reporting them as errors, so they are settled
    // before any decoder runs. An attribute stride of 12 passes and 6 does not. A stride of 0 is
    // refused here too, which the division further down relies on.
    if (!(attributes && size > 0 && size <= 256 && size % 4 == 0) &&
        !(indices && (size == 2 || size == 4))) {
        fail(name + " has mode \"" + textscan::printable(mode) + "\" with a stride of " +
             std::to_string(size) + ", which is not supported");
    }
    if (mode == "TRIANGLES" && n % 3 != 0) {
        fail(name + " holds triangles, but not a multiple of 3 indices");
    }
    // Filters apply to attributes only, and each accepts only the strides its decoder is made for.
    // EXPONENTIAL needs no test of its own, as the stride is already known to be a multiple of 4.
    const bool filter_fits = filter == "NONE" ||
                             (attributes && filter == "OCTAHEDRAL" && (size == 4 || size == 8)) ||
                             (attributes && filter == "QUATERNION" && size == 8) ||
                             (attributes && filter == "EXPONENTIAL");
    if (!filter_fits) {
        fail(name + " has filter \"" + textscan::printable(filter) + "\" with a stride of " +
             std::to_string(size) + ", which is not supported");
    }
    // Every 16 bytes of output take at least 2 bits of input in each mode, so
    // a larger output is a corrupt count, not data.
    if (n > data.size() * 64 / size + 16) {
        fail(name + " cannot be decoded");
    }
    // The limit above also bounds this allocation: 100 bytes of input at a stride of 16 allow 100
    // * 64 / 16 + 16 = 416 elements, or 6656 bytes.
    std::string out(n * size, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    int status = 0;
    if (attributes) {
        status = meshopt_decodeVertexBuffer(out.data(), n, size, in, data.size());
    } else if (mode == "TRIANGLES") {
        status = meshopt_decodeIndexBuffer(out.data(), n, size, in, data.size());
    } else {
        status = meshopt_decodeIndexSequence(out.data(), n, size, in, data.size());
    }
    // The decoders return 0 on success; with any other status the contents of `out` are not to be
    // used.
    if (status != 0) {
        fail(name + " cannot be decoded");
    }
    // Filters rewrite the decoded elements in place at the same stride, so the size of `out` does
    // not change.
    if (filter == "OCTAHEDRAL") {
        meshopt_decodeFilterOct(out.data(), n, size);
    } else if (filter == "QUATERNION") {
        meshopt_decodeFilterQuat(out.data(), n, size);
    } else if (filter == "EXPONENTIAL") {
        meshopt_decodeFilterExp(out.data(), n, size);
    }
    return out;
}

void decode_meshopt(tinygltf::Model& model, std::vector<std::string_view>& buffers,
                    DecodedBuffers& decoded) {
    const std::size_t views = model.bufferViews.size();
    for (std::size_t v = 0; v < views; ++v) {
        // Where a view carries both extensions, the EXT one is used.
        const tinygltf::Value* ext = extension(model.bufferViews[v].extensions, meshopt_names[0]);
        if (ext == nullptr) {
            ext = extension(model.bufferViews[v].extensions, meshopt_names[1]);
        }
        if (ext == nullptr) {
            continue;
        }
        if (!ext->IsObject()) {
            fail("glTF meshopt buffer view " + std::to_string(v) + " lacks its count or stride");
        }
        auto bytes = std::make_unique<const std::string>(
            meshopt_decoded(*ext, buffers, "glTF meshopt buffer view " + std::to_string(v)));
        // An existing view is repointed here instead of adding one as add_buffer does, so
        // accessors that name it need no change. It is touched only after decoding has succeeded.
        tinygltf::BufferView& view = model.bufferViews[v];
        buffers.emplace_back(*bytes);
        view.buffer = static_cast<int>(buffers.size() - 1);
        view.byteOffset = 0;
        view.byteLength = bytes->size();
        decoded.push_back(std::move(bytes));
    }
}

// ---- Draco ----

// The attribute's value at each point, as `components` numbers of type T.
template <typename T>
std::string draco_values(const draco::PointAttribute& attribute, std::size_t points,
                         int components) {
    std::string out(points * static_cast<std::size_t>(components) * sizeof(T), '\0');
    // Room for 16 components, the most that the overload below lets through.
    T value[16] = {};
    for (std::size_t p = 0; p < points; ++p) {
        // Draco stores distinct values once and maps points to them, so several points may share
        // an entry. Writing one value per point undoes that sharing and gives the layout an
        // accessor expects.
        const draco::AttributeValueIndex at =
            attribute.mapped_index(draco::PointIndex(static_cast<std::uint32_t>(p)));
        if (at.value() >= attribute.size() ||
            !attribute.ConvertValue<T>(at, static_cast<std::int8_t>(components), value)) {
            fail("glTF Draco attribute cannot be read as its accessor's type");
        }
        // Values are packed without gaps: with 3 floats each, point 2 starts at byte 2 * 3 * 4 =
        // 24.
        std::memcpy(out.data() + p * static_cast<std::size_t>(components) * sizeof(T), value,
                    static_cast<std::size_t>(components) * sizeof(T));  // little-endian
    }
    return out;
}

std::string draco_values(const draco::PointAttribute& attribute, std::size_t points,
                         const tinygltf::Accessor& accessor) {
    const int components =
        tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    if (components < 1 || components > 16) {
        fail("glTF Draco attribute's accessor has no type");
    }
    // The accessor's component type picks the output type, whatever type Draco stored, because the
    // reader will interpret the bytes by the accessor.
    switch (accessor.componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return draco_values<std::int8_t>(attribute, points, components);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return draco_values<std::uint8_t>(attribute, points, components);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return draco_values<std::int16_t>(attribute, points, components);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return draco_values<std::uint16_t>(attribute, points, components);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return draco_values<std::uint32_t>(attribute, points, components);
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return draco_values<float>(attribute, points, components);
        default:
            fail("glTF Draco attribute's accessor has no component type");
    }
}

void decode_draco(tinygltf::Model& model, std::vector<std::string_view>& buffers,
                  DecodedBuffers& decoded, tinygltf::Primitive& primitive,
                  const tinygltf::Value& ext, const std::string& name) {
    if (!ext.IsObject() || !ext.Has("attributes") || !ext.Get("attributes").IsObject()) {
        fail(name + " has no Draco attributes");
    }
    const double view_index = whole_number(ext, "bufferView");
    if (view_index < 0.0 || view_index >= static_cast<double>(model.bufferViews.size())) {
        fail(name + "'s Draco buffer view index out of range");
    }
    // This reference is used only up to the slice, as add_buffer may later move the views. `data`
    // stays valid, since it points at the buffer's bytes.
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(view_index)];
    const std::string_view data = slice(buffers, view.buffer, static_cast<double>(view.byteOffset),
                                        static_cast<double>(view.byteLength));
    if (data.data() == nullptr) {
        fail(name + "'s Draco buffer view lies beyond its buffer");
    }
    draco::DecoderBuffer in;
    in.Init(data.data(), data.size());
    draco::Decoder decoder;
    auto result = decoder.DecodeMeshFromBuffer(&in);
    if (!result.ok() || result.value() == nullptr) {
        fail(name + "'s Draco data cannot be decoded");
    }
    // The mesh belongs to `result`, which must outlive each use of `mesh` and `values` below.
    const draco::Mesh& mesh = *result.value();
    const std::size_t points = mesh.num_points();
    const tinygltf::Value& ids = ext.Get("attributes");
    for (const auto& [attribute, accessor_index] : primitive.attributes) {
        if (!ids.Has(attribute)) {
            continue;  // not compressed: read from its own buffer view
        }
        // `ids` maps an attribute's name to Draco's unique id, not to a position in its attribute
        // list. The upper limit is the largest 32-bit number, so the cast is defined.
        const double id = whole_number(ids, attribute.c_str());
        const draco::PointAttribute* values =
            id < 0.0 || id > 4294967295.0
                ? nullptr
                : mesh.GetAttributeByUniqueId(static_cast<std::uint32_t>(id));
        if (values == nullptr) {
            fail(name + "'s Draco data has no attribute for " + textscan::printable(attribute));
        }
        if (accessor_index < 0 ||
            static_cast<std::size_t>(accessor_index) >= model.accessors.size()) {
            fail("glTF accessor index out of range");
        }
        tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(accessor_index)];
        // One value is written per Draco point, while readers go by accessor.count, so the two
        // must agree before the accessor is pointed at the new bytes.
        if (accessor.count != points) {
            fail(name + "'s " + textscan::printable(attribute) + " accessor counts " +
                 std::to_string(accessor.count) + " points, its Draco data " +
                 std::to_string(points));
        }
        accessor.bufferView = add_buffer(
            model, buffers, decoded,
            std::make_unique<const std::string>(draco_values(*values, points, accessor)));
        // The old offset and sparse substitutions described the data that has just been replaced;
        // the new bytes start at 0 and are complete.
        accessor.byteOffset = 0;
        accessor.sparse.isSparse = false;
    }
    // Each face takes 12 bytes, three corners of 4 bytes each.
    auto corners = std::make_unique<std::string>(std::size_t{mesh.num_faces()} * 12, '\0');
    for (draco::FaceIndex f(0); f < mesh.num_faces(); ++f) {
        const draco::Mesh::Face& face = mesh.face(f);
        for (std::size_t c = 0; c < 3; ++c) {
            // A face's corners are point numbers, in the same order in which draco_values wrote
            // the values, so they serve as indices unchanged. Corner 1 of face 2 lands at byte (2
            // * 3 + 1) * 4 = 28.
            const std::uint32_t v = face[c].value();
            std::memcpy(corners->data() + (std::size_t{f.value()} * 3 + c) * 4, &v, 4);
        }
    }
    tinygltf::Accessor indices;
    indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    indices.type = TINYGLTF_TYPE_SCALAR;
    indices.count = std::size_t{mesh.num_faces()} * 3;
    indices.bufferView = add_buffer(model, buffers, decoded, std::move(corners));
    // Accessors are added only after the attribute loop, which holds references into this vector
    // that growth could invalidate.
    model.accessors.push_back(indices);
    primitive.indices = static_cast<int>(model.accessors.size() - 1);
}

}  // namespace

void decode_compressed(tinygltf::Model& model, std::vector<std::string_view>& buffers,
                       DecodedBuffers& decoded) {
    decode_meshopt(model, buffers, decoded);
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        // Decoding adds buffer views and accessors but no meshes or primitives, so this reference
        // and the extension pointer below stay valid throughout.
        std::vector<tinygltf::Primitive>& primitives = model.meshes[m].primitives;
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Value* ext = extension(primitives[p].extensions, draco_name);
            if (ext != nullptr) {
                decode_draco(
                    model, buffers, decoded, primitives[p], *ext,
                    "glTF primitive " + std::to_string(p) + " of mesh " + std::to_string(m));
            }
        }
    }
}

}  // namespace formats
