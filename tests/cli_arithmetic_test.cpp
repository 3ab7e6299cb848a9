// Golden renders of the arithmetic most likely to differ between compilers
// and optimisation levels: extreme pitch and yaw, tilted lights on glossy
// materials, vertex normals far from unit length, and depths that tie. CI
// runs them in the g++ release build, the clang build and the unoptimised
// build, so that all three must write the very same bytes. The models are
// made by scripts/make_arithmetic_models.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestSupport.h"

namespace {

struct ArithmeticCase {
    std::string name;
    std::string file;               // the golden picture: tests/data/golden/cli_arith_<file>
    std::vector<std::string> args;  // model path, sizes, scale, flags
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

class CliArithmetic : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(CliArithmetic, MatchesTheGoldenPicture) {
    const ArithmeticCase& c = GetParam();
    const std::string work = testsupport::temp_path("work");
    std::filesystem::create_directories(work);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", c.file});
    const testsupport::Outcome run = testsupport::run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, testsupport::lines(
                           {"Rendering...", "Output successfully written to '" + c.file + "'."}));
    EXPECT_EQ(testsupport::listing(work), std::set<std::string>{c.file});
    testsupport::expect_matches_golden(testsupport::read_file(work + "/" + c.file),
                                       "cli_arith_" + c.file);
}

std::string model(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/cli/" + name;
}

std::vector<ArithmeticCase> cases() {
    const std::string rocket = std::string(TESSILON_SOURCE_DIR) + "/examples/rocket.obj";
    const std::string torus = model("torus.obj");
    const std::string ties = model("ties.obj");
    return {
        {"RocketNearlyStraightDown",
         "rocket_nearly_straight_down.bmp",
         {rocket, "160", "120", "0.27", "--pitch", "89.99", "--yaw", "-1234.5", "--light-angle",
          "1", "-1", "1"}},
        {"RocketManyTurns",
         "rocket_many_turns.tga",
         {rocket, "120", "160", "0.3", "--pitch", "-450.25", "--yaw", "100000.125"}},
        {"TorusGlossTiltedLight",
         "torus_gloss_tilted_light.bmp",
         {torus, "160", "120", "0.45", "--pitch", "-35", "--yaw", "20", "--light-angle", "0.3",
          "-0.8", "0.52", "--light-color", "1", "0.9", "0.75"}},
        {"TorusGrazingLight",
         "torus_grazing_light.tga",
         {torus, "160", "120", "0.45", "--pitch", "60", "--yaw", "-70", "--light-angle", "-1",
          "0.02", "0.001"}},
        {"DepthTiesFacingTheViewer",
         "ties_facing.bmp",
         {ties, "120", "120", "0.5", "--autocompute-normals", "--light-angle", "0.2", "-0.3", "1"}},
        {"DepthTiesTilted",
         "ties_tilted.bmp",
         {ties, "120", "120", "0.5", "--yaw", "25", "--pitch", "-20", "--autocompute-normals",
          "--light-angle", "0.2", "-0.3", "1"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, CliArithmetic, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ArithmeticCase>& p) {
                             return p.param.name;
                         });

}  // namespace
