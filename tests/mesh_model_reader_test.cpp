// The model files' seam: which reader a path gets, where its material
// libraries are looked for, and the whole lines it throws and warns with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "Mesh/MaterialStore.h"
#include "support/TestSupport.h"

namespace {

using testsupport::temp_path;
using testsupport::write_file;

// Its face names points 1 to 3 and selects no material, so tests can put material lines before it
// or further faces after it. Adding points here would make the index 4 used further down valid.
const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Runs the call and checks that it throws a ModelFileError of `kind` whose
// message is exactly `line`.
template <typename Call>
void expect_file_error(Call call, ModelFileError::Kind kind, const std::string& line) {
    try {
        call();
        // Reached only if the call returns without throwing. An exception of another type is not
        // caught here and fails the test itself.
        ADD_FAILURE() << "no error; expected: " << line;
    } catch (const ModelFileError& e) {
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(std::string(e.what()), line);
    }
}

// The working directory is the test's scratch directory while it lives.
class InScratchDirectory {
public:
    // The old directory has to be asked for before the change; the || keeps that order and skips
    // the change if the question fails.
    InScratchDirectory() {
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr || chdir(temp_path("").c_str()) != 0) {
            ADD_FAILURE() << "cannot enter the scratch directory";
        }
        previous = here;
    }
    // Goes back at the end of the scope, also when an ASSERT returns early, so later tests start
    // where they expect. A destructor cannot return a result, so that of chdir is dropped
    // explicitly.
    ~InScratchDirectory() { static_cast<void>(chdir(previous.c_str())); }

private:
    std::string previous;
};

// OBJ is what remains when the suffix names no other format. In "m.stl.obj" the last suffix
// decides, "m." has an empty one, and the dot in "dotted.dir/m" belongs to the folder, so that
// file has none.
TEST(ModelReader, EverySuffixInAnyCaseReadsAsObj) {
    for (const std::string name :
         {"m.obj", "m.OBJ", "m.oBj", "m.skp", "m.stl.obj", "m.txt", "m", "m.", "dotted.dir/m"}) {
        SCOPED_TRACE(name);
        const std::string path = temp_path(name);
        write_file(path, triangle);
        const Mesh mesh = read_model(path, ReadOptions());
        ASSERT_EQ(mesh.faces.size(), 1u);
        EXPECT_EQ(mesh.face(0).vertices[1].point.x, 1.0);
        EXPECT_EQ(mesh.face(0).vertices[2].point.y, 1.0);
    }
}

struct FolderCase {
    const char* name;
    std::string model_path;
    // Keeps its slash, so that a library's name can be appended directly; empty means the working
    // directory.
    std::string folder;
};

// Cuts after the last '/': "models/ships/ship.obj" gives "models/ships/", and "/ship.obj" gives
// "/". Without a slash nothing is left, and a backslash counts as part of the name.
TEST(ModelReader, LibraryFolderIsThePathUpToItsLastSlash) {
    const FolderCase cases[] = {
        {"NestedFolders", "models/ships/ship.obj", "models/ships/"},
        {"Root", "/ship.obj", "/"},
        {"NoFolder", "ship.obj", ""},
        {"BackslashIsNoSeparator", "models\\ship.obj", ""},
        {"PathEndingInASlash", "models/", "models/"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library_folder(c.model_path), c.folder);
    }
}

// Reads the model, whose one face should have the library's red material.
void expect_red_face(const std::string& path) {
    const Mesh mesh = read_model(path, ReadOptions());
    ASSERT_EQ(mesh.faces.size(), 1u);
    ASSERT_NE(mesh.faces[0].material, nullptr);
    // Tells the libraries apart where a test writes two: the wrong one would give 0.25.
    EXPECT_EQ(mesh.faces[0].material->diffuse.r, 1.0);
    // Comes last, after the material has been looked at for the final time.
    release_read_materials();
}

TEST(ModelReader, FindsTheLibraryNextToTheModel) {
    const std::string model = "mtllib lib.mtl\nusemtl red\n" + triangle;
    write_file(temp_path("lib.mtl"), "newmtl red\nKd 0.25 0 0\n");  // not next to the model
    write_file(temp_path("sub/lib.mtl"), "newmtl red\nKd 1 0 0\n");
    write_file(temp_path("sub/m.obj"), model);
    expect_red_face(temp_path("sub/m.obj"));
}

TEST(ModelReader, PathWithoutASlashFindsTheLibraryInTheWorkingDirectory) {
    write_file(temp_path("lib.mtl"), "newmtl red\nKd 1 0 0\n");
    write_file(temp_path("m.obj"), "mtllib lib.mtl\nusemtl red\n" + triangle);
    // Has to stand before the reading and live through it, because "m.obj" is found only from the
    // scratch directory.
    const InScratchDirectory here;
    expect_red_face("m.obj");
}

// A library's material that sets nothing has the library's defaults; faces
// with no material at all get the one stand-in. Neither is the other.
TEST(ModelReader, DefaultMaterialsOfTheLibraryAndOfTheStandInDiffer) {
    write_file(temp_path("lib.mtl"), "newmtl plain\n");
    // The first face comes before any usemtl and the second selects the library's material, so one
    // mesh holds both defaults.
    write_file(temp_path("m.obj"), triangle + "mtllib lib.mtl\nusemtl plain\nf 1 2 3\n");
    ReadOptions options;
    options.missing_materials = MissingMaterialPolicy::DRAW_DEFAULT;
    const Mesh mesh = read_model(temp_path("m.obj"), options);
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_EQ(mesh.faces[0].material, Material::shared_default());
    const Material& plain = *mesh.faces[1].material;
    // Compares addresses, so a copy with equal values would still count as another material.
    EXPECT_NE(&plain, Material::shared_default());
    EXPECT_EQ(plain.ambient.r, 0.5);
    EXPECT_EQ(plain.diffuse.b, 0.5);
    EXPECT_EQ(plain.specular.g, 0.0);
    EXPECT_EQ(plain.shininess, 100.0);
    release_read_materials();
}

TEST(ModelReader, WarnsWithWholeLinesNamingTheModel) {
    const std::string path = temp_path("m.obj");
    // Names both the missing library and the unknown material twice, the second time after the
    // face. The repeats must add no lines, so two are expected, in file order.
    write_file(path, "mtllib gone.mtl\nusemtl a\n" + triangle + "usemtl a\nmtllib gone.mtl\n");
    std::vector<std::string> lines;
    ReadOptions options;
    options.missing_materials = MissingMaterialPolicy::DRAW_DEFAULT;
    options.warn = [&](const std::string& line) { lines.push_back(line); };
    const Mesh mesh = read_model(path, options);
    const std::string prefix = "warning: file \"" + path + "\": ";
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  prefix + "failed to open mtl file " + temp_path("gone.mtl") + "; it is skipped",
                  prefix + "no material named 'a'; its faces get the default material",
              }));
    ASSERT_EQ(mesh.faces.size(), 1u);
    EXPECT_EQ(mesh.faces[0].material, Material::shared_default());
}

TEST(ModelReader, ThrowsTheLineForEachFault) {
    const std::string missing = temp_path("missing.obj");
    expect_file_error([&] { read_model(missing, ReadOptions()); },
                      ModelFileError::Kind::CANNOT_OPEN, "cannot open file \"" + missing + "\"");

    const std::string bad = temp_path("bad.obj");
    // Index 4 is one past the three points that the text gives.
    write_file(bad, triangle + "f 1 2 4\n");
    expect_file_error(
        [&] { read_model(bad, ReadOptions()); }, ModelFileError::Kind::BAD_CONTENT,
        "error parsing file \"" + bad + "\": parse error: vertex point index out of range");

    const std::string unknown = temp_path("unknown.obj");
    // No face follows, so under the default policy the unknown name is an error by itself, whether
    // or not it is used.
    write_file(unknown, triangle + "usemtl a\n");
    expect_file_error(
        [&] { read_model(unknown, ReadOptions()); }, ModelFileError::Kind::BAD_CONTENT,
        "error parsing file \"" + unknown + "\": parse error: no material with specified name");

    const std::string folder = temp_path("folder.obj");
    write_file(folder + "/inside", "");  // makes the folder, which opens but cannot be read
    // A folder must be reported as unreadable, not as an empty model and not as one that cannot be
    // opened.
    expect_file_error([&] { read_model(folder, ReadOptions()); }, ModelFileError::Kind::CANNOT_READ,
                      "error reading file \"" + folder + "\"");
}

}  // namespace
