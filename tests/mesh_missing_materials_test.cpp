// The model reader's tolerant mode for models whose materials are missing:
// which faces get the stand-in, which warnings are heard (once each, in file
// order), and that every other fault stays an error.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::expect_logic_error;
using testsupport::temp_path;
using testsupport::write_file;

const Material stand_in(Color(0, 0, 0), Color(1, 1, 1), Color(0, 0, 0), 1);

struct Read {
    Mesh mesh;
    std::vector<std::string> warnings;
    std::string dir;  // the search directory, ending in '/'
};

Read read_tolerant(const std::string& text) {
    Read r;
    r.dir = temp_path("");
    write_file(r.dir + "lib.mtl", "newmtl red\nKd 1 0 0\n");
    write_file(r.dir + "model.obj", text);
    std::ifstream in(r.dir + "model.obj");
    const Mesh::MissingMaterials missing{
        &stand_in, [&](const std::string& warning) { r.warnings.push_back(warning); }};
    r.mesh = Mesh::from_objfile(in, r.dir, missing);
    return r;
}

const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

TEST(MissingMaterials, FacesBeforeAnyUsemtlGetTheStandIn) {
    const Read r = read_tolerant(tri + "f 1 2 3\nmtllib lib.mtl\nusemtl red\nf 1 2 3\n");
    ASSERT_EQ(r.mesh.faces.size(), 2u);
    EXPECT_EQ(r.mesh.faces[0].material, &stand_in);
    ASSERT_NE(r.mesh.faces[1].material, nullptr);
    EXPECT_EQ(r.mesh.faces[1].material->diffuse.r, 1.0);
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
}

TEST(MissingMaterials, UnknownNameSelectsTheStandInUntilTheNextUsemtl) {
    const Read r = read_tolerant(tri +
                                 "mtllib lib.mtl\nusemtl red\nf 1 2 3\n"
                                 "usemtl wood\nf 1 2 3\nusemtl red\nf 1 2 3\n"
                                 "usemtl wood\nf 1 2 3\nusemtl steel\n");
    ASSERT_EQ(r.mesh.faces.size(), 4u);
    EXPECT_EQ(r.mesh.faces[1].material, &stand_in);
    EXPECT_EQ(r.mesh.faces[2].material, r.mesh.faces[0].material);
    EXPECT_EQ(r.mesh.faces[3].material, &stand_in);
    // Once per name, in file order.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "no material named 'wood'; its faces get the default material",
                              "no material named 'steel'; its faces get the default material"}));
}

TEST(MissingMaterials, UnopenableLibraryIsSkippedOncePerPath) {
    const Read r = read_tolerant(tri +
                                 "mtllib gone.mtl\nmtllib lib.mtl\nmtllib gone.mtl\n"
                                 "usemtl red\nf 1 2 3\n");
    ASSERT_EQ(r.mesh.faces.size(), 1u);
    EXPECT_NE(r.mesh.faces[0].material, &stand_in);  // the library after it was read
    EXPECT_EQ(r.warnings, std::vector<std::string>{"failed to open mtl file " + r.dir +
                                                   "gone.mtl; it is skipped"});
}

// The names quoted from the file show control bytes and bytes outside valid
// UTF-8 escaped; names in other scripts stand as written.
TEST(MissingMaterials, WarningsShowTheNamesBytesPrintably) {
    const Read r = read_tolerant(tri + "usemtl a\x01\xff\nf 1 2 3\nusemtl \xc3\xa9t\xc3\xa9\n" +
                                 "mtllib g\x7f.mtl\n");
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  "no material named 'a\\x01\\xff'; its faces get the default material",
                  "no material named '\xc3\xa9t\xc3\xa9'; its faces get the default material",
                  "failed to open mtl file " + r.dir + "g\\x7f.mtl; it is skipped"}));
}

TEST(MissingMaterials, OtherFaultsStayErrors) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"UnsupportedStatement", tri + "l 1 2\n", "parse error: unsupported function 'l'"},
        {"UsemtlWithoutName", tri + "usemtl \n", "parse error: expected mtl name after 'usemtl'"},
        {"MtllibWithoutName", tri + "mtllib \n", "parse error: expected filename after 'mtllib'"},
        {"BadLibrary", "mtllib bad.mtl\n", "parse error: Ns has bad field"},
        {"IndexOutOfRange", tri + "f 1 2 4\n", "parse error: vertex point index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(temp_path("") + "bad.mtl", "newmtl a\nNs x\n");
        expect_logic_error([&] { read_tolerant(c.text); }, c.message);
    }
}

TEST(MissingMaterials, SharedDefaultIsOneObjectOfClay) {
    const Material* m = Material::shared_default();
    EXPECT_EQ(m, Material::shared_default());
    // Every channel as clay of the default grey gives it: tones are compared
    // as whole materials, so a changed constant shows up here and in the
    // pictures the end-to-end tests check.
    const Material clay = Material::clay(Color(0.8, 0.8, 0.8));
    EXPECT_EQ(std::memcmp(m, &clay, sizeof(Material)), 0);
}

}  // namespace
