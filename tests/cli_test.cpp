// End-to-end runs of the built program, as a user would start it: no shell,
// a fresh working directory per test, and every run checked for its exit
// status, its whole standard error, an empty standard output and the files
// it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::temp_path;
using testsupport::write_file;

namespace {

struct Outcome {
    int status = -1;  // exit status; -1 when the program did not exit by itself
    int signal = 0;   // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Resource limits for the child, 0 meaning "as inherited".
struct Limits {
    rlim_t address_space = 0;
    rlim_t file_size = 0;
};

// Runs the program in `dir` with argv[0] = "tessilon" followed by `args`.
// Standard output and error go to files next to `dir`, not inside it.
Outcome run_tessilon(const std::string& dir, const std::vector<std::string>& args,
                     const Limits& limits = {}) {
    const std::string out_path = temp_path("stdout.txt");
    const std::string err_path = temp_path("stderr.txt");
    std::vector<std::string> strings{"tessilon"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    Outcome run;
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) {
        ADD_FAILURE() << "cannot open the capture files";
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {  // the child: only async-signal-safe calls until exec
        if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        if (limits.address_space != 0) {
            const rlimit r{limits.address_space, limits.address_space};
            setrlimit(RLIMIT_AS, &r);
        }
        if (limits.file_size != 0) {
            signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
            const rlimit r{limits.file_size, limits.file_size};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        execv(TESSILON_EXE, argv.data());
        _exit(127);
    }
    close(out_fd);
    close(err_fd);
    close(in_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        run.signal = WTERMSIG(wait_status);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& t : texts) {
        joined += t + "\n";
    }
    return joined;
}

// Every file and directory under `dir`, relative to it; directories end in '/'.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        names.insert(entry.is_directory() ? name + "/" : name);
    }
    return names;
}

std::string data_path(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/" + name;
}

std::string example_path(const std::string& name) {
    return std::string(TESSILON_SOURCE_DIR) + "/examples/" + name;
}

// A red triangle facing the viewer, with its material library.
const char* triangle_obj = R"(mtllib tri.mtl
v -0.5 -0.5 0
v 0.5 -0.5 0
v 0 0.5 0
vn 0 0 1
usemtl red
f 1//1 2//1 3//1
)";
const char* triangle_mtl = "newmtl red\nKa 0.1 0 0\nKd 1 0 0\n";

// What a case puts into the working directory first; a name ending in '/'
// is a directory.
using Files = std::vector<std::pair<std::string, std::string>>;

const Files triangle_files{{"tri.obj", triangle_obj}, {"tri.mtl", triangle_mtl}};

Files operator+(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CliRun : public testing::Test {
protected:
    void SetUp() override {
        work = temp_path("work");
        fs::remove_all(work);  // what an earlier run of the same test left
        fs::create_directories(work);
    }

    void prepare(const Files& setup) {
        for (const auto& [name, contents] : setup) {
            if (!name.empty() && name.back() == '/') {
                fs::create_directories(work + "/" + name);
            } else {
                write_file(work + "/" + name, contents);
            }
        }
    }

    static std::set<std::string> names(const Files& setup) {
        std::set<std::string> result;
        for (const auto& entry : setup) {
            result.insert(entry.first);
        }
        return result;
    }

    std::string work;
};

// --- Rejections and failures: status 1, one message, no picture ---

struct FailureCase {
    std::string name;
    Files setup;
    std::vector<std::string> args;
    std::string err;  // the whole standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CliFailure : public CliRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsItsMessageAndLeavesNoPicture) {
    const FailureCase& c = GetParam();
    prepare(c.setup);
    const Outcome run = run_tessilon(work, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(work), names(c.setup));
}

std::vector<FailureCase> failure_cases() {
    const std::string usage = read_file(data_path("cli/usage.txt"));
    const std::vector<std::string> tri{"tri.obj", "16", "12", "0.5"};
    auto with = [&](std::vector<std::string> flags) {
        std::vector<std::string> all = tri;
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    const std::string rendering = "Rendering...\n";
    return {
        {"NoArguments", {}, {}, usage},
        {"ThreeArguments", triangle_files, {"tri.obj", "16", "12"}, usage},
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
        {"CullUpperCase", triangle_files, with({"--cull", "FRONT"}),
         lines({"--cull expects 'front', 'back', or 'none'"})},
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
        {"CanvasLargerThanMemory",
         triangle_files,
         {"tri.obj", "65535", "65535", "0.5"},
         lines({"out of memory"})},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, CliFailure, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

TEST_F(CliRun, WriteErrorOnADeviceKeepsTheDevice) {
    struct stat before {};
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    prepare(triangle_files);
    // 1x1 fails only when the file is closed; 160x120 already while writing.
    for (const char* size : {"1", "160"}) {
        SCOPED_TRACE(size);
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
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    EXPECT_EQ(listing(work), names(triangle_files));
}

TEST_F(CliRun, WriteErrorOnARegularFileRemovesIt) {
    prepare(triangle_files);
    // The file-size limit makes the disk "full" after 1000 bytes of picture.
    for (const char* output : {"out.bmp", "out.tga"}) {
        SCOPED_TRACE(output);
        const Outcome run =
            run_tessilon(work, {"tri.obj", "160", "120", "0.5", "-o", output}, {0, 1000});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  lines({"Rendering...", "error writing file \"" + std::string(output) + "\""}));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listing(work), names(triangle_files));
    }
}

TEST_F(CliRun, AllocationFailureIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    prepare(triangle_files);
    // A 384 MB canvas under a 256 MB address-space limit: the allocation
    // itself fails, well below the machine's memory.
    const Outcome run =
        run_tessilon(work, {"tri.obj", "4000", "4000", "0.5", "-o", "out.bmp"}, {256u << 20, 0});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, lines({"out of memory"}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(work), names(triangle_files));
}

// --- The output path: suffix rules and the success lines ---

struct OutputCase {
    std::string name;
    std::vector<std::string> flags;  // after "tri.obj 16 12 0.5"
    std::string file;                // the picture written
    std::string warning;             // the suffix in the warning, or none
    bool tga;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class CliOutput : public CliRun, public testing::WithParamInterface<OutputCase> {};

const char* no_warning = "(none)";

TEST_P(CliOutput, ChoosesTheFormatBySuffix) {
    const OutputCase& c = GetParam();
    prepare(triangle_files);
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
    files.insert(c.file);
    EXPECT_EQ(listing(work), files);
    // The same picture, whatever the name: byte for byte the golden one.
    testsupport::expect_matches_golden(read_file(work + "/" + c.file),
                                       c.tga ? "cli_triangle.tga" : "cli_triangle.bmp");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliOutput,
    testing::Values(
        OutputCase{"DefaultName", {}, "render.bmp", no_warning, false},
        OutputCase{"LowerBmp", {"-o", "a.bmp"}, "a.bmp", no_warning, false},
        OutputCase{"UpperBmp", {"--output", "a.BMP"}, "a.BMP", no_warning, false},
        OutputCase{"LowerTga", {"-o", "a.tga"}, "a.tga", no_warning, true},
        OutputCase{"UpperTga", {"-o", "a.TGA"}, "a.TGA", no_warning, true},
        OutputCase{"MixedCaseBmp", {"-o", "a.Bmp"}, "a.Bmp", ".Bmp", false},
        OutputCase{"MixedCaseTga", {"-o", "a.Tga"}, "a.Tga", ".Tga", false},
        OutputCase{"NoDot", {"-o", "picture"}, "picture", "", false},
        OutputCase{
            "DotOnlyInDirectory", {"-o", "out.d/picture"}, "out.d/picture", ".d/picture", false},
        OutputCase{"LastOccurrenceCounts",
                   {"-o", "first.tga", "-o", "second.bmp"},
                   "second.bmp",
                   no_warning,
                   false}),
    [](const testing::TestParamInfo<OutputCase>& p) { return p.param.name; });

TEST_F(CliRun, ExistingPictureIsReplaced) {
    prepare(triangle_files);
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
    ASSERT_EQ(picture.size(), 54u + 8 * 6 * 3);
    EXPECT_EQ(picture.substr(54), std::string(8 * 6 * 3, '\x7F'));  // 0.5 x 255, truncated
}

// --- Flags for real models: framing, stand-in material, smooth normals, background ---

// The pixels of a 24-bit bottom-up BMP as the program writes it.
struct Picture {
    int width = 0;
    int height = 0;
    std::string bytes;

    explicit Picture(const std::string& file) : bytes(file) {
        if (file.size() >= 54) {
            width = static_cast<unsigned char>(file[18]) | static_cast<unsigned char>(file[19])
                                                               << 8;
            height = static_cast<unsigned char>(file[22]) | static_cast<unsigned char>(file[23])
                                                                << 8;
        }
    }
    // Blue, green, red of pixel (x, y), row 0 at the bottom.
    std::string at(int x, int y) const {
        const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        return bytes.substr(
            54 + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3, 3);
    }
};

// The columns and rows that hold a pixel other than `background`.
struct Extent {
    int min_x = INT_MAX, min_y = INT_MAX, max_x = -1, max_y = -1;
    bool empty() const { return max_x < 0; }
};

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
    EXPECT_TRUE(covered(unframed, unframed.at(0, 0)).empty());

    const Outcome fit = run_tessilon(work, {model, "160", "120", "0.9", "--fit", "-o", "fit.bmp"});
    EXPECT_EQ(fit.status, 0);
    EXPECT_EQ(fit.err, lines({"Rendering...", "Output successfully written to 'fit.bmp'."}));
    const Extent e = covered(Picture(read_file(work + "/fit.bmp")), grey);
    ASSERT_FALSE(e.empty());
    // Centred, and 0.9 of the tighter side (the outline adds a pixel each way).
    const int w = e.max_x - e.min_x + 1;
    const int h = e.max_y - e.min_y + 1;
    EXPECT_TRUE(std::abs(w - 144) <= 3 || std::abs(h - 108) <= 3) << w << " x " << h;
    EXPECT_LE(std::abs((e.min_x + e.max_x) - 159), 3);
    EXPECT_LE(std::abs((e.min_y + e.max_y) - 119), 3);
}

TEST_F(CliRun, DefaultMaterialDrawsFacesWithoutOne) {
    // The bare knot names no material at all: without the flag its faces are
    // not drawn and the picture is background only.
    const std::string knot = example_path("knot.obj");
    const Outcome bare = run_tessilon(work, {knot, "64", "48", "0.9", "--fit", "-o", "bare.bmp"});
    EXPECT_EQ(bare.status, 0);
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
    prepare({{"box.obj", "mtllib gone.mtl\n" + box}});
    const std::vector<std::string> args{"box.obj", "40", "30",      "0.4",
                                        "--yaw",   "30", "--pitch", "20"};

    const Outcome strict = run_tessilon(work, args);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err,
              lines({"error parsing file \"box.obj\": failed to open mtl file gone.mtl"}));
    EXPECT_EQ(listing(work), std::set<std::string>{"box.obj"});

    std::vector<std::string> tolerant = args;
    tolerant.push_back("--default-material");
    const Outcome run = run_tessilon(work, tolerant);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              lines({"warning: file \"box.obj\": failed to open mtl file gone.mtl; it is skipped",
                     "warning: file \"box.obj\": no material named 'Default'; its faces get the "
                     "default material",
                     "Rendering...", "Output successfully written to 'render.bmp'."}));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(covered(Picture(read_file(work + "/render.bmp")), grey).empty());
}

TEST_F(CliRun, BackgroundColoursTheUncoveredPixels) {
    prepare(triangle_files);
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--background", "0", "0.2", "1"});
    EXPECT_EQ(run.status, 0);
    const Picture p(read_file(work + "/render.bmp"));
    EXPECT_EQ(p.at(0, 0), std::string("\xFF\x33\x00", 3));  // blue, green, red
    EXPECT_EQ(p.at(15, 11), std::string("\xFF\x33\x00", 3));
    // The triangle itself and its outline are drawn as without the flag.
    const Outcome plain = run_tessilon(work, {"tri.obj", "16", "12", "0.5", "-o", "plain.bmp"});
    EXPECT_EQ(plain.status, 0);
    const Picture q(read_file(work + "/plain.bmp"));
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (q.at(x, y) != grey) {
                EXPECT_EQ(p.at(x, y), q.at(x, y)) << x << ", " << y;
            }
        }
    }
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
    args.insert(args.end(), {"-o", c.file});
    const Outcome run = run_tessilon(work, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, lines({"Rendering...", "Output successfully written to '" + c.file + "'."}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(work), std::set<std::string>{c.file});
    testsupport::expect_matches_golden(read_file(work + "/" + c.file), "cli_" + c.file);
}

std::vector<GoldenCase> golden_cases() {
    const std::string rocket = example_path("rocket.obj");
    const std::vector<std::string> view{"--yaw",         "-35", "--pitch", "-20",
                                        "--light-angle", "1",   "-1",      "1"};
    auto rocket_args = [&](std::vector<std::string> flags) {
        std::vector<std::string> all{rocket, "160", "120", "0.27"};
        all.insert(all.end(), flags.begin(), flags.end());
        return all;
    };
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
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
    };
}

INSTANTIATE_TEST_SUITE_P(Table, CliGolden, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& p) { return p.param.name; });

// --timings adds one line at the end and changes nothing else.
TEST_F(CliRun, TimingsAreOneMoreLineAtTheEnd) {
    prepare(triangle_files);
    const Outcome run =
        run_tessilon(work, {"tri.obj", "16", "12", "0.5", "--timings", "--threads", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string usual =
        lines({"Rendering...", "Output successfully written to 'render.bmp'."});
    ASSERT_EQ(run.err.substr(0, usual.size()), usual);
    // Every run of digits stands for a figure: the line's shape without them.
    std::string shape;
    for (const char c : run.err.substr(usual.size())) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit || shape.empty() || shape.back() != '9') {
            shape += digit ? '9' : c;
        }
    }
    EXPECT_EQ(shape, "timings: read 9.9, render 9.9, write 9.9, total 9.9 (s, 9 threads)\n")
        << run.err;
    EXPECT_NE(run.err.find("(s, 2 threads)"), std::string::npos) << run.err;
    testsupport::expect_matches_golden(read_file(work + "/render.bmp"), "cli_triangle.bmp");
}

}  // namespace
