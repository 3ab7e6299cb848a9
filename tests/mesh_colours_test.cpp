// The readers' colours: PLY vertex and face colours of each value type, OBJ
// `v x y z r g b` on every schedule, glTF COLOR_0 of each component type
// times the base colour, and no colours kept for models without them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::temp_path;
using testsupport::write_file;

Mesh read_file(const std::string& name, const std::string& text,
               std::vector<std::string>* warnings = nullptr, int threads = 1,
               std::size_t block_bytes = 0) {
    write_file(temp_path(name), text);
    ReadOptions options;
    options.missing_materials = MissingMaterialPolicy::DRAW_DEFAULT;
    options.colours = true;
    options.schedule.threads = threads;
    options.schedule.block_bytes = block_bytes;
    options.warn = [&](const std::string& w) {
        if (warnings != nullptr) {
            warnings->push_back(w);
        }
    };
    return read_model(temp_path(name), options);
}

void expect_colour(const Color& c, double r, double g, double b) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
}

// Each corner's colour of every face, in order.
std::vector<Color> corner_colours(const Mesh& mesh) {
    std::vector<Color> out;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            out.push_back(mesh.colour(i, k));
        }
    }
    return out;
}

struct PlyCase {
    std::string name;
    std::string properties;  // after x, y and z
    std::string values;      // of each of the three points, after x, y and z
    Color expected;
};

// Each type's full value is 1: bytes over 255, unsigned shorts over 65535,
// floating point as it is; alpha is not read.
TEST(PlyColours, EachTypeReadsOverItsFullValue) {
    const PlyCase cases[] = {
        {"uchar",
         "property uchar red\nproperty uchar green\nproperty uchar blue\n",
         "255 51 0",
         {1.0, 51 / 255.0, 0.0}},
        {"uchar with alpha",
         "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n",
         "0 102 255 7",
         {0.0, 102 / 255.0, 1.0}},
        {"float",
         "property float red\nproperty float green\nproperty float blue\n",
         "0.5 0.25 1",
         {0.5, 0.25, 1.0}},
        {"double, in another order",
         "property double blue\nproperty double red\nproperty double green\n",
         "0.5 0.25 1",
         {0.25, 1.0, 0.5}},
        {"ushort",
         "property ushort red\nproperty ushort green\nproperty ushort blue\n",
         "65535 0 13107",
         {1.0, 0.0, 13107 / 65535.0}},
    };
    for (const PlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh = read_file(
            "c.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
            "property float z\n" +
                c.properties +
                "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                "0 0 0 " +
                c.values + "\n1 0 0 " + c.values + "\n0 1 0 " + c.values + "\n3 0 1 2\n");
        ASSERT_EQ(mesh.colours.size(), 3u);
        EXPECT_FALSE(mesh.face_colours);
        for (const Color& got : corner_colours(mesh)) {
            expect_colour(got, c.expected.r, c.expected.g, c.expected.b);
        }
    }
}

// Face colours go to every triangle of their face; faces of an element
// without colours take the stand-in's; vertex colours win over face colours.
TEST(PlyColours, FaceColoursColourEachTriangleOfTheirFace) {
    const std::string head =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\n";
    const std::string points = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    const Mesh mesh = read_file(
        "f.ply", head +
                     "element tristrips 1\nproperty list int int vertex_indices\n"
                     "element face 2\nproperty uchar red\nproperty list uchar int vertex_indices\n"
                     "property uchar green\nproperty uchar blue\nend_header\n" +
                     points + "3 0 1 2\n255 4 0 1 2 3 0 51\n0 3 0 2 3 255 255\n");
    ASSERT_EQ(mesh.faces.size(), 4u);
    ASSERT_TRUE(mesh.face_colours);
    ASSERT_EQ(mesh.colours.size(), 4u);
    const double grey = Material::clay_grey;
    expect_colour(mesh.colour(0, 2), grey, grey, grey);  // the strip's
    expect_colour(mesh.colour(1, 0), 1.0, 0.0, 0.2);     // the quad's two triangles
    expect_colour(mesh.colour(2, 1), 1.0, 0.0, 0.2);
    expect_colour(mesh.colour(3, 0), 0.0, 1.0, 1.0);

    const Mesh both = read_file(
        "b.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
        "element face 1\nproperty list uchar int vertex_indices\nproperty uchar red\n"
        "property uchar green\nproperty uchar blue\nend_header\n"
        "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2 9 9 9\n");
    EXPECT_FALSE(both.face_colours);
    expect_colour(both.colour(0, 1), 0.0, 1.0, 0.0);
}

// "v x y z r g b" gives the point its colour; a point without one, before
// or after, is white; four or five numbers are no colour. Every schedule
// reads the same colours, also where the first colour comes in a later
// block.
TEST(ObjColours, PointsWithSixNumbersHaveColours) {
    const std::string text =
        "v 0 0 0\nv 1 0 0 1\nv 0 1 0 0.5 0.25 0.125\nv 1 1 0 1 0 0 # red\n"
        "v 2 2 0\t0.2  0.4 0.6  \nv 2 0 0 1 1\nf 1 2 3\nf 4 5 6\n";
    std::string padded = "# " + std::string(200, '.') + "\n";
    for (int k = 0; k < 40; ++k) {
        padded += "v 9 9 9\n";
    }
    const auto check = [](const Mesh& mesh, std::size_t first) {
        ASSERT_EQ(mesh.colours.size(), mesh.points.size());
        const std::vector<Color> expected = {{1, 1, 1}, {1, 1, 1},       {0.5, 0.25, 0.125},
                                             {1, 0, 0}, {0.2, 0.4, 0.6}, {1, 1, 1}};
        for (std::size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            const Color& got = mesh.colours[first + k];
            expect_colour(got, expected[k].r, expected[k].g, expected[k].b);
        }
        for (std::size_t k = 0; k < first; ++k) {
            expect_colour(mesh.colours[k], 1, 1, 1);
        }
    };
    for (const auto& [threads, block] :
         {std::pair{1, std::size_t{0}}, std::pair{3, std::size_t{64}},
          std::pair{2, std::size_t{17}}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, blocks of " << block);
        check(read_file("v.obj", text, nullptr, threads, block), 1);  // after the zero record
        const std::string later = padded +
                                  "v 0 0 0\nv 1 0 0 1\nv 0 1 0 0.5 0.25 0.125\n"
                                  "v 1 1 0 1 0 0 # red\nv 2 2 0\t0.2  0.4 0.6  \n"
                                  "v 2 0 0 1 1\nf -6 -5 -4\nf -3 -2 -1\n";
        check(read_file("w.obj", later, nullptr, threads, block), 41);
    }
}

// The formats' models without colours keep none.
TEST(ModelColours, ModelsWithoutColoursKeepNone) {
    EXPECT_EQ(read_file("p.obj", "v 0 0 0\nv 1 0 0 1\nv 0 1 0\nf 1 2 3\n").colours.size(), 0u);
    const Mesh ply =
        read_file("p.ply",
                  "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                  "property float z\nproperty uchar alpha\nelement face 1\n"
                  "property list uchar int vertex_indices\nend_header\n"
                  "0 0 0 1\n1 0 0 1\n0 1 0 1\n3 0 1 2\n");
    EXPECT_EQ(ply.colours.size(), 0u);
    EXPECT_FALSE(ply.face_colours);
}

// A glTF of two triangles, one primitive each, each with a material; the
// second has COLOR_0 of this component type and type, its components
// given as they are stored.
std::string two_primitives(int component, const std::string& type, bool normalised,
                           const std::string& colour_bytes) {
    const auto f32 = [](float v) {
        std::string out(4, '\0');
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (unsigned b = 0; b < 4; ++b) {
            out[b] = static_cast<char>(bits >> (8 * b) & 0xFF);
        }
        return out;
    };
    std::string bin;
    for (const float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
        bin += f32(v);
    }
    std::string colours = colour_bytes;
    colours.resize((colours.size() + 3) / 4 * 4, '\0');
    const std::string data = bin + colours;
    std::string base64;
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const auto byte = [&](std::size_t k) {
            return k < data.size() ? unsigned{static_cast<unsigned char>(data[k])} : 0U;
        };
        const unsigned n = byte(i) << 16U | byte(i + 1) << 8U | byte(i + 2);
        base64 += digits[n >> 18U & 63U];
        base64 += digits[n >> 12U & 63U];
        base64 += i + 1 < data.size() ? digits[n >> 6U & 63U] : '=';
        base64 += i + 2 < data.size() ? digits[n & 63U] : '=';
    }
    return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0},)"
           R"({"attributes":{"POSITION":0,"COLOR_0":1},"material":1}]}],)"
           R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1,1]}},)"
           R"({"pbrMetallicRoughness":{"baseColorFactor":[0.5,1,0.25,1]}}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":3},)"
           R"({"bufferView":1,"componentType":)" +
           std::to_string(component) + R"(,"normalized":)" + (normalised ? "true" : "false") +
           R"(,"type":")" + type +
           R"(","count":3}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,)"
           R"("byteLength":)" +
           std::to_string(colour_bytes.size()) + R"(}],"buffers":[{"byteLength":)" +
           std::to_string(data.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64 + R"("}]})";
}

// COLOR_0 times the base colour factor; the primitive before it, without
// colours, keeps its factor as its colour.
TEST(GltfColours, ColourTimesTheBaseColourOfEachComponentType) {
    struct Case {
        std::string name;
        int component;
        std::string type;
        std::string bytes;  // three points'
        Color first;        // the first point's colour, before the factor
    };
    const auto repeat = [](const std::string& s) { return s + s + s; };
    const Case cases[] = {
        {"float vec3",
         5126,
         "VEC3",
         repeat(std::string("\0\0\x80\x3f\0\0\0\x3f\0\0\x80\x3e", 12)),
         {1.0, 0.5, 0.25}},
        {"ubyte vec4",
         5121,
         "VEC4",
         repeat(std::string("\xff\x33\x00\x80", 4)),
         {1.0, 51 / 255.0, 0.0}},
        {"ushort vec3",
         5123,
         "VEC3",
         repeat(std::string("\xff\xff\x00\x00\x33\x33", 6)),
         {1.0, 0.0, 13107 / 65535.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> warnings;
        const Mesh mesh = read_file(
            "c.gltf", two_primitives(c.component, c.type, c.component != 5126, c.bytes), &warnings);
        EXPECT_TRUE(warnings.empty());
        ASSERT_EQ(mesh.faces.size(), 2u);
        ASSERT_EQ(mesh.colours.size(), mesh.points.size());
        expect_colour(mesh.colour(0, 0), 0.5, 0.25, 1.0);
        expect_colour(mesh.colour(1, 2), c.first.r * 0.5, c.first.g * 1.0, c.first.b * 0.25);
    }
}

}  // namespace
