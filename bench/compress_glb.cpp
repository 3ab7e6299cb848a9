// Not a timed benchmark: writes a GLB of one primitive (float POSITION,
// optional float NORMAL, 32-bit indices, as scripts/make_format_models.py
// writes them) again as a Draco file and as a meshopt file, for timing their
// reading beside the plain one:
//     compress_glb in.glb draco.glb meshopt.glb
// Draco keeps the values exact (no quantisation); meshopt compresses every
// view as it is.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Reads a GLB into a JSON document and its binary chunk, then builds two new containers from that
// one source. Each writer starts from a skeleton with empty view and accessor lists, encodes the
// attributes and indices, appends the encoded bytes through the container's view method, and
// points the primitive at freshly numbered accessors. Assembling the file comes last, since it
// pads the binary data and writes the buffer list from its final size. Only the first primitive of
// the first mesh is converted.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);  // little-endian, as this machine is
    return v;
}

std::string u32(std::size_t v) {
    const auto w = static_cast<std::uint32_t>(v);
    std::string out(4, '\0');
    std::memcpy(out.data(), &w, 4);
    return out;
}

struct Glb {
    json doc;
    std::string bin;

    // Returns the view's whole byte length rather than the accessor's count times its element
    // size. Callers work out their element counts from the size of the result, so this relies on
    // each accessor having a tightly packed view to itself.
    std::string accessor_bytes(int index) const {
        const json& a = doc["accessors"][static_cast<std::size_t>(index)];
        const json& v = doc["bufferViews"][a["bufferView"].get<std::size_t>()];
        return bin.substr(
            v.value("byteOffset", std::size_t{0}) + a.value("byteOffset", std::size_t{0}),
            v["byteLength"].get<std::size_t>());
    }

    // The file, its buffers the BIN chunk and `more`.
    std::string file(const json& more = json::array()) {
        // GLB chunks must be multiples of 4 bytes long: the binary chunk is filled with zeros and
        // the JSON with spaces, which a parser ignores. The padding comes before the byteLength is
        // recorded, so buffer and chunk agree: 10 bytes become 12 in both.
        bin.resize((bin.size() + 3) / 4 * 4, '\0');
        doc["buffers"] = json::array({{{"byteLength", bin.size()}}});
        for (const json& b : more) {
            doc["buffers"].push_back(b);
        }
        std::string text = doc.dump();
        text.resize((text.size() + 3) / 4 * 4, ' ');
        // The explicit length 4 keeps the zero byte that ends the chunk type; a plain literal
        // would stop at "BIN".
        const std::string body =
            u32(text.size()) + "JSON" + text + u32(bin.size()) + std::string("BIN\0", 4) + bin;
        // The total length counts the 12-byte header itself: magic, version and this length.
        return "glTF" + u32(2) + u32(12 + body.size()) + body;
    }

    // Pads before appending, so each view starts on a multiple of 4, while byteLength stays the
    // unpadded size. With 10 bytes present, a 5-byte view gets offset 12 and leaves 17. Returns
    // the index of the new view.
    int view(const std::string& bytes) {
        bin.resize((bin.size() + 3) / 4 * 4, '\0');
        doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin += bytes;
        return static_cast<int>(doc["bufferViews"].size() - 1);
    }
};

Glb read_glb(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The JSON chunk's length follows the 12-byte file header and its text starts at 20, after the
    // chunk type. With 100 bytes of JSON, the binary chunk's length is at 120 and its data at 128.
    const std::uint32_t json_bytes = u32_at(b, 12);
    Glb g;
    g.doc = json::parse(b.substr(20, json_bytes));
    g.bin = b.substr(20 + json_bytes + 8, u32_at(b, 20 + json_bytes));
    return g;
}

// The document without its views and accessors, and the primitive's
// attributes and indices as the plain file gives them.
Glb skeleton(const Glb& plain) {
    // The copied primitive still holds the old accessor numbers, so the caller has to replace each
    // of them.
    Glb g;
    g.doc = plain.doc;
    g.doc["bufferViews"] = json::array();
    g.doc["accessors"] = json::array();
    g.doc.erase("buffers");
    return g;
}

std::string draco_file(const Glb& plain) {
    const json& primitive = plain.doc["meshes"][0]["primitives"][0];
    const std::string points = plain.accessor_bytes(primitive["attributes"]["POSITION"].get<int>());
    const std::string corners = plain.accessor_bytes(primitive["indices"].get<int>());
    // A position is three 4-byte floats: 48 bytes make 4 points.
    const std::size_t n = points.size() / 12;
    draco::Mesh mesh;
    mesh.set_num_points(static_cast<std::uint32_t>(n));
    Glb g = skeleton(plain);
    json& out = g.doc["meshes"][0]["primitives"][0];
    json ids;
    for (const auto& [name, index] : primitive["attributes"].items()) {
        const std::string values = plain.accessor_bytes(index.get<int>());
        draco::GeometryAttribute a;
        a.Init(name == "NORMAL" ? draco::GeometryAttribute::NORMAL
                                : draco::GeometryAttribute::POSITION,
               nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
        // The identity mapping ties point p to value p, so the file's indices can serve as point
        // indices unchanged.
        const int id = mesh.AddAttribute(a, true, static_cast<std::uint32_t>(n));
        for (std::uint32_t p = 0; p < n; ++p) {
            mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(p),
                                                  values.data() + 12 * std::size_t{p});
        }
        // The extension refers to attributes by Draco's unique ids, not by accessor numbers.
        ids[name] = mesh.attribute(id)->unique_id();
        // No bufferView here: the values come out of the Draco data, and the accessor only
        // describes their type and count.
        g.doc["accessors"].push_back({{"componentType", 5126}, {"type", "VEC3"}, {"count", n}});
        out["attributes"][name] = g.doc["accessors"].size() - 1;
    }
    // Three 4-byte indices make a face; a trailing partial triangle is left out.
    for (std::size_t f = 0; f + 12 <= corners.size(); f += 12) {
        mesh.AddFace({draco::PointIndex(u32_at(corners, f)),
                      draco::PointIndex(u32_at(corners, f + 4)),
                      draco::PointIndex(u32_at(corners, f + 8))});
    }
    draco::Encoder encoder;
    draco::EncoderBuffer buffer;
    if (!encoder.EncodeMeshToBuffer(mesh, &buffer).ok()) {
        throw std::runtime_error("Draco cannot encode the mesh");
    }
    g.doc["accessors"].push_back(
        {{"componentType", 5125}, {"type", "SCALAR"}, {"count", corners.size() / 4}});
    out["indices"] = g.doc["accessors"].size() - 1;
    out["extensions"]["KHR_draco_mesh_compression"] = {
        {"bufferView", g.view(std::string(buffer.data(), buffer.size()))}, {"attributes", ids}};
    g.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    g.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    return g.file();
}

std::string meshopt_file(const Glb& plain) {
    const json& primitive = plain.doc["meshes"][0]["primitives"][0];
    Glb g = skeleton(plain);
    // Running size of the uncompressed layout. Four positions, four normals and six indices get
    // offsets 0, 48 and 96, and the total is 120.
    std::size_t fallback = 0;
    const auto compressed = [&](const std::string& encoded, std::size_t count, std::size_t stride,
                                const char* mode) {
        json v = {{"buffer", 1}, {"byteOffset", fallback}, {"byteLength", count * stride}};
        fallback += (count * stride + 3) / 4 * 4;
        const int at = g.view(encoded);
        // The view just appended, which locates the encoded bytes in buffer 0, moves into the
        // extension. The outer view takes its place and describes the decoded bytes in buffer 1,
        // so the index stays valid.
        v["extensions"]["EXT_meshopt_compression"] =
            g.doc["bufferViews"][static_cast<std::size_t>(at)];
        v["extensions"]["EXT_meshopt_compression"].update(
            {{"byteStride", stride}, {"count", count}, {"mode", mode}});
        g.doc["bufferViews"][static_cast<std::size_t>(at)] = v;
        return at;
    };
    json& out = g.doc["meshes"][0]["primitives"][0];
    for (const auto& [name, index] : primitive["attributes"].items()) {
        const std::string values = plain.accessor_bytes(index.get<int>());
        const std::size_t n = values.size() / 12;
        // Allocates the encoder's worst case, then shrinks to the size it returns.
        std::string encoded(meshopt_encodeVertexBufferBound(n, 12), '\0');
        encoded.resize(meshopt_encodeVertexBuffer(reinterpret_cast<unsigned char*>(encoded.data()),
                                                  encoded.size(), values.data(), n, 12));
        g.doc["accessors"].push_back({{"bufferView", compressed(encoded, n, 12, "ATTRIBUTES")},
                                      {"componentType", 5126},
                                      {"type", "VEC3"},
                                      {"count", n}});
        // The view made by the call above is still the last one. Only vertex views get an outer
        // byteStride; glTF does not allow it on index views.
        g.doc["bufferViews"].back()["byteStride"] = 12;
        out["attributes"][name] = g.doc["accessors"].size() - 1;
    }
    const std::string corners = plain.accessor_bytes(primitive["indices"].get<int>());
    std::vector<unsigned> indices(corners.size() / 4);
    std::memcpy(indices.data(), corners.data(), indices.size() * 4);
    std::string encoded(meshopt_encodeIndexBufferBound(indices.size(), indices.size()), '\0');
    encoded.resize(meshopt_encodeIndexBuffer(reinterpret_cast<unsigned char*>(encoded.data()),
                                             encoded.size(), indices.data(), indices.size()));
    g.doc["accessors"].push_back(
        {{"bufferView", compressed(encoded, indices.size(), 4, "TRIANGLES")},
         {"componentType", 5125},
         {"type", "SCALAR"},
         {"count", indices.size()}});
    out["indices"] = g.doc["accessors"].size() - 1;
    g.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
    g.doc["extensionsRequired"] = {"EXT_meshopt_compression"};
    // The fallback buffer, without data.
    return g.file(
        json::array({{{"byteLength", fallback},
                      {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: compress_glb in.glb draco.glb meshopt.glb\n";
        return 2;
    }
    const Glb plain = read_glb(argv[1]);
    std::ofstream(argv[2], std::ios::binary) << draco_file(plain);
    std::ofstream(argv[3], std::ios::binary) << meshopt_file(plain);
    return 0;
}
