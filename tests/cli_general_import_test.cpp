// The general importer end to end: files of its formats, exported by its own
// tool from our OBJ models, draw the pictures of their OBJ twins, byte for
// byte, with the messages of any model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

using testsupport::CliRun;
using testsupport::lines;
using testsupport::Outcome;
using testsupport::read_file;
using testsupport::run_tessilon;

namespace {

const std::string data = std::string(TESSILON_TEST_DATA_DIR) + "/general/";

TEST_F(CliRun, GeneralImportDrawsLikeTheObjTwin) {
    const std::vector<std::string> flat{"--default-material", "--autocompute-normals"};
    const std::vector<std::string> normals{"--autocompute-normals"};
    const struct {
        const char* model;
        std::vector<std::string> flags;
        const char* twin;
        std::vector<std::string> twin_flags;
    } cases[] = {
        {"cube.dae", {}, "cube.obj", flat},
        {"torus.fbx", {}, "torus.obj", flat},
        {"cube.3ds", normals, "cube_clay.obj", normals},
    };
    const auto draw = [&](const std::string& model, const std::vector<std::string>& flags) {
        std::vector<std::string> args{data + model, "45", "33",      "0.5",
                                      "--yaw",      "30", "--pitch", "-20"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"-o", "out.bmp"});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'out.bmp'."}));
        EXPECT_EQ(run.out, "");
        return read_file(work + "/out.bmp");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string picture = draw(c.model, c.flags);
        ASSERT_FALSE(picture.empty());
        EXPECT_TRUE(picture == draw(c.twin, c.twin_flags)) << "differs from " << c.twin;
    }
}

// A material's texture file, named by the file and found next to it, is
// drawn under --textures without a warning.
TEST_F(CliRun, GeneralImportDrawsTexturesUnderTextures) {
    const auto draw = [&](std::vector<std::string> flags) {
        std::vector<std::string> args{data + "checker.dae", "40", "40", "0.4", "-o", "out.bmp"};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'out.bmp'."}));
        EXPECT_EQ(run.out, "");
        return read_file(work + "/out.bmp");
    };
    const std::string textured = draw({"--textures"});
    ASSERT_FALSE(textured.empty());
    EXPECT_NE(textured, draw({}));
}

}  // namespace
