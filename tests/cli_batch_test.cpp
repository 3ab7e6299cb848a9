// --batch end to end: the status line of each job and the exit status, a
// failed job between two that succeed, jobs from standard input, and
// pictures byte for byte those of one run a job while the jobs share the
// model they read (and read it again when a reading flag or the file
// changes).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

namespace {

using testsupport::CliFailure;
using testsupport::CliRun;
using testsupport::File;
using testsupport::Files;
using testsupport::lines;
using testsupport::listing;
using testsupport::names;
using testsupport::Outcome;
using testsupport::read_file;
using testsupport::red_triangle;
using testsupport::run_tessilon;

using BatchJobs = CliRun;

TEST_F(BatchJobs, AFailedJobBetweenTwoThatSucceedEndsInStatusOne) {
    const Files setup =
        red_triangle() + Files{{"jobs.txt", R"(# the model, its size, scale and flags
tri.obj 16 12 0.5 -o one.bmp

tri.obj 0 12 0.5 -o two.bmp
  tri.obj 16 12 0.5 -o 'three and more.tga'
)"}};
    prepare(setup);
    const Outcome run = run_tessilon(work, {"--batch", "jobs.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, lines({"job 2: written 'one.bmp'", "job 4: failed: bad image width",
                              "job 5: written 'three and more.tga'"}));
    EXPECT_EQ(run.out, "");
    auto expected = names(setup);
    expected.insert({"one.bmp", "three and more.tga"});
    EXPECT_EQ(listing(work), expected);
}

TEST_F(BatchJobs, JobsFromStandardInputAllWrittenEndInStatusZero) {
    const Files setup = red_triangle() + Files{{"jobs.txt",
                                                "tri.obj 16 12 0.5 -o pic.out\r\n"
                                                "tri.obj 16 12 0.5 --views 3 -o v.tga\n"
                                                "\t# \"indented comment\n"
                                                "\"tri.obj\" 8 8 -1"}};
    prepare(setup);
    testsupport::ChildSetup child;
    child.input = work + "/jobs.txt";
    const Outcome run = run_tessilon(work, {"--batch", "-"}, child);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.err,
        lines({"job 1: Unrecognized output file suffix '.out'; output will be in .BMP format.",
               "job 1: written 'pic.out'", "job 2: written 'v_0.tga' to 'v_2.tga' (3 pictures)",
               "job 4: written 'render.bmp'"}));
    EXPECT_EQ(run.out, "");
    auto expected = names(setup);
    expected.insert({"pic.out", "v_0.tga", "v_1.tga", "v_2.tga", "render.bmp"});
    EXPECT_EQ(listing(work), expected);
}

// Each job's picture (or failure) must be the one a run of its own gives:
// consecutive jobs change one reading flag at a time, so that a model kept
// under the wrong flags shows; and a job that writes over the model file
// makes the next one read it again.
TEST_F(BatchJobs, EachJobDrawsWhatARunOfItsOwnDraws) {
    const std::string knot = std::string(TESSILON_SOURCE_DIR) + "/examples/knot.obj";
    const std::vector<std::vector<std::string>> jobs = {
        {knot, "20", "16", "0.9", "--fit", "--default-material", "-o", "0.bmp"},
        {knot, "20", "16", "0.9", "--fit", "--default-material", "--yaw", "40", "-o", "1.bmp"},
        {knot, "20", "16", "0.9", "--fit", "--default-material", "--yaw", "40",
         "--autocompute-normals", "-o", "2.bmp"},
        {knot, "20", "16", "0.9", "--fit", "--default-material", "--yaw", "40",
         "--autocompute-normals", "--smooth-normals", "-o", "3.bmp"},
        {knot, "20", "16", "0.9", "--fit", "--default-material", "--yaw", "40",
         "--autocompute-normals", "--smooth-normals", "--lines", "crease", "--crease-angle", "10",
         "-o", "4.bmp"},
        {knot, "20", "16", "0.9", "--fit", "--default-color", "0.2", "0.8", "0.8", "--yaw", "40",
         "--autocompute-normals", "--smooth-normals", "--lines", "crease", "--crease-angle", "10",
         "-o", "5.bmp"},
        {knot,
         "20",
         "16",
         "0.9",
         "--fit",
         "--default-color",
         "0.2",
         "0.8",
         "0.8",
         "--yaw",
         "40",
         "--autocompute-normals",
         "--smooth-normals",
         "--lines",
         "crease",
         "--crease-angle",
         "10",
         "--band-smoothing",
         "2",
         "-o",
         "6.bmp"},
        {"tri.obj", "8", "8", "0.5", "-o", "7.bmp"},
        {"tri.obj", "8", "8", "0.5", "-o", "tri.obj"},  // a picture where the model was
        {"tri.obj", "8", "8", "0.5", "-o", "9.bmp"},
    };
    // One run a job first, in order, in a folder of their own.
    const std::string alone = work + "/alone";
    testsupport::make_files(alone, red_triangle());
    std::string batch;
    std::vector<std::string> err;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const Outcome own = run_tessilon(alone, jobs[k]);
        const std::string lead = "job " + std::to_string(k + 1) + ": ";
        // Its warnings, led by its number; then its status line in place of
        // the progress and the written lines, or of the error.
        std::istringstream said(own.err);
        std::string last;
        for (std::string line; std::getline(said, line); last = line) {
            if (!last.empty() && last != "Rendering..." &&
                last.rfind("Output successfully written", 0) != 0) {
                err.push_back(lead + last);
            }
        }
        err.push_back(own.status == 0 ? lead + "written '" + jobs[k].back() + "'"
                                      : lead + "failed: " + last);
        for (const std::string& word : jobs[k]) {
            batch += "'" + word + "' ";
        }
        batch += "\n";
    }
    prepare(red_triangle() + Files{{"jobs.txt", batch}});
    const Outcome run = run_tessilon(work, {"--batch", "jobs.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, lines(err));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(err.back().rfind("job 10: failed: ", 0), 0u) << "the picture was read as a model";
    for (const char* picture :
         {"0.bmp", "1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp", "6.bmp", "7.bmp", "tri.obj"}) {
        SCOPED_TRACE(picture);
        EXPECT_EQ(read_file(work + "/" + picture), read_file(alone + "/" + std::string(picture)));
    }
}

std::vector<testsupport::FailureCase> batch_failures() {
    const Files jobs{{"jobs.txt", "tri.obj 16 12 0.5\n"}};
    return {
        {"BatchWithoutItsFile", {}, {"--batch"}, lines({"--batch needs an argument"})},
        {"BatchWithTwoFiles",
         jobs,
         {"--batch", "jobs.txt", "jobs.txt"},
         lines({"--batch takes one file of jobs and nothing after it"})},
        {"BatchFileMissing", {}, {"--batch", "jobs.txt"}, lines({"cannot open file \"jobs.txt\""})},
        {"BatchFileAFolder",
         {File("jobs/")},
         {"--batch", "jobs"},
         lines({"cannot open file \"jobs\""})},
        {"BatchEveryJobFails",
         red_triangle() + Files{{"jobs.txt",
                                 "tri.obj 16 12\n"
                                 "tri.obj \"16 12 0.5\n"
                                 "tri.obj 16 12 0.5 -o missing/x.bmp\n"
                                 "tri.obj 16 12 0.5 --cull sideways\n"
                                 "--batch jobs.txt\n"
                                 "tri.obj 16 12 0.5 \\\n"}},
         {"--batch", "jobs.txt"},
         lines({"job 1: failed: a job needs <model> <width> <height> <scale-factor>, then any "
                "flags",
                "job 2: failed: a double quote is not closed",
                "job 3: failed: cannot open file \"missing/x.bmp\"",
                "job 4: failed: --cull expects 'front', 'back', or 'none'",
                "job 5: failed: a job needs <model> <width> <height> <scale-factor>, then any "
                "flags",
                "job 6: failed: a backslash ends the line"})},
    };
}

INSTANTIATE_TEST_SUITE_P(Batch, CliFailure, testing::ValuesIn(batch_failures()),
                         [](const testing::TestParamInfo<testsupport::FailureCase>& p) {
                             return p.param.name;
                         });

}  // namespace
