// End-to-end runs of the built program, as a user would start it: no shell,
// a fresh working directory per test, and every run checked for its exit
// status, its whole standard error, an empty standard output and the files
// it leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "App/CommandLine.h"
#include "App/Help.h"
#include "App/RenderJob.h"
#include "support/PictureFiles.h"
#include "support/RunProgram.h"
#include "support/TestSupport.h"
#include "support/WorkFiles.h"

namespace fs = std::filesystem;
using testsupport::ChildSetup;
using testsupport::CliFailure;
using testsupport::CliRun;
using testsupport::FailureCase;
using testsupport::Files;
using testsupport::finish_tessilon;
using testsupport::lines;
using testsupport::listing;
using testsupport::names;
using testsupport::nobody;
using testsupport::Outcome;
using testsupport::read_file;
using testsupport::run_tessilon;
using testsupport::start_tessilon;
using testsupport::temp_path;
using testsupport::write_file;

namespace {

// The program starts in a working directory of the test's own, so test data is named through a
// build macro and not relative to that directory. The golden pictures and the expected usage text
// lie here too.
std::string data_path(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/" + name;
}

// Gives the models from the source tree's examples, as opposed to the tests' own data behind
// data_path().
std::string example_path(const std::string& name) {
    return std::string(TESSILON_SOURCE_DIR) + "/examples/" + name;
}

// Shared by the four table rows in which the picture would be a BMP: by the default name, by its
// suffix, by a suffix in mixed case that is not recognised, and by --format.
const std::string transparent_with_bmp =
    "--transparent needs --format tga or png (or a .tga output); BMP has no alpha channel";

// Holds tri.obj and its material library tri.mtl. Many tests compare the directory afterwards with
// names(triangle_files), so a file added to this set becomes expected in all those listings too.
const Files triangle_files = testsupport::red_triangle();

// --- Rejections and failures: status 1, one message, no picture ---

TEST_P(CliFailure, PrintsItsMessageAndLeavesNoPicture) {
    // The directory must hold exactly the names laid out beforehand, so a finished picture, a
    // half-written one and a forgotten temporary file all fail the case. A signal of 0 tells an
    // orderly exit with status 1 from a crash.
    const FailureCase& c = GetParam();
    prepare(c.setup);
    const Outcome run = run_tessilon(work, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(work), names(c.setup));
}

// Builds the table of refused runs. A row gives the case's name, the files laid out before the
// run, the arguments and the complete standard error, so a changed message or one extra line fails
// its row.
std::vector<FailureCase> failure_cases() {
    // The usage text is compared with a file of the test data and not with the program's own
    // function, so a deliberate change of that text needs the file changed as well.
    const std::string usage = read_file(data_path("cli/usage.txt"));
    // A complete, valid call. Rows that extend it through the lambda below can fail only for the
    // flags they add or for the output path they name.
    const std::vector<std::string> tri{"tri.obj", "16", "12", "0.5"};
    // Copies the valid call and appends the flags, so the base stays the same for the next row.
    auto with = [&](std::vector<std::string> flags) {
        std::vector<std::string> all = tri;
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    // Rows that begin with this line fail when the output is opened, after rendering has been
    // announced. Rows without it must fail earlier, so its presence or absence pins down the stage
    // at which a run is refused.
    const std::string rendering = "Rendering...\n";
    // The number 65536 is one above the largest 16-bit value, and the width of twenty nines is
    // beyond 64 bits, so an overflowing number must end in the same message as a plain bad one.
    // Rows that name missing.obj but expect another message prove an order: had the model been
    // opened first, the message would be about the file. The row with a .tga output shows the
    // other side, where the model's error does come through.
    return {
        {"NoArguments", {}, {}, usage},
        {"ThreeArguments", triangle_files, {"tri.obj", "16", "12"}, usage},
        // --help and --version only as the one argument.
        {"HelpWithAnotherArgument", {}, {"--help", "x"}, usage},
        {"HelpAfterTheModel", triangle_files, {"tri.obj", "--help"}, usage},
        {"VersionTwice", {}, {"--version", "--version"}, usage},
        {"HelpInUpperCase", {}, {"--HELP"}, usage},
        {"HelpWithOneHyphen", {}, {"-help"}, usage},
        {"HelpAmongFlags", triangle_files, with({"--help"}), lines({"do not recognize --help"})},
        {"WidthZero", triangle_files, {"tri.obj", "0", "12", "0.5"}, lines({"bad image width"})},
        {"WidthText", triangle_files, {"tri.obj", "abc", "12", "0.5"}, lines({"bad image width"})},
        {"WidthAboveSixteenBits",
         triangle_files,
         {"tri.obj", "65536", "12", "0.5"},
         lines({"bad image width"})},
        {"WidthHugeDigits",
         triangle_files,
         {"tri.obj", "99999999999999999999", "12", "0.5"},
         lines({"bad image width"})},
        {"HeightNegative",
         triangle_files,
         {"tri.obj", "16", "-12", "0.5"},
         lines({"bad image height"})},
        {"HeightAboveSixteenBits",
         triangle_files,
         {"tri.obj", "16", "65536", "0.5"},
         lines({"bad image height"})},
        {"SizeFactorZero",
         triangle_files,
         {"tri.obj", "16", "12", "0"},
         lines({"bad size factor"})},
        {"SizeFactorMinusZero",
         triangle_files,
         {"tri.obj", "16", "12", "-0.0"},
         lines({"bad size factor"})},
        {"SizeFactorText",
         triangle_files,
         {"tri.obj", "16", "12", "big"},
         lines({"bad size factor"})},
        {"OutputShortLast", triangle_files, with({"-o"}), lines({"--output needs an argument"})},
        {"OutputLongLast", triangle_files, with({"--output"}),
         lines({"--output needs an argument"})},
        {"PitchLast", triangle_files, with({"--pitch"}), lines({"--pitch needs an argument"})},
        {"YawLast", triangle_files, with({"--yaw"}), lines({"--yaw needs an argument"})},
        {"LightAngleTwoValues", triangle_files, with({"--light-angle", "1", "2"}),
         lines({"--light-angle needs three argumnts"})},
        {"LightColorOneValue", triangle_files, with({"--light-color", "1"}),
         lines({"--light-color needs three argumnts"})},
        {"CullLast", triangle_files, with({"--cull"}), lines({"--cull needs an argument"})},
        {"BackgroundTwoValues", triangle_files, with({"--background", "0", "0"}),
         lines({"--background needs three arguments"})},
        {"BackgroundNotANumber", triangle_files, with({"--fit", "--background", "0", "zero", "0"}),
         lines({"--background expects three numbers"})},
        {"LinesUnknownKind", triangle_files, with({"--lines", "contour"}),
         lines({"--lines expects material, depth and crease separated by commas, or all or none"})},
        {"LineWidthAboveLimit", triangle_files, with({"--line-width", "100"}),
         lines({"--line-width expects a whole number from 1 to 64"})},
        {"CreaseAngleAboveHalfATurn", triangle_files, with({"--crease-angle", "200"}),
         lines({"--crease-angle expects a number of degrees from 0 to 180"})},
        {"DefaultColorNotANumber", triangle_files, with({"--default-color", "1", "1", "white"}),
         lines({"--default-color expects three numbers"})},
        {"CullUpperCase", triangle_files, with({"--cull", "FRONT"}),
         lines({"--cull expects 'front', 'back', or 'none'"})},
        {"FormatLast", triangle_files, with({"--format"}), lines({"--format needs an argument"})},
        {"FormatUnknown", triangle_files, with({"--format", "jpg"}),
         lines({"--format expects 'bmp', 'tga', or 'png'"})},
        // Counts are plain digits, within the flag's range.
        {"ViewsWithPlusSign", triangle_files, with({"--views", "+2"}),
         lines({"--views expects a whole number from 1 to 360"})},
        {"SheetAboveItsLimit", triangle_files, with({"--views", "2", "--sheet", "65536"}),
         lines({"--sheet expects a whole number of columns from 1 to 65535"})},
        {"ThreadsWithLeadingSpace", triangle_files, with({"--threads", " 2"}),
         lines({"--threads expects a whole number from 1 to 64"})},
        // --transparent with BMP is refused before the model is opened.
        {"TransparentWithDefaultName",
         {},
         {"missing.obj", "16", "12", "0.5", "--transparent"},
         lines({transparent_with_bmp})},
        {"TransparentWithBmpSuffix",
         {},
         {"missing.obj", "16", "12", "0.5", "--transparent", "-o", "a.BMP"},
         lines({transparent_with_bmp})},
        {"TransparentWithMixedCasePngSuffix",
         {},
         {"missing.obj", "16", "12", "0.5", "-o", "a.Png", "--transparent"},
         lines({transparent_with_bmp})},
        {"TransparentWithFormatBmp",
         {},
         {"missing.obj", "16", "12", "0.5", "-o", "a.tga", "--format", "bmp", "--transparent"},
         lines({transparent_with_bmp})},
        {"ArgumentErrorBeforeTransparentRejection",
         {},
         {"missing.obj", "16", "12", "0.5", "--transparent", "--format", "gif"},
         lines({"--format expects 'bmp', 'tga', or 'png'"})},
        {"TransparentTgaStillNeedsTheModel",
         {},
         {"missing.obj", "16", "12", "0.5", "--transparent", "-o", "a.tga"},
         lines({"cannot open file \"missing.obj\""})},
        {"EqualsForm", triangle_files, with({"--output=x.tga"}),
         lines({"do not recognize --output=x.tga"})},
        {"ArgumentErrorBeforeModelIsOpened",
         {},
         {"missing.obj", "16", "12", "0.5", "-x"},
         lines({"do not recognize -x"})},
        {"ModelMissing",
         {},
         {"missing.obj", "16", "12", "0.5"},
         lines({"cannot open file \"missing.obj\""})},
        {"ModelIsADirectory",
         {{"model.obj/", ""}},
         {"model.obj", "16", "12", "0.5"},
         lines({"error reading file \"model.obj\""})},
        {"ModelParseError",
         {{"bad.obj", "v 1 2\n"}},
         {"bad.obj", "16", "12", "0.5"},
         lines({"error parsing file \"bad.obj\": parse error: v has bad fields"})},
        {"ModelUnsupportedStatement",
         {{"m/", ""}, {"m/line.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n"}},
         {"m/line.obj", "16", "12", "0.5"},
         lines({"error parsing file \"m/line.obj\": parse error: unsupported function 'l'"})},
        {"MaterialLibraryMissing",
         {{"models/", ""}, {"models/ship.obj", "mtllib ship.mtl\n"}},
         {"models/ship.obj", "16", "12", "0.5"},
         lines({"error parsing file \"models/ship.obj\": failed to open mtl file "
                "models/ship.mtl"})},
        {"MaterialLibraryParseError",
         {{"ship.obj", "mtllib ship.mtl\n"}, {"ship.mtl", "newmtl a\nKd 1 2\n"}},
         {"ship.obj", "16", "12", "0.5"},
         lines({"error parsing file \"ship.obj\": parse error: Kd has bad fields"})},
        {"NoFaces",
         {{"points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"}},
         {"points.obj", "16", "12", "0.5"},
         lines({"input file doesn't have any faces"})},
        {"OutputDirectoryMissing", triangle_files, with({"-o", "nowhere/out.bmp"}),
         rendering + lines({"cannot open file \"nowhere/out.bmp\""})},
        {"OutputIsADirectory", triangle_files + Files{{"pictures.bmp/", ""}},
         with({"-o", "pictures.bmp"}), rendering + lines({"cannot open file \"pictures.bmp\""})},
        // All kinds of line keep depth, materials and normals for every
        // pixel: far more than any machine has at this size.
        {"CanvasLargerThanMemory",
         triangle_files,
         {"tri.obj", "65535", "65535", "0.5", "--lines", "all"},
         lines({"out of memory"})},
    };
}

// GoogleTest takes the case name as part of the test's name. Names must therefore be unique within
// the table and consist of letters, digits and underscores, or the suite does not register.
INSTANTIATE_TEST_SUITE_P(Table, CliFailure, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

TEST_F(CliRun, WriteErrorOnADeviceKeepsTheDevice) {
    struct stat before {};
    // The test relies on a character device whose writes fail with "no space left". Where the
    // system has no such device there is nothing to check, so the test is skipped and not failed.
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    prepare(triangle_files);
    // 1x1 fails only when the file is closed; 160x120 already while writing.
    for (const char* size : {"1", "160"}) {
        SCOPED_TRACE(size);
        // The path holds no dot, so its suffix is empty and the run warns that it falls back to
        // BMP before the write error is reported.
        const Outcome run = run_tessilon(work, {"tri.obj", size, size, "0.5", "-o", "/dev/full"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  lines({"Rendering...",
                         "Unrecognized output file suffix ''; output will be in .BMP format.",
                         "error writing file \"/dev/full\""}));
        EXPECT_EQ(run.out, "");
        struct stat after {};
        ASSERT_EQ(stat("/dev/full", &after), 0) << "/dev/full was removed";
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        // The same device number shows that the node is still the one from before the run, and not
        // another device or a file under its name.
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    for (const char* size : {"1", "160"}) {
        SCOPED_TRACE(std::string("PNG ") + size);
        // With --format given, the suffix of the path is not consulted, so the suffix warning of
        // the first loop is absent from the expected lines.
        const Outcome run = run_tessilon(
            work, {"tri.obj", size, size, "0.5", "-o", "/dev/full", "--format", "png"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, lines({"Rendering...", "error writing file \"/dev/full\""}));
        EXPECT_EQ(run.out, "");
        struct stat after {};
        ASSERT_EQ(stat("/dev/full", &after), 0) << "/dev/full was removed";
        EXPECT_TRUE(S_ISCHR(after.st_mode));
    }
    EXPECT_EQ(listing(work), names(triangle_files));
}

TEST_F(CliRun, WriteErrorOnARegularFileRemovesIt) {
    prepare(triangle_files);
    // The file-size limit makes the disk "full" after 1000 bytes of picture.
    for (const char* output : {"out.bmp", "out.tga"}) {
        SCOPED_TRACE(output);
        // As a BMP, 160 x 120 pixels take 54 + 480 x 120 = 57654 bytes, so a limit of 1000 is
        // reached early in the pixel rows and the failure comes in the middle of the picture.
        const Outcome run =
            run_tessilon(work, {"tri.obj", "160", "120", "0.5", "-o", output}, {.file_size = 1000});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "error writing file \"" + std::string(output) + "\""}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(work), names(triangle_files));
    }
    // PNG: at 160 x 160 the file (about 1 kB) fails only when it is closed,
    // at 2000 x 2000 (about 29 kB) already while libpng writes it. The limit
    // also holds for the captured standard error, so it stays above 42 bytes.
    for (const char* size : {"160", "2000"}) {
        SCOPED_TRACE(std::string("PNG ") + size);
        // The 42 bytes are "Rendering..." with its newline, 13, and the error line for out.png
        // with its newline, 29. A longer output name or message moves that sum towards the limit
        // of 100.
        const Outcome run = run_tessilon(
            work,
            {"tri.obj", size, size, "0.5", "-o", "out.png", "--format", "png", "--transparent"},
            {0, 100});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, lines({"Rendering...", "error writing file \"out.png\""}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(work), names(triangle_files));
    }
}

TEST_F(CliRun, AllocationFailureIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    prepare(triangle_files);
    // A 300 MB canvas under a 256 MB address-space limit: the allocation
    // itself fails, well below the machine's memory.
    const Outcome run = run_tessilon(work, {"tri.obj", "10000", "10000", "0.5", "-o", "out.bmp"},
                                     {.address_space = 256u << 20});
    // A status of 1 without a signal shows that the failed allocation was turned into an ordinary
    // error exit. An exception that nobody catches would end the process by SIGABRT instead.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    // The canvas needs 10000 x 10000 x 3 = 300,000,000 bytes, and the limit is 268,435,456. No
    // "Rendering..." line is expected, so the memory has to be refused before rendering is
    // announced.
    EXPECT_EQ(run.err, lines({"out of memory"}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(work), names(triangle_files));
}

// --- The picture at the path: replaced whole, or left as it was ---

mode_t mode_of(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so the bits are those of the file behind a link. The mask cuts
    // off the file type, which would otherwise make a regular file with bits 0604 read as 0100604.
    // A path that does not exist gives 0.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The text of a symbolic link, or "(not a link)".
std::string link_text(const std::string& path) {
    // With an error code the call reports failure instead of throwing. It fails for a plain file
    // and for a missing path alike, so both come out as "(not a link)".
    std::error_code ec;
    const fs::path text = fs::read_symlink(path, ec);
    return ec ? "(not a link)" : text.string();
}

// It is longer than the 1000 bytes that the file-size limit lets through and made of one letter,
// so a file that was cut short or partly overwritten by a new picture cannot compare equal to it.
const std::string old_picture(3000, 'o');  // what an earlier run left at the path

TEST_F(CliRun, WriteErrorKeepsThePreviousPicture) {
    // Where the two paths differ, the output is a symbolic link to the picture, and the test
    // creates that link itself.
    struct Case {
        const char* output;
        const char* picture;  // the file behind the output path
    };
    // The file-size limit makes the disk "full" after 1000 bytes of the new
    // picture.
    for (const Case& c : {Case{"out.bmp", "out.bmp"}, Case{"out.tga", "out.tga"},
                          Case{"link.bmp", "pics/old.bmp"}}) {
        SCOPED_TRACE(c.output);
        const Files setup = triangle_files + Files{{"pics/", ""}, {c.picture, old_picture}};
        // The cases share one working directory, so it is set up afresh for each of them; files of
        // the previous case would otherwise show up in the listing.
        reset(setup);
        // A newly created file would not usually get these bits: 0666 under umask 022 gives 0644.
        // Finding 0604 afterwards therefore shows that the old picture's mode was not lost on the
        // way.
        chmod((work + "/" + c.picture).c_str(), 0604);
        // The set holds the names from the setup; a link is not part of the setup and is added by
        // hand below, since the listing after the run shows it too.
        std::set<std::string> before = names(setup);
        if (std::string(c.output) != c.picture) {
            fs::create_symlink(c.picture, work + "/" + c.output);
            before.insert(c.output);
        }
        const Outcome run = run_tessilon(work, {"tri.obj", "160", "120", "0.5", "-o", c.output},
                                         {.file_size = 1000});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "error writing file \"" + std::string(c.output) + "\""}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(work), before) << "a temporary file was left";
        EXPECT_EQ(read_file(work + "/" + c.picture), old_picture);
        EXPECT_EQ(mode_of(work + "/" + c.picture), 0604u);
        // The failed run must not have touched the link either: it still holds the same text, and
        // the old picture was found behind it.
        if (std::string(c.output) != c.picture) {
            EXPECT_EQ(link_text(work + "/" + c.output), c.picture);
        }
    }
}

TEST_F(CliRun, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    using Links = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Links links;          // link name, link text; the first one is the output
        std::string picture;  // where the picture lands
        bool existed;         // whether an old picture was there
    };
    const std::vector<Case> cases{
        {"ToAFile", {{"pic.bmp", "pics/real.bmp"}}, "pics/real.bmp", true},
        {"Dangling", {{"pic.bmp", "pics/new.bmp"}}, "pics/new.bmp", false},
        // The text of each link counts from the directory that holds it.
        {"ChainRelativeToEachLink",
         {{"pic.bmp", "pics/hop.bmp"}, {"pics/hop.bmp", "real.bmp"}},
         "pics/real.bmp",
         true},
        {"Absolute", {{"pic.bmp", work + "/pics/real.bmp"}}, "pics/real.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The directory pics/ exists in each case, also for the dangling link. There the file
        // behind the link is missing but can be created, which is what the run has to do.
        Files setup = triangle_files + Files{{"pics/", ""}};
        if (c.existed) {
            setup.push_back({c.picture, old_picture});
        }
        // Starts each case from its own files, since the links and pictures of the case before
        // would spoil both the creation of new links and the listing.
        reset(setup);
        std::set<std::string> after = names(setup);
        for (const auto& [link, text] : c.links) {
            // The text is stored as given and is resolved when the link is followed. In the chain,
            // pics/hop.bmp holds "real.bmp", which counts from pics/ and so leads to
            // pics/real.bmp, not to real.bmp in the working directory.
            fs::create_symlink(text, work + "/" + link);
            after.insert(link);
        }
        // For a picture that was there before, the name is in the set already and nothing changes.
        // For the dangling link it adds the file that the run must create.
        after.insert(c.picture);
        const Outcome run = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", "pic.bmp"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'pic.bmp'."}));
        EXPECT_EQ(listing(work), after);
        // Renaming a finished file onto the output name itself would replace the link by a plain
        // file, and link_text() would then answer "(not a link)". Every link of a chain is
        // checked, not just the first.
        for (const auto& [link, text] : c.links) {
            EXPECT_EQ(link_text(work + "/" + link), text);
        }
        testsupport::expect_matches_golden(read_file(work + "/" + c.picture), "cli_triangle.bmp");
    }
}

TEST_F(CliRun, DeviceIsWrittenDirectly) {
    struct stat before {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    prepare(triangle_files);
    // The link gives the device a name with a known suffix, so this route expects no suffix
    // warning, while /dev/null by its own name has no dot and expects one.
    fs::create_symlink("/dev/null", work + "/null.bmp");
    for (const std::string output : {"/dev/null", "null.bmp"}) {
        SCOPED_TRACE(output);
        const Outcome run = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", output});
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> expected{"Rendering..."};
        if (output == "/dev/null") {
            expected.push_back(
                "Unrecognized output file suffix ''; output will be in .BMP format.");
        }
        expected.push_back("Output successfully written to '" + output + "'.");
        EXPECT_EQ(run.err, lines(expected));
        EXPECT_EQ(run.out, "");
        struct stat after {};
        ASSERT_EQ(stat("/dev/null", &after), 0) << "/dev/null was removed";
        // Removing the device, or renaming a finished picture over it, would leave nothing or a
        // regular file here. The device number below also rules out a different device.
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(link_text(work + "/null.bmp"), "/dev/null");
        // Besides the model's files the listing may hold the link and nothing more, so a temporary
        // file made for a device output would be noticed.
        EXPECT_EQ(listing(work), names(triangle_files + Files{{"null.bmp", ""}}));
    }
}

TEST_F(CliRun, PipeIsWrittenDirectly) {
    prepare(triangle_files);
    const std::string pipe_path = work + "/pipe.bmp";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
    // Read and write ends at once: the program's open does not wait for a
    // reader, and the picture fits the pipe's buffer.
    const int pipe_fd = open(pipe_path.c_str(), O_RDWR | O_CLOEXEC);
    // The test has to stop here if the pipe did not open. Without a reader the program's own open
    // for writing would wait, and the run would hang.
    ASSERT_GE(pipe_fd, 0);
    const Outcome run = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", "pipe.bmp"});
    const std::string expected = read_file(data_path("golden/cli_triangle.bmp"));
    // One byte more than the expected picture: output that is too long then gives a string of the
    // wrong length, where an exact buffer would hide the surplus.
    std::string received(expected.size() + 1, '\0');
    const int flags = fcntl(pipe_fd, F_GETFL);
    // This descriptor also holds the write end, so the pipe never reports an end of file while it
    // is open. Without the non-blocking flag a run that wrote nothing would leave the read below
    // waiting for ever.
    fcntl(pipe_fd, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = read(pipe_fd, received.data(), received.size());
    close(pipe_fd);
    // A failed read returns -1, which becomes an empty string and fails the comparison with the
    // golden picture; cast directly, it would turn into a huge size.
    received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'pipe.bmp'."}));
    testsupport::expect_matches_golden(received, "cli_triangle.bmp");
    struct stat st {};
    // lstat looks at the name itself, so neither a regular file nor a link put in the pipe's place
    // passes the check.
    ASSERT_EQ(lstat(pipe_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(listing(work), names(triangle_files + Files{{"pipe.bmp", ""}}));
}

// Permission bits and the cases where the output cannot be opened. The
// program runs as an unprivileged user, for whom the bits count.
struct PermissionCase {
    std::string name;
    mode_t directory;  // bits of the working directory
    mode_t old;        // bits of an old picture already there; 0 for none
    int umask;
    bool written;  // the new picture, or "cannot open file" and nothing changed
    mode_t after;  // the bits of the picture afterwards
};

// GoogleTest finds this function by argument-dependent lookup and prints the case by its name.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

// Joins the working directory and helpers of CliRun with a parameter, so that a TEST_P body can
// use both. The other parameterised suites in this file are built the same way.
class CliPermission : public CliRun, public testing::WithParamInterface<PermissionCase> {};

TEST_P(CliPermission, KeepsOrSetsTheBitsOrRefuses) {
    const PermissionCase& c = GetParam();
    Files setup = triangle_files;
    // A value of 0 means that no picture is there, so the table cannot describe an old picture
    // that has no permission bits at all.
    if (c.old != 0) {
        setup.push_back({"pic.bmp", old_picture});
    }
    prepare(setup);
    const std::string picture = work + "/pic.bmp";
    if (c.old != 0) {
        chmod(picture.c_str(), c.old);
    }
    // The directory's bits come last, after the files were made and the picture got its own bits.
    // With 0555 set earlier, an ordinary user could no longer create the setup files in it.
    chmod(work.c_str(), c.directory);
    // The umask and the change to an unprivileged user are settings for the started program. Run
    // as root, it would be let past the permission bits, and the refusals in the table would not
    // happen.
    const Outcome run = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", "pic.bmp"},
                                     {.umask = c.umask, .unprivileged = true});
    EXPECT_EQ(run.out, "");
    std::set<std::string> after = names(setup);
    // Both outcomes expect "Rendering..." first, so a picture that may not be written is noticed
    // when the output is opened and not before rendering.
    if (c.written) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'pic.bmp'."}));
        after.insert("pic.bmp");
        testsupport::expect_matches_golden(read_file(picture), "cli_triangle.bmp");
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, lines({"Rendering...", "cannot open file \"pic.bmp\""}));
        // In a refused case the old picture must keep its content as well as its bits. Without an
        // old picture, the listing below shows that none appeared.
        if (c.old != 0) {
            EXPECT_EQ(read_file(picture), old_picture);
        }
    }
    EXPECT_EQ(listing(work), after);
    // The bits are checked whenever a picture is expected at the path, whether new, replaced or
    // left alone. The one case without any picture has no bits to compare.
    if (after.count("pic.bmp") != 0) {
        EXPECT_EQ(mode_of(picture), c.after);
    }
}

// A new file starts from 0666 and loses the umask's bits: 022 leaves 0644 and 027 leaves 0640. The
// replaced picture has 0662, which umask 022 would cut to 0640, so keeping it means that the old
// bits are restored past the umask. A read-only picture is refused even where the directory would
// allow a rename over it.
INSTANTIATE_TEST_SUITE_P(
    Table, CliPermission,
    testing::Values(
        PermissionCase{"NewPictureUnderUmask022", 0777, 0, 022, true, 0644},
        PermissionCase{"NewPictureUnderUmask027", 0777, 0, 027, true, 0640},
        PermissionCase{"ReplacedPictureKeepsItsBits", 0777, 0662, 022, true, 0662},
        PermissionCase{"ReadOnlyPictureIsNotReplaced", 0777, 0444, 022, false, 0444},
        // The directory forbids new files: a writable picture is written in
        // place, as an ordinary open would.
        PermissionCase{"WritablePictureInReadOnlyDirectory", 0555, 0666, 022, true, 0666},
        PermissionCase{"ReadOnlyPictureInReadOnlyDirectory", 0555, 0444, 022, false, 0444},
        PermissionCase{"NewPictureInReadOnlyDirectory", 0555, 0, 022, false, 0}),
    [](const testing::TestParamInfo<PermissionCase>& p) { return p.param.name; });

// Signals that arrive while the picture is written.
struct SignalCase {
    std::string name;
    int signal;
    bool old;      // an old picture is at the path
    bool ignored;  // ignored from the start, as under nohup
};

// Lets GoogleTest name the case in a failure message in place of its bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class CliSignal : public CliRun, public testing::WithParamInterface<SignalCase> {};

// The files in `dir` that `before` did not hold.
std::vector<std::string> added_files(const std::string& dir, const std::set<std::string>& before) {
    // std::set_difference needs both ranges sorted, which the sets guarantee, and the result comes
    // out in that order. Files that have vanished since are not reported; callers who care compare
    // the whole listing.
    const std::set<std::string> now = listing(dir);
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added;
}

// Starts the program and stops it (SIGSTOP) right after a write into the
// working directory. Returns its process id when it stopped with a hidden
// file there that `before` did not hold, the picture's temporary file; otherwise
// the run went past the moment, and it is let finish and -1 returned.
pid_t stop_while_writing(const std::string& work, const std::vector<std::string>& args,
                         const ChildSetup& setup, const std::set<std::string>& before) {
    // The watch is set up before the program starts, so its first write cannot be missed.
    // Non-blocking mode is what ends the loop that drains the events further down.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, work.c_str(), IN_MODIFY) < 0) {
        ADD_FAILURE() << "inotify is not available";
        return -1;
    }
    const pid_t pid = start_tessilon(work, args, setup);
    bool stopped = false;
    // A program that could not be started counts as ended, so the loop below is not entered and no
    // signal is sent to process -1, which would mean every process the user may signal.
    bool ended = pid < 0;
    // Each round waits at most 5 ms for an event, so with no events this gives up after 6000
    // rounds, about 30 seconds, instead of hanging the test.
    for (int waited_ms = 0; !stopped && !ended && waited_ms < 30000; waited_ms += 5) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 5) > 0) {
            // SIGSTOP can be neither caught nor ignored, so no handler of the program gets in the
            // way. The program may run on a little between its write and the stop, which is why
            // its stage is judged only once it stands still.
            kill(pid, SIGSTOP);
            char events[4096];
            // Empties the queue, so that the next poll answers to new writes and not to old
            // events. When nothing is left, the non-blocking read fails and the loop ends.
            while (read(watch, events, sizeof events) > 0) {
            }
        }
        // Stopped or ended, without collecting it yet.
        siginfo_t info{};
        // After an event the stop signal has been sent, so the call may wait until the process has
        // stopped or ended. Without an event it must return at once, or the loop would stand still
        // while the program runs. WNOWAIT leaves the process to be collected by finish_tessilon()
        // later.
        const int options = WNOWAIT | WEXITED | (ready.revents != 0 ? WSTOPPED : WNOHANG);
        // With WNOHANG the call also returns 0 when nothing has changed, and the process id in the
        // zeroed structure is then still 0. Comparing the id tells that from a real change of
        // state.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0 && info.si_pid == pid) {
            stopped = info.si_code == CLD_STOPPED;
            // The options ask for stops and exits, so any change other than a stop means that the
            // process is gone, whether by exit or by a signal.
            ended = !stopped;
        }
    }
    close(watch);
    if (stopped) {
        // The process stands still now, so the listing cannot change under the check. If the
        // picture has already been moved into place, the hidden name is gone: nothing is new where
        // an old picture was, or pic.bmp is new where none was.
        const std::vector<std::string> added = added_files(work, before);
        // The one new file must have a name that starts with a dot; anything else means the
        // program was stopped at a different stage.
        if (added.size() == 1 && added[0].front() == '.') {
            return pid;
        }
    }
    if (stopped) {
        // A stopped process does not end by itself, so it has to be set going again before
        // finish_tessilon() waits for it.
        kill(pid, SIGCONT);
    }
    finish_tessilon(pid);
    return -1;
}

TEST_P(CliSignal, LeavesTheOldPictureOrNothing) {
    const SignalCase& c = GetParam();
    Files setup = triangle_files;
    if (c.old) {
        setup.push_back({"pic.bmp", old_picture});
    }
    // Taken from the setup and not from the directory, so it stays valid for each attempt, because
    // every attempt starts from the same files.
    const std::set<std::string> before = names(setup);
    // Big enough that writing the picture takes milliseconds; a run that
    // finishes before it was stopped is tried again.
    const int size = 500;
    const std::vector<std::string> args{
        "tri.obj", std::to_string(size), std::to_string(size), "0.5", "-o", "pic.bmp"};
    pid_t pid = -1;
    // Up to 20 attempts, since stopping at the right moment is a race. Each begins with a reset: a
    // run that got through has already put its new picture in place of the old one.
    for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
        reset(setup);
        // In the ignored case the signal is set to be ignored before the program starts, as nohup
        // does for SIGHUP. A value of 0 asks for no such change.
        pid = stop_while_writing(work, args, {.ignored_signal = c.ignored ? c.signal : 0}, before);
    }
    ASSERT_GE(pid, 0) << "no run was caught while writing its picture";
    // The signal is sent while the process is stopped and stays pending; SIGCONT then lets it take
    // effect before the program goes on writing. In the opposite order the program could finish
    // its picture before the signal arrives. SIGKILL acts on a stopped process at once.
    kill(pid, c.signal);
    kill(pid, SIGCONT);
    const Outcome run = finish_tessilon(pid);
    EXPECT_EQ(run.out, "");
    const std::set<std::string> left = listing(work);
    // An ignored signal must have no effect at all: the run ends normally, replaces the picture
    // and leaves no hidden file. A program that installs its handlers without asking for the
    // inherited setting would fail here.
    if (c.ignored) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to 'pic.bmp'."}));
        std::set<std::string> after = before;
        after.insert("pic.bmp");
        EXPECT_EQ(left, after);
        // The size shows that the picture is complete: rows of 3 x 500 = 1500 bytes are a multiple
        // of 4 and need no padding, so the file has 54 + 750000 = 750054 bytes.
        EXPECT_EQ(read_file(work + "/pic.bmp").size(), 54u + 3u * size * size);
        return;
    }
    // The process must end by the signal itself and not by an exit status, so that whoever started
    // it can see why it ended. No message follows "Rendering...", since an interrupted run is not
    // reported as a write error.
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.err, lines({"Rendering..."}));
    // Holds for SIGKILL too: the new picture is built in a file beside the old one, which
    // therefore stays whole even when no clean-up can run.
    if (c.old) {
        EXPECT_EQ(read_file(work + "/pic.bmp"), old_picture);
    }
    if (c.signal == SIGKILL) {  // no handler runs: only the hidden temporary file is left
        const std::vector<std::string> extra = added_files(work, before);
        ASSERT_EQ(extra.size(), 1u);
        EXPECT_EQ(extra[0].front(), '.') << extra[0];
    } else {
        EXPECT_EQ(left, before);
    }
}

// SIGTERM, SIGINT and SIGHUP can be handled, so after them the temporary file must be gone.
// SIGKILL cannot, and its row expects exactly that one hidden file to remain. SIGHUP appears
// twice, acting and ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSignal,
    testing::Values(SignalCase{"TermWithOldPicture", SIGTERM, true, false},
                    SignalCase{"TermWithoutOldPicture", SIGTERM, false, false},
                    SignalCase{"Interrupt", SIGINT, true, false},
                    SignalCase{"HangUp", SIGHUP, true, false},
                    SignalCase{"HangUpIgnoredAsUnderNohup", SIGHUP, true, true},
                    SignalCase{"KillLeavesOnlyTheHiddenFile", SIGKILL, true, false}),
    [](const testing::TestParamInfo<SignalCase>& p) { return p.param.name; });

// --- The output path: suffix rules and the success lines ---

enum class Written { BMP, TGA, PNG };

struct OutputCase {
    std::string name;
    std::vector<std::string> flags;  // after "tri.obj 16 12 0.5"
    std::string file;                // the picture written
    std::string warning;             // the suffix in the warning, or none
    Written format;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class CliOutput : public CliRun, public testing::WithParamInterface<OutputCase> {};

// A marker is needed because an empty string is a real value here: an output name without a dot is
// reported with the suffix ''. The field is a std::string, so comparisons with this pointer go by
// content.
const char* no_warning = "(none)";

TEST_P(CliOutput, ChoosesTheFormatBySuffix) {
    const OutputCase& c = GetParam();
    prepare(triangle_files);
    // Made in every case, so the expected listing can hold it without asking which case runs. The
    // program does not create missing directories, and the case that writes into out.d would
    // otherwise fail.
    fs::create_directories(work + "/out.d");
    std::vector<std::string> args{"tri.obj", "16", "12", "0.5"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const Outcome run = run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected{"Rendering..."};
    if (c.warning != no_warning) {
        expected.push_back("Unrecognized output file suffix '" + c.warning +
                           "'; output will be in .BMP format.");
    }
    expected.push_back("Output successfully written to '" + c.file + "'.");
    EXPECT_EQ(run.err, lines(expected));
    EXPECT_EQ(run.out, "");
    std::set<std::string> files = names(triangle_files);
    files.insert("out.d/");
    // The file must appear under the very name given, also where --format asks for a format that
    // does not match its suffix.
    files.insert(c.file);
    EXPECT_EQ(listing(work), files);
    // The same picture, whatever the name: byte for byte the golden one, and
    // as PNG its pixels.
    const std::string picture = read_file(work + "/" + c.file);
    // PNG is compared by its pixels, because its compressed bytes may depend on the library that
    // wrote them. BMP and TGA have to match byte for byte.
    if (c.format == Written::PNG) {
        const testsupport::Pixels png = testsupport::decode_png(picture);
        EXPECT_EQ(png.channels, 3);
        testsupport::expect_same_pixels(
            png, testsupport::decode_bmp(read_file(data_path("golden/cli_triangle.bmp"))));
    } else {
        testsupport::expect_matches_golden(
            picture, c.format == Written::TGA ? "cli_triangle.tga" : "cli_triangle.bmp");
    }
}

// The suffix starts at the last dot of the whole path, so out.d/picture has the suffix
// ".d/picture" and is reported with it. Suffixes count in all small or all capital letters; .Bmp,
// .Tga and .Png are warned about and give a BMP. A --format value may be in any case, wins over
// the suffix, silences the warning and leaves the name alone. Of repeated flags the last one
// counts.
INSTANTIATE_TEST_SUITE_P(
    Table, CliOutput,
    testing::Values(
        OutputCase{"DefaultName", {}, "render.bmp", no_warning, Written::BMP},
        OutputCase{"LowerBmp", {"-o", "a.bmp"}, "a.bmp", no_warning, Written::BMP},
        OutputCase{"UpperBmp", {"--output", "a.BMP"}, "a.BMP", no_warning, Written::BMP},
        OutputCase{"LowerTga", {"-o", "a.tga"}, "a.tga", no_warning, Written::TGA},
        OutputCase{"UpperTga", {"-o", "a.TGA"}, "a.TGA", no_warning, Written::TGA},
        OutputCase{"MixedCaseBmp", {"-o", "a.Bmp"}, "a.Bmp", ".Bmp", Written::BMP},
        OutputCase{"MixedCaseTga", {"-o", "a.Tga"}, "a.Tga", ".Tga", Written::BMP},
        OutputCase{"NoDot", {"-o", "picture"}, "picture", "", Written::BMP},
        OutputCase{"DotOnlyInDirectory",
                   {"-o", "out.d/picture"},
                   "out.d/picture",
                   ".d/picture",
                   Written::BMP},
        OutputCase{"LastOccurrenceCounts",
                   {"-o", "first.tga", "-o", "second.bmp"},
                   "second.bmp",
                   no_warning,
                   Written::BMP},
        OutputCase{"LowerPng", {"-o", "a.png"}, "a.png", no_warning, Written::PNG},
        OutputCase{"UpperPng", {"-o", "a.PNG"}, "a.PNG", no_warning, Written::PNG},
        OutputCase{"MixedCasePng", {"-o", "a.Png"}, "a.Png", ".Png", Written::BMP},
        OutputCase{"FormatInUpperCase",
                   {"-o", "a.bmp", "--format", "PNG"},
                   "a.bmp",
                   no_warning,
                   Written::PNG},
        OutputCase{
            "FormatInMixedCase", {"-o", "a", "--format", "Tga"}, "a", no_warning, Written::TGA},
        OutputCase{
            "FormatPng", {"-o", "a.png", "--format", "png"}, "a.png", no_warning, Written::PNG},
        OutputCase{"FormatPngOverBmpSuffix",
                   {"-o", "a.bmp", "--format", "png"},
                   "a.bmp",
                   no_warning,
                   Written::PNG},
        OutputCase{
            "FormatPngDefaultName", {"--format", "png"}, "render.bmp", no_warning, Written::PNG},
        OutputCase{"FormatTgaWithoutSuffix",
                   {"--format", "tga", "-o", "picture"},
                   "picture",
                   no_warning,
                   Written::TGA},
        OutputCase{"FormatBmpOverTgaSuffix",
                   {"-o", "a.tga", "--format", "bmp"},
                   "a.tga",
                   no_warning,
                   Written::BMP},
        OutputCase{"FormatLastOccurrenceCounts",
                   {"--format", "png", "-o", "a", "--format", "tga"},
                   "a",
                   no_warning,
                   Written::TGA}),
    [](const testing::TestParamInfo<OutputCase>& p) { return p.param.name; });

TEST_F(CliRun, HelpAndVersionAloneArePrintedOnStandardOutput) {
    // The expected text comes from the same function the program is linked with, so this test
    // checks where the text goes and with which status, not how it is worded.
    const std::string help = lines(help_text("tessilon"));
    const std::pair<std::string, std::string> cases[] = {
        {"--help", help}, {"-h", help}, {"--version", version_text() + "\n"}};
    for (const auto& [flag, printed] : cases) {
        SCOPED_TRACE(flag);
        const Outcome run = run_tessilon(work, {flag});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, printed);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(listing(work), std::set<std::string>{});
    }
    const std::string version = version_text();
    EXPECT_EQ(version.rfind("tessilon ", 0), 0u) << version;
    // The prefix "tessilon " is 9 characters long, so the search starts right behind it and
    // accepts digits and dots alone up to the end.
    EXPECT_EQ(version.find_first_not_of("0123456789.", 9), std::string::npos) << version;
}

TEST_F(CliRun, ExistingPictureIsReplaced) {
    prepare(triangle_files);
    // The old file is far longer than the new picture of 54 + 48 x 12 = 630 bytes. Writing over
    // its start without cutting it off would leave a tail that the golden comparison notices.
    write_file(work + "/render.bmp", std::string(100000, 'x'));
    const Outcome run = run_tessilon(work, {"tri.obj", "16", "12", "0.5"});
    EXPECT_EQ(run.status, 0);
    testsupport::expect_matches_golden(read_file(work + "/render.bmp"), "cli_triangle.bmp");
}

TEST_F(CliRun, ModelOutsideTheCanvasLeavesTheBackground) {
    prepare({{"far.obj", "v 100 100 0\nv 101 100 0\nv 100 101 0\nf 1 2 3\n"}});
    const Outcome run = run_tessilon(work, {"far.obj", "8", "6", "1", "-o", "far.bmp"});
    EXPECT_EQ(run.status, 0);
    const std::string picture = read_file(work + "/far.bmp");
    // Rows of 8 x 3 = 24 bytes need no padding, so the file is 54 + 144 = 198 bytes and everything
    // behind the header can be compared as one run of equal bytes.
    ASSERT_EQ(picture.size(), 54u + 8 * 6 * 3);
    EXPECT_EQ(picture.substr(54), std::string(8 * 6 * 3, '\x7F'));  // 0.5 x 255, truncated
}

// --- Flags for real models: framing, stand-in material, smooth normals, background ---

// The pixels of a 24-bit bottom-up BMP as the program writes it.
struct Picture {
    int width = 0;
    int height = 0;
    std::string bytes;

    // Reads the size from the BMP header, where width and height start at bytes 18 and 22, low
    // byte first. Two bytes of each are enough for sizes up to 65535. A file shorter than the
    // 54-byte header leaves 0 x 0, so that loops over its pixels do nothing.
    explicit Picture(const std::string& file) : bytes(file) {
        if (file.size() >= 54) {
            // The casts matter where char is signed: the byte 0xA0 of a width of 160 would
            // otherwise read as -96.
            width = static_cast<unsigned char>(file[18]) | static_cast<unsigned char>(file[19])
                                                               << 8;
            height = static_cast<unsigned char>(file[22]) | static_cast<unsigned char>(file[23])
                                                                << 8;
        }
    }
    // Blue, green, red of pixel (x, y), row 0 at the bottom.
    std::string at(int x, int y) const {
        // A BMP row is padded to a multiple of 4 bytes. A width of 57 has 171 bytes of pixels, and
        // (171 + 3) / 4 * 4 gives 172, so the next row starts 172 bytes further on.
        const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        return bytes.substr(
            54 + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3, 3);
    }
};

// The columns and rows that hold a pixel other than `background`.
struct Extent {
    // The minima start at the largest int and the maxima at -1, so the first pixel found sets all
    // four. As long as none is found max_x stays -1, which is what empty() tests.
    int min_x = INT_MAX, min_y = INT_MAX, max_x = -1, max_y = -1;
    bool empty() const { return max_x < 0; }
};

// Returns the smallest box around all pixels that differ from the given colour, with both ends
// included. A single differing pixel at (3, 5) gives 3, 5, 3, 5, so a width is max - min + 1.
Extent covered(const Picture& p, const std::string& background) {
    Extent e;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y) != background) {
                e = {std::min(e.min_x, x), std::min(e.min_y, y), std::max(e.max_x, x),
                     std::max(e.max_y, y)};
            }
        }
    }
    return e;
}

const std::string grey = "\x7F\x7F\x7F";  // the default background, 0.5 x 255 truncated

TEST_F(CliRun, FitFramesAModelFarFromTheOrigin) {
    // Hundreds of units across and away from the origin: without framing,
    // one flat piece of it fills the whole canvas.
    const std::string model = data_path("mesh/assimp/regr01.obj");
    const Outcome plain = run_tessilon(work, {model, "160", "120", "0.9", "-o", "plain.bmp"});
    EXPECT_EQ(plain.status, 0);
    const Picture unframed(read_file(work + "/plain.bmp"));
    // The corner pixel serves as the reference here, whatever its colour, so an empty extent means
    // that the whole canvas has one colour.
    EXPECT_TRUE(covered(unframed, unframed.at(0, 0)).empty());

    const Outcome fit = run_tessilon(work, {model, "160", "120", "0.9", "--fit", "-o", "fit.bmp"});
    EXPECT_EQ(fit.status, 0);
    EXPECT_EQ(fit.err, lines({"Rendering...", "Output successfully written to 'fit.bmp'."}));
    const Extent e = covered(Picture(read_file(work + "/fit.bmp")), grey);
    ASSERT_FALSE(e.empty());
    // Centred, and 0.9 of the tighter side (the outline adds a pixel each way).
    const int w = e.max_x - e.min_x + 1;
    const int h = e.max_y - e.min_y + 1;
    // The framed model should fill 0.9 of the canvas in the direction that limits it: 0.9 x 160 =
    // 144 wide or 0.9 x 120 = 108 high. Which one limits depends on the model's shape, so either
    // may match, with 3 pixels to spare for outline and rounding.
    EXPECT_TRUE(std::abs(w - 144) <= 3 || std::abs(h - 108) <= 3) << w << " x " << h;
    // Columns run from 0 to 159, so a centred model has a smallest and a largest column that add
    // up to 159. A difference of 3 in the sum is a shift of 1.5 pixels. The rows, from 0 to 119,
    // work the same way.
    EXPECT_LE(std::abs((e.min_x + e.max_x) - 159), 3);
    EXPECT_LE(std::abs((e.min_y + e.max_y) - 119), 3);
}

TEST_F(CliRun, DefaultMaterialDrawsFacesWithoutOne) {
    // The bare knot names no material at all: without the flag its faces are
    // not drawn and the picture is background only.
    const std::string knot = example_path("knot.obj");
    const Outcome bare = run_tessilon(work, {knot, "64", "48", "0.9", "--fit", "-o", "bare.bmp"});
    EXPECT_EQ(bare.status, 0);
    // The run still succeeds: faces without a material are left out and are not an error. This is
    // the state that --default-material changes in the second run.
    EXPECT_TRUE(covered(Picture(read_file(work + "/bare.bmp")), grey).empty());
    const Outcome drawn = run_tessilon(
        work, {knot, "64", "48", "0.9", "--fit", "--default-material", "-o", "drawn.bmp"});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.err, lines({"Rendering...", "Output successfully written to 'drawn.bmp'."}));
    EXPECT_FALSE(covered(Picture(read_file(work + "/drawn.bmp")), grey).empty());
}

TEST_F(CliRun, DefaultMaterialTurnsMissingMaterialsIntoWarnings) {
    // A real exporter's box: "usemtl Default" without any library, and a
    // library that is not there.
    const std::string box = read_file(data_path("mesh/assimp/box_without_lineending.obj"));
    // The extra first line names a library that the test does not create, so one model brings both
    // problems: a missing library and a material that is defined nowhere.
    prepare({{"box.obj", "mtllib gone.mtl\n" + box}});
    const std::vector<std::string> args{"box.obj", "40", "30",      "0.4",
                                        "--yaw",   "30", "--pitch", "20"};

    const Outcome strict = run_tessilon(work, args);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err,
              lines({"error parsing file \"box.obj\": failed to open mtl file gone.mtl"}));
    // The refused run leaves the model alone in the directory, so the picture checked below can
    // come only from the tolerant run.
    EXPECT_EQ(listing(work), std::set<std::string>{"box.obj"});

    std::vector<std::string> tolerant = args;
    tolerant.push_back("--default-material");
    const Outcome run = run_tessilon(work, tolerant);
    EXPECT_EQ(run.status, 0);
    // Both warnings stand before "Rendering...", since they arise while the model is read. Each
    // names the file and says what is done instead, and the status stays 0.
    EXPECT_EQ(run.err,
              lines({"warning: file \"box.obj\": failed to open mtl file gone.mtl; it is skipped",
                     "warning: file \"box.obj\": no material named 'Default'; its faces get the "
                     "default material",
                     "Rendering...", "Output successfully written to 'render.bmp'."}));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(covered(Picture(read_file(work + "/render.bmp")), grey).empty());
}

// --up z is the quarter turn of --pitch -90, so the pictures are the same
// byte for byte, framed or not, on a model with materials and on the bare
// knot; --up y is the model as it stands.
TEST_F(CliRun, UpZDrawsWhatPitchMinus90Draws) {
    const std::string rocket = data_path("cli/rocket.obj");
    const std::string knot = example_path("knot.obj");
    struct Case {
        const char* name;
        std::vector<std::string> today;
        std::vector<std::string> with_up;
    };
    const Case cases[] = {
        {"rocket",
         {rocket, "57", "43", "0.3", "--pitch", "-90"},
         {rocket, "57", "43", "0.3", "--up", "z"}},
        {"rocket framed",
         {rocket, "57", "43", "0.9", "--fit", "--pitch", "-90"},
         {rocket, "57", "43", "0.9", "--up", "z", "--fit"}},
        {"knot framed, clay, lines",
         {knot, "61", "47", "0.9", "--pitch", "-90", "--fit", "--default-material", "--lines",
          "all"},
         {knot, "61", "47", "0.9", "--up", "z", "--fit", "--default-material", "--lines", "all"}},
        {"up y",
         {rocket, "57", "43", "0.3", "--yaw", "20"},
         {rocket, "57", "43", "0.3", "--yaw", "20", "--up", "y"}},
    };
    // The two argument lists also place their flags in a different order in some cases, so equal
    // pictures show that --up and --fit do not depend on which comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> today = c.today;
        today.insert(today.end(), {"-o", "today.bmp"});
        std::vector<std::string> with_up = c.with_up;
        with_up.insert(with_up.end(), {"-o", "up.bmp"});
        // The reference run has to succeed before anything is compared; without its file the
        // comparison below would mean nothing.
        ASSERT_EQ(run_tessilon(work, today).status, 0);
        const Outcome up = run_tessilon(work, with_up);
        EXPECT_EQ(up.status, 0);
        EXPECT_EQ(up.err, lines({"Rendering...", "Output successfully written to 'up.bmp'."}));
        const std::string picture = read_file(work + "/up.bmp");
        EXPECT_EQ(picture, read_file(work + "/today.bmp"));
        // Two pictures of plain background would be equal as well, so one of them must show
        // something.
        EXPECT_FALSE(covered(Picture(picture), grey).empty());
    }
}

// A model with lines that cannot be drawn is refused as before without
// --lenient, and drawn with it after one warning per kind.
TEST_F(CliRun, LenientSkipsWhatCannotBeDrawn) {
    // The model packs one problem of each kind into a few lines: two 'l' statements, a corner 3//4
    // that asks for normal 4 where one exists, a 'vw' statement, the missing library a.mtl, and
    // b.mtl whose Kd has one value instead of three. The three vertices still form a face that can
    // be drawn.
    prepare({{"m.obj",
              "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nvn 0 0 1\nl 1 2\nf 1//1 2//1 3//4\nl 2 3\n"
              "vw 1\nmtllib a.mtl b.mtl\n"},
             {"b.mtl", "newmtl x\nKd 1\n"}});
    const std::vector<std::string> args{"m.obj", "9", "9", "0.4", "--default-material"};
    const Outcome strict = run_tessilon(work, args);
    EXPECT_EQ(strict.status, 1);
    // Without the flag reading stops at the first problem, the 'l' in the fifth line, so the later
    // ones are not mentioned.
    EXPECT_EQ(strict.err,
              lines({"error parsing file \"m.obj\": parse error: unsupported function 'l'"}));
    EXPECT_EQ(listing(work), (std::set<std::string>{"m.obj", "b.mtl"}));

    std::vector<std::string> lenient = args;
    lenient.push_back("--lenient");
    const Outcome run = run_tessilon(work, lenient);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // The warnings follow the order in which the problems first occur in the model. The second 'l'
    // statement adds no line, and both libraries of the one mtllib statement are dealt with, the
    // missing one and the one that can be read.
    EXPECT_EQ(run.err,
              lines({"warning: file \"m.obj\": 'l' statements cannot be drawn; they are skipped",
                     "warning: file \"m.obj\": vertex normal index out of range; such corners get "
                     "their face's own normal",
                     "warning: file \"m.obj\": 'vw' statements cannot be drawn; they are skipped",
                     "warning: file \"m.obj\": failed to open mtl file a.mtl; it is skipped",
                     "warning: file \"m.obj\": mtl file b.mtl: Kd with one value is read as a grey",
                     "Rendering...", "Output successfully written to 'render.bmp'."}));
    EXPECT_FALSE(covered(Picture(read_file(work + "/render.bmp")), grey).empty());
}

// What the default material draws: light grey clay whose upper band (0.94)
// and unlit side (0.3) stand apart from the grey background (0.5), or the
// clay of --default-color, whose upper band is 3/8 + 0.8 of the colour.
TEST_F(CliRun, DefaultMaterialIsClayOfTheDefaultColour) {
    prepare({{"m.obj", "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"}});
    struct Case {
        std::vector<std::string> flags;
        std::string centre;  // blue, green, red
    };
    // The light first falls on the front of the face and then on its back. The bytes are the
    // colours times 255, truncated: 0.94 gives 239 or EF, and 0.3 gives 76 or 4C. For the colour
    // 0.2, 0.4, 0.6 the factor 1.175 gives 0.235, 0.47 and 0.705, so 59, 119 and 179. The string
    // holds them as blue, green, red: B3 77 3B.
    const Case cases[] = {
        {{"--default-material", "--light-angle", "0", "0", "1"}, "\xEF\xEF\xEF"},   // 0.94
        {{"--default-material", "--light-angle", "0", "0", "-1"}, "\x4C\x4C\x4C"},  // 0.3
        {{"--default-color", "0.2", "0.4", "0.6", "--light-angle", "0", "0", "1"},
         "\xB3\x77\x3B"},  // 1.175 x (0.2, 0.4, 0.6)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags[0] + " " + c.flags[c.flags.size() - 1]);
        std::vector<std::string> args{"m.obj", "9", "9", "0.4", "-o", "c.bmp"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Outcome run = run_tessilon(work, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Pixel (4, 4) is the middle of the 9 x 9 picture, inside the triangle and away from the
        // outline, so it shows the face's shading and not a line.
        EXPECT_EQ(Picture(read_file(work + "/c.bmp")).at(4, 4), c.centre);
    }
}

// --lines material is the picture without the flag, byte for byte; none
// leaves no black pixel; all adds lines inside the police car's silhouette.
TEST_F(CliRun, LinesMaterialIsTheDefaultAndNoneDrawsNoLine) {
    const std::string car = data_path("mesh/kenney-car-kit/police.obj");
    const std::vector<std::string> base{car,     "96",   "72",      "0.9", "--fit",
                                        "--yaw", "-140", "--pitch", "-25"};
    // Renders the same view of the car with extra flags and returns the file's bytes, so the
    // pictures compared below differ in those flags alone. Each call needs a file name of its own
    // to keep the pictures apart.
    const auto picture = [&](const std::vector<std::string>& flags, const std::string& name) {
        std::vector<std::string> args = base;
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"-o", name});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(work + "/" + name);
    };
    const std::string plain = picture({}, "plain.bmp");
    EXPECT_EQ(picture({"--lines", "material"}, "material.bmp"), plain);
    const auto black_pixels = [](const std::string& bmp) {
        const Picture p(bmp);
        int count = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // Three zero bytes are written as a counted string, because a literal would end at
                // its first zero.
                count += p.at(x, y) == std::string(3, '\0') ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(black_pixels(picture({"--lines", "none"}, "none.bmp")), 0);
    // The margin of 50 pixels asks for a clear gain from the extra kinds of line; a few stray
    // pixels more would not be enough.
    EXPECT_GT(black_pixels(picture({"--lines", "all"}, "all.bmp")), black_pixels(plain) + 50);
    // In a colour of their own and wider, the same lines leave no black.
    const std::string blue = picture({"--line-color", "0", "0", "1", "--line-width", "3"}, "b.bmp");
    EXPECT_EQ(black_pixels(blue), 0);
    const Picture p(blue);
    int blue_pixels = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            blue_pixels += p.at(x, y) == std::string("\xFF\x00\x00", 3) ? 1 : 0;
        }
    }
    // Lines of width 3 must cover more than twice the pixels of the default lines. It shows that
    // the width flag works together with the colour flag, which the absence of black alone would
    // not.
    EXPECT_GT(blue_pixels, black_pixels(plain) * 2);
}

// A line is as wide as asked, measured across the left edge of a square
// that covers the middle of the picture: it lies on the background beside
// the square, and stays opaque on a transparent background.
TEST_F(CliRun, LineWidthIsMeasuredAcrossAnEdgeAndLinesStayOpaque) {
    prepare({{"square.obj",
              "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 -1\nf 1//1 2//1 3//1 4//1\n"}});
    for (const int width : {1, 3}) {
        SCOPED_TRACE(width);
        const Outcome run =
            run_tessilon(work, {"square.obj", "41", "21", "0.5", "--default-material", "--lines",
                                "all", "--line-width", std::to_string(width), "--line-color", "1",
                                "0", "0", "--transparent", "-o", "s.tga"});
        ASSERT_EQ(run.status, 0) << run.err;
        // The TGA carries alpha, which the row check needs to tell the cleared background from a
        // line pixel.
        const testsupport::Pixels p = testsupport::decode_tga(read_file(work + "/s.tga"));
        ASSERT_EQ(p.width, 41);
        // The square spans x 10 to 30 of row 10; the line runs left of it.
        std::string row;
        for (int x = 0; x < 12; ++x) {
            // Row 10 is the middle one of the 21 rows, so the walk from the left meets the
            // square's upright edge far from its corners.
            const std::uint8_t* c = p.at(x, 10);
            const bool red = c[0] == 255 && c[1] == 0 && c[2] == 0;
            // Turns each pixel into a letter: a dot for cleared background, # for opaque pure red,
            // and o for everything else. A red pixel that is partly transparent becomes an o, so a
            // line that lost its opacity shows up in the string.
            row += c[3] == 0 ? '.' : red && c[3] == 255 ? '#' : 'o';
        }
        const auto n = static_cast<std::size_t>(width);
        // For width 1 the twelve pixels read as nine dots, one # and two o's; for width 3 as seven
        // dots, three #'s and two o's. The line grows away from the square, whose own first pixels
        // stay at columns 10 and 11.
        EXPECT_EQ(row, std::string(10 - n, '.') + std::string(n, '#') + "oo");
    }
}

TEST_F(CliRun, BackgroundColoursTheUncoveredPixels) {
    prepare(triangle_files);
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--background", "0", "0.2", "1"});
    EXPECT_EQ(run.status, 0);
    const Picture p(read_file(work + "/render.bmp"));
    // The background 0, 0.2, 1 becomes the bytes 0, 51 and 255, stored in reverse as FF 33 00. The
    // explicit length of 3 is needed because the last byte is zero and would otherwise end the
    // string.
    EXPECT_EQ(p.at(0, 0), std::string("\xFF\x33\x00", 3));  // blue, green, red
    EXPECT_EQ(p.at(15, 11), std::string("\xFF\x33\x00", 3));
    // The triangle itself and its outline are drawn as without the flag.
    const Outcome plain = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", "plain.bmp"});
    EXPECT_EQ(plain.status, 0);
    const Picture q(read_file(work + "/plain.bmp"));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // In the reference picture every pixel that is not the default grey belongs to the
            // triangle or its outline. Those must be equal in both pictures; the rest may differ,
            // since it follows the background.
            if (q.at(x, y) != grey) {
                EXPECT_EQ(p.at(x, y), q.at(x, y)) << x << ", " << y;
            }
        }
    }
}

// --- Many views in one run ---

TEST_F(CliRun, ViewsGoToNumberedFilesBesideTheSuffixOfTheName) {
    prepare(triangle_files);
    // The directory has to be made first, as the program does not create the directories of its
    // output path. The dot in its name is the last one of the path, which leads to the odd suffix
    // in the warning.
    fs::create_directories(work + "/out.d");
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--views", "3", "-o", "out.d/pic"});
    EXPECT_EQ(run.status, 0);
    // The suffix warning comes once, when the first file is written.
    EXPECT_EQ(run.err, lines({"Rendering view 1 of 3...",
                              "Unrecognized output file suffix '.d/pic'; output will be in .BMP "
                              "format.",
                              "Rendering view 2 of 3...", "Rendering view 3 of 3...",
                              "Output successfully written to 'out.d/pic_0'.",
                              "Output successfully written to 'out.d/pic_1'.",
                              "Output successfully written to 'out.d/pic_2'."}));
    EXPECT_EQ(run.out, "");
    // The file name itself has no suffix, so the number goes to its end: out.d/pic becomes
    // out.d/pic_0 and not out_0.d/pic. The success lines come together after the last view, when
    // all the files are in place.
    EXPECT_EQ(listing(work), (std::set<std::string>{"tri.obj", "tri.mtl", "out.d/", "out.d/pic_0",
                                                    "out.d/pic_1", "out.d/pic_2"}));
    // View 0 is the single picture.
    testsupport::expect_matches_golden(read_file(work + "/out.d/pic_0"), "cli_triangle.bmp");
}

TEST_F(CliRun, SheetCellsAreTheSingleViewsAtTheirYaw) {
    const std::string rocket = data_path("cli/rocket.obj");
    const std::vector<std::string> base{rocket, "40", "30", "0.27", "--pitch", "-20"};
    // Both the sheet and the single pictures start from this model, cell size, scale and pitch, so
    // a cell and its single picture can differ only by the way they were made.
    auto args = [&](std::vector<std::string> flags) {
        std::vector<std::string> all = base;
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    const Outcome sheet =
        run_tessilon(work, args({"--yaw", "10", "--views", "3", "--sheet", "2", "--background", "0",
                                 "0", "1", "-o", "sheet.bmp"}));
    EXPECT_EQ(sheet.status, 0);
    const Picture p(read_file(work + "/sheet.bmp"));
    ASSERT_EQ(p.width, 80);
    ASSERT_EQ(p.height, 60);
    // Three views divide the full turn into steps of 360 / 3 = 120 degrees, counted from the given
    // yaw of 10.
    const int yaws[3] = {10, 130, 250};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string name = "single" + std::to_string(k) + ".bmp";
        EXPECT_EQ(run_tessilon(work, args({"--yaw", std::to_string(yaws[k]), "--background", "0",
                                           "0", "1", "-o", name}))
                      .status,
                  0);
        const Picture single(read_file(work + "/" + name));
        // With two columns and cells of 40 x 30, view 1 starts at column 40 and row 30, and view 2
        // at column 0 and row 0. Picture counts its rows from the bottom, so the upper row of
        // cells has the larger offset.
        const int left = (k % 2) * 40;
        const int bottom = (1 - k / 2) * 30;  // the first row of cells is the top one
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(p.at(left + x, bottom + y), single.at(x, y)) << x << ", " << y;
            }
        }
    }
    // The unused fourth cell holds the background.
    EXPECT_TRUE(covered(p, std::string("\xFF\x00\x00", 3)).max_x < 80);
    // View 3 would have filled the lower right cell, columns 40 to 79 and rows 0 to 29. It has to
    // be the blue given with --background; FF 00 00 is blue first.
    for (int y = 0; y < 30; ++y) {
        for (int x = 40; x < 80; ++x) {
            ASSERT_EQ(p.at(x, y), std::string("\xFF\x00\x00", 3)) << x << ", " << y;
        }
    }
}

TEST_F(CliRun, ViewsAreAllOrNothing) {
    prepare(triangle_files);
    // The second view's path is a directory, so its file cannot be opened;
    // a picture from an earlier run is at the third view's path.
    fs::create_directories(work + "/pic_1.bmp");
    write_file(work + "/pic_2.bmp", "earlier");
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--views", "3", "-o", "pic.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, lines({"Rendering view 1 of 3...", "Rendering view 2 of 3...",
                              "cannot open file \"pic_1.bmp\""}));
    // The first view was rendered without trouble, yet pic_0.bmp is not there, nor is any
    // temporary file. A view may therefore not be put in place until all of them have been
    // written.
    EXPECT_EQ(listing(work),
              (std::set<std::string>{"tri.obj", "tri.mtl", "pic_1.bmp/", "pic_2.bmp"}));
    // The third view was not reached, so the picture from the earlier run still has its old
    // content.
    EXPECT_EQ(read_file(work + "/pic_2.bmp"), "earlier");
}

TEST_F(CliRun, SheetTooLargeIsRejectedBeforeAnyWork) {
    const Outcome run =
        run_tessilon(work, {"missing.obj", "30000", "100", "1", "--views", "8", "--sheet", "4"});
    EXPECT_EQ(run.status, 1);
    // Four columns of 30000 pixels make 120000, and 8 views in 4 columns make 2 rows of 100, so
    // 200. The model named here does not exist, and the message is about the size, so this check
    // comes before the model is opened.
    EXPECT_EQ(run.err, lines({"the sheet would be 120000 x 200 pixels; at most 65535 each way"}));
    EXPECT_EQ(listing(work), std::set<std::string>{});
}

// --- Golden pictures of whole renders ---

struct GoldenCase {
    std::string name;
    std::string file;               // the golden picture: tests/data/golden/cli_<file>
    std::vector<std::string> args;  // model path, sizes, scale, flags
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class CliGolden : public CliRun, public testing::WithParamInterface<GoldenCase> {};

TEST_P(CliGolden, MatchesTheGoldenPicture) {
    const GoldenCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The output takes the golden picture's name without its "cli_" prefix, and the suffix of that
    // name chooses between BMP and TGA.
    args.insert(args.end(), {"-o", c.file});
    const Outcome run = run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to '" + c.file + "'."}));
    EXPECT_EQ(run.out, "");
    // The models are read from the data directory, so the working directory starts empty and may
    // hold nothing but the picture.
    EXPECT_EQ(listing(work), std::set<std::string>{c.file});
    testsupport::expect_matches_golden(read_file(work + "/" + c.file), "cli_" + c.file);
}

std::vector<GoldenCase> golden_cases() {
    const std::string rocket = data_path("cli/rocket.obj");
    const std::string torus = data_path("cli/torus.obj");
    const std::string ties = data_path("cli/ties.obj");
    // A turned and tilted view with a light from the side, shared by several rows so that they
    // differ from the plain view in one flag.
    const std::vector<std::string> view{"--yaw",         "-35", "--pitch", "-20",
                                        "--light-angle", "1",   "-1",      "1"};
    // Puts flags behind the rocket at 160 x 120 and scale 0.27. Rows with another size or scale
    // spell out their arguments.
    auto rocket_args = [&](std::vector<std::string> flags) {
        std::vector<std::string> all{rocket, "160", "120", "0.27"};
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    // The first list is taken by value, so extending it does not change the shared view.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Several rows may share one golden picture: the plain view and the runs with one and five
    // threads all point to rocket_view.bmp, so a result that depends on the threads cannot match
    // in all three. A negative scale factor is valid and mirrors the model, while a scale of zero
    // is refused in the table of failures.
    return {
        {"RocketDefaults", "rocket_defaults.bmp", rocket_args({})},
        {"RocketViewBmp", "rocket_view.bmp", rocket_args(view)},
        {"RocketViewTga", "rocket_view.tga", rocket_args(view)},
        {"RocketSideLightOrange", "rocket_side_light_orange.bmp",
         rocket_args({"--yaw", "80", "--light-angle", "-1", "0.5", "0.3", "--light-color", "1",
                      "0.6", "0.2"})},
        {"RocketFromBelowTga", "rocket_from_below.tga",
         rocket_args({"--pitch", "35", "--yaw", "20"})},
        {"RocketCullFront", "rocket_cull_front.bmp", rocket_args(plus(view, {"--cull", "front"}))},
        {"RocketCullBack", "rocket_cull_back.bmp", rocket_args(plus(view, {"--cull", "back"}))},
        // Every thread count draws the same picture.
        {"RocketViewOneThread", "rocket_view.bmp", rocket_args(plus(view, {"--threads", "1"}))},
        {"RocketViewFiveThreads", "rocket_view.bmp", rocket_args(plus(view, {"--threads", "5"}))},
        {"RocketFlatNormals", "rocket_flat_normals.bmp",
         rocket_args(plus(view, {"--autocompute-normals"}))},
        {"RocketOddSizeMirrored",
         "rocket_odd_size_mirrored.bmp",
         {rocket, "101", "75", "-0.3", "--yaw", "10"}},
        {"CornellBox",
         "cornell_box.bmp",
         {data_path("cli/cornell_box.obj"), "160", "160", "0.0007", "--autocompute-normals",
          "--light-angle", "0.3", "-0.5", "1", "--yaw", "-25", "--pitch", "-10"}},
        {"KnotBareRecipe",
         "knot_recipe.bmp",
         {example_path("knot.obj"), "160", "120", "0.9", "--default-material", "--smooth-normals",
          "--fit"}},
        {"KnotFlatNormals",
         "knot_flat_normals.bmp",
         {example_path("knot.obj"), "160", "120", "0.9", "--default-material",
          "--autocompute-normals", "--fit"}},
        {"Regr01ZUpFit",
         "regr01_z_up_fit.bmp",
         {data_path("mesh/assimp/regr01.obj"), "160", "120", "0.95", "--fit", "--pitch", "-90",
          "--yaw", "30"}},
        {"CornellBoxSmoothFitBackground",
         "cornell_box_smooth_fit.bmp",
         {data_path("cli/cornell_box.obj"), "120", "120", "1", "--fit", "--smooth-normals",
          "--background", "0.1", "0.1", "0.15", "--yaw", "-25", "--pitch", "-10"}},
        {"PoliceCarTga",
         "police.tga",
         {data_path("cli/police.obj"), "160", "120", "0.3", "--yaw", "-140", "--pitch", "-25",
          "--light-angle", "1", "-1", "1"}},
        // The arithmetic most likely to differ between compilers and
        // optimisation levels: extreme pitch and yaw, tilted lights on glossy
        // materials, vertex normals far from unit length, and depths that tie.
        // CI runs these in the g++ release build, the clang build and the
        // unoptimised build, so that all three must write the very same bytes.
        // The models are made by scripts/make_arithmetic_models.py.
        {"RocketNearlyStraightDown",
         "arith_rocket_nearly_straight_down.bmp",
         {rocket, "160", "120", "0.27", "--pitch", "89.99", "--yaw", "-1234.5", "--light-angle",
          "1", "-1", "1"}},
        {"RocketManyTurns",
         "arith_rocket_many_turns.tga",
         {rocket, "120", "160", "0.3", "--pitch", "-450.25", "--yaw", "100000.125"}},
        {"TorusGlossTiltedLight",
         "arith_torus_gloss_tilted_light.bmp",
         {torus, "160", "120", "0.45", "--pitch", "-35", "--yaw", "20", "--light-angle", "0.3",
          "-0.8", "0.52", "--light-color", "1", "0.9", "0.75"}},
        {"TorusGrazingLight",
         "arith_torus_grazing_light.tga",
         {torus, "160", "120", "0.45", "--pitch", "60", "--yaw", "-70", "--light-angle", "-1",
          "0.02", "0.001"}},
        {"DepthTiesFacingTheViewer",
         "arith_ties_facing.bmp",
         {ties, "120", "120", "0.5", "--autocompute-normals", "--light-angle", "0.2", "-0.3", "1"}},
        {"DepthTiesTilted",
         "arith_ties_tilted.bmp",
         {ties, "120", "120", "0.5", "--yaw", "25", "--pitch", "-20", "--autocompute-normals",
          "--light-angle", "0.2", "-0.3", "1"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, CliGolden, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& p) { return p.param.name; });

// --- PNG and --transparent over real models ---

struct ModelCase {
    std::string name;
    std::string path;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

// Fixture for checks that hold for any model, whatever it looks like: they compare pictures of the
// same view with each other and need no golden file.
class CliModel : public CliRun, public testing::WithParamInterface<ModelCase> {
protected:
    // Renders the model, framed and turned, at `width` x `height` with `flags`
    // into `file`, and returns the file's bytes.
    std::string picture(const std::string& width, const std::string& height,
                        const std::vector<std::string>& flags, const std::string& file) {
        // The models differ widely in size and position, so --fit is what brings each of them onto
        // the canvas. The caller's flags come after the shared ones, and the output name comes
        // last.
        std::vector<std::string> args{GetParam().path, width, height,    "0.9", "--fit",
                                      "--yaw",         "30",  "--pitch", "-20"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), {"-o", file});
        const Outcome run = run_tessilon(work, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "Output successfully written to '" + file + "'."}));
        EXPECT_EQ(run.out, "");
        return read_file(work + "/" + file);
    }
};

TEST_P(CliModel, PngHoldsTheBmpPixelsAtEveryRowLength) {
    // Widths 1 to 5 meet every BMP row padding; one row; one column.
    const std::pair<std::string, std::string> sizes[] = {{"1", "4"}, {"2", "4"},   {"3", "4"},
                                                         {"4", "4"}, {"5", "4"},   {"9", "1"},
                                                         {"1", "9"}, {"101", "75"}};
    // A row of 1, 2, 3, 4 or 5 pixels has 3, 6, 9, 12 or 15 bytes and so needs 1, 2, 3, 0 or 1
    // bytes of padding. A mistake in the padding would shift the rows of the BMP against those of
    // the PNG.
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(width + "x" + height);
        using namespace testsupport;
        const Pixels bmp = decode_bmp(picture(width, height, {}, "p.bmp"));
        const Pixels png = decode_png(picture(width, height, {"--format", "png"}, "p.png"));
        EXPECT_EQ(png.channels, 3);
        expect_same_pixels(png, bmp);
        // Under --transparent: the same colours, and the same alpha in both files.
        const Pixels tga_alpha = decode_tga(picture(width, height, {"--transparent"}, "t.tga"));
        const Pixels png_alpha =
            decode_png(picture(width, height, {"--transparent", "--format", "png"}, "t.png"));
        EXPECT_EQ(png_alpha.channels, 4);
        // With its alpha removed the transparent picture must equal the ordinary one, so
        // --transparent changes no colour, not even that of the cleared pixels, which keep the
        // background's.
        expect_same_pixels(without_alpha(tga_alpha), bmp);
        expect_same_pixels(png_alpha, tga_alpha);
    }
}

TEST_P(CliModel, TransparentClearsExactlyThePixelsNothingWasDrawnOn) {
    using namespace testsupport;
    // Nothing drawn: the pixels whose colour follows the background.
    const Pixels magenta = decode_tga(
        picture("160", "120", {"--transparent", "--background", "1", "0", "1"}, "m.tga"));
    const Pixels green = decode_png(
        picture("160", "120", {"--transparent", "--format", "png", "--background", "0", "1", "0"},
                "g.png"));
    // The checks on channels and size come first because the loop reads four channels of both
    // pictures at the same places.
    ASSERT_EQ(magenta.channels, 4);
    ASSERT_EQ(green.channels, 4);
    ASSERT_EQ(magenta.bytes.size(), green.bytes.size());
    int clear = 0;
    int outline_by_clear = 0;  // black opaque pixels next to a clear one
    for (int y = 0; y < magenta.height; ++y) {
        for (int x = 0; x < magenta.width; ++x) {
            // Magenta and green differ in every channel, so a pixel that shows the background
            // differs between the pictures, while a drawn one has the same colour in both. This
            // finds the undrawn pixels without relying on the alpha values under test.
            const bool undrawn =
                !std::equal(magenta.at(x, y), magenta.at(x, y) + 3, green.at(x, y));
            const unsigned alpha = undrawn ? 0 : 255;
            ASSERT_EQ(magenta.at(x, y)[3], alpha) << "TGA pixel " << x << ", " << y;
            ASSERT_EQ(green.at(x, y)[3], alpha) << "PNG pixel " << x << ", " << y;
            clear += undrawn ? 1 : 0;
            const std::uint8_t* p = magenta.at(x, y);
            if (!undrawn && p[0] == 0 && p[1] == 0 && p[2] == 0) {
                // Looks at the four direct neighbours. The range test stands before each access,
                // so at the border of the picture no pixel outside is read.
                const bool by_clear = (x > 0 && magenta.at(x - 1, y)[3] == 0) ||
                                      (x + 1 < magenta.width && magenta.at(x + 1, y)[3] == 0) ||
                                      (y > 0 && magenta.at(x, y - 1)[3] == 0) ||
                                      (y + 1 < magenta.height && magenta.at(x, y + 1)[3] == 0);
                outline_by_clear += by_clear ? 1 : 0;
            }
        }
    }
    // These bounds keep the loop from passing on a picture that is all background or all model,
    // where one half of the rule would not have been tried.
    EXPECT_GT(clear, 0);
    EXPECT_LT(clear, 160 * 120);
    EXPECT_GT(outline_by_clear, 0) << "no outline against the background";
}

// The corpus mixes whole scenes with small files from other projects' test data, so the rules are
// tried on faces, materials and normals of quite different origin.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CliModel,
    testing::Values(ModelCase{"CornellBox", data_path("cli/cornell_box.obj")},
                    ModelCase{"PoliceCar", data_path("cli/police.obj")},
                    ModelCase{"Spider", data_path("mesh/assimp/spider.obj")},
                    ModelCase{"ConcavePolygon", data_path("mesh/assimp/concave_polygon.obj")},
                    ModelCase{"Regr01", data_path("mesh/assimp/regr01.obj")},
                    ModelCase{"MapBump", data_path("mesh/tinyobjloader/map-bump.obj")},
                    ModelCase{"TextureOptions",
                              data_path("mesh/tinyobjloader/texture-options-issue-85.obj")}),
    [](const testing::TestParamInfo<ModelCase>& p) { return p.param.name; });

// --timings adds one line at the end and changes nothing else.
TEST_F(CliRun, TimingsAreOneMoreLineAtTheEnd) {
    prepare(triangle_files);
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--timings", "--threads", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string usual =
        lines({"Rendering...", "Output successfully written to 'render.bmp'."});
    // The check has to stop the test on failure, because the code below cuts the text at this
    // length, and substr() throws when the text is shorter than that.
    ASSERT_EQ(run.err.substr(0, usual.size()), usual);
    // Every run of digits stands for a figure: the line's shape without them.
    std::string shape;
    for (const char c : run.err.substr(usual.size())) {
        const bool digit = c >= '0' && c <= '9';
        // A digit is added only when the shape does not already end in 9, so a run of digits
        // shrinks to one: "0.004" becomes "9.9" and "12.5" becomes "9.9" as well. The measured
        // times may thus have any length.
        if (!digit || shape.empty() || shape.back() != '9') {
            shape += digit ? '9' : c;
        }
    }
    EXPECT_EQ(shape, "timings: read 9.9, render 9.9, write 9.9, total 9.9 (s, 9 threads)\n")
        << run.err;
    // The shape has lost the number of threads, so the figure itself is looked for in the original
    // line.
    EXPECT_NE(run.err.find("(s, 2 threads)"), std::string::npos) << run.err;
    testsupport::expect_matches_golden(read_file(work + "/render.bmp"), "cli_triangle.bmp");
}

// --timings reports every route through the job: the numbered views and the
// sheet too, after the lines they print.
TEST_F(CliRun, TimingsCloseEveryRoute) {
    prepare(triangle_files);
    // The routes are numbered files, a sheet, and a single view asked for through --views. Each
    // writes its pictures in its own way, and the timings line has to follow all of them.
    const std::vector<std::vector<std::string>> routes{
        {"--views", "2", "-o", "v.bmp"},
        {"--views", "2", "--sheet", "2", "-o", "s.bmp"},
        {"--views", "1", "-o", "one.bmp"},
    };
    for (const std::vector<std::string>& route : routes) {
        std::vector<std::string> args{"tri.obj", "16", "12", "0.5", "--timings"};
        args.insert(args.end(), route.begin(), route.end());
        const Outcome run = run_tessilon(work, args);
        SCOPED_TRACE(route[1] + " " + route[2]);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        // The search starts before the final newline, so it finds the end of the last line but
        // one; the last line begins right behind it.
        const std::size_t last = run.err.rfind('\n', run.err.size() - 2);
        ASSERT_NE(last, std::string::npos) << run.err;
        // The compared text has 15 characters and ends in the first digit of the reading time, so
        // a model as small as this must be read in under a second.
        EXPECT_EQ(run.err.substr(last + 1, 15), "timings: read 0") << run.err;
        EXPECT_NE(run.err.substr(0, last).find("Output successfully written"), std::string::npos)
            << run.err;
    }
}

// What a job claims as its peak memory when it decides whether the machine
// can take it covers what it really holds: the single picture, the
// transparent one with its mask, and a sheet beside its views.
TEST_F(CliRun, JobHoldsNoMoreMemoryThanItClaims) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is not the job's";
#endif
    prepare(triangle_files);
    // Each kind of job holds different buffers: the picture alone, the mask beside it, the extra
    // values kept for all kinds of lines, and a sheet of 3 x 600 by 2 x 500 pixels beside the
    // views drawn for it.
    const std::vector<std::vector<std::string>> jobs{
        {"tri.obj", "2000", "1500", "0.5", "-o", "one.bmp"},
        {"tri.obj", "2000", "1500", "0.5", "--transparent", "-o", "one.tga"},
        // Tiles that no face reaches keep their buffers unwritten: the
        // triangle covers nearly all of this canvas, so that the lines'
        // buffers are written nearly everywhere.
        {"tri.obj", "2000", "1500", "3", "--lines", "all", "-o", "lines.bmp"},
        {"tri.obj", "600", "500", "0.5", "--views", "6", "--sheet", "3", "-o", "sheet.bmp"},
    };
    // The claim covers the job's own buffers. What the process needs besides them is allowed for
    // here with 48 MiB, or 50,331,648 bytes.
    constexpr std::uint64_t program_bytes = 48u << 20;  // code, libraries, band buffers
    for (const std::vector<std::string>& job : jobs) {
        SCOPED_TRACE(job.back());
        // Rebuilds the command line as main() would receive it, with the program's name first. The
        // pointers refer to the strings of the job, which outlive the list.
        std::vector<const char*> argv{"tessilon"};
        for (const std::string& a : job) {
            argv.push_back(a.c_str());
        }
        // The same arguments are read inside the test to learn the claim and are then run for
        // real. std::get throws if the line was refused or asked for help, so a mistyped job fails
        // here instead of being measured.
        const auto settings =
            std::get<JobSettings>(read_command_line(static_cast<int>(argv.size()), argv.data()));
        const std::uint64_t claimed = job_peak_bytes(settings);
        const Outcome run = run_tessilon(work, job);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_LE(run.peak_bytes, claimed + program_bytes);
        // The lower bound keeps the claim honest in the other direction: one that is far too large
        // would refuse jobs the machine could do. Dividing before multiplying avoids overflow and
        // loses at most a few bytes.
        EXPECT_GE(run.peak_bytes, claimed / 4 * 3);  // every byte claimed is written
    }
}

// A thread that cannot start (no address space left for its stack) leaves
// the work to the threads that did: the run ends with the picture or with
// "out of memory", never with a signal, at every thread count.
TEST_F(CliRun, ThreadsThatCannotStartNeverAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    const std::string knot = example_path("knot.obj");
    for (const char* threads : {"1", "2", "3", "4", "8"}) {
        // The limits run from a space in which hardly anything fits to one that may do for some of
        // the threads, so a start can fail at different moments. Which runs succeed depends on the
        // system, so the test does not demand success at any of them.
        for (const rlim_t megabytes : {20u, 30u, 40u, 60u}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(megabytes) + " MB");
            const Outcome run =
                run_tessilon(work,
                             {knot, "64", "48", "0.9", "--fit", "--default-material",
                              "--smooth-normals", "--threads", threads, "-o", "out.bmp"},
                             {.address_space = megabytes << 20});
            // A thread that cannot be created makes std::thread throw, and an exception that is
            // not caught ends the process by SIGABRT. A signal of 0 rules that out, whatever the
            // status is.
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.out, "");
            if (run.status != 0) {
                EXPECT_EQ(run.status, 1);
                // Takes the last line, as "out of memory" may come before or after "Rendering...".
                // If it is the only line, rfind() finds nothing and returns npos; adding 1 wraps
                // round to 0, so the whole text is compared.
                EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1),
                          "out of memory\n");
            }
        }
    }
}

}  // namespace
