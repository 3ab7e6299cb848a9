// The layouts that scanners and exporters write beyond the plainest: PLY's
// triangle strips, faces declared before the points and binary strips, and
// OFF faces over several lines, each read to the triangles it means (as
// points counted from 0, corner by corner).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "support/TestSupport.h"

namespace {

using testsupport::temp_path;
using testsupport::write_file;
using Triangle = std::array<std::uint32_t, 3>;

// The count of 5 has to match the lines in points. The element is kept apart from the data so that
// a case can declare it before or after its faces; the data must then follow in the same order as
// the header's elements.
const std::string points_element =
    "element vertex 5\nproperty float x\nproperty float y\nproperty float z\n";
// Points 0 to 3 go round the unit square and point 4 lies to its right. No other point has an x of
// 2, which the test uses to check that the last point was read from the right place.
const std::string points = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 1 0\n";

// Gives the four bytes lowest first, whatever the byte order of the machine. The shifts work on
// the unsigned value, so -1 becomes four 0xFF bytes. Zero bytes are kept: 0 gives a string of
// length 4, not an empty one.
std::string le_i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF),
            static_cast<char>(u >> 16 & 0xFF), static_cast<char>(u >> 24 & 0xFF)};
}

// Passes on the float's bits, not its rounded value: 1.0f is 0x3F800000 and gives the bytes 00 00
// 80 3F.
std::string le_f32(float v) { return le_i32(std::bit_cast<std::int32_t>(v)); }

struct LayoutCase {
    const char* name;
    const char* suffix;
    std::string file;
    std::vector<Triangle> triangles;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

std::vector<LayoutCase> layout_cases() {
    const std::string ascii = "ply\nformat ascii 1.0\n";
    std::string binary_points;
    // The same five points as in the ASCII text, x, y and z in turn; the two lists must be kept
    // equal.
    for (const float p :
         {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f, 2.f, 1.f, 0.f}) {
        binary_points += le_f32(p);
    }
    // The list's length, as the one byte that "uchar" in the header declares. It counts the -1
    // too, so it must change with the eight entries below.
    std::string binary_strip = std::string(1, '\x08');
    for (const std::int32_t c : {0, 1, 3, 2, -1, 1, 4, 2}) {
        binary_strip += le_i32(c);
    }
    // A polygon is expected as a fan from its first corner: 4 0 1 2 3 gives 0 1 2 and 0 2 3. The
    // strip 0 1 3 2 gives 0 1 3, then 1 3 2 turned into 3 1 2.
    return {
        {"PlyFacesBeforePoints",
         "ply",
         ascii + "element face 2\nproperty list uchar int vertex_indices\n" + points_element +
             "end_header\n4 0 1 2 3\n3 1 4 2\n" + points,
         {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}},
        // Every second triangle turns round to keep the strip's winding; -1
        // starts a new strip, whose first triangle is not turned.
        {"PlyTriangleStrips",
         "ply",
         ascii + points_element + "element tristrips 1\nproperty list int int vertex_indices\n" +
             "end_header\n" + points + "8 0 1 3 2 -1 1 4 2\n",
         {{0, 1, 3}, {3, 1, 2}, {1, 4, 2}}},
        // Strips are joined by repeating a corner: such triangles have no area.
        {"PlyStripsJoinedByRepeatedCorners",
         "ply",
         ascii + points_element + "element tristrips 1\nproperty list int int vertex_indices\n" +
             "end_header\n" + points + "7 0 1 3 3 1 1 4\n",
         {{0, 1, 3}}},
        {"PlyBinaryStripsBeforePoints",
         "ply",
         "ply\nformat binary_little_endian 1.0\nelement tristrips 1\n"
         "property list uchar int vertex_indices\n" +
             points_element + "end_header\n" + binary_strip + binary_points,
         {{0, 1, 3}, {3, 1, 2}, {1, 4, 2}}},
        {"PlyStripsAndFacesTogether",
         "ply",
         ascii + points_element + "element face 1\nproperty list uchar int vertex_indices\n" +
             "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" + points +
             "3 1 4 2\n4 0 1 3 2\n",
         {{1, 4, 2}, {0, 1, 3}, {3, 1, 2}}},
        {"OffFacesOverSeveralLines",
         "off",
         "OFF\n5 2 0\n" + points + "4 0 1\n  2 3\n3 1 # a comment between corners\n\n4\n2\n",
         {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}},
    };
}

class FileLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FileLayout, ReadsToTheTrianglesItMeans) {
    const LayoutCase& c = GetParam();
    const std::string path = temp_path(std::string("m.") + c.suffix);
    write_file(path, c.file);
    const Mesh mesh = read_model(path, ReadOptions());
    // Stops here on a wrong count, since points[4] is read below.
    ASSERT_EQ(mesh.points.size(), 5u);
    std::vector<Triangle> read;
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const MeshFace& f = mesh.faces[i];
        read.push_back({f.corners[0].point, f.corners[1].point, f.corners[2].point});
    }
    // Compares order and first corner as well: 1 2 3 would not pass for 3 1 2, though it winds the
    // same way.
    EXPECT_EQ(read, c.triangles);
    EXPECT_EQ(mesh.points[4].x, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileLayout, testing::ValuesIn(layout_cases()),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

}  // namespace
