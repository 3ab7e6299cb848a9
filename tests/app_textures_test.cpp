// The render job's texture step: each file read once, its texels counted for
// the memory check, the faces of a textured material given one textured copy
// of it, and every other face left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Formats/ModelReader.h"
#include "Job/Textures.h"
#include "support/MeshFaces.h"
#include "support/TestSupport.h"

namespace {

std::string model(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/mesh/textures/" + name;
}

// The materials of a mesh's faces, in face order, one entry a run.
std::vector<const Material*> runs_of(const Mesh& mesh) {
    std::vector<const Material*> runs;
    for (const Face& face : faces_of(mesh)) {
        if (runs.empty() || runs.back() != face.material) {
            runs.push_back(face.material);
        }
    }
    return runs;
}

TEST(JobTextures, ReadsEachFileOnceAndCountsItsTexels) {
    // Three materials name checker.png: one decoded 8 x 8 texture.
    const std::string dir = testsupport::temp_path("job_textures/");
    std::filesystem::create_directories(dir);
    testsupport::write_file(dir + "checker.png", testsupport::read_file(model("checker.png")));
    testsupport::write_file(dir + "m.mtl",
                            "newmtl a\nmap_Kd checker.png\nnewmtl b\nmap_Kd -clamp on checker.png\n"
                            "newmtl plain\nKd 1 0 0\n");
    testsupport::write_file(dir + "m.obj",
                            "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nf 1 2 3\n"
                            "usemtl plain\nf 1 2 3\nusemtl b\nf 1 2 3\nusemtl a\nf 1 2 3\n");
    Mesh mesh = read_model(dir + "m.obj", ReadOptions());
    const std::vector<const Material*> before = runs_of(mesh);
    std::vector<std::string> warnings;
    const TextureUse use =
        read_textures(mesh, dir + "m.obj", [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(use.drawn);
    EXPECT_EQ(use.bytes, 8u * 8u * 3u * 2u);
    const std::vector<const Material*> after = runs_of(mesh);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], before[1]);  // no texture: the same material
    EXPECT_EQ(after[0], after[3]);   // one copy for each textured material
    EXPECT_NE(after[0], after[2]);
    for (const std::size_t k : {0u, 2u}) {
        EXPECT_NE(after[k], before[k]);
        ASSERT_NE(after[k]->diffuse_map->texels, nullptr);
        EXPECT_EQ(after[k]->diffuse_map->texels->width, 8);
        EXPECT_EQ(after[k]->diffuse.r, before[k]->diffuse.r);
    }
    EXPECT_EQ(after[0]->diffuse_map->texels, after[2]->diffuse_map->texels);  // read once
    EXPECT_TRUE(after[2]->diffuse_map->clamp);
}

// A library in a folder of its own finds its textures beside it, and a
// name with '\\' separators or a folder that is not there falls back to
// the last part of the name in that folder.
TEST(JobTextures, TexturesAreLookedForBesideTheirLibrary) {
    const std::string dir = testsupport::temp_path("job_textures_beside/");
    std::filesystem::create_directories(dir + "lib");
    testsupport::write_file(dir + "lib/checker.png", testsupport::read_file(model("checker.png")));
    testsupport::write_file(
        dir + "lib/m.mtl", "newmtl a\nmap_Kd checker.png\nnewmtl b\nmap_Kd C:\\art\\checker.png\n");
    testsupport::write_file(dir + "m.obj",
                            "mtllib lib/m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n"
                            "usemtl b\nf 1 2 3\n");
    Mesh mesh = read_model(dir + "m.obj", ReadOptions());
    std::vector<std::string> warnings;
    const TextureUse use =
        read_textures(mesh, dir + "m.obj", [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_EQ(warnings, std::vector<std::string>());
    EXPECT_EQ(use.bytes, 2u * 8u * 8u * 3u * 2u);  // two names: two reads of one file
    for (const Face& face : faces_of(mesh)) {
        ASSERT_NE(face.material->diffuse_map->texels, nullptr);
    }
}

TEST(JobTextures, ModelWithoutTexturesIsLeftAlone) {
    Mesh mesh = read_model(std::string(TESSILON_TEST_DATA_DIR) + "/mesh/kenney-car-kit/police.obj",
                           ReadOptions());
    const std::vector<const Material*> before = runs_of(mesh);
    const TextureUse use = read_textures(mesh, "police.obj", [](const std::string&) {});
    EXPECT_FALSE(use.drawn);
    EXPECT_EQ(use.bytes, 0u);
    EXPECT_EQ(runs_of(mesh), before);
}

}  // namespace
