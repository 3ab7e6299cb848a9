// Every committed fuzz input (tests/fuzz/corpus/<target>/: seeds, minimised
// corpora and the inputs that once found a fault) goes through the same entry
// point as its libFuzzer target, so that the inputs run in every build, under
// the sanitizers too. An entry aborts on a fault; the name of the input being
// replayed is printed first so that the failing one is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

void replay(const std::string& target, Entry entry) {
    const fs::path dir = fs::path(TESSILON_SOURCE_DIR) / "tests/fuzz/corpus" / target;
    std::vector<fs::path> inputs;
    for (const auto& file : fs::directory_iterator(dir)) {
        inputs.push_back(file.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << dir;
    for (const fs::path& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        const std::string bytes = testsupport::read_file(input.string());
        const int result = entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(result == 0 || result == -1) << input;
    }
}

// A target's corpus that no case here replays would be checked by the fuzz
// run alone.
TEST(FuzzReplay, EveryCommittedCorpusIsReplayed) {
    const std::vector<std::string> replayed = {
        "fuzz_command_line", "fuzz_general_answer", "fuzz_gltf_reader", "fuzz_job_line",
        "fuzz_mtl_reader",   "fuzz_obj_reader",     "fuzz_off_reader",  "fuzz_ply_reader",
        "fuzz_render",       "fuzz_short_number",   "fuzz_stl_reader",  "fuzz_texture_file"};
    std::vector<std::string> corpora;
    for (const auto& dir :
         fs::directory_iterator(fs::path(TESSILON_SOURCE_DIR) / "tests/fuzz/corpus")) {
        corpora.push_back(dir.path().filename().string());
    }
    std::sort(corpora.begin(), corpora.end());
    EXPECT_EQ(corpora, replayed);
}

TEST(FuzzReplay, ObjReader) {
    fuzzentry::obj_reader_init();
    replay("fuzz_obj_reader", fuzzentry::obj_reader);
}

TEST(FuzzReplay, MtlReader) { replay("fuzz_mtl_reader", fuzzentry::mtl_reader); }

TEST(FuzzReplay, Render) { replay("fuzz_render", fuzzentry::render); }

TEST(FuzzReplay, CommandLine) { replay("fuzz_command_line", fuzzentry::command_line); }

TEST(FuzzReplay, JobLine) { replay("fuzz_job_line", fuzzentry::job_line); }

TEST(FuzzReplay, StlReader) { replay("fuzz_stl_reader", fuzzentry::stl_reader); }

TEST(FuzzReplay, PlyReader) { replay("fuzz_ply_reader", fuzzentry::ply_reader); }

TEST(FuzzReplay, OffReader) { replay("fuzz_off_reader", fuzzentry::off_reader); }

TEST(FuzzReplay, GltfReader) { replay("fuzz_gltf_reader", fuzzentry::gltf_reader); }

TEST(FuzzReplay, GeneralAnswer) { replay("fuzz_general_answer", fuzzentry::general_answer); }

TEST(FuzzReplay, TextureFile) { replay("fuzz_texture_file", fuzzentry::texture_file); }

TEST(FuzzReplay, ShortNumber) { replay("fuzz_short_number", fuzzentry::short_number); }

}  // namespace
