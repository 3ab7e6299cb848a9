// glTF 2.0, as JSON with its buffers (.gltf) or as one binary file (.glb),
// parsed by the glTF library; sparse accessors are read. Drawn are the triangle primitives of the
// default scene (or of the first), each placed by its node and the node's
// parents; other primitives are skipped with a warning each. A primitive's
// colour is its material's base colour factor, as clay of that colour
// (Material::clay); one without a material gets the stand-in. Corners take
// the NORMAL attribute where there is one, else the normal of their face,
// and the TEXCOORD_0 attribute where it can be read. A material's base-colour
// texture becomes its diffuse map (drawn only under --textures): an image
// in the file's buffers or a data URI is kept as bytes, any other is a file
// next to the model.
//
// The library checks the JSON, not where the numbers point: every index and
// every accessor's bytes are checked here before they are read.
#include "Formats/GltfCompression.h"
#include "Formats/GltfLibrary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"
#include "Mesh/MaterialStore.h"

namespace formats {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::logic_error(message); }

// ---- files, through the library's callbacks: regular files only ----

// The user data the library hands back is the reading's file source.
const FileSource& source(void* files) { return *static_cast<const FileSource*>(files); }

bool file_exists(const std::string& path, void* files) { return source(files).is_file(path); }

std::string expand_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                     void* files) {
    const std::unique_ptr<std::istream> in =
        file_exists(path, files) ? source(files).open(path) : nullptr;
    if (!in || !*in) {
        *err = "cannot open " + path;
        return false;
    }
    // Sized once from the stream's length and read in one call: a buffer of
    // gigabytes is read at the disk's pace, and one beyond memory fails at
    // once instead of after growing to the limit.
    const std::uint64_t size = bytes_left(*in);
    if (size == std::numeric_limits<std::uint64_t>::max()) {  // a stream that cannot seek
        out->assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
        return !in->bad();
    }
    if (size > out->max_size()) {
        throw std::bad_alloc();
    }
    out->resize(static_cast<std::size_t>(size));
    in->read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size));
    out->resize(static_cast<std::size_t>(in->gcount()));  // a file cut short meanwhile
    return !in->bad();
}

bool write_whole_file(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
    return true;  // images are not drawn, and not decoded
}

tinygltf::TinyGLTF loader(const FileSource& files) {
    tinygltf::TinyGLTF gltf;
    gltf.SetFsCallbacks({&file_exists, &expand_path, &read_whole_file, &write_whole_file,
                         const_cast<FileSource*>(&files)});  // handed back as is, never written
    gltf.SetImageLoader(&skip_image, nullptr);
    return gltf;
}

// The library's first line of complaint, which may quote the file's bytes.
[[noreturn]] void fail_with(std::string err) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) {
        err.pop_back();
    }
    const std::size_t line_end = err.find('\n');
    fail("glTF: " + (err.empty() ? std::string("cannot be read")
                                 : textscan::printable(err.substr(0, line_end))));
}

// ---- accessors ----

template <typename T>
const T& at(const std::vector<T>& items, int index, const char* what) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
        fail(std::string("glTF ") + what + " index out of range");
    }
    return items[static_cast<std::size_t>(index)];
}

// The bytes of each buffer: the library's copy, or for a GLB's own buffer
// the BIN chunk where it lies in the file.
using Buffers = std::vector<std::string_view>;

// An accessor's elements as bytes of its buffer, checked to lie inside its
// buffer view and the view inside its buffer.
struct Elements {
    const unsigned char* first;
    std::size_t stride;
    std::size_t count;
    int component_type;
    std::size_t bytes;                                   // of one component
    std::shared_ptr<const std::string> owned = nullptr;  // a sparse accessor's elements

    const unsigned char* operator[](std::size_t i) const { return first + i * stride; }
};

Elements dense_elements(const tinygltf::Model& model, const Buffers& buffers,
                        const tinygltf::Accessor& a, std::size_t element_bytes);

// `count` records of `bytes` each, packed from `offset` in the buffer view,
// checked to lie inside the view and the view inside its buffer.
const unsigned char* packed(const tinygltf::Model& model, const Buffers& buffers, int view_index,
                            int offset, std::uint64_t count, std::size_t bytes) {
    const tinygltf::BufferView& view = at(model.bufferViews, view_index, "buffer view");
    const std::string_view buffer = at(buffers, view.buffer, "buffer");
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
        fail("glTF buffer view lies beyond its buffer");
    }
    const auto at_offset = static_cast<std::uint64_t>(offset);
    if (offset < 0 || at_offset > view.byteLength ||
        count > (view.byteLength - at_offset) / bytes) {
        fail("glTF sparse accessor lies beyond its buffer view");
    }
    return reinterpret_cast<const unsigned char*>(buffer.data()) + view.byteOffset + at_offset;
}

// A sparse accessor: its buffer view's elements (zeros without one), with
// the elements at its indices replaced by its values, as a copy.
Elements sparse_elements(const tinygltf::Model& model, const Buffers& buffers,
                         const tinygltf::Accessor& a, std::size_t element_bytes) {
    if (element_bytes != 0 && a.count > std::numeric_limits<std::size_t>::max() / element_bytes) {
        throw std::bad_alloc();
    }
    auto owned = std::make_shared<std::string>(a.count * element_bytes, '\0');
    if (a.bufferView >= 0) {
        const Elements base = dense_elements(model, buffers, a, element_bytes);
        for (std::size_t i = 0; i < a.count; ++i) {
            std::memcpy(owned->data() + i * element_bytes, base[i], element_bytes);
        }
    }
    const auto& sparse = a.sparse;
    std::size_t index_bytes = 0;
    switch (sparse.indices.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            index_bytes = 1;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            index_bytes = 2;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            index_bytes = 4;
            break;
        default:
            fail("glTF sparse indices must be unsigned integers");
    }
    if (sparse.count < 0) {
        fail("glTF sparse accessor has a negative count");
    }
    const auto count = static_cast<std::uint64_t>(sparse.count);
    const unsigned char* indices = packed(model, buffers, sparse.indices.bufferView,
                                          sparse.indices.byteOffset, count, index_bytes);
    const unsigned char* values = packed(model, buffers, sparse.values.bufferView,
                                         sparse.values.byteOffset, count, element_bytes);
    for (std::uint64_t k = 0; k < count; ++k) {
        const unsigned char* p = indices + k * index_bytes;
        const std::uint64_t index = index_bytes == 1   ? p[0]
                                    : index_bytes == 2 ? unsigned{p[0]} | unsigned{p[1]} << 8U
                                                       : u32_le(p);
        if (index >= a.count) {
            fail("glTF sparse index beyond its accessor");
        }
        std::memcpy(owned->data() + index * element_bytes, values + k * element_bytes,
                    element_bytes);
    }
    const auto* first = reinterpret_cast<const unsigned char*>(owned->data());
    return {first, element_bytes, a.count, a.componentType, element_bytes, std::move(owned)};
}

Elements elements_of(const tinygltf::Model& model, const Buffers& buffers, int accessor_index,
                     int type, std::size_t element_bytes) {
    const tinygltf::Accessor& a = at(model.accessors, accessor_index, "accessor");
    if (a.type != type) {
        fail("glTF accessor has the wrong type for its use");
    }
    return a.sparse.isSparse ? sparse_elements(model, buffers, a, element_bytes)
                             : dense_elements(model, buffers, a, element_bytes);
}

Elements dense_elements(const tinygltf::Model& model, const Buffers& buffers,
                        const tinygltf::Accessor& a, std::size_t element_bytes) {
    const tinygltf::BufferView& view = at(model.bufferViews, a.bufferView, "buffer view");
    const std::string_view buffer = at(buffers, view.buffer, "buffer");
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : element_bytes;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
        fail("glTF buffer view lies beyond its buffer");
    }
    if (stride < element_bytes) {
        fail("glTF buffer view's stride is shorter than its elements");
    }
    // The last element ends within the view.
    if (a.count > 0 &&
        (a.byteOffset > view.byteLength || element_bytes > view.byteLength - a.byteOffset ||
         (a.count - 1) > (view.byteLength - a.byteOffset - element_bytes) / stride)) {
        fail("glTF accessor lies beyond its buffer view");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    return {bytes + view.byteOffset + a.byteOffset, stride, a.count, a.componentType,
            element_bytes};
}

Vec3 vec3_at(const unsigned char* p) { return Vec3(f32_le(p), f32_le(p + 4), f32_le(p + 8)); }

// Positions and normals as floats: as the file holds them, or made from the
// whole numbers that quantised files (KHR_mesh_quantization) hold, each
// scaled to -1..1 or 0..1 where the accessor is normalised.
Elements vec3s(const tinygltf::Model& model, const Buffers& buffers, int accessor_index) {
    const tinygltf::Accessor& a = at(model.accessors, accessor_index, "accessor");
    std::size_t bytes = 0;
    double full = 0.0;  // the largest value; its type is signed when `low` is negative
    double low = 0.0;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return elements_of(model, buffers, accessor_index, TINYGLTF_TYPE_VEC3, 12);
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            bytes = 1, full = 127.0, low = -1.0;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            bytes = 1, full = 255.0;
            break;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            bytes = 2, full = 32767.0, low = -1.0;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            bytes = 2, full = 65535.0;
            break;
        default:
            fail("glTF positions and normals must be floats, bytes or shorts");
    }
    const Elements e = elements_of(model, buffers, accessor_index, TINYGLTF_TYPE_VEC3, 3 * bytes);
    auto owned = std::make_shared<std::string>(e.count * 12, '\0');
    for (std::size_t i = 0; i < e.count; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const unsigned char* p = e[i] + k * bytes;
            const unsigned bits =
                bytes == 1 ? unsigned{p[0]} : unsigned{p[0]} | unsigned{p[1]} << 8U;
            double v = bits;
            if (low < 0.0) {  // two's complement
                v = bytes == 1 ? static_cast<std::int8_t>(bits) : static_cast<std::int16_t>(bits);
            }
            if (a.normalized) {
                v = std::max(v / full, low);
            }
            const auto f = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            char* const out = owned->data() + i * 12 + k * 4;  // little-endian, as files are
            for (unsigned b = 0; b < 4; ++b) {
                out[b] = static_cast<char>(f >> (8 * b) & 0xFF);
            }
        }
    }
    const auto* first = reinterpret_cast<const unsigned char*>(owned->data());
    return {first, 12, e.count, TINYGLTF_COMPONENT_TYPE_FLOAT, 4, std::move(owned)};
}

// Components that stand for numbers from 0 to 1: floats as they are, or
// normalised unsigned bytes or shorts over their largest value. `problem`
// says why an accessor's are not such (bytes is then 0).
struct UnitComponents {
    std::size_t bytes = 0;
    double full = 1.0;
    const char* problem = nullptr;

    double operator()(const unsigned char* p) const {
        if (bytes == 4) {
            return f32_le(p);
        }
        const unsigned value = bytes == 1 ? unsigned{p[0]} : unsigned{p[0]} | unsigned{p[1]} << 8U;
        return value / full;
    }
};

UnitComponents unit_components(const tinygltf::Accessor& a) {
    UnitComponents c;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            c.bytes = 4;
            return c;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            c.bytes = 1;
            c.full = 255.0;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            c.bytes = 2;
            c.full = 65535.0;
            break;
        default:
            return {0, 1.0, "its components are not floats, bytes or shorts"};
    }
    return a.normalized ? c : UnitComponents{0, 1.0, "its bytes or shorts are not normalised"};
}

// TEXCOORD_0 as unit components; empty when the accessor cannot be read so,
// which leaves the model as it reads without textures.
std::vector<Point2> texcoords_of(const tinygltf::Model& model, const Buffers& buffers,
                                 int accessor_index) {
    const tinygltf::Accessor& a = at(model.accessors, accessor_index, "accessor");
    const UnitComponents component = unit_components(a);
    if (component.problem != nullptr) {
        return {};
    }
    const Elements e =
        elements_of(model, buffers, accessor_index, TINYGLTF_TYPE_VEC2, 2 * component.bytes);
    std::vector<Point2> out;
    out.reserve(e.count);
    for (std::size_t i = 0; i < e.count; ++i) {
        const unsigned char* p = e.first + i * e.stride;
        out.emplace_back(component(p), component(p + component.bytes));
    }
    return out;
}

// COLOR_0 as three or four unit components; alpha is not read. Throws
// logic_error for any other.
std::vector<Color> colours_of(const tinygltf::Model& model, const Buffers& buffers,
                              int accessor_index) {
    const tinygltf::Accessor& a = at(model.accessors, accessor_index, "accessor");
    const UnitComponents channel = unit_components(a);
    if (channel.problem != nullptr) {
        fail(channel.problem);
    }
    if (a.type != TINYGLTF_TYPE_VEC3 && a.type != TINYGLTF_TYPE_VEC4) {
        fail("it is not a vector of three or four");
    }
    const std::size_t channels = a.type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
    const Elements e =
        elements_of(model, buffers, accessor_index, a.type, channels * channel.bytes);
    std::vector<Color> out;
    out.reserve(e.count);
    for (std::size_t i = 0; i < e.count; ++i) {
        const unsigned char* p = e.first + i * e.stride;
        out.emplace_back(channel(p), channel(p + channel.bytes), channel(p + 2 * channel.bytes));
    }
    return out;
}

// The KHR_texture_transform of a texture reference, or null.
const tinygltf::Value* texture_transform(const tinygltf::TextureInfo& info) {
    const auto found = info.extensions.find("KHR_texture_transform");
    return found == info.extensions.end() || !found->second.IsObject() ? nullptr : &found->second;
}

// The numbers of `key` in a texture transform where it holds `n` of them.
bool numbers(const tinygltf::Value& transform, const char* key, std::size_t n, double* out) {
    if (!transform.Has(key)) {
        return false;
    }
    const tinygltf::Value& v = transform.Get(key);
    if (n == 1 && v.IsNumber()) {
        out[0] = v.GetNumberAsDouble();
        return true;
    }
    if (!v.IsArray() || v.ArrayLen() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!v.Get(static_cast<int>(i)).IsNumber()) {
            return false;
        }
        out[i] = v.Get(static_cast<int>(i)).GetNumberAsDouble();
    }
    return true;
}

// The TEXCOORD attribute that a material's base-colour texture reads: the
// set its texture transform names, else the first.
std::string texcoord_attribute(const tinygltf::Model& model, int material_index) {
    double set = 0.0;
    if (material_index >= 0 && static_cast<std::size_t>(material_index) < model.materials.size()) {
        const tinygltf::Value* transform =
            texture_transform(model.materials[static_cast<std::size_t>(material_index)]
                                  .pbrMetallicRoughness.baseColorTexture);
        if (transform != nullptr && numbers(*transform, "texCoord", 1, &set) &&
            !(set >= 0.0 && set < 256.0)) {
            set = 0.0;
        }
    }
    return "TEXCOORD_" + std::to_string(static_cast<int>(set));
}

// The base-colour texture of a material, or null where it names no image
// that can be found in the file. Its texture transform, if any, is the
// map's offset, turn and scale.
std::shared_ptr<const TextureMap> base_colour_map(const tinygltf::Model& model,
                                                  const Buffers& buffers,
                                                  const tinygltf::Material& material) {
    const int texture_index = material.pbrMetallicRoughness.baseColorTexture.index;
    if (texture_index < 0 || static_cast<std::size_t>(texture_index) >= model.textures.size()) {
        return nullptr;
    }
    const tinygltf::Texture& texture = model.textures[static_cast<std::size_t>(texture_index)];
    if (texture.source < 0 || static_cast<std::size_t>(texture.source) >= model.images.size()) {
        return nullptr;
    }
    const tinygltf::Image& image = model.images[static_cast<std::size_t>(texture.source)];
    auto map = std::make_shared<TextureMap>();
    map->v_down = true;  // glTF's v grows down the picture
    if (const tinygltf::Value* transform =
            texture_transform(material.pbrMetallicRoughness.baseColorTexture)) {
        double xy[2];
        if (numbers(*transform, "offset", 2, xy)) {
            map->offset = Point2(xy[0], xy[1]);
        }
        if (numbers(*transform, "scale", 2, xy)) {
            map->scale = Point2(xy[0], xy[1]);
        }
        double angle = 0.0;  // radians, counter-clockwise in (u, v)
        if (numbers(*transform, "rotation", 1, &angle) && angle != 0.0) {
            map->turn = Point2(std::cos(angle), std::sin(angle));
        }
    }
    if (texture.sampler >= 0 && static_cast<std::size_t>(texture.sampler) < model.samplers.size()) {
        const tinygltf::Sampler& sampler =
            model.samplers[static_cast<std::size_t>(texture.sampler)];
        map->clamp = sampler.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE &&
                     sampler.wrapT == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    }
    const std::string name =
        image.name.empty() ? "image " + std::to_string(texture.source) : image.name;
    if (image.bufferView >= 0) {
        if (static_cast<std::size_t>(image.bufferView) >= model.bufferViews.size()) {
            return nullptr;
        }
        const tinygltf::BufferView& view =
            model.bufferViews[static_cast<std::size_t>(image.bufferView)];
        if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= buffers.size()) {
            return nullptr;
        }
        const std::string_view data = buffers[static_cast<std::size_t>(view.buffer)];
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            return nullptr;
        }
        const auto* first = reinterpret_cast<const std::uint8_t*>(data.data()) + view.byteOffset;
        map->embedded =
            std::make_shared<const std::vector<std::uint8_t>>(first, first + view.byteLength);
        map->file = name;
        return map;
    }
    if (tinygltf::IsDataURI(image.uri)) {
        std::vector<unsigned char> bytes;
        std::string mime_type;
        if (!tinygltf::DecodeDataURI(&bytes, mime_type, image.uri, 0, false)) {
            return nullptr;
        }
        map->embedded = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        map->file = name;
        return map;
    }
    if (image.uri.empty()) {
        return nullptr;
    }
    map->file = image.uri;
    return map;
}

// A primitive's list of corners as points: its indices, or without them
// each point once in turn.
struct CornerList {
    Elements indices;  // count 0 and no bytes: not indexed
    bool indexed;
    std::size_t points;

    std::size_t size() const { return indexed ? indices.count : points; }

    std::uint32_t operator[](std::size_t i) const {
        if (!indexed) {
            return static_cast<std::uint32_t>(i);
        }
        std::uint32_t v = 0;
        std::memcpy(&v, indices[i], indices.bytes);  // little-endian, low bytes first
        if (v >= points) {
            fail("glTF index " + std::to_string(v) + " is not one of its primitive's " +
                 std::to_string(points) + " points");
        }
        return v;
    }
};

CornerList corners_of(const tinygltf::Model& model, const Buffers& buffers, int accessor_index,
                      std::size_t point_count) {
    if (accessor_index < 0) {
        if (point_count > std::numeric_limits<std::uint32_t>::max()) {
            fail("glTF primitive has more points than this reader takes");
        }
        return {{nullptr, 0, 0, 0, 0}, false, point_count};
    }
    const tinygltf::Accessor& a = at(model.accessors, accessor_index, "accessor");
    std::size_t bytes = 0;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            bytes = 1;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            bytes = 2;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            bytes = 4;
            break;
        default:
            fail("glTF indices must be unsigned integers");
    }
    return {elements_of(model, buffers, accessor_index, TINYGLTF_TYPE_SCALAR, bytes), true,
            point_count};
}

// ---- nodes ----

Matrix4 local_transform(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        double e[4][4];  // glTF's matrices are column by column, as Matrix4's storage
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                e[c][r] = node.matrix[static_cast<std::size_t>(c * 4 + r)];
            }
        }
        return Matrix4(e);
    }
    Matrix4 m = Matrix4::identity;
    if (node.translation.size() == 3) {
        m = Matrix4::translation(
            Vec3(node.translation[0], node.translation[1], node.translation[2]));
    }
    if (node.rotation.size() == 4) {  // a unit quaternion x, y, z, w
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                     w = node.rotation[3];
        const Matrix4 r(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0,  //
                        2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0,  //
                        2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0,  //
                        0, 0, 0, 1);
        m = m * r;
    }
    if (node.scale.size() == 3) {
        m = m * Matrix4::scaling(Vec3(node.scale[0], node.scale[1], node.scale[2]));
    }
    return m;
}

// A mesh to draw, and where.
struct Placement {
    int mesh;
    Matrix4 transform;
};

std::vector<Placement> placements(const tinygltf::Model& model) {
    std::vector<Placement> out;
    if (model.scenes.empty()) {
        return out;
    }
    const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    struct Pending {
        int node;
        Matrix4 parent;
        std::size_t depth;
    };
    std::vector<Pending> stack;
    const std::vector<int>& roots = at(model.scenes, scene, "scene").nodes;
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) {
        stack.push_back({*r, Matrix4::identity, 0});
    }
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const tinygltf::Node& node = at(model.nodes, p.node, "node");
        if (p.depth >= model.nodes.size()) {
            fail("glTF nodes form a cycle");
        }
        const Matrix4 transform = p.parent * local_transform(node);
        if (node.mesh >= 0) {
            at(model.meshes, node.mesh, "mesh");
            out.push_back({node.mesh, transform});
        }
        for (auto c = node.children.rbegin(); c != node.children.rend(); ++c) {
            stack.push_back({*c, transform, p.depth + 1});
        }
    }
    return out;
}

// ---- primitives ----

// The corners of the `t`th triangle of a primitive, in the winding that glTF
// gives each mode.
struct Corners {
    std::size_t i[3];
};

Corners triangle_corners(int mode, std::size_t t) {
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        return {{3 * t, 3 * t + 1, 3 * t + 2}};
    }
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        return {{t, t + 1 + t % 2, t + 2 - t % 2}};
    }
    return {{t + 1, t + 2, 0}};  // a fan
}

bool draws_triangles(int mode) {
    return mode == -1 || mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// Normals turn with the inverse transpose of the transform's upper 3x3: its
// cofactor matrix, scaled by the determinant's sign so that they keep their
// side (their length does not matter).
struct NormalTransform {
    double m[3][3];  // row by row
    bool mirrors;    // the transform turns the winding over

    explicit NormalTransform(const Matrix4& t) {
        const auto a = [&](int r, int c) { return t.e[c][r]; };
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                m[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
            }
        }
        const double det = a(0, 0) * m[0][0] + a(0, 1) * m[0][1] + a(0, 2) * m[0][2];
        mirrors = det < 0.0;
        if (mirrors) {
            for (auto& row : m) {
                for (double& v : row) {
                    v = -v;
                }
            }
        }
    }

    Vec3 operator()(const Vec3& n) const {
        return Vec3(m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z,
                    m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
                    m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z);
    }
};

class Builder {
public:
    Builder(const tinygltf::Model& model_, const Buffers& buffers_, const ReadContext& context_)
        : model(model_), buffers(buffers_), context(context_) {}

    std::size_t count(const tinygltf::Primitive& primitive) const {
        const auto position = primitive.attributes.find("POSITION");
        if (!draws_triangles(primitive.mode) || position == primitive.attributes.end()) {
            return 0;
        }
        const std::size_t corners = primitive.indices >= 0
                                        ? at(model.accessors, primitive.indices, "accessor").count
                                        : at(model.accessors, position->second, "accessor").count;
        return primitive.mode == -1 || primitive.mode == TINYGLTF_MODE_TRIANGLES
                   ? corners / 3
                   : (corners > 2 ? corners - 2 : 0);
    }

    void add(int mesh_index, std::size_t p, const Matrix4& transform, Mesh& mesh) {
        const tinygltf::Primitive& primitive =
            model.meshes[static_cast<std::size_t>(mesh_index)].primitives[p];
        const auto position = primitive.attributes.find("POSITION");
        if (!draws_triangles(primitive.mode) || position == primitive.attributes.end()) {
            if (warned.insert({mesh_index, p}).second) {
                context.warn("glTF primitive " + std::to_string(p) + " of mesh " +
                             std::to_string(mesh_index) + " draws no triangles, skipped");
            }
            return;
        }
        const Elements points = vec3s(model, buffers, position->second);
        const auto normal = primitive.attributes.find("NORMAL");
        const bool has_normals = normal != primitive.attributes.end();
        const Elements normals =
            has_normals ? vec3s(model, buffers, normal->second) : Elements{nullptr, 0, 0, 0, 0};
        if (has_normals && normals.count != points.count) {
            fail("glTF primitive has not one normal for each point");
        }
        const auto texcoord =
            primitive.attributes.find(texcoord_attribute(model, primitive.material));
        std::vector<Point2> uvs;
        if (texcoord != primitive.attributes.end()) {
            try {
                uvs = texcoords_of(model, buffers, texcoord->second);
            } catch (const std::logic_error&) {  // unreadable coordinates are left out
            }
            if (uvs.size() != points.count) {
                uvs.clear();
            }
        }
        const CornerList order = corners_of(model, buffers, primitive.indices, points.count);
        const Material* material = material_of(primitive.material);
        const std::vector<Color> colours = colours_of(primitive, mesh_index, p, points.count);
        const NormalTransform turn(transform);
        const int mode = primitive.mode == -1 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
        const std::size_t triangles = mode == TINYGLTF_MODE_TRIANGLES
                                          ? order.size() / 3
                                          : (order.size() > 2 ? order.size() - 2 : 0);
        // The primitive's points, normals and coordinates as this placement
        // puts them, each at its point's position from `first` on.
        const std::uint32_t first = static_cast<std::uint32_t>(mesh.points.size());
        for (std::size_t k = 0; k < points.count; ++k) {
            const Vec3 v = vec3_at(points[k]);
            mesh.add_point(transform * Point3(v.x, v.y, v.z));
        }
        const Color plain = material != nullptr ? material->diffuse : Color(1.0, 1.0, 1.0);
        add_colours(colours, primitive.material < 0 ? Color(1.0, 1.0, 1.0) : plain, plain,
                    points.count, mesh);
        const std::uint32_t first_normal = static_cast<std::uint32_t>(mesh.normals.size());
        for (std::size_t k = 0; has_normals && k < points.count; ++k) {
            mesh.add_normal(turn(vec3_at(normals[k])));
        }
        const std::uint32_t first_texcoord = static_cast<std::uint32_t>(mesh.texcoords.size());
        for (const Point2& uv : uvs) {
            mesh.add_texcoord(uv);
        }
        for (std::size_t t = 0; t < triangles; ++t) {
            const Corners at = triangle_corners(mode, t);
            std::uint32_t k[3] = {order[at.i[0]], order[at.i[1]], order[at.i[2]]};
            if (turn.mirrors) {
                std::swap(k[1], k[2]);  // the mirrored triangle keeps its front
            }
            MeshFace face{{}, material};
            for (int c = 0; c < 3; ++c) {
                face.corners[c] = {first + k[c], first_normal + k[c],
                                   uvs.empty() ? no_texcoord : first_texcoord + k[c]};
            }
            mesh.faces.push_back(face);
            if (!has_normals) {
                mesh.autocompute_normals(mesh.faces.size() - 1);
            }
        }
    }

private:
    static constexpr std::uint32_t no_texcoord = 0;  // the mesh's first entry, a zero one

    // The primitive's COLOR_0, one for each of its `points`; empty when it
    // has none, or, with a warning, one that cannot be read.
    std::vector<Color> colours_of(const tinygltf::Primitive& primitive, int mesh_index,
                                  std::size_t p, std::size_t points) {
        const auto colour = primitive.attributes.find("COLOR_0");
        if (colour == primitive.attributes.end() || !context.colours) {
            return {};
        }
        std::string why;
        try {
            std::vector<Color> colours = formats::colours_of(model, buffers, colour->second);
            if (colours.size() == points) {
                return colours;
            }
            why = "it has not one colour for each point";
        } catch (const std::logic_error& e) {
            why = e.what();
        }
        if (colour_warned.insert({mesh_index, p}).second) {
            context.warn("glTF primitive " + std::to_string(p) + " of mesh " +
                         std::to_string(mesh_index) + " has a COLOR_0 that cannot be read (" + why +
                         "); it is drawn without colours");
        }
        return {};
    }

    // The primitive's point colours: COLOR_0 times the base colour `base`
    // where it has one, else `plain`, the colour it draws in without them.
    // Once one primitive has colours every point gets one; the points
    // before it are given theirs then.
    void add_colours(const std::vector<Color>& colours, const Color& base, const Color& plain,
                     std::size_t points, Mesh& mesh) {
        if (colours.empty() && mesh.colours.size() == 0) {
            plain_runs.emplace_back(points, plain);
            return;
        }
        for (const auto& [count, colour] : plain_runs) {
            for (std::size_t k = 0; k < count; ++k) {
                mesh.colours.push_back(colour);
            }
        }
        plain_runs.clear();
        for (std::size_t k = 0; k < points; ++k) {
            mesh.colours.push_back(
                colours.empty()
                    ? plain
                    : Color(colours[k].r * base.r, colours[k].g * base.g, colours[k].b * base.b));
        }
    }

    const Material* material_of(int index) {
        if (index < 0) {
            return context.stand_in;
        }
        const auto found = materials.find(index);
        if (found != materials.end()) {
            return found->second;
        }
        const tinygltf::Material& m = at(model.materials, index, "material");
        const std::vector<double>& f = m.pbrMetallicRoughness.baseColorFactor;
        const Color colour = f.size() >= 3 ? Color(f[0], f[1], f[2]) : Color(1.0, 1.0, 1.0);
        Material material = Material::clay(colour);
        material.diffuse_map = base_colour_map(model, buffers, m);
        const std::vector<double>& e = m.emissiveFactor;  // its texture is not read
        if (e.size() >= 3) {
            material.emissive = Color(e[0], e[1], e[2]);
        }
        return materials[index] = context.materials->add(material);
    }

    const tinygltf::Model& model;
    const Buffers& buffers;
    const ReadContext& context;
    std::map<int, const Material*> materials;  // made once for each glTF material
    std::set<std::pair<int, std::size_t>> warned;
    std::set<std::pair<int, std::size_t>> colour_warned;
    // Points of the primitives so far, and their plain colours, while none
    // has colours.
    std::vector<std::pair<std::size_t, Color>> plain_runs;
};

// Extensions that only add to materials or textures, and those of the
// geometry that this reader reads: quantisation and compression; any other
// that the file requires may change the geometry in a way this reader does
// not read.
bool harmless(const std::string& extension) {
    return extension.rfind("KHR_materials_", 0) == 0 || extension == "KHR_texture_transform" ||
           extension == "KHR_texture_basisu" || extension == "EXT_texture_webp" ||
           extension == "KHR_mesh_quantization" ||  // read by vec3s
           extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression" ||
           extension == "KHR_meshopt_compression";  // decoded by decode_compressed
}

[[noreturn]] void fail_version_1() { fail("glTF 1.0 files are not read; only glTF 2.0 is"); }

// What the library would refuse in words of its own, or parse only to be
// refused here: a glTF 1.0 document, and extensions that the file requires
// but this reader does not read. Checked in the JSON before the library
// parses it; anything else wrong with the JSON is left to the library.
// Returns the parsed JSON (a discarded value where it is not JSON).
nlohmann::json check_document(std::string_view json) {
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (!doc.is_object()) {
        return doc;
    }
    const auto asset = doc.find("asset");
    if (asset != doc.end() && asset->is_object()) {
        const auto version = asset->find("version");
        if (version != asset->end() && version->is_string() &&
            version->get_ref<const std::string&>().rfind("1", 0) == 0) {
            fail_version_1();
        }
    }
    const auto required = doc.find("extensionsRequired");
    if (required == doc.end() || !required->is_array()) {
        return doc;
    }
    for (const nlohmann::json& extension : *required) {
        if (extension.is_string() && !harmless(extension.get_ref<const std::string&>())) {
            fail("glTF file requires " +
                 textscan::printable(extension.get_ref<const std::string&>()) +
                 ", which is not supported");
        }
    }
    return doc;
}

// The JSON text that the library is given: `text` itself, or where a
// compressed file needs it (prepare_compressed), `doc` rewritten into `copy`.
std::string_view prepared(std::string_view text, nlohmann::json& doc, std::string& copy) {
    if (!doc.is_object() || !prepare_compressed(doc)) {
        return text;
    }
    try {
        copy = doc.dump();  // parsed text is valid UTF-8, which is all that dump() refuses
    } catch (const nlohmann::json::exception&) {
        return text;
    }
    return copy;
}

Mesh to_mesh(const tinygltf::Model& model, const Buffers& buffers, const ReadContext& context) {
    for (const std::string& extension : model.extensionsRequired) {
        if (!harmless(extension)) {
            fail("glTF file requires " + textscan::printable(extension) +
                 ", which is not supported");
        }
    }
    const std::vector<Placement> draw = placements(model);
    Builder builder(model, buffers, context);
    std::uint64_t total = 0;
    for (const Placement& d : draw) {
        for (const tinygltf::Primitive& p :
             model.meshes[static_cast<std::size_t>(d.mesh)].primitives) {
            total += builder.count(p);
        }
    }
    Mesh mesh;
    mesh.add_texcoord(Point2());  // no_texcoord
    reserve_faces(mesh, total);
    for (const Placement& d : draw) {
        const std::size_t n = model.meshes[static_cast<std::size_t>(d.mesh)].primitives.size();
        for (std::size_t p = 0; p < n; ++p) {
            builder.add(d.mesh, p, d.transform, mesh);
        }
    }
    return mesh;
}

// Each buffer's bytes as the library holds them.
Buffers library_buffers(const tinygltf::Model& model) {
    Buffers buffers;
    for (const tinygltf::Buffer& b : model.buffers) {
        buffers.emplace_back(reinterpret_cast<const char*>(b.data.data()), b.data.size());
    }
    return buffers;
}

// The GLB layout: a 12-byte header (magic, version, length), then chunks of a
// u32 length, a u32 type and that many bytes: the JSON chunk, then the BIN
// chunk if there is one. The library trusts the second chunk's length too
// far, so both are checked against the file here first.
std::uint32_t u32_le(std::string_view b, std::size_t at) {
    return formats::u32_le(reinterpret_cast<const unsigned char*>(b.data()) + at);
}

std::string u32_le(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}

void check_glb_layout(std::string_view bytes) {
    if (bytes.size() < 20 || bytes.substr(0, 4) != "glTF") {
        fail("not a GLB file (no glTF header)");
    }
    const std::uint64_t length = u32_le(bytes, 8);
    if (length > bytes.size()) {
        fail("GLB length " + std::to_string(length) + " past the end of the file");
    }
    std::uint64_t at = 12;
    while (at < length) {
        if (length - at < 8) {
            fail("GLB chunk header cut short");
        }
        const std::uint64_t chunk = u32_le(bytes, static_cast<std::size_t>(at));
        if (chunk > length - at - 8) {
            fail("GLB chunk length " + std::to_string(chunk) + " past the end of the file");
        }
        at += 8 + chunk;
    }
}

// The GLB that the library is given: the file itself, or where the BIN
// chunk's buffers can be read from the file in place, a copy whose JSON
// shrinks each such buffer to 4 bytes and whose BIN chunk holds only those,
// so that the library does not copy the chunk. `in_place` gets those
// buffers' true lengths (0 for the others). A compressed file's JSON is
// rewritten in the copy too (prepare_compressed).
std::string_view for_library(std::string_view glb, std::string& copy,
                             std::vector<std::uint64_t>& in_place) {
    const std::uint64_t length = u32_le(glb, 8);
    const std::uint64_t json_bytes = u32_le(glb, 12);
    const std::uint64_t bin_at = 20 + json_bytes;  // the BIN chunk's header
    if (u32_le(glb, 16) != 0x4E4F534A) {           // "JSON"
        return glb;
    }
    const bool has_bin =
        bin_at + 12 <= length &&
        u32_le(glb, static_cast<std::size_t>(bin_at + 4)) == 0x004E4942;  // "BIN\0"
    const std::uint64_t bin_bytes =
        has_bin ? u32_le(glb, static_cast<std::size_t>(bin_at)) : std::uint64_t{0};
    nlohmann::json doc = nlohmann::json::parse(glb.substr(20, json_bytes), nullptr, false);
    if (!doc.is_object()) {
        return glb;  // the library says what is wrong
    }
    const bool rewritten = prepare_compressed(doc);
    if (!rewritten && (!has_bin || !doc.contains("buffers") || !doc["buffers"].is_array() ||
                       bin_bytes < 4 || bin_bytes % 4 != 0)) {
        return glb;  // the library says what is wrong, if anything
    }
    bool shrunk = false;
    nlohmann::json no_buffers = nlohmann::json::array();
    const bool can_shrink = has_bin && bin_bytes >= 4 && bin_bytes % 4 == 0 &&
                            doc.contains("buffers") && doc["buffers"].is_array();
    for (nlohmann::json& buffer : can_shrink ? doc["buffers"] : no_buffers) {
        std::uint64_t bytes = 0;
        if (buffer.is_object() && !buffer.contains("uri") && buffer.contains("byteLength") &&
            buffer["byteLength"].is_number_unsigned()) {
            bytes = buffer["byteLength"].get<std::uint64_t>();
        }
        if (bytes > 4 && bytes <= bin_bytes) {
            buffer["byteLength"] = 4;
            shrunk = true;
        } else {
            bytes = 0;
        }
        in_place.push_back(bytes);
    }
    if (!shrunk) {
        in_place.clear();
        if (!rewritten) {
            return glb;
        }
    }
    std::string json;
    try {
        json = doc.dump();  // parsed text is valid UTF-8, which is all that dump() refuses
    } catch (const nlohmann::json::exception&) {
        in_place.clear();
        return glb;
    }
    json.resize((json.size() + 3) / 4 * 4, ' ');
    const auto json_length = static_cast<std::uint32_t>(json.size());
    // The BIN chunk: the first 4 bytes where the buffers are shrunk, else whole.
    const std::uint64_t bin_kept = !has_bin ? 0 : shrunk ? 4 : bin_bytes;
    const std::uint64_t total = 12 + 8 + json_length + (has_bin ? 8 + bin_kept : 0);
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        fail("glTF files of 4 GB or more are not supported");
    }
    copy = "glTF" + u32_le(u32_le(glb, 4)) + u32_le(static_cast<std::uint32_t>(total)) +
           u32_le(json_length) + "JSON" + json;
    if (has_bin) {
        copy += u32_le(static_cast<std::uint32_t>(bin_kept)) + "BIN" + std::string(1, '\0') +
                std::string(glb.substr(static_cast<std::size_t>(bin_at + 8),
                                       static_cast<std::size_t>(bin_kept)));
    }
    return copy;
}

}  // namespace

Mesh read_gltf(std::istream& file, const ReadContext& context) {
    const std::string text = read_rest(file);
    if (text.size() > std::numeric_limits<unsigned int>::max()) {
        fail("glTF files of 4 GB or more are not supported");
    }
    nlohmann::json doc = check_document(text);
    std::string copy;
    const std::string_view json = prepared(text, doc, copy);
    doc = nullptr;  // let go before the library's own copy is made
    if (json.size() > std::numeric_limits<unsigned int>::max()) {
        fail("glTF files of 4 GB or more are not supported");
    }
    tinygltf::Model model;
    std::string err;
    std::string warn;
    if (!loader(*context.files)
             .LoadASCIIFromString(&model, &err, &warn, json.data(),
                                  static_cast<unsigned int>(json.size()), context.folder)) {
        fail_with(err);
    }
    Buffers buffers = library_buffers(model);
    DecodedBuffers decoded;
    decode_compressed(model, buffers, decoded);
    return to_mesh(model, buffers, context);
}

Mesh read_glb(std::istream& file, const ReadContext& context) {
    const FileBytes file_bytes(file, context.path, *context.files);
    const std::string_view bytes = file_bytes.view();
    if (bytes.size() >= 8 && bytes.substr(0, 4) == "glTF" && u32_le(bytes, 4) == 1) {
        fail_version_1();  // the binary container of glTF 1.0, laid out otherwise
    }
    check_glb_layout(bytes);
    if (u32_le(bytes, 16) == 0x4E4F534A) {  // "JSON"
        check_document(bytes.substr(20, u32_le(bytes, 12)));
    }
    std::string copy;
    std::vector<std::uint64_t> in_place;
    const std::string_view glb = for_library(bytes, copy, in_place);
    tinygltf::Model model;
    std::string err;
    std::string warn;
    if (!loader(*context.files)
             .LoadBinaryFromMemory(&model, &err, &warn,
                                   reinterpret_cast<const unsigned char*>(glb.data()),
                                   u32_le(glb, 8), context.folder)) {
        fail_with(err);
    }
    Buffers buffers = library_buffers(model);
    const std::size_t bin_at = 20 + u32_le(bytes, 12) + 8;
    for (std::size_t b = 0; b < in_place.size() && b < buffers.size(); ++b) {
        if (in_place[b] != 0) {
            buffers[b] = bytes.substr(bin_at, static_cast<std::size_t>(in_place[b]));
        }
    }
    DecodedBuffers decoded;
    decode_compressed(model, buffers, decoded);
    return to_mesh(model, buffers, context);
}

}  // namespace formats
