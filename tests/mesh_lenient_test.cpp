// Lenient reading: each kind of line that exporters write but that cannot be
// drawn, from the fixtures in data/lenient. Each fixture is refused without
// lenient reading, with the message it always had, and reads with it to its
// mesh and its warnings (one per kind, in file order). What is really broken
// stays an error, and a model that reads strictly reads the same leniently,
// on every schedule.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::temp_path;
using testsupport::write_file;

// Ends in a slash because file names are appended to it directly. It also appears inside the
// expected warnings, which give a library's path with its folder.
const std::string dir = std::string(TESSILON_TEST_DATA_DIR) + "/lenient/";

// What one reading left behind. The warnings are those heard up to its end, also when that end was
// an error; the mesh is then still the empty one.
struct Outcome {
    Mesh mesh;
    std::vector<std::string> warnings;
    std::string error;  // empty when the model was read
};

// Turns a thrown ModelFileError into text, so that a test can compare refusals and successes
// alike. An exception of another type is not caught and fails the test that called.
Outcome read(const std::string& path, bool lenient,
             MissingMaterialPolicy policy = MissingMaterialPolicy::FAIL, int threads = 1) {
    Outcome out;
    ReadOptions options;
    options.lenient = lenient;
    options.missing_materials = policy;
    // Stores each line as it is heard, before it is known whether the reading succeeds. This is
    // how warnings that precede an error can be checked.
    options.warn = [&](const std::string& line) { out.warnings.push_back(line); };
    options.schedule.threads = threads;
    try {
        out.mesh = read_model(path, options);
    } catch (const ModelFileError& e) {
        out.error = e.what();
    }
    return out;
}

// The unit square as its two fan triangles, corner by corner.
void expect_square(const Mesh& mesh) {
    // The square 0 1 2 3 cut from its first corner: 0 1 2, then 0 2 3. Fixtures must keep this
    // order of faces and corners, as both are compared by position.
    const Point3 corners[2][3] = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                  {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
    // Leaves the helper before face(f) is asked for a face that was not read.
    ASSERT_EQ(mesh.faces.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Point3& p = mesh.face(f).vertices[k].point;
            EXPECT_EQ(p.x, corners[f][k].x) << "face " << f << " corner " << k;
            EXPECT_EQ(p.y, corners[f][k].y) << "face " << f << " corner " << k;
            EXPECT_EQ(p.z, corners[f][k].z) << "face " << f << " corner " << k;
        }
    }
}

// Compares exactly, with no tolerance, and by component, so that a failure names the one that
// differs.
void expect_vec(const Vec3& actual, const Vec3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

void expect_colour(const Color& actual, const Color& expected) {
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
}

// One fixture with what each way of reading must say about it. Both texts leave out the part that
// names the file, which the test puts in front.
struct FixtureCase {
    const char* name;
    // Relative to dir.
    const char* file;
    std::string strict_error;           // after "error parsing file "...": "
    // The order counts, and each kind stands once however often the file has it.
    std::vector<std::string> warnings;  // after "warning: file "...": "
    // A plain function pointer, so the lambdas below can capture nothing; what they need must come
    // from the mesh or from namespace scope.
    void (*check)(const Mesh& mesh);    // beyond the square's points
};

// Shows the fixture's name in GoogleTest's output instead of the struct's bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

// The strict error is only the first fault met, as reading stops there, while the warnings cover
// the whole file. So statements.obj is refused for 'l' alone but gives eight warnings, and
// grey.obj is refused for Kd but warns of Ks too. Adding a kind of line to a fixture therefore
// changes its warnings, and its strict error if the new line comes first.
std::vector<FixtureCase> fixture_cases() {
    return {
        // "end" alone on its line is passed over as every keyword alone is.
        {"UnknownStatements",
         "statements.obj",
         "parse error: unsupported function 'l'",
         {"'l' statements cannot be drawn; they are skipped",
          "'p' statements cannot be drawn; they are skipped",
          "'cstype' statements cannot be drawn; they are skipped",
          "'deg' statements cannot be drawn; they are skipped",
          "'curv' statements cannot be drawn; they are skipped",
          "'parm' statements cannot be drawn; they are skipped",
          "'surf' statements cannot be drawn; they are skipped",
          "'vw' statements cannot be drawn; they are skipped"},
         [](const Mesh& mesh) {
             EXPECT_EQ(mesh.faces[0].material, nullptr);  // no usemtl: nothing to draw with
         }},
        // The corners beyond the normals given get their face's own normal,
        // the others keep theirs as given (not normalised).
        {"NormalIndexBeyondThoseGiven",
         "normal_index.obj",
         "parse error: vertex normal index out of range",
         {"vertex normal index out of range; such corners get their face's own normal"},
         [](const Mesh& mesh) {
             // The given normal has length 2 and the square's own has length 1, so the z value
             // tells which of the two a corner got. A reader that normalised given normals would
             // fail here.
             expect_vec(mesh.face(0).vertices[0].normal, Vec3(0, 0, 2));
             expect_vec(mesh.face(0).vertices[1].normal, Vec3(0, 0, 1));
             expect_vec(mesh.face(0).vertices[2].normal, Vec3(0, 0, 2));
             expect_vec(mesh.face(1).vertices[0].normal, Vec3(0, 0, 2));
             expect_vec(mesh.face(1).vertices[1].normal, Vec3(0, 0, 1));
             expect_vec(mesh.face(1).vertices[2].normal, Vec3(0, 0, 1));
         }},
        {"TexcoordIndexBeyondThoseGiven",
         "texcoord_index.obj",
         "parse error: vertex texcoord index out of range",
         {"vertex texcoord index out of range; such corners get none"},
         [](const Mesh& mesh) {
             // Only x is compared: the 1 that is kept differs from the 0 expected at the two
             // corners below.
             EXPECT_EQ(mesh.face(0).vertices[1].texcoord.x, 1.0);  // as given
             EXPECT_EQ(mesh.face(0).vertices[2].texcoord.x, 0.0);
             EXPECT_EQ(mesh.face(1).vertices[1].texcoord.x, 0.0);
             expect_vec(mesh.face(1).vertices[1].normal, Vec3(0, 0, 1));  // as given
         }},
        // The nameless material's lines reach no material: blue keeps its own.
        {"NewmtlWithoutName",
         "nameless.obj",
         "parse error: newmtl is missing name",
         {"mtl file " + dir + "nameless.mtl: newmtl without a name; its material is skipped"},
         [](const Mesh& mesh) {
             expect_colour(mesh.faces[0].material->diffuse, Color(1, 0, 0));
             expect_colour(mesh.faces[1].material->diffuse, Color(0, 0, 1));
         }},
        {"OneValueColours",
         "grey.obj",
         "parse error: Kd has bad fields",
         {"mtl file " + dir + "grey.mtl: Kd with one value is read as a grey",
          "mtl file " + dir + "grey.mtl: Ks with one value is read as a grey"},
         [](const Mesh& mesh) {
             // Kd's one value fills all three channels with 0.6, and that of Ks fills them with 0.
             // The shininess of 10 is not the 100 that a library material has when it sets none,
             // so it was read from the file.
             const Material& m = *mesh.faces[0].material;
             expect_colour(m.ambient, Color(0.2, 0.2, 0.2));
             expect_colour(m.diffuse, Color(0.6, 0.6, 0.6));
             expect_colour(m.specular, Color(0, 0, 0));
             EXPECT_EQ(m.shininess, 10.0);
         }},
        {"SeveralLibraryNamesOnlyALaterOneThere",
         "libraries.obj",
         "failed to open mtl file " + dir + "missing.mtl",
         {"failed to open mtl file " + dir + "missing.mtl; it is skipped"},
         [](const Mesh& mesh) { expect_colour(mesh.faces[0].material->diffuse, Color(0, 1, 0)); }},
        {"UsemtlAndASpace",
         "usemtl_space.obj",
         "parse error: expected mtl name after 'usemtl'",
         {"'usemtl' without a name selects the default material"},
         [](const Mesh& mesh) {
             // Compared by address: the default is one shared object. It is selected here although
             // the policy is still FAIL, because the empty 'usemtl' is itself what lenient reading
             // accepts.
             EXPECT_EQ(mesh.faces[0].material, Material::shared_default());
             EXPECT_EQ(mesh.faces[1].material, Material::shared_default());
         }},
        {"PlyValuesAfterARecord",
         "extra_values.ply",
         "parse error: PLY line 11 has values after its record's last property",
         {"PLY line 11 has values after its record's last property; they and those of any "
          "later line are passed over"},
         [](const Mesh&) {}},
        {"PlyHeaderLineUnknown",
         "header_line.ply",
         "parse error: PLY header line unknown: 'generator scanner 2.1'",
         {"PLY header line unknown: 'generator scanner 2.1'; it is skipped"},
         [](const Mesh&) {}},
        {"PlyHeaderLinesUnknown",
         "header_lines.ply",
         "parse error: PLY header line unknown: 'generator scanner 2.1'",
         {"PLY header lines unknown: 'generator scanner 2.1' and 1 more; they are skipped"},
         [](const Mesh&) {}},
        {"Utf8ByteOrderMark",
         "bom.obj",
         "parse error: unsupported function '\xef\xbb\xbfv'",
         {"a UTF-8 byte-order mark at the start of the file is skipped"},
         [](const Mesh&) {}},
    };
}

class LenientFixture : public testing::TestWithParam<FixtureCase> {};

// Reads each fixture twice, on one thread and under the FAIL policy, so that the lenient flag is
// the only difference between the two outcomes.
TEST_P(LenientFixture, RefusedAsBeforeWithoutAndReadWith) {
    const FixtureCase& c = GetParam();
    const std::string path = dir + c.file;
    // Errors and warnings quote the path in the same form, so both are built from this.
    const std::string quoted = "file \"" + path + "\"";

    const Outcome strict = read(path, false);
    EXPECT_EQ(strict.error, "error parsing " + quoted + ": " + c.strict_error);
    // A refusal comes without warnings: strict reading must not report what only lenient reading
    // would skip.
    EXPECT_EQ(strict.warnings, std::vector<std::string>{});

    const Outcome lenient = read(path, true);
    // Stops the test on an error, since the mesh would be empty and the checks below would add
    // only noise.
    ASSERT_EQ(lenient.error, "");
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) {
        expected.push_back("warning: " + quoted + ": " + w);
    }
    EXPECT_EQ(lenient.warnings, expected);
    expect_square(lenient.mesh);
    // Runs after the square has been checked, because the checks take faces 0 and 1 as present.
    c.check(lenient.mesh);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LenientFixture, testing::ValuesIn(fixture_cases()),
                         [](const testing::TestParamInfo<FixtureCase>& p) { return p.param.name; });

// Leniency covers lines that can be left out or replaced by a default. A face whose point does not
// exist has no such replacement, so it ends the reading. The 'l' line before it has been reported
// by then and must not be lost with the error.
TEST(Lenient, APointIndexOutOfRangeStaysAnErrorAfterTheWarningsBeforeIt) {
    const std::string path = dir + "broken.obj";
    const Outcome lenient = read(path, true);
    EXPECT_EQ(lenient.error,
              "error parsing file \"" + path + "\": parse error: vertex point index out of range");
    EXPECT_EQ(lenient.warnings,
              std::vector<std::string>{"warning: file \"" + path +
                                       "\": 'l' statements cannot be drawn; they are skipped"});
}

// Each text here is malformed rather than merely undrawable. TwoValueColour marks the border: one
// value can be read as a grey and three are a colour, but two are neither. OneValueAndText shows
// that one good number followed by text is not taken for a grey.
TEST(Lenient, WhatDoesNotParseStaysAnError) {
    struct Case {
        const char* name;
        // Ends at its first zero byte, as any C string does. The Utf16 case thus writes three
        // bytes, the mark and 'v', and the mark alone must be enough for the refusal.
        const char* model;
        // Text of lib.mtl, which is read only where the model names it; empty in the other cases.
        const char* library;
        const char* error;
    };
    const Case cases[] = {
        {"BadNumber", "v 1 x 0\n", "", "parse error: v has bad fields"},
        {"BadCorner", "v 0 0 0\nf 1-2 1 1\n", "",
         "parse error: vertex point index not followed by '/'"},
        {"MtllibWithoutName", "mtllib \n", "", "parse error: expected filename after 'mtllib'"},
        {"TwoValueColour", "mtllib lib.mtl\n", "newmtl a\nKd 0.5 0.5\n",
         "parse error: Kd has bad fields"},
        {"OneValueAndText", "mtllib lib.mtl\n", "newmtl a\nKs 0 x\n",
         "parse error: Ks has bad fields"},
        {"Utf16", "\xff\xfev\0", "",
         "parse error: the file is UTF-16 text (it starts with a UTF-16 byte-order mark); only "
         "UTF-8 and ASCII are read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scratch folder's path ends in a slash, so the file names are simply appended. Every
        // case overwrites the same two files, and both must be written before the reading.
        const std::string folder = temp_path("");
        write_file(folder + "lib.mtl", c.library);
        write_file(folder + "m.obj", c.model);
        const Outcome lenient = read(folder + "m.obj", true);
        EXPECT_EQ(lenient.error, "error parsing file \"" + folder + "m.obj\": " + c.error);
    }
}

// A byte-order mark that today's reading passes over (before a comment, or
// alone on its line) is skipped without a word, so that such a model reads
// with the same warnings as without lenient reading: none.
TEST(Lenient, AByteOrderMarkThatReadsAnywayIsSkippedSilently) {
    // A comment, an empty line with either line ending, and an empty comment. In each the mark
    // touches no statement, unlike in bom.obj, where it sticks to a 'v' and strict reading refuses
    // it.
    for (const char* start : {"\xef\xbb\xbf# made by hand\n", "\xef\xbb\xbf\n", "\xef\xbb\xbf\r\n",
                              "\xef\xbb\xbf#\n"}) {
        const std::string path = temp_path("m.obj");
        // Starting from a std::string makes the + join texts; two character pointers could not be
        // added. The face of four corners is cut into the two triangles that expect_square wants.
        write_file(path, std::string(start) + "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
        const Outcome strict = read(path, false);
        const Outcome lenient = read(path, true);
        // The premise of the test: if strict reading refused the file, a warning would be right
        // and the silence checked below would be wrong.
        ASSERT_EQ(strict.error, "");
        ASSERT_EQ(lenient.error, "");
        EXPECT_EQ(lenient.warnings, std::vector<std::string>{});
        expect_square(lenient.mesh);
    }
}

// Faces of a skipped library's materials, and of unknown ones, get the
// stand-in as under DRAW_DEFAULT; faces that select nothing keep none
// unless DRAW_DEFAULT is asked for too.
TEST(Lenient, MissingMaterialsAreWarningsButUnselectedFacesStayUndrawn) {
    const std::string path = temp_path("m.obj");
    // The first face comes before any usemtl. The second follows a library that cannot be opened
    // and a name that is therefore unknown, which makes the two warnings counted below.
    write_file(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nmtllib none.mtl\nusemtl x\nf 1 2 3\n");
    const Outcome lenient = read(path, true);
    ASSERT_EQ(lenient.error, "");
    ASSERT_EQ(lenient.mesh.faces.size(), 2u);
    EXPECT_EQ(lenient.mesh.faces[0].material, nullptr);
    EXPECT_EQ(lenient.mesh.faces[1].material, Material::shared_default());
    EXPECT_EQ(lenient.warnings.size(), 2u);

    const Outcome both = read(path, true, MissingMaterialPolicy::DRAW_DEFAULT);
    ASSERT_EQ(both.mesh.faces.size(), 2u);
    EXPECT_EQ(both.mesh.faces[0].material, Material::shared_default());
}

// The warnings of skipped lines and of out-of-range indices, spread over a
// model much larger than the blocks and pieces, come once each in file order
// whatever the threads.
TEST(Lenient, WarningsInFileOrderOnEverySchedule) {
    std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n";
    // Places the faults by line, far apart and also side by side. At 9000 a corner asks for normal
    // 5 where one is given; at 9001 an 'l' follows directly, so the order of two different kinds
    // depends on single lines. At 15000 texcoord 7 is asked for where none is given, and the
    // second 'l' must add no warning.
    for (int i = 0; i < 20000; ++i) {
        model += "f 1//1 2//1 3//1\n";
        if (i == 7000) {
            model += "mtllib none.mtl\n";
        }
        if (i == 9000) {
            model += "f 1//1 2//5 3//1\n";
        }
        if (i == 9001) {
            model += "l 1 2\n";
        }
        if (i == 15000) {
            model += "f 1/7 2 3\nl 2 3\n";
        }
    }
    const std::string path = temp_path("m.obj");
    write_file(path, model);
    const std::string prefix = "warning: file \"" + path + "\": ";
    // In the order of the loop's insertions: 7000, 9000, 9001, 15000. Moving an insertion means
    // moving its line here.
    const std::vector<std::string> expected = {
        prefix + "failed to open mtl file " + testsupport::temp_path("") +
            "none.mtl; it is skipped",
        prefix + "vertex normal index out of range; such corners get their face's own normal",
        prefix + "'l' statements cannot be drawn; they are skipped",
        prefix + "vertex texcoord index out of range; such corners get none",
    };
    // One thread gives the plain order; 2 and 5 must give exactly the same lines, none missing and
    // none twice.
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        const Outcome out = read(path, true, MissingMaterialPolicy::FAIL, threads);
        ASSERT_EQ(out.error, "");
        // The 20000 faces of the loop and the two inserted at 9000 and 15000. Faces with an index
        // out of range are kept, not dropped.
        EXPECT_EQ(out.mesh.faces.size(), 20002u);
        EXPECT_EQ(out.warnings, expected);
    }
}

// Every model of the reader tests that reads strictly reads to the same mesh
// with the same warnings leniently: lenient reading only changes what is
// refused.
TEST(Lenient, ModelsThatReadStrictlyReadTheSame) {
    const std::string data = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/";
    const char* const models[] = {
        "assimp/concave_polygon.obj", "assimp/regr01.obj",
        "assimp/spider.obj",          "tinyobjloader/cornell_box.obj",
        "tinyobjloader/map-bump.obj", "tinyobjloader/texture-options-issue-85.obj",
        "kenney-car-kit/police.obj",  "assimp/box_without_lineending.obj"};
    // Each model is read under both policies, since the policy alone can decide whether strict
    // reading accepts it.
    for (const char* name : models) {
        SCOPED_TRACE(name);
        for (const MissingMaterialPolicy policy :
             {MissingMaterialPolicy::FAIL, MissingMaterialPolicy::DRAW_DEFAULT}) {
            const Outcome strict = read(data + name, false, policy);
            // A model refused under this policy has nothing to compare with and is passed over, so
            // it may still count under the other one.
            if (!strict.error.empty()) {
                continue;
            }
            const Outcome lenient = read(data + name, true, policy);
            ASSERT_EQ(lenient.error, "");
            EXPECT_EQ(lenient.warnings, strict.warnings);
            // Must hold before the loop, which uses the strict mesh's count to index both meshes.
            ASSERT_EQ(lenient.mesh.faces.size(), strict.mesh.faces.size());
            for (std::size_t f = 0; f < strict.mesh.faces.size(); ++f) {
                const Face a = strict.mesh.face(f);
                const Face b = lenient.mesh.face(f);
                for (int k = 0; k < 3; ++k) {
                    // Compares the bytes of point, normal and texcoord at once. This is stricter
                    // than ==: 0.0 and -0.0 differ, while a NaN equals itself if its bits are the
                    // same.
                    ASSERT_EQ(0, std::memcmp(&a.vertices[k], &b.vertices[k], sizeof(Vertex)))
                        << "face " << f;
                }
                // Both must have a material or both none, which also makes it valid to follow b's
                // pointer below. The materials are compared by value, as two readings need not
                // share their objects.
                ASSERT_EQ(a.material == nullptr, b.material == nullptr) << "face " << f;
                if (a.material != nullptr) {
                    ASSERT_TRUE(Material::same_values(*a.material, *b.material)) << "face " << f;
                }
            }
        }
    }
}

}  // namespace
