// Hostile input, end to end: binary garbage, directories where files belong,
// numbers that overflow or underflow, indices at the limits of int, sides
// beyond the caps and their 64-bit wrap-arounds, huge lines and faces. Each
// case is either rejected (status 1, its whole message, no picture left
// behind) or accepted with a picture whose bytes are known. Cases named
// *Slow* need seconds and a few hundred megabytes; they carry the CTest label
// `slow`, which the default test presets leave out and CI runs.
//
// A model or output path that is a directory and a full device are cases of
// cli_test.cpp's failure table and write-error tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

using testsupport::CliFailure;
using testsupport::CliRun;
using testsupport::FailureCase;
using testsupport::Files;
using testsupport::lines;
using testsupport::listing;
using testsupport::names;
using testsupport::Outcome;
using testsupport::read_file;
using testsupport::red_triangle;
using testsupport::run_tessilon;

namespace {

// A string literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the literal's closing NUL as well, so N - 1 drops just that one, and passing a
    // length keeps the NULs inside: bytes("PK\0") gives 3 bytes from an N of 4. Callers must split
    // a literal where an escape is followed by a digit it could swallow: "\x7F" "ELF" is in two
    // parts because \x7FE would be read as one escape, and "\0" "0" because \00 would.
    return {literal, N - 1};
}

// A model of three vertices and one face, without materials.
Files plain(const std::string& text) { return {{"m.obj", text}}; }

// Expects the words "parse error: " between the file's name and the message, which format_error
// leaves out. PLY cases use both helpers: a bad header line or surplus values in a record are
// parse errors, a corner out of range is not. Choosing the helper is therefore part of what a case
// checks.
std::string parse_error(const std::string& model, const std::string& message) {
    return lines({"error parsing file \"" + model + "\": parse error: " + message});
}

// For refusals that the program prints without the words "parse error: ". The message is compared
// whole, so a case moved between the two helpers fails even if its own text is right.
std::string format_error(const std::string& model, const std::string& message) {
    return lines({"error parsing file \"" + model + "\": " + message});
}

// Writes the least significant byte first whatever the host's byte order: 684 (0x2AC) becomes AC
// 02 00 00. The shift binds tighter than the mask, so v >> 8 & 0xFF is the second byte. The braces
// build the string from four chars, so zero bytes are kept and the result is 4 bytes long for any
// v.
std::string u32_le(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}

// A binary STL header that announces `count` triangles.
std::string stl_header(std::uint32_t count) { return std::string(80, 'x') + u32_le(count); }

// A GLB file of one JSON chunk and one binary chunk, whose lengths may lie.
std::string glb(const std::string& json, const std::string& bin, std::uint32_t bin_length) {
    // The JSON chunk's length is taken from the text itself, while the binary chunk's is written
    // as given and may disagree with `bin`. Nothing is padded here: a caller that needs the JSON
    // to end on a multiple of 4 adds the spaces first, as sparse_triangle does. "BIN\0" needs its
    // explicit length, or the string would stop at the NUL and the chunk type would be 3 bytes.
    const std::string body = u32_le(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
                             u32_le(bin_length) + std::string("BIN\0", 4) + bin;
    // The total length is 12 header bytes plus the body as really built, so a false `bin_length`
    // shows up in the chunk alone. With 36 bytes of data and a length of 44, the file's own total
    // is still true, and the expected error names the chunk.
    return "glTF" + u32_le(2) + u32_le(static_cast<std::uint32_t>(12 + body.size())) + body;
}

// One triangle's positions (36 bytes) in a buffer of `buffer_bytes` bytes,
// read by an accessor of `count` points; `uri` names the buffer (none: the
// GLB's own) and `extra` adds to the top level.
std::string gltf_triangle(int count, int buffer_bytes, const std::string& extra = "",
                          const std::string& uri = "") {
    // The buffer and its view both get `buffer_bytes`, so the accessor is the one thing that can
    // reach too far. A point is three 4-byte floats (component type 5126), 12 bytes: a count of 3
    // fits 36 bytes exactly, a count of 4 needs 48, and a count of 3 over 24 bytes falls 12 short.
    // `extra` goes in straight after the buffers array, so it must begin with its own comma.
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":)" +
           std::to_string(count) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
           std::to_string(buffer_bytes) + R"(}],"buffers":[{"byteLength":)" +
           std::to_string(buffer_bytes) + (uri.empty() ? "" : R"(,"uri":")" + uri + "\"") + "}]" +
           extra + "}";
}

// Copies the bit pattern instead of converting the value, so infinities, NaNs and minus zero reach
// the file unchanged. 1.0f is 0x3F800000 and is written as 00 00 80 3F.
std::string f32_le(float v) { return u32_le(std::bit_cast<std::uint32_t>(v)); }

// Four bytes a value with nothing between them: nine values make the 36 bytes of one triangle's
// positions.
std::string floats(std::initializer_list<float> values) {
    std::string out;
    for (const float v : values) {
        out += f32_le(v);
    }
    return out;
}

// A GLB of one triangle whose positions accessor is sparse: `base` is its
// buffer view's 36 bytes (none: no view, zeros), then `count` indices of
// one byte each (padded to 4) and their values.
std::string sparse_triangle(const std::string& base, const std::string& indices,
                            const std::string& values) {
    // Rounds up to a multiple of 4, so 1 or 2 index bytes take 4. The values that follow are
    // floats, and glTF wants those to start at a multiple of 4.
    const std::size_t padded = (indices.size() + 3) / 4 * 4;
    // The order is base, indices, padding, values, and the offsets below repeat it. With a 36-byte
    // base and one index, the indices start at 36 and the values at 40; without a base they start
    // at 0 and 4.
    const std::string bin = base + indices + std::string(padded - indices.size(), '\0') + values;
    const std::string index_view = std::to_string(base.size());
    const std::string value_view = std::to_string(base.size() + padded);
    // Buffer views are numbered by position. If there is a base it takes view 0, and the indices
    // and values are views 1 and 2; without one they move down to 0 and 1.
    const int first_view = base.empty() ? 0 : 1;
    // The base view's length is fixed at 36, so a base that is not empty must have that many
    // bytes. The other two views get the true sizes of their strings, without the padding. That is
    // how a case makes the values too short: two floats give a view of 8 bytes where one replaced
    // point needs 12. The std::string around the conditional is needed because two char pointers
    // cannot be joined with +.
    const std::string views = std::string(base.empty() ? "" : R"({"buffer":0,"byteLength":36},)") +
                              R"({"buffer":0,"byteOffset":)" + index_view + R"(,"byteLength":)" +
                              std::to_string(indices.size()) + R"(},{"buffer":0,"byteOffset":)" +
                              value_view + R"(,"byteLength":)" + std::to_string(values.size()) +
                              "}";
    // The sparse count is the number of index bytes, since an index of component type 5121 is one
    // unsigned byte. The accessor has 3 points, so 0 to 2 are the indices that exist, and '\3' is
    // the first one beyond it.
    const std::string json =
        R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{)" +
        std::string(base.empty() ? "" : R"("bufferView":0,)") +
        R"("componentType":5126,"type":"VEC3","count":3,"sparse":{"count":)" +
        std::to_string(indices.size()) + R"(,"indices":{"bufferView":)" +
        std::to_string(first_view) + R"(,"componentType":5121},"values":{"bufferView":)" +
        std::to_string(first_view + 1) + R"(}}}],"bufferViews":[)" + views +
        R"(],"buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]}";
    // GLB chunks must end on a multiple of 4. Spaces are used because JSON allows them after its
    // last brace, which it does not for zero bytes.
    std::string padded_json = json;
    padded_json.resize((json.size() + 3) / 4 * 4, ' ');
    return glb(padded_json, bin, static_cast<std::uint32_t>(bin.size()));
}

// Compared word for word by the m.dat and m.zip cases, the second of them with --lenient. If the
// program's list of suffixes changes, this text has to change with it.
const std::string not_text =
    "the file is not text: its suffix names no format read here (OBJ, STL, PLY, OFF, GLTF, GLB, "
    "3D, 3DS, 3MF, AC, AC3D, ACC, AMF, ASE, ASK, ASSBIN, B3D, BLEND, BSP, BVH, COB, CSM, DAE, DXF, "
    "ENFF, FBX, HMP, IFC, IFCZIP, IQM, IRR, IRRMESH, LWO, LWS, LXO, MD2, MD3, MD5ANIM, MD5CAMERA, "
    "MD5MESH, MDC, MDL, MESH, MOT, MS3D, NDO, NFF, OGEX, PK3, PMX, PRJ, Q3O, Q3S, RAW, SCN, SIB, "
    "SMD, STEP, STP, TER, UC, VTA, X, X3D, X3DB, XGL, XML, ZAE, ZGL), and files of other suffixes "
    "are read as OBJ text";

const char* ply_triangle_head =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0\n1 0 0\n0 1 0\n";

// --- Rejected: status 1, the whole message, nothing written ---

// Rows of the end-to-end failure table (CliFailure, run in cli_test.cpp).
std::vector<FailureCase> rejected_cases() {
    // The wrapping numbers are chosen to land on sides that would be accepted. A reader that
    // wrapped instead of refusing would see 100 or 16, draw a picture and return 0, so the case
    // would fail.
    const std::string two_to_64_plus_100 = "18446744073709551716";  // 100 after a 64-bit wrap
    const std::string two_to_32_plus_16 = "4294967312";             // 16 after a 32-bit wrap
    // This is -2^64 + 100, which also comes to 100 modulo 2^64. A check for a negative result made
    // after the wrap would not notice it.
    const std::string minus_two_to_64_plus_100 = "-18446744073709551516";
    // Three good vertices, so in the index cases the last corner is the sole thing wrong. The
    // cases mark where the message changes: 2147483647 and -2147483648 still fit an int and are
    // "out of range", while 2147483648 and -2147483649 do not fit and are a "bad point index". It
    // is a char pointer, hence the std::string around it wherever text is added.
    const char* points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Puts the two sides between the model and the size factor. Each case leaves the other side at
    // a good value, 16 or 12, so the message must name the side that is wrong.
    auto sides = [](const std::string& width, const std::string& height) {
        return std::vector<std::string>{"tri.obj", width, height, "0.5"};
    };
    // Each row gives a name, the files, the arguments and the exact message. The byte counts in
    // the STL messages are 84 + 50 per triangle: 12 triangles need 684, and the file has 84 + 50 =
    // 134. For 4294967295 triangles the sum is 214748364834, which does not fit in 32 bits, so the
    // row also checks that the sum is made in 64. GlbVersionOne spells out its header because
    // glb() writes version 2; its length of 22 is 12 + 8 + 2 bytes of JSON.
    return {
        {"BinaryGarbage",
         plain(bytes("\x7F"
                     "ELF\x02\x01\x01 \xC3\x28\xFF\n\0\0\x03\0")),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "unsupported function '\\x7fELF\\x02\\x01\\x01'")},
        // The keyword's NULs are shown, not taken for the message's end.
        {"PictureAsModel",
         plain(bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\n")),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "unsupported function '\\x00\\x00\\x00'")},
        {"Utf16Model",
         plain(bytes("\xff\xfev\0 \0"
                     "0\0 \0"
                     "0\0 \0"
                     "0\0\n\0")),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj",
                     "the file is UTF-16 text (it starts with a UTF-16 byte-order mark); only "
                     "UTF-8 and ASCII are read")},
        {"Utf16ModelReadLeniently",
         plain(bytes("\xfe\xff\0v\0 \0"
                     "0\0 \0"
                     "0\0 \0"
                     "0\0\n")),
         {"m.obj", "16", "12", "0.5", "--lenient"},
         parse_error("m.obj",
                     "the file is UTF-16 text (it starts with a UTF-16 byte-order mark); only "
                     "UTF-8 and ASCII are read")},
        {"LibraryIsADirectoryHasNoMaterials",
         {{"m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n"},
          {"lib.mtl/"}},
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "no material with specified name")},
        {"VertexOverflowsDouble",
         plain(std::string("v 1e400 0 0\n") + "v 1 0 0\nv 0 1 0\nf 1 2 3\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "v has bad fields")},
        {"NormalOverflowsDouble",
         plain(std::string(points) + "vn 0 -1e400 0\nf 1//1 2//1 3//1\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "vn has bad fields")},
        {"LibraryColourOverflowsDouble",
         {{"m.obj", std::string("mtllib lib.mtl\n") + points + "f 1 2 3\n"},
          {"lib.mtl", "newmtl a\nKd 1e400 0 0\n"}},
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "Kd has bad fields")},
        {"IndexIntMax",
         plain(std::string(points) + "f 1 2 2147483647\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "vertex point index out of range")},
        {"IndexIntMin",
         plain(std::string(points) + "f 1 2 -2147483648\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "vertex point index out of range")},
        {"IndexAboveIntMax",
         plain(std::string(points) + "f 1 2 2147483648\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "vertex has bad point index")},
        {"IndexBelowIntMin",
         plain(std::string(points) + "f 1 2 -2147483649\n"),
         {"m.obj", "16", "12", "0.5"},
         parse_error("m.obj", "vertex has bad point index")},
        {"SizeFactorUnderflowsToMinusZero",
         red_triangle(),
         {"tri.obj", "16", "12", "-1e-400"},
         lines({"bad size factor"})},
        {"WidthWrapsPast64Bits", red_triangle(), sides(two_to_64_plus_100, "12"),
         lines({"bad image width"})},
        {"HeightWrapsPast64Bits", red_triangle(), sides("16", two_to_64_plus_100),
         lines({"bad image height"})},
        {"WidthWrapsPast32Bits", red_triangle(), sides(two_to_32_plus_16, "12"),
         lines({"bad image width"})},
        {"HeightWrapsPast32Bits", red_triangle(), sides("16", two_to_32_plus_16),
         lines({"bad image height"})},
        {"NegativeWidthWrapsPast64Bits", red_triangle(), sides(minus_two_to_64_plus_100, "12"),
         lines({"bad image width"})},
        {"NegativeHeightWrapsPast64Bits", red_triangle(), sides("16", minus_two_to_64_plus_100),
         lines({"bad image height"})},
        // Other model formats.
        {"StlCutShort",
         {{"m.stl", stl_header(12) + std::string(50, '\0')}},
         {"m.stl", "16", "12", "0.5"},
         format_error("m.stl", "binary STL of 12 triangles needs 684 bytes, the file has 134")},
        {"StlCountLargerThanTheFile",
         {{"m.stl", stl_header(0xFFFFFFFF)}},
         {"m.stl", "16", "12", "0.5"},
         format_error("m.stl",
                      "binary STL of 4294967295 triangles needs 214748364834 bytes, the file has "
                      "84")},
        {"StlHeaderCutShort",
         {{"m.STL", "ten bytes."}},
         {"m.STL", "16", "12", "0.5"},
         format_error("m.STL", "binary STL header cut short at 10 bytes")},
        {"PlyIndexBeyondItsVertices",
         {{"m.ply", std::string(ply_triangle_head) + "3 0 1 3\n"}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY face corner 3 is not one of its 3 points")},
        {"PlyCountLargerThanTheFile",
         {{"m.ply",
           "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\n"
           "property float x\nproperty float y\nproperty float z\nend_header\n"}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY element holds more records than the file")},
        {"PlyCutShort",
         {{"m.ply", std::string(ply_triangle_head).substr(0, 180)}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY file ends before its last element")},
        {"PlyFacesBeforePointsIndexBeyondThem",
         {{"m.ply",
           "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\n"
           "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "end_header\n3 0 1 7\n0 0 0\n1 0 0\n0 1 0\n"}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY face corner 7 is not one of its 3 points")},
        {"PlyPointsOnly",
         {{"m.ply",
           "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
           "property float z\nend_header\n0 0 0\n"}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY file has no faces: it has no face or tristrips element")},
        {"PlyStripsWithoutCorners",
         {{"m.ply", std::string(ply_triangle_head).substr(0, 89) +
                        "element tristrips 1\nproperty int x\nend_header\n0 0 0\n1 0 0\n"
                        "0 1 0\n5\n"}},
         {"m.ply", "16", "12", "0.5"},
         format_error("m.ply", "PLY tristrips element lacks vertex_indices")},
        {"PlyValuesAfterARecord",
         {{"m.ply", std::string(ply_triangle_head) + "3 0 1 2 255 0 0\n"}},
         {"m.ply", "16", "12", "0.5"},
         parse_error("m.ply", "PLY line 13 has values after its record's last property")},
        {"PlyHeaderLineUnknownWithControlBytes",
         {{"m.ply", "ply\nformat ascii 1.0\nmade by \x1b[31mred\r\nend_header\n"}},
         {"m.ply", "16", "12", "0.5"},
         parse_error("m.ply", "PLY header line unknown: 'made by \\x1b[31mred'")},
        {"OffIndexBeyondItsPoints",
         {{"m.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 -1\n"}},
         {"m.off", "16", "12", "0.5"},
         format_error("m.off", "OFF face corner -1 is not one of its 3 points")},
        {"OffFaceCutShortByTheEnd",
         {{"m.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n"}},
         {"m.off", "16", "12", "0.5"},
         format_error("m.off", "OFF file ends before its last face")},
        // A binary file whose suffix no reader takes is named as such, not
        // read as OBJ into a line of escaped bytes.
        {"BinaryFileOfAnUnknownSuffix",
         {{"m.dat", bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10")}},
         {"m.dat", "16", "12", "0.5"},
         format_error("m.dat", not_text)},
        {"ZipFileOfAnUnknownSuffixReadLeniently",
         {{"m.zip", bytes("PK\x03\x04\x14\0\0\0\x08\0[Content_Types].xml")}},
         {"m.zip", "16", "12", "0.5", "--lenient"},
         format_error("m.zip", not_text)},
        // The general importer's refusal, in its own words.
        {"GeneralImporterRefusesTheFile",
         {{"m.fbx", bytes("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0")}},
         {"m.fbx", "16", "12", "0.5"},
         format_error("m.fbx",
                      "the general importer cannot read the file: FBX-Tokenize (offset 0x1b) "
                      "cannot ReadWord, out of bounds")},
        {"GltfSparseIndexBeyondItsAccessor",
         {{"m.glb", sparse_triangle(floats({0, 0, 0, 1, 0, 0, 0, 0, 0}), std::string(1, '\3'),
                                    floats({0, 1, 0}))}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "glTF sparse index beyond its accessor")},
        {"GltfSparseValuesBeyondTheirBufferView",
         {{"m.glb", sparse_triangle(floats({0, 0, 0, 1, 0, 0, 0, 0, 0}), std::string(1, '\2'),
                                    floats({0, 1}))}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "glTF sparse accessor lies beyond its buffer view")},
        {"GltfVersionOne",
         {{"m.gltf", R"({"asset":{"version":"1.0"},"scene":"s","scenes":{"s":{"nodes":[]}}})"}},
         {"m.gltf", "16", "12", "0.5"},
         format_error("m.gltf", "glTF 1.0 files are not read; only glTF 2.0 is")},
        {"GlbVersionOne",
         {{"m.glb", "glTF" + u32_le(1) + u32_le(22) + u32_le(2) + u32_le(0) + "{}"}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "glTF 1.0 files are not read; only glTF 2.0 is")},
        // Compressed primitives' accessors have no buffer views: an
        // extension that is not read is named before the library parses
        // the file, whatever else the file requires.
        {"GltfRequiresUnreadExtensionWithoutBufferViews",
         {{"m.gltf",
           R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],)"
           R"("extensionsRequired":["KHR_draco_mesh_compression","EXT_mesh_gpu_instancing"],)"
           R"("scenes":[{"nodes":[0]}],)"
           R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},)"
           R"("extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":)"
           R"({"POSITION":0}}}}]}],"accessors":[{"componentType":5126,"type":"VEC3",)"
           R"("count":3}],"bufferViews":[{"buffer":0,"byteLength":4}],"buffers":[]})"}},
         {"m.gltf", "16", "12", "0.5"},
         format_error("m.gltf",
                      "glTF file requires EXT_mesh_gpu_instancing, which is not supported")},
        {"GltfAccessorBeyondItsBuffer",
         {{"m.gltf", gltf_triangle(3, 24, "",
                                   "data:application/octet-stream;base64," +
                                       std::string(32, 'A'))}},  // 24 zero bytes
         {"m.gltf", "16", "12", "0.5"},
         format_error("m.gltf", "glTF accessor lies beyond its buffer view")},
        {"GlbAccessorBeyondItsBuffer",
         {{"m.glb", glb(gltf_triangle(4, 36), std::string(36, '\0'), 36)}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "glTF accessor lies beyond its buffer view")},
        {"GlbChunkPastTheEnd",
         {{"m.glb", glb(gltf_triangle(3, 36), std::string(36, '\0'), 44)}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "GLB chunk length 44 past the end of the file")},
        {"GltfBufferMissing",
         {{"m.gltf", gltf_triangle(3, 36, "", "gone.bin")}},
         {"m.gltf", "16", "12", "0.5"},
         format_error("m.gltf", "glTF: File not found : gone.bin")},
        {"GlbRequiresUnreadExtension",
         {{"m.glb", glb(gltf_triangle(3, 36,
                                      R"(,"extensionsRequired":["EXT_meshopt_compression",)"
                                      R"("KHR_draco_mesh_compression","EXT_mesh_gpu_instancing"])"),
                        std::string(36, '\0'), 36)}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb",
                      "glTF file requires EXT_mesh_gpu_instancing, which is not supported")},
        {"GlbRequiresExtensionNamedWithControlBytes",
         {{"m.glb", glb(gltf_triangle(3, 36, R"(,"extensionsRequired":["EXT_\u0000\u001b[2J"])"),
                        std::string(36, '\0'), 36)}},
         {"m.glb", "16", "12", "0.5"},
         format_error("m.glb", "glTF file requires EXT_\\x00\\x1b[2J, which is not supported")},
        {"GltfWithoutTriangles",
         {{"m.gltf", R"({"asset":{"version":"2.0"}})"}},
         {"m.gltf", "16", "12", "0.5"},
         lines({"input file doesn't have any faces"})},
    };
}

// The case's name becomes the last part of the test's name, so names must be unique in the table
// and made of letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Hostile, CliFailure, testing::ValuesIn(rejected_cases()),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// --- Counts beyond memory: "out of memory", never a crash ---

// A file whose counts are true to its size, and far beyond the machine's
// memory: `head` followed by zeros up to `size` bytes, written as a sparse
// file that takes no room on the disk.
struct HugeModel {
    // Serves as the file's name and as the program's model argument. Two rows share m.ply, which
    // is why the test traces failures by the head and not by the name.
    std::string name;
    // The real bytes at the start of the file, which hold the counts. What follows up to `size`
    // reads as zeros.
    std::string head;
    // The whole length, head included. It is not read when `buffer` is set: the m.gltf row gives
    // 0, and the test writes that row's buffer file with a length of its own.
    std::uint64_t size;
    std::string buffer;  // a .gltf's buffer file, of `size` bytes as well; empty for none
};

// `size` must be at least the head's length, since truncate shortens a longer file. The function
// returns void because ASSERT_EQ can be used in no other kind, and a failed assertion leaves this
// function alone, not the test that called it.
void write_sparse(const std::string& path, const std::string& head, std::uint64_t size) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it.
    // The file therefore exists with its head written before truncate lengthens it.
    std::ofstream(path, std::ios::binary) << head;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// Runs each model under an address-space limit and expects an orderly failure. The counts must
// agree with the file's size, or the reader would refuse the file for its format, as it does in
// PlyCountLargerThanTheFile, and the allocation would not be put to the test.
TEST_F(CliRun, CountsBeyondMemoryAreOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    // A binary vertex takes 12 bytes, so a billion need 12,000,000,000, and the row's size adds
    // 1,000 for the header. The ASCII row allows 6 bytes a vertex, the length of "0 0 0\n", and
    // the same 1,000.
    const std::string ply_points =
        "element vertex 1000000000\nproperty float x\nproperty float y\nproperty float z\n";
    // 300,000,000 points of 12 bytes are the 3,600,000,000 bytes of the view and the buffer. The
    // text stops inside the buffer's object so that it can end in two ways: closed as it is for
    // the GLB, or with a "uri" first for the .gltf.
    const std::string huge_gltf =
        R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3",)"
        R"("count":300000000}],"bufferViews":[{"buffer":0,"byteLength":3600000000}],)"
        R"("buffers":[{"byteLength":3600000000)";
    std::string glb_json = huge_gltf + "}]}";
    // Rounded up to a multiple of 4 with spaces, as in sparse_triangle. This has to come before
    // the length is taken below.
    glb_json.resize((glb_json.size() + 3) / 4 * 4, ' ');
    const auto json_bytes = static_cast<std::uint32_t>(glb_json.size());
    // Written out here because glb() would need the 3.6 GB of data in memory. The total is 12 for
    // the file header, 8 for each chunk's header, the JSON and the data. It has to fit the
    // format's 32-bit field, whose largest value is 4,294,967,295, so the data could not grow much
    // further.
    const std::string glb_head =
        "glTF" + u32_le(2) + u32_le(12 + 8 + json_bytes + 8 + 3'600'000'000u) + u32_le(json_bytes) +
        "JSON" + glb_json + u32_le(3'600'000'000u) + std::string("BIN\0", 4);
    // The sizes follow from the counts in the heads: 200,000,000 STL triangles of 50 bytes after
    // 84 make 10,000,000,084 bytes, and the GLB is its head plus 3,600,000,000. A changed count
    // needs its size changed too.
    const std::vector<HugeModel> models{
        {"m.stl", stl_header(200'000'000), 84 + 50ull * 200'000'000, ""},
        {"m.ply", "ply\nformat binary_little_endian 1.0\n" + ply_points + "end_header\n",
         12'000'001'000ull, ""},
        {"m.ply", "ply\nformat ascii 1.0\n" + ply_points + "end_header\n", 6'000'001'000ull, ""},
        {"m.off", "OFF\n1000000000 1000000000 0\n", 4'000'000'000ull, ""},
        {"m.glb", glb_head, glb_head.size() + 3'600'000'000ull, ""},
        {"m.gltf", huge_gltf + R"(,"uri":"m.bin"}]})", 0, "m.bin"},
    };
    for (const HugeModel& m : models) {
        // 24 characters are enough to tell the two PLY rows apart: one reaches "binary_little",
        // the other "ascii 1.0".
        SCOPED_TRACE(m.head.substr(0, 24));
        // The check for out.bmp at the end of the round means something only if no file is left
        // from the round before.
        reset({});
        if (m.buffer.empty()) {
            write_sparse(work + "/" + m.name, m.head, m.size);
        } else {
            // The .gltf itself is small and written in full. The bulk is in the file its "uri"
            // names.
            std::ofstream(work + "/" + m.name, std::ios::binary) << m.head;
            // An empty head makes this file nothing but zeros. Its length must equal the
            // byteLength in huge_gltf, or the run would stop at a short buffer before memory
            // mattered.
            write_sparse(work + "/" + m.buffer, "", 3'600'000'000ull);
        }
        // The limit makes the outcome the same on machines of any size.
        const Outcome run = run_tessilon(work, {m.name, "16", "12", "0.5", "-o", "out.bmp"},
                                         {.address_space = 512u << 20});
        // The limit is 512 MiB, and the smallest of these files holds 3.6 GB, so its contents
        // cannot fit. Status 1 with signal 0 tells a handled failure from a crash: an uncaught
        // std::bad_alloc would end in abort, which is a signal.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.err, lines({"out of memory"}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(work).count("out.bmp"), 0u);
    }
}

// Positions that are infinite or not a number are told of, with how many;
// the run goes on as before.
TEST_F(CliRun, UnfinitePositionsAreWarnedOf) {
    // Gives the same bytes as f32_le.
    const auto f32 = [](float v) { return u32_le(std::bit_cast<std::uint32_t>(v)); };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Announces two triangles: the first is finite, the second has the bad points. That makes 6
    // points for the warning to count over.
    std::string stl = stl_header(2);
    std::string positions;
    for (const float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        positions += f32(v);
    }
    std::string unfinite;
    // The points are (0, 0, 0), (inf, 0, 0) and (0, nan, -inf). The last has two bad coordinates
    // but counts once, so the warning must say 2 and not 3.
    for (const float v : {0.f, 0.f, 0.f, inf, 0.f, 0.f, 0.f, nan, -inf}) {
        unfinite += f32(v);
    }
    // A binary STL triangle is 50 bytes: 12 of normal, left at zero, 36 of corners and 2 of
    // attributes.
    stl += std::string(12, '\0') + positions + std::string(2, '\0');
    stl += std::string(12, '\0') + unfinite + std::string(2, '\0');
    // The PLY row reuses the first 28 bytes of the finite positions, which are 7 floats: two whole
    // points and the third one's x. It then adds NaN and 0 as y and z, so 1 of 3 points is bad.
    // Its face is a count byte of 3 and three 4-byte indices. The GLB row holds just the unfinite
    // triangle, hence 2 of 3.
    const struct {
        const char* name;
        std::string file;
        const char* warning;
    } cases[] = {
        {"m.stl", stl, "2 of its 6 points"},
        {"m.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
         "property float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n" +
             positions.substr(0, 28) + f32(nan) + f32(0.f) + "\x03" + u32_le(0) + u32_le(1) +
             u32_le(2),
         "1 of its 3 points"},
        {"m.glb", glb(gltf_triangle(3, 36), unfinite, 36), "2 of its 3 points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset({{c.name, c.file}});
        const Outcome run = run_tessilon(work, {c.name, "16", "12", "0.5", "-o", "out.bmp"});
        EXPECT_EQ(run.status, 0);
        // The whole of standard error is compared, so the warning must come once, before
        // "Rendering...", and with nothing else beside it.
        EXPECT_EQ(run.err, lines({"warning: file \"" + std::string(c.name) + "\": " + c.warning +
                                      " have coordinates that are infinite or not a number",
                                  "Rendering...", "Output successfully written to 'out.bmp'."}));
        EXPECT_EQ(run.out, "");
    }
}

// --- Accepted: status 0, and a picture whose bytes are known ---

struct AcceptedCase {
    // Also the last part of the test's name, so it must be unique in its table and a valid
    // GoogleTest name.
    std::string name;
    Files files;
    std::vector<std::string> args;  // without "-o"; the picture is out.bmp
    std::size_t size;               // of the picture, in bytes
    // The run whose picture must be the same, byte for byte; with no
    // arguments, every pixel must be the background.
    Files reference_files;
    // Whether this is empty decides which of the two picture checks is made. Rows that expect the
    // plain background leave it and `reference_files` empty.
    std::vector<std::string> reference_args;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// CliRun brings the fixture and WithParamInterface adds GetParam(), which is how GoogleTest lets
// an existing fixture take parameters.
class CliHostileAccepted : public CliRun, public testing::WithParamInterface<AcceptedCase> {};

// Runs the program on the row's files, checks its output, the directory and the picture's size,
// and then the pixels in one of two ways: against the background, or against the picture of a
// second run that is known to mean the same.
TEST_P(CliHostileAccepted, WritesTheKnownPicture) {
    const AcceptedCase& c = GetParam();
    prepare(c.files);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.bmp"});
    const Outcome run = run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    // Compared whole, so a warning would fail the case as well: a material library that is a
    // directory has to be passed over in silence when no material is asked for.
    EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'out.bmp'."}));
    EXPECT_EQ(run.out, "");
    // The directory must hold the input files and out.bmp and nothing more, so a temporary file
    // left behind is caught too.
    std::set<std::string> expected_files = names(c.files);
    expected_files.insert("out.bmp");
    EXPECT_EQ(listing(work), expected_files);
    const std::string picture = read_file(work + "/out.bmp");
    // An ASSERT, because the code below indexes into the header and would read past the end of a
    // short file.
    ASSERT_EQ(picture.size(), c.size);
    if (c.reference_args.empty()) {
        // A BMP's width is a little-endian number at byte 18. Two of its four bytes are enough,
        // since the widest row here is 65535. The casts to unsigned char matter where char is
        // signed: 0xFF would otherwise become -1 before the shift and the sum.
        const std::size_t width = static_cast<unsigned char>(picture[18]) +
                                  (std::size_t{static_cast<unsigned char>(picture[19])} << 8);
        // A row is 3 bytes a pixel, rounded up to a multiple of 4: 16 pixels take 48 bytes, 1
        // pixel takes 4, and 65535 take 196605 rounded up to 196608.
        const std::size_t row = (3 * width + 3) / 4 * 4;
        std::size_t others = 0;  // pixel bytes other than the background's (0.5 grey)
        // Pixels start after the 54 header bytes. The remainder by `row` gives the place within a
        // row, and places from 3 * width on are padding, which is not compared. At a width of 1
        // that is the fourth byte of each row.
        for (std::size_t at = 54; at < picture.size(); ++at) {
            others += (at - 54) % row < 3 * width && picture[at] != '\x7F';
        }
        // One check on the total keeps a wrong picture from printing a failure for each of its
        // bytes.
        EXPECT_EQ(others, 0u);
        return;
    }
    // The reference run has a directory of its own, because both runs write out.bmp and the first
    // picture must not be replaced by the second.
    const std::string reference_dir = testsupport::temp_path("reference");
    testsupport::make_files(reference_dir, c.reference_files);
    args = c.reference_args;
    args.insert(args.end(), {"-o", "out.bmp"});
    // Without a successful reference run there is no picture to compare with, so the test ends
    // here.
    ASSERT_EQ(run_tessilon(reference_dir, args).status, 0);
    // EXPECT_TRUE on a comparison, since EXPECT_EQ would print both binary pictures on failure.
    EXPECT_TRUE(picture == read_file(reference_dir + "/out.bmp"))
        << "the picture differs from that of the reference run";
}

// Used together with the files of red_triangle(), whose model is tri.obj. The sides must stay in
// step with tri_size below.
const std::vector<std::string> tri_args{"tri.obj", "16", "12", "0.5"};
// 54 + 576 = 630 bytes. There is no term for padding because a row of 16 pixels is 48 bytes,
// already a multiple of 4; another width might need one.
constexpr std::size_t tri_size = 54 + 16 * 12 * 3;

// Rows that end in two empty braces expect nothing but background. The others name an equivalent
// model: -1e-400 is too small for a double and must draw as -0 does. In
// CoordinatesInfiniteAfterScaling the two inputs are finite, but 1e300 times 1e10 is 1e310, beyond
// a double's limit of about 1.8e308.
std::vector<AcceptedCase> accepted_cases() {
    // Far outside any canvas, so that only the background is drawn.
    const Files far = plain("v 1e6 1e6 0\nv 1000001 1e6 0\nv 1e6 1000001 0\nf 1 2 3\n");
    // In the quantised row a position is three 2-byte numbers and 2 bytes of filling, which gives
    // the stride of 8, and a normal's 127 stands for 1.0 once normalised. The first sparse row
    // replaces point 2, a zero in its base, with (0, 1, 0). The second has no base, so its points
    // start as zeros and points 1 and 2 are replaced. Both end as the triangle of the dense file.
    return {
        {"LibraryIsADirectoryIsEmpty",
         {{"m.obj", "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}, {"lib.mtl/"}},
         {"m.obj", "16", "12", "0.5"},
         tri_size,
         plain("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
         {"m.obj", "16", "12", "0.5"}},
        {"VertexUnderflowsToMinusZero", red_triangle("v -0.5 -0.5 -1e-400\n"), tri_args, tri_size,
         red_triangle("v -0.5 -0.5 -0\n"), tri_args},
        {"SizeFactorOverflowsToInfinity",
         red_triangle(),
         {"tri.obj", "16", "12", "1e400"},
         tri_size,
         {},
         {}},
        {"CoordinatesInfiniteAfterScaling",
         red_triangle("v -0.5 -1e300 0\n"),
         {"tri.obj", "16", "12", "1e10"},
         tri_size,
         {},
         {}},
        {"WidthAtTheCap",
         far,
         {"m.obj", "65535", "1", "0.5"},
         54 + (65535 * 3 + 3) / 4 * 4,
         {},
         {}},
        {"HeightAtTheCap", far, {"m.obj", "1", "65535", "0.5"}, 54 + 4 * 65535, {}, {}},
        // Quantised positions (unsigned shorts, 8 bytes apart) and normals
        // (normalised bytes) draw as the floats they stand for.
        {"GlbQuantisedPositionsAndNormals",
         {{"m.glb",
           glb(R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_mesh_quantization"],)"
               R"("extensionsRequired":["KHR_mesh_quantization"],"scenes":[{"nodes":[0]}],)"
               R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
               R"({"POSITION":0,"NORMAL":1}}]}],"accessors":[{"bufferView":0,)"
               R"("componentType":5123,"type":"VEC3","count":3},{"bufferView":1,)"
               R"("componentType":5120,"normalized":true,"type":"VEC3","count":3}],)"
               R"("bufferViews":[{"buffer":0,"byteLength":24,"byteStride":8},)"
               R"({"buffer":0,"byteOffset":24,"byteLength":12,"byteStride":4}],)"
               R"("buffers":[{"byteLength":36}]}   )",
               bytes("\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\x01\0\0\0\0\0"
                     "\0\0\x7f\0\0\0\x7f\0\0\0\x7f\0"),
               36)}},
         {"m.glb", "16", "12", "0.5"},
         tri_size,
         {{"m.glb",
           glb(R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
               R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],)"
               R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3},)"
               R"({"bufferView":0,"byteOffset":36,"componentType":5126,"type":"VEC3",)"
               R"("count":3}],"bufferViews":[{"buffer":0,"byteLength":72}],)"
               R"("buffers":[{"byteLength":72}]})",
               floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}), 72)}},
         {"m.glb", "16", "12", "0.5"}},
        // Sparse positions draw as the dense ones they stand for.
        {"GlbSparsePositions",
         {{"m.glb", sparse_triangle(floats({0, 0, 0, 1, 0, 0, 0, 0, 0}), std::string(1, '\2'),
                                    floats({0, 1, 0}))}},
         {"m.glb", "16", "12", "0.5"},
         tri_size,
         {{"m.glb", glb(gltf_triangle(3, 36), floats({0, 0, 0, 1, 0, 0, 0, 1, 0}), 36)}},
         {"m.glb", "16", "12", "0.5"}},
        {"GlbSparsePositionsWithoutABufferView",
         {{"m.glb", sparse_triangle("", std::string("\1\2", 2), floats({1, 0, 0, 0, 1, 0}))}},
         {"m.glb", "16", "12", "0.5"},
         tri_size,
         {{"m.glb", glb(gltf_triangle(3, 36), floats({0, 0, 0, 1, 0, 0, 0, 1, 0}), 36)}},
         {"m.glb", "16", "12", "0.5"}},
    };
}

// The same test is instantiated again below for the slow rows. The two prefixes must differ, and
// they are what tells the groups apart in the tests' full names.
INSTANTIATE_TEST_SUITE_P(Table, CliHostileAccepted, testing::ValuesIn(accepted_cases()),
                         [](const testing::TestParamInfo<AcceptedCase>& p) {
                             return p.param.name;
                         });

// Seconds of work and a few hundred megabytes each (label `slow`).
std::vector<AcceptedCase> slow_cases() {
    std::vector<AcceptedCase> cases;
    // The reference is the unchanged red triangle, so the long file must describe exactly that
    // triangle once its comment is skipped.
    AcceptedCase long_line{"LineOf100Megabytes", red_triangle(), tri_args, tri_size,
                           red_triangle(),       tri_args};
    // The comment line of 100 MB comes before the first vertex.
    long_line.files[0].head = "mtllib tri.mtl\n# ";
    // The row holds a piece of text and a count in place of 100 MB, which matters because
    // GoogleTest copies the rows it is given.
    long_line.files[0].repeated = "x";
    long_line.files[0].times = 100'000'000;
    // The newline at the start ends the long comment. Without it the first vertex would belong to
    // the comment, and the face's indices would no longer fit.
    long_line.files[0].tail =
        "\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\nvn 0 0 1\nusemtl red\nf 1//1 2//1 3//1\n";
    cases.push_back(long_line);

    // A fan of a million corners over the same three vertices: its triangles
    // are the original one and degenerate ones, which draw nothing.
    AcceptedCase million{"FaceOfAMillionCorners", red_triangle(), tri_args, tri_size,
                         red_triangle(),          tri_args};
    // Ends in a bare "f" because each repetition below starts with its own space.
    million.files[0].head =
        "mtllib tri.mtl\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0 0.5 0\nvn 0 0 1\n"
        "usemtl red\nf";
    // The corners run 1 2 3 1 2 3 and so on. A fan from the first corner gives (1, 2, 3), (1, 3,
    // 1), (1, 1, 2) and then (1, 2, 3) again. So the visible triangle is drawn many times over the
    // same pixels, and those that use a vertex twice have no area.
    million.files[0].repeated = " 1//1 2//1 3//1";
    million.files[0].times = 1'000'000 / 3 + 1;  // 1,000,002 corners
    // Ends the face's single line, which the million corners share.
    million.files[0].tail = "\n";
    cases.push_back(million);
    return cases;
}

// A prefix of its own lets these rows be picked out or left out by name, apart from the quick
// ones.
INSTANTIATE_TEST_SUITE_P(Slow, CliHostileAccepted, testing::ValuesIn(slow_cases()),
                         [](const testing::TestParamInfo<AcceptedCase>& p) {
                             return p.param.name;
                         });

}  // namespace
