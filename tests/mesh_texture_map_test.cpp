// "map_Kd" in material libraries: the file is the statement's last word, the
// options that change the lookup are read and the others passed over, and a
// statement that names no file is no error.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"

namespace {

struct MapCase {
    std::string name;
    std::string statement;
    bool named;  // false: the material has no texture
    std::string file;
    Point2 offset;
    Point2 scale;
    bool clamp;
};

std::vector<MapCase> map_cases() {
    return {
        {"FileAlone", "map_Kd colormap.png", true, "colormap.png", {0, 0}, {1, 1}, false},
        {"BackslashesKept", "map_Kd .\\tex\\a.jpg", true, ".\\tex\\a.jpg", {0, 0}, {1, 1}, false},
        {"OffsetAndScale",
         "map_Kd -o 0.25 0.5 0 -s 2 3 1 t.png",
         true,
         "t.png",
         {0.25, 0.5},
         {2, 3},
         false},
        {"OneValueOffset", "map_Kd -o 0.5 t.png", true, "t.png", {0.5, 0}, {1, 1}, false},
        {"ClampOn", "map_Kd -clamp on t.png", true, "t.png", {0, 0}, {1, 1}, true},
        {"ClampOff", "map_Kd -clamp off t.png", true, "t.png", {0, 0}, {1, 1}, false},
        {"OtherOptionsPassedOver",
         "map_Kd -blendu on -bm 0.5 -mm 0 1 -t 1 1 -type sphere -imfchan r -xyz t.png",
         true,
         "t.png",
         {0, 0},
         {1, 1},
         false},
        {"NoFile", "map_Kd", false, "", {0, 0}, {1, 1}, false},
    };
}

class MtlTextureMap : public testing::TestWithParam<MapCase> {};

TEST_P(MtlTextureMap, ReadsTheFileAndTheLookupOptions) {
    const MapCase& c = GetParam();
    std::istringstream in("newmtl m\nKd 1 1 1\n" + c.statement + "\nnewmtl plain\n");
    const auto materials = Material::from_mtlfile(in);
    EXPECT_EQ(materials.at("plain")->diffuse_map, nullptr);
    const auto& map = materials.at("m")->diffuse_map;
    ASSERT_EQ(map != nullptr, c.named);
    if (!c.named) {
        return;
    }
    EXPECT_EQ(map->file, c.file);
    EXPECT_EQ(map->offset.x, c.offset.x);
    EXPECT_EQ(map->offset.y, c.offset.y);
    EXPECT_EQ(map->scale.x, c.scale.x);
    EXPECT_EQ(map->scale.y, c.scale.y);
    EXPECT_EQ(map->clamp, c.clamp);
    EXPECT_FALSE(map->v_down);
    EXPECT_EQ(map->texels, nullptr);  // read only by the render job, under --textures
}

INSTANTIATE_TEST_SUITE_P(Table, MtlTextureMap, testing::ValuesIn(map_cases()),
                         [](const testing::TestParamInfo<MapCase>& i) { return i.param.name; });

}  // namespace
