// The mesh's shared arrays: corners that name one record index one entry,
// on every schedule of the OBJ reader; corners without a normal or texture
// coordinate read as zeros; and whatever gives a face new normals leaves the
// faces that shared its entries as they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "Mesh/Mesh.h"
#include "Mesh/SmoothNormals.h"
#include "support/TestSupport.h"

namespace {

using testsupport::temp_path;
using testsupport::write_file;

Mesh read_obj(const std::string& text, int threads = 1, std::size_t block_bytes = 0,
              const Mesh::MissingMaterials* missing = nullptr) {
    const std::string dir = temp_path("");
    write_file(dir + "model.obj", text);
    std::ifstream in(dir + "model.obj");
    Mesh::ReadSchedule schedule;
    schedule.threads = threads;
    schedule.block_bytes = block_bytes;
    return Mesh::from_objfile(in, dir, missing, schedule);
}

Mesh read_file(const std::string& name, const std::string& text) {
    write_file(temp_path(name), text);
    return read_model(temp_path(name), ReadOptions());
}

bool same_corner(const CornerIndex& a, const CornerIndex& b) {
    return a.point == b.point && a.normal == b.normal && a.texcoord == b.texcoord;
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_vec(const Vec3& v, double x, double y, double z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

void expect_near(const Vec3& v, const Vec3& expected) {
    EXPECT_NEAR(v.x, expected.x, 1e-15);
    EXPECT_NEAR(v.y, expected.y, 1e-15);
    EXPECT_NEAR(v.z, expected.z, 1e-15);
}

// A square as a quad (two triangles of a fan), then its second triangle again
// through relative indices, then once more after more records.
const std::string square =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
    "f -4/-4/-1 -2/-2/-1 -1/-1/-1\n"
    "v 5 5 5\nvt 0.5 0.5\nvn 1 0 0\n"
    "f -5/-5/-2 3/3/-2 -2/-2/1\n";

TEST(SharedCorners, ObjIndicesOfOneRecordNameOneEntry) {
    const Mesh mesh = read_obj(square);
    ASSERT_EQ(mesh.faces.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // (1, 3, 4) by absolute and by relative indices, before and after
        // more records were read.
        EXPECT_TRUE(same_corner(mesh.faces[1].corners[k], mesh.faces[2].corners[k]));
        EXPECT_TRUE(same_corner(mesh.faces[1].corners[k], mesh.faces[3].corners[k]));
        EXPECT_EQ(mesh.faces[static_cast<std::size_t>(k)].corners[0].normal,
                  mesh.faces[0].corners[0].normal);
    }
    EXPECT_TRUE(same_corner(mesh.faces[0].corners[0], mesh.faces[1].corners[0]));  // fan's first
    EXPECT_TRUE(same_corner(mesh.faces[0].corners[2], mesh.faces[1].corners[1]));  // shared edge
    const Face last = mesh.face(3);
    EXPECT_EQ(last.vertices[1].point.x, 1.0);
    EXPECT_EQ(last.vertices[1].point.y, 1.0);
    EXPECT_EQ(last.vertices[2].texcoord.x, 0.0);
    EXPECT_EQ(last.vertices[2].texcoord.y, 1.0);
    expect_vec(last.vertices[2].normal, 0, 0, 1);
}

// Pieces of a few lines each place their records after those of the pieces
// before them: every schedule gives every corner the same entries.
TEST(SharedCorners, EveryScheduleGivesTheSameEntries) {
    std::string text;
    for (int copy = 0; copy < 20; ++copy) {
        text += square;
    }
    const Mesh one = read_obj(text);
    for (const int threads : {2, 3, 5}) {
        for (const std::size_t block : {std::size_t{40}, std::size_t{300}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block));
            const Mesh shared = read_obj(text, threads, block);
            ASSERT_EQ(shared.faces.size(), one.faces.size());
            for (std::size_t f = 0; f < one.faces.size(); ++f) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(same_corner(shared.faces[f].corners[k], one.faces[f].corners[k]))
                        << "face " << f << " corner " << k;
                }
            }
        }
    }
}

struct MissingCase {
    const char* name;
    const char* file;  // its suffix chooses the reader
    std::string text;
    bool normal;    // the first face's first corner has a normal of (0, 0, 1)
    bool texcoord;  // and a texture coordinate of (0.5, 0.25)
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvn 0 0 1\n";

const MissingCase missing_cases[] = {
    {"ObjPointsAlone", "m.obj", tri + "f 1 2 3\n", false, false},
    {"ObjTexcoordAlone", "m.obj", tri + "f 1/1 2/1 3/1\n", false, true},
    {"ObjNormalAlone", "m.obj", tri + "f 1//1 2//1 3//1\n", true, false},
    {"ObjBoth", "m.obj", tri + "f 1/1/1 2/1/1 3/1/1\n", true, true},
    {"ObjIndexZero", "m.obj", tri + "f 1/0/0 2/1/1 3/1/1\n", false, false},
    {"ObjCornersOfOneLineDiffer", "m.obj", tri + "f 1 2/1/1 3//1\n", false, false},
    {"OffWithNormals", "m.off", "NOFF\n3 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
     true, false},
    {"PlyWithNormals", "m.ply",
     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
     "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
     "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
     "0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
     true, false},
};

class MissingCorner : public testing::TestWithParam<MissingCase> {};

// A corner reads as before the arrays were shared: what the file gives,
// else a zero normal and texture coordinate (0, 0).
TEST_P(MissingCorner, ReadsAsZeros) {
    const MissingCase& c = GetParam();
    const Mesh mesh = read_file(c.file, c.text);
    ASSERT_EQ(mesh.faces.size(), 1u);
    const Vertex v = mesh.face(0).vertices[0];
    if (c.normal) {
        expect_vec(v.normal, 0, 0, 1);
    } else {
        expect_vec(v.normal, 0, 0, 0);
    }
    EXPECT_EQ(v.texcoord.x, c.texcoord ? 0.5 : 0.0);
    EXPECT_EQ(v.texcoord.y, c.texcoord ? 0.25 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingCorner, testing::ValuesIn(missing_cases),
                         [](const testing::TestParamInfo<MissingCase>& i) {
                             return std::string(i.param.name);
                         });

// Two faces folded at 90 degrees along their shared edge, sharing its points
// and one normal record: a crease that smoothing keeps.
const std::string fold =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
    "vn 0 0.7 0.7\n"
    "f 1//1 2//1 3//1\n"
    "f 2//1 1//1 4//1\n";

TEST(SharedCorners, OneFacesOwnNormalLeavesItsNeighbourAlone) {
    Mesh mesh = read_obj(fold);
    ASSERT_EQ(mesh.faces[0].corners[0].normal, mesh.faces[1].corners[0].normal);
    mesh.autocompute_normals(0);
    for (int k = 0; k < 3; ++k) {
        expect_vec(mesh.face(0).vertices[k].normal, 0, 0, 1);
        expect_vec(mesh.face(1).vertices[k].normal, 0, 0.7, 0.7);
    }
}

TEST(SharedCorners, AllOwnNormalsAreThoseOfEachFaceAlone) {
    Mesh mesh = read_obj(fold);
    std::vector<Face> expected;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        expected.push_back(mesh.face(f));
        expected.back().autocompute_normals();
    }
    mesh.autocompute_normals();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same_bits(mesh.face(f).vertices[k].normal, expected[f].vertices[k].normal))
                << "face " << f << " corner " << k;
        }
    }
    expect_vec(mesh.face(1).vertices[0].normal, 0, 1, 0);
}

TEST(SharedCorners, SmoothingGivesEachCornerItsOwnNormal) {
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Mesh mesh = read_obj(fold);
        smooth_normals(mesh, threads);
        for (int k = 0; k < 3; ++k) {
            expect_near(mesh.face(0).vertices[k].normal, Vec3(0, 0, 1));
            expect_near(mesh.face(1).vertices[k].normal, Vec3(0, 1, 0));
        }
    }
}

// Read leniently, a normal index beyond those given gives the corner its
// face's own normal: a new one for each such face, never one shared with
// the faces around it.
TEST(SharedCorners, OwnNormalsOfLenientReadingAreEachFacesOwn) {
    const Mesh::MissingMaterials lenient{nullptr, [](const std::string&) {}, false, true};
    const Mesh mesh = read_obj(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0.7 0.7\n"
        "f 1//9 2//9 3//1\nf 2//1 1//9 4//9\n",
        1, 0, &lenient);
    ASSERT_EQ(mesh.faces.size(), 2u);
    const Face a = mesh.face(0);
    const Face b = mesh.face(1);
    expect_vec(a.vertices[0].normal, 0, 0, 1);
    expect_vec(a.vertices[1].normal, 0, 0, 1);
    expect_vec(a.vertices[2].normal, 0, 0.7, 0.7);
    expect_vec(b.vertices[0].normal, 0, 0.7, 0.7);
    expect_vec(b.vertices[1].normal, 0, 1, 0);
    expect_vec(b.vertices[2].normal, 0, 1, 0);
}

// The format readers index their points as the file does; faces without
// normals in the file get one each, which no other face shares.
TEST(SharedCorners, FormatReadersSharePointsNotFlatNormals) {
    const Mesh off = read_file("q.off",
                               "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 0 1\n"
                               "3 0 1 2\n3 1 0 3\n");
    ASSERT_EQ(off.faces.size(), 2u);
    EXPECT_EQ(off.faces[0].corners[0].point, off.faces[1].corners[1].point);
    EXPECT_NE(off.faces[0].corners[0].normal, off.faces[1].corners[1].normal);
    expect_vec(off.face(0).vertices[0].normal, 0, 0, 1);
    expect_vec(off.face(1).vertices[1].normal, 0, 1, 0);
}

}  // namespace
