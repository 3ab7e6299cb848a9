// Compressed and quantised glTF end to end: a torus written plainly, then
// compressed by Draco's and meshopt's own encoders (and quantised as the
// usual packer quantises), draws the same bytes as its uncompressed twin that
// holds the values the decoder gives; corrupt streams are one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/compression/expert_encode.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

namespace {

using nlohmann::json;
using testsupport::CliFailure;
using testsupport::CliRun;
using testsupport::FailureCase;
using testsupport::lines;
using testsupport::Outcome;
using testsupport::read_file;
using testsupport::run_tessilon;

// ---- the torus ----

struct Torus {
    // Points, normals and texture coordinates run in parallel: entry p of each belongs to the same
    // vertex, so the vertex count is points.size() / 3.
    std::vector<float> points;     // x, y, z
    std::vector<float> normals;    // x, y, z, of unit length
    std::vector<float> texcoords;  // u, v
    // Vertex indices, three to a triangle.
    std::vector<std::uint32_t> corners;
};

// Lays a tube of radius 0.4 round a ring of radius 1 in the x-y plane, with `around` steps along
// the ring and `across` steps round the tube. Vertices are not doubled at the seams, so the
// defaults give 24 x 12 = 288 vertices and 288 x 6 = 1728 corners. The last quads therefore run
// from a texture coordinate just below 1 back to 0.
Torus torus(int around = 24, int across = 12) {
    constexpr double pi = 3.14159265358979323846;
    Torus t;
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const double a = 2 * pi * i / around;
            const double b = 2 * pi * j / across;
            const double nx = std::cos(b) * std::cos(a), ny = std::cos(b) * std::sin(a);
            const double nz = std::sin(b);
            t.points.insert(t.points.end(), {static_cast<float>(std::cos(a) + 0.4 * nx),
                                             static_cast<float>(std::sin(a) + 0.4 * ny),
                                             static_cast<float>(0.4 * nz)});
            t.normals.insert(t.normals.end(), {static_cast<float>(nx), static_cast<float>(ny),
                                               static_cast<float>(nz)});
            t.texcoords.insert(t.texcoords.end(),
                               {static_cast<float>(i) / static_cast<float>(around),
                                static_cast<float>(j) / static_cast<float>(across)});
            // Vertex (p, q) has index p x across + q, with both wrapped to close the surface:
            // at(24, 3) is at(0, 3), which is 3.
            const auto at = [&](int p, int q) {
                return static_cast<std::uint32_t>((p % around) * across + q % across);
            };
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run
            // counter-clockwise seen from outside, so their winding agrees with the outward
            // normals.
            t.corners.insert(t.corners.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1),  //
                                               at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return t;
}

// Copies the memory of the elements unchanged, so T must be a plain number type without padding.
template <typename T>
std::string bytes_of(const std::vector<T>& values) {
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());  // little-endian, as glTF is
    return out;
}

// ---- GLB files ----

// A GLB under construction: one mesh of one primitive, its buffer views in
// the BIN chunk (buffer 0) and meshopt's uncompressed views in a fallback
// buffer (buffer 1) without data.
class Glb {
public:
    // The innermost extra pair of braces makes an array of one object, as glTF wants for scenes,
    // nodes, meshes and materials. The rotation is a unit quaternion (0.09 + 0.04 + 0 + 0.87 = 1).
    // The buffers are left out here because file() can only write them once their sizes are known.
    Glb() {
        doc = {
            {"asset", {{"version", "2.0"}}},
            {"scenes", {{{"nodes", {0}}}}},
            {"nodes", {{{"mesh", 0}, {"rotation", {0.3, 0.2, 0.0, 0.9327379053}}}}},
            {"meshes", {{{"primitives", {{{"attributes", json::object()}, {"material", 0}}}}}}},
            {"materials", {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.9, 0.5, 0.2, 1}}}}}}},
            {"accessors", json::array()},
            {"bufferViews", json::array()}};
    }

    // Adding views and accessors grows other arrays of the document, so the reference stays valid
    // meanwhile.
    json& primitive() { return doc["meshes"][0]["primitives"][0]; }

    // Appends the bytes to the BIN chunk and returns the index of a view of them. A stride of 0
    // writes no byteStride, which means tightly packed elements. The byteLength is that of the
    // data alone, without the padding put() adds.
    int view(const std::string& bytes, int stride = 0) {
        json v = {{"buffer", 0}, {"byteOffset", put(bytes)}, {"byteLength", bytes.size()}};
        if (stride != 0) {
            v["byteStride"] = stride;
        }
        doc["bufferViews"].push_back(v);
        return static_cast<int>(doc["bufferViews"].size() - 1);
    }

    // A view of `count` elements of `stride` bytes, compressed into `encoded`.
    int meshopt_view(const std::string& name, const std::string& encoded, std::size_t count,
                     int stride, const char* mode, const char* filter) {
        // The uncompressed view only reserves a range in buffer 1, rounded up to a multiple of 4:
        // three elements of 2 bytes take (6 + 3) / 4 * 4 = 8 bytes. Nothing is stored there.
        const std::size_t at = fallback;
        fallback += (count * static_cast<std::size_t>(stride) + 3) / 4 * 4;
        json v = {{"buffer", 1},
                  {"byteOffset", at},
                  {"byteLength", count * static_cast<std::size_t>(stride)}};
        // In glTF a view's own byteStride is meant for vertex attributes, so index views go
        // without it. The extension below states the stride in either case, since the decoder
        // needs the element size.
        if (std::string(mode) == "ATTRIBUTES") {
            v["byteStride"] = stride;
        }
        v["extensions"][name] = {{"buffer", 0},
                                 {"byteOffset", put(encoded)},
                                 {"byteLength", encoded.size()},
                                 {"byteStride", stride},
                                 {"count", count},
                                 {"mode", mode},
                                 {"filter", filter}};
        doc["bufferViews"].push_back(v);
        // file() needs the extension's name to mark the fallback buffer. Only the last name is
        // kept, so one file must use the same name for its meshopt views.
        meshopt = name;
        return static_cast<int>(doc["bufferViews"].size() - 1);
    }

    // A negative view index leaves bufferView out. The accessor then states only type and count,
    // as for Draco, where the values come from the compressed stream.
    int accessor(int view_index, int component, const char* type, std::size_t count,
                 bool normalized = false) {
        json a = {{"componentType", component}, {"type", type}, {"count", count}};
        if (view_index >= 0) {
            a["bufferView"] = view_index;
        }
        if (normalized) {
            a["normalized"] = true;
        }
        doc["accessors"].push_back(a);
        return static_cast<int>(doc["accessors"].size() - 1);
    }

    // glTF wants a required extension to be listed as used too. The first push_back turns the
    // absent entry into an array, so a file without extensions has neither list.
    void require(const std::string& extension) {
        doc["extensionsUsed"].push_back(extension);
        doc["extensionsRequired"].push_back(extension);
    }

    // Must come after the last view has been added, since it writes the final buffer sizes into
    // the document before turning it into text.
    std::string file() {
        doc["buffers"] = {{{"byteLength", bin.size()}}};
        // The fallback buffer has a length but no data and no uri; the flag tells a reader that
        // its contents come from decoding the compressed views.
        if (!meshopt.empty()) {
            doc["buffers"].push_back(
                {{"byteLength", fallback}, {"extensions", {{meshopt, {{"fallback", true}}}}}});
        }
        std::string text = doc.dump();
        // GLB chunks must be multiples of 4 bytes long. JSON is padded with spaces, which a parser
        // skips; put() has already padded the BIN data with zeros.
        text.resize((text.size() + 3) / 4 * 4, ' ');
        const std::string body =
            u32(text.size()) + "JSON" + text + u32(bin.size()) + std::string("BIN\0", 4) + bin;
        // The total length counts the 12 bytes of the file header itself (magic, version, length)
        // as well as both chunks with their headers.
        return "glTF" + u32(2) + u32(12 + body.size()) + body;
    }

    json doc;

private:
    static std::string u32(std::size_t v) {
        // Lowest byte first, whatever the host's byte order: 300 gives 2C 01 00 00. Bits above the
        // 32nd are dropped.
        return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
    }

    // Returns where the bytes begin. Padding follows them, so each offset is a multiple of 4, as
    // aligned accessors need: after 10 bytes at offset 0, the next begin at 12.
    std::size_t put(const std::string& bytes) {
        const std::size_t at = bin.size();
        bin += bytes;
        bin.resize((bin.size() + 3) / 4 * 4, '\0');
        return at;
    }

    // The contents of buffer 0, kept at a multiple of 4 bytes.
    std::string bin;
    // Bytes reserved so far in buffer 1.
    std::size_t fallback = 0;
    // The meshopt extension in use, or empty when no view is compressed that way.
    std::string meshopt;
};

// glTF's componentType codes. The one given to an accessor must match the width of the elements in
// its view.
constexpr int byte_type = 5120, short_type = 5122, ushort_type = 5123, uint_type = 5125,
              float_type = 5126;

// The torus as plain floats and 32-bit indices.
std::string plain(const Torus& t) {
    Glb g;
    const std::size_t n = t.points.size() / 3;
    g.primitive()["attributes"] = {
        {"POSITION", g.accessor(g.view(bytes_of(t.points)), float_type, "VEC3", n)},
        {"NORMAL", g.accessor(g.view(bytes_of(t.normals)), float_type, "VEC3", n)},
        {"TEXCOORD_0", g.accessor(g.view(bytes_of(t.texcoords)), float_type, "VEC2", n)}};
    g.primitive()["indices"] =
        g.accessor(g.view(bytes_of(t.corners)), uint_type, "SCALAR", t.corners.size());
    return g.file();
}

// A compressed or quantised file and its plain twin.
struct Twins {
    // Holds the quantised file where quantisation alone is under test.
    std::string compressed;
    std::string plain;
};

// ---- Draco ----

int draco_attribute(draco::Mesh& mesh, draco::GeometryAttribute::Type type,
                    const std::vector<float>& values, int components) {
    draco::GeometryAttribute a;
    // No buffer is given here, because AddAttribute makes the attribute's own storage for the
    // number of values it is told.
    a.Init(type, nullptr, static_cast<std::uint8_t>(components), draco::DT_FLOAT32, false,
           static_cast<std::int64_t>(sizeof(float)) * components, 0);
    // The `true` asks for an identity mapping: point p uses value p. The mesh's point count must
    // be set before this call, as it sizes the storage and bounds the loop below.
    const int id = mesh.AddAttribute(a, true, mesh.num_points());
    for (std::uint32_t p = 0; p < mesh.num_points(); ++p) {
        mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(p),
                                              &values[p * static_cast<std::size_t>(components)]);
    }
    // The glTF extension refers to attributes by unique id, so that is returned rather than the
    // index within the mesh.
    return static_cast<int>(mesh.attribute(id)->unique_id());
}

// The torus as one Draco stream, without quantisation (the values stay
// exact), by the sequential or the edgebreaker method.
std::string draco_stream(const Torus& t, int method) {
    draco::Mesh mesh;
    const std::size_t n = t.points.size() / 3;
    // Must precede the attributes, which read the point count from the mesh.
    mesh.set_num_points(static_cast<std::uint32_t>(n));
    const int position = draco_attribute(mesh, draco::GeometryAttribute::POSITION, t.points, 3);
    const int normal = draco_attribute(mesh, draco::GeometryAttribute::NORMAL, t.normals, 3);
    const int texcoord = draco_attribute(mesh, draco::GeometryAttribute::TEX_COORD, t.texcoords, 2);
    for (std::size_t f = 0; f < t.corners.size(); f += 3) {
        mesh.AddFace({draco::PointIndex(t.corners[f]), draco::PointIndex(t.corners[f + 1]),
                      draco::PointIndex(t.corners[f + 2])});
    }
    draco::Encoder encoder;
    encoder.SetEncodingMethod(method);
    draco::EncoderBuffer out;
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(mesh, &out).ok());
    // draco_decoded() and draco_glb() have the ids 0, 1 and 2 written in, so a change in the order
    // of adding attributes has to show here.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(normal, 1);
    EXPECT_EQ(texcoord, 2);
    // The size is passed along because the stream may contain zero bytes.
    return {out.data(), out.size()};
}

// The torus as Draco decodes it: the same values, the points and faces in
// the stream's order (the edgebreaker method orders them anew).
Torus draco_decoded(const std::string& stream) {
    draco::DecoderBuffer in;
    // The buffer only points at the stream's bytes, so the string has to outlive the decoding.
    in.Init(stream.data(), stream.size());
    draco::Decoder decoder;
    const std::unique_ptr<draco::Mesh> mesh = decoder.DecodeMeshFromBuffer(&in).value();
    Torus t;
    const auto values = [&](std::uint32_t id, int components, std::vector<float>& out) {
        const draco::PointAttribute& a = *mesh->GetAttributeByUniqueId(id);
        for (std::uint32_t p = 0; p < mesh->num_points(); ++p) {
            float v[3];
            // Several points may share one stored value after decoding, so the point index goes
            // through the attribute's mapping instead of being used directly. The array of three
            // floats is enough for the 2 or 3 components asked for below.
            a.ConvertValue<float>(a.mapped_index(draco::PointIndex(p)),
                                  static_cast<std::int8_t>(components), v);
            out.insert(out.end(), v, v + components);
        }
    };
    values(0, 3, t.points);
    values(1, 3, t.normals);
    values(2, 2, t.texcoords);
    for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
        for (std::size_t c = 0; c < 3; ++c) {
            t.corners.push_back(mesh->face(f)[c].value());
        }
    }
    return t;
}

// The GLB of a Draco stream of `points` points and `corners` corners, of
// which the first `kept` bytes are in the file.
std::string draco_glb(const std::string& stream, std::size_t points, std::size_t corners,
                      std::size_t kept = std::string::npos) {
    Glb g;
    g.require("KHR_draco_mesh_compression");
    // The default `kept` takes the whole stream, as substr stops at the end of the string.
    const int view = g.view(stream.substr(0, kept));
    const std::size_t n = points;
    // These accessors have no view: their types and counts describe what the decoder should
    // produce, and the ids in the extension below tie each to a Draco attribute.
    g.primitive()["attributes"] = {{"POSITION", g.accessor(-1, float_type, "VEC3", n)},
                                   {"NORMAL", g.accessor(-1, float_type, "VEC3", n)},
                                   {"TEXCOORD_0", g.accessor(-1, float_type, "VEC2", n)}};
    g.primitive()["indices"] = g.accessor(-1, uint_type, "SCALAR", corners);
    g.primitive()["extensions"]["KHR_draco_mesh_compression"] = {
        {"bufferView", view}, {"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}};
    return g.file();
}

// The torus through Draco, and its twin that holds what Draco decodes.
Twins draco_twins(int method) {
    const Torus t = torus();
    const std::string stream = draco_stream(t, method);
    const Torus decoded = draco_decoded(stream);
    // Both files take their counts and order from the decoded mesh, so they agree even where the
    // encoder has renumbered the points.
    return {draco_glb(stream, decoded.points.size() / 3, decoded.corners.size()), plain(decoded)};
}

// ---- meshopt ----

std::string encoded_vertices(const std::string& bytes, std::size_t count, std::size_t stride) {
    // The encoder needs room for the worst case and returns the number of bytes it wrote, to which
    // the string is then cut. meshoptimizer wants a stride that is a multiple of 4 and at most
    // 256.
    std::string out(meshopt_encodeVertexBufferBound(count, stride), '\0');
    out.resize(meshopt_encodeVertexBuffer(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                          bytes.data(), count, stride));
    return out;
}

// The torus with every view compressed as it is (no filter), the indices as
// triangles.
std::string meshopt_glb(const Torus& t, const std::string& name) {
    Glb g;
    g.require(name);
    const std::size_t n = t.points.size() / 3;
    const auto attribute = [&](const std::vector<float>& values, int components, const char* type) {
        const std::size_t stride = 4 * static_cast<std::size_t>(components);
        return g.accessor(g.meshopt_view(name, encoded_vertices(bytes_of(values), n, stride), n,
                                         static_cast<int>(stride), "ATTRIBUTES", "NONE"),
                          float_type, type, n);
    };
    // A braced list is evaluated from left to right, so positions become view 0 and the first
    // bytes of the BIN chunk. corrupt_cases() relies on both.
    g.primitive()["attributes"] = {{"POSITION", attribute(t.points, 3, "VEC3")},
                                   {"NORMAL", attribute(t.normals, 3, "VEC3")},
                                   {"TEXCOORD_0", attribute(t.texcoords, 2, "VEC2")}};
    // The triangle codec takes a number of corners divisible by three. It may rotate the corners
    // within a triangle, but keeps the winding and the order of the triangles.
    std::string indices(meshopt_encodeIndexBufferBound(t.corners.size(), n), '\0');
    indices.resize(meshopt_encodeIndexBuffer(reinterpret_cast<unsigned char*>(indices.data()),
                                             indices.size(), t.corners.data(), t.corners.size()));
    g.primitive()["indices"] =
        g.accessor(g.meshopt_view(name, indices, t.corners.size(), 4, "TRIANGLES", "NONE"),
                   uint_type, "SCALAR", t.corners.size());
    return g.file();
}

// The torus as the usual packer writes it: positions through the exponent
// filter, normals as octahedral bytes (quantised, KHR_mesh_quantization) and
// 16-bit indices as a sequence; and its twin, whose plain views hold the
// bytes that those filters decode to.
Twins filtered_meshopt_glbs(const Torus& t) {
    const std::size_t n = t.points.size() / 3;
    std::string points(n * 12, '\0');
    // Each float becomes 4 bytes of exponent and mantissa, here with 15 bits of mantissa. This
    // loses precision, so the twin must hold the decoded values and not the torus's own.
    meshopt_encodeFilterExp(points.data(), n, 12, 15, t.points.data());
    std::vector<float> padded;  // x, y, z, 1 as the octahedral encoder takes them
    for (std::size_t p = 0; p < n; ++p) {
        padded.insert(padded.end(),
                      {t.normals[3 * p], t.normals[3 * p + 1], t.normals[3 * p + 2], 1});
    }
    std::string normals(n * 4, '\0');
    meshopt_encodeFilterOct(normals.data(), n, 4, 8, padded.data());
    // Indices fit into 16 bits as long as there are at most 65536 vertices; the default torus has
    // 288.
    std::vector<std::uint16_t> corners(t.corners.begin(), t.corners.end());
    std::string sequence(meshopt_encodeIndexSequenceBound(corners.size(), n), '\0');
    // The sequence is encoded from the 32-bit corners. The width of the decoded indices is set by
    // the view's stride of 2, not by the stream.
    sequence.resize(meshopt_encodeIndexSequence(reinterpret_cast<unsigned char*>(sequence.data()),
                                                sequence.size(), t.corners.data(),
                                                t.corners.size()));
    Twins out;
    // Both files share accessors, types and required quantisation, since the twin holds byte
    // normals too. Only the storage of the three views differs, so a differing picture points to
    // the decoding.
    for (const bool compressed : {true, false}) {
        Glb g;
        g.require("KHR_mesh_quantization");
        std::string decoded_points = points;
        std::string decoded_normals = normals;
        // Filters decode in place, hence the copies: `points` and `normals` must keep their
        // filtered form for the vertex encoder.
        meshopt_decodeFilterExp(decoded_points.data(), n, 12);
        meshopt_decodeFilterOct(decoded_normals.data(), n, 4);
        int views[3];
        if (compressed) {
            g.require("KHR_meshopt_compression");
            views[0] = g.meshopt_view("KHR_meshopt_compression", encoded_vertices(points, n, 12), n,
                                      12, "ATTRIBUTES", "EXPONENTIAL");
            views[1] = g.meshopt_view("KHR_meshopt_compression", encoded_vertices(normals, n, 4), n,
                                      4, "ATTRIBUTES", "OCTAHEDRAL");
            views[2] = g.meshopt_view("KHR_meshopt_compression", sequence, corners.size(), 2,
                                      "INDICES", "NONE");
        } else {
            views[0] = g.view(decoded_points, 12);
            // The stride is needed here: three byte components in slots of 4 bytes would otherwise
            // be read as packed by 3.
            views[1] = g.view(decoded_normals, 4);
            views[2] = g.view(bytes_of(corners));
        }
        g.primitive()["attributes"] = {
            {"POSITION", g.accessor(views[0], float_type, "VEC3", n)},
            {"NORMAL", g.accessor(views[1], byte_type, "VEC3", n, true)}};
        g.primitive()["indices"] = g.accessor(views[2], ushort_type, "SCALAR", corners.size());
        (compressed ? out.compressed : out.plain) = g.file();
    }
    return out;
}

// ---- quantisation alone ----

// Positions as normalised shorts scaled back by the node, normals as
// normalised bytes (padded to 4), texture coordinates as normalised
// unsigned shorts; and the twin holding as floats the values they stand for.
Twins quantised_glbs(const Torus& t) {
    const std::size_t n = t.points.size() / 3;
    // The largest coordinate is 1 + 0.4 = 1.4, so divided by 1.5 each stays within the -1 to 1
    // that normalised shorts can hold.
    constexpr double reach = 1.5;  // the node's scale: every coordinate lies within it
    std::vector<std::int16_t> points;
    std::vector<float> point_values;
    std::vector<std::int8_t> normals;
    std::vector<float> normal_values;
    std::vector<std::uint16_t> texcoords;
    std::vector<float> texcoord_values;
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t k = 0; k < 3; ++k) {
            // For the first vertex, x = 1.4 gives 1.4 / 1.5 x 32767 = 30582.5, rounded to 30583.
            // This stands for 0.93335, which the node's scale turns back into about 1.40002.
            const auto q =
                static_cast<std::int16_t>(std::lround(t.points[3 * p + k] / reach * 32767));
            points.push_back(q);
            // glTF reads a normalised short as max(q / 32767, -1). The twin stores that result, so
            // it carries the same rounding as the quantised file.
            point_values.push_back(static_cast<float>(std::max(q / 32767.0, -1.0)));
            const auto m = static_cast<std::int8_t>(std::lround(t.normals[3 * p + k] * 127));
            normals.push_back(m);
            normal_values.push_back(static_cast<float>(std::max(m / 127.0, -1.0)));
        }
        // A fourth, unused component brings positions to 8 bytes and normals to 4, because glTF
        // wants attribute strides in multiples of 4. The accessors stay VEC3 and skip it by the
        // strides given below.
        points.push_back(0);
        normals.push_back(0);
        for (std::size_t k = 0; k < 2; ++k) {
            // Unsigned values need no lower clamp: 0.5 becomes 32768, which reads as 0.500008. Two
            // shorts already fill 4 bytes, so no padding is needed.
            const auto q = static_cast<std::uint16_t>(std::lround(t.texcoords[2 * p + k] * 65535));
            texcoords.push_back(q);
            texcoord_values.push_back(static_cast<float>(q / 65535.0));
        }
    }
    Twins out;
    for (const bool quantised : {true, false}) {
        Glb g;
        // The twin's floats are also the values before scaling, so both files need the same node
        // scale on top of the rotation set by the constructor.
        g.doc["nodes"][0]["scale"] = {reach, reach, reach};
        if (quantised) {
            g.require("KHR_mesh_quantization");
            g.primitive()["attributes"] = {
                {"POSITION", g.accessor(g.view(bytes_of(points), 8), short_type, "VEC3", n, true)},
                {"NORMAL", g.accessor(g.view(bytes_of(normals), 4), byte_type, "VEC3", n, true)},
                {"TEXCOORD_0",
                 g.accessor(g.view(bytes_of(texcoords)), ushort_type, "VEC2", n, true)}};
        } else {
            g.primitive()["attributes"] = {
                {"POSITION", g.accessor(g.view(bytes_of(point_values)), float_type, "VEC3", n)},
                {"NORMAL", g.accessor(g.view(bytes_of(normal_values)), float_type, "VEC3", n)},
                {"TEXCOORD_0",
                 g.accessor(g.view(bytes_of(texcoord_values)), float_type, "VEC2", n)}};
        }
        g.primitive()["indices"] =
            g.accessor(g.view(bytes_of(t.corners)), uint_type, "SCALAR", t.corners.size());
        (quantised ? out.compressed : out.plain) = g.file();
    }
    return out;
}

// ---- the pictures ----

struct TwinCase {
    // Also used as the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    // Builds the files when the test runs, so that registering the cases encodes nothing.
    std::function<Twins()> make;
};

// GoogleTest finds this by argument type and prints the case's name where it would otherwise print
// raw bytes.
void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

// Draws both files of a case with identical options, so their pictures can be compared byte for
// byte.
class CliCompressedGltf : public CliRun, public testing::WithParamInterface<TwinCase> {
protected:
    // The picture of `file`, drawn from the side so that every band shows.
    std::string draw(const std::string& name, const std::string& file) {
        prepare({{name, file}});
        const Outcome run =
            run_tessilon(work, {name, "48", "40", "0.5", "--pitch", "30", "-o", name + ".bmp"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "Output successfully written to '" + name + ".bmp'."}));
        EXPECT_EQ(run.out, "");
        return read_file(work + "/" + name + ".bmp");
    }
};

TEST_P(CliCompressedGltf, DrawsTheBytesOfItsUncompressedTwin) {
    const Twins twins = GetParam().make();
    const std::string compressed = draw("compressed.glb", twins.compressed);
    const std::string plain = draw("plain.glb", twins.plain);
    EXPECT_EQ(compressed, plain);
    // The torus shows: more than the background.
    EXPECT_NE(plain.find_first_not_of(plain[60], 60), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliCompressedGltf,
    testing::Values(
        // The sequential method keeps the order: its twin is the torus itself.
        TwinCase{"DracoSequential",
                 [] {
                     // Comparing with the original torus instead of Draco's own decoding also
                     // checks that the stream kept values and order.
                     return Twins{draco_twins(draco::MESH_SEQUENTIAL_ENCODING).compressed,
                                  plain(torus())};
                 }},
        TwinCase{"DracoEdgebreaker", [] { return draco_twins(draco::MESH_EDGEBREAKER_ENCODING); }},
        TwinCase{"MeshoptExt",
                 [] {
                     // Without a filter the codec loses nothing, so the original torus can serve
                     // as the twin.
                     return Twins{meshopt_glb(torus(), "EXT_meshopt_compression"), plain(torus())};
                 }},
        TwinCase{"MeshoptKhr",
                 [] {
                     return Twins{meshopt_glb(torus(), "KHR_meshopt_compression"), plain(torus())};
                 }},
        TwinCase{"MeshoptFilteredAndQuantised", [] { return filtered_meshopt_glbs(torus()); }},
        TwinCase{"QuantisedUnderNodeScale", [] { return quantised_glbs(torus()); }}),
    [](const testing::TestParamInfo<TwinCase>& i) { return i.param.name; });

// ---- corrupt streams ----

std::string error(const std::string& message) {
    // The expected message quotes the path, so each case below must name its file m.glb.
    return lines({"error parsing file \"m.glb\": " + message});
}

// The torus's Draco stream cut to half, and its meshopt positions with
// their header byte changed: each fails as one line.
std::vector<FailureCase> corrupt_cases() {
    const Torus t = torus();
    const std::string stream = draco_stream(t, draco::MESH_EDGEBREAKER_ENCODING);
    const std::string draco_file =
        draco_glb(stream, t.points.size() / 3, t.corners.size(), stream.size() / 2);
    std::string meshopt_file = meshopt_glb(t, "EXT_meshopt_compression");
    // The JSON chunk's length, then where the BIN chunk's bytes begin.
    const auto bin_at = [](const std::string& glb) {
        std::uint32_t json_length = 0;
        // The JSON chunk's length follows the 12-byte file header. It is copied as it lies, so the
        // host must be little-endian.
        std::memcpy(&json_length, glb.data() + 12, 4);
        // 20 is the file header plus the JSON chunk's 8-byte header; the last 8 are the BIN
        // chunk's length and type.
        return 20 + std::size_t{json_length} + 8;
    };
    meshopt_file[bin_at(meshopt_file)] = '\x7f';  // the vertex stream's header byte
    std::string bad_filter = meshopt_glb(t, "EXT_meshopt_compression");
    // The first match belongs to buffer view 0, the positions, whose stride of 12 the expected
    // message names. The replacement is equally long, so the chunk lengths in the file stay right.
    const std::size_t filter = bad_filter.find("\"NONE\"");
    bad_filter.replace(filter, 6, "\"ABCD\"");
    const std::vector<std::string> args{"m.glb", "16", "12", "0.5"};
    return {
        {"DracoStreamCut",
         {{"m.glb", draco_file}},
         args,
         error("glTF primitive 0 of mesh 0's Draco data cannot be decoded")},
        {"MeshoptViewCorrupt",
         {{"m.glb", meshopt_file}},
         args,
         error("glTF meshopt buffer view 0 cannot be decoded")},
        {"MeshoptFilterUnknown",
         {{"m.glb", bad_filter}},
         args,
         error("glTF meshopt buffer view 0 has filter \"ABCD\" with a stride of 12, which is "
               "not supported")},
    };
}

// The fuzz target's seeds of compressed files (tests/fuzz/corpus/
// fuzz_gltf_reader/compressed_*.glb) are a small torus through each encoder,
// written where TESSILON_WRITE_FUZZ_SEEDS names.
TEST(CompressedGltfSeeds, WrittenOnRequest) {
    const char* dir = std::getenv("TESSILON_WRITE_FUZZ_SEEDS");
    if (dir == nullptr) {
        // GTEST_SKIP also leaves the test, so nothing below runs without a folder.
        GTEST_SKIP() << "set TESSILON_WRITE_FUZZ_SEEDS to a folder to write the seeds there";
    }
    // 24 vertices and 144 corners keep the seeds small.
    const Torus t = torus(6, 4);
    const std::pair<const char*, std::string> seeds[] = {
        {"compressed_draco_sequential.glb",
         draco_glb(draco_stream(t, draco::MESH_SEQUENTIAL_ENCODING), t.points.size() / 3,
                   t.corners.size())},
        {"compressed_draco_edgebreaker.glb",
         draco_glb(draco_stream(t, draco::MESH_EDGEBREAKER_ENCODING), t.points.size() / 3,
                   t.corners.size())},
        {"compressed_meshopt.glb", meshopt_glb(t, "EXT_meshopt_compression")},
        {"compressed_meshopt_filtered.glb", filtered_meshopt_glbs(t).compressed},
    };
    for (const auto& [name, bytes] : seeds) {
        // Binary mode keeps newline bytes as they are on Windows. The folder must already exist,
        // and files of these names in it are replaced.
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
    }
}

// Runs each corrupt file as a case of the shared CliFailure suite, named after the case.
INSTANTIATE_TEST_SUITE_P(CompressedGltf, CliFailure, testing::ValuesIn(corrupt_cases()),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

}  // namespace
