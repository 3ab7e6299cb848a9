/*
 * Gives each test a scratch directory and checks bytes, error messages and files for the tests.
 * scratch_dir() alone maps a test to its directory: temp_path() creates what it names, and the
 * listener ScratchCleaner, added during static initialisation, removes the same path once the test
 * has passed. The flag scratch_root_made links the two, so that a process which asked for no path
 * makes no root just to delete it. Golden comparison goes through the file helpers and words a
 * mismatch with locate() and hex().
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

std::string golden_path(const std::string& name) {
    return std::string(TESSILON_TEST_DATA_DIR) + "/golden/" + name;
}

// Little-endian; `at + 1` must lie inside `b`. The casts keep a byte such as 0x80 from turning
// negative. Bytes 40 01 give 0x140, which is 320.
unsigned u16_at(const std::string& b, std::size_t at) {
    const unsigned lo = static_cast<unsigned char>(b[at]);
    const unsigned hi = static_cast<unsigned char>(b[at + 1]);
    return lo | hi << 8;
}

unsigned u32_at(const std::string& b, std::size_t at) {
    return u16_at(b, at) | (u16_at(b, at + 2) << 16);
}

// Describes where byte `offset` of a BMP or TGA file lies, as a pixel.
std::string locate(const std::string& bytes, std::size_t offset) {
    std::ostringstream os;
    os << "byte " << offset;
    if (bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M' && offset >= 54) {
        const unsigned width = u32_at(bytes, 18);
        // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
        // Offset 74 is then 20 bytes into the data, so x = (20 % 16) / 3 = 1 and y = 20 / 16 = 1.
        const std::size_t row_size = (3 * width + 3) / 4 * 4;
        const std::size_t in_data = offset - 54;
        os << " (BMP pixel x=" << (in_data % row_size) / 3
           << ", row from bottom y=" << in_data / row_size << ")";
    } else if (bytes.size() >= 18 && bytes[2] == 2 && offset >= 18) {
        const unsigned width = u16_at(bytes, 12);
        const std::size_t pixel = (offset - 18) / 4;
        if (width > 0) {
            os << " (TGA pixel x=" << pixel % width << ", row from bottom y=" << pixel / width
               << ")";
        }
    }
    return os.str();
}

// The bytes from `offset` on, enough to show one pixel's channels.
std::string pixel_bytes(const std::string& bytes, std::size_t offset) {
    return hex(bytes.substr(offset, 4));
}

// The process's scratch root: a fresh directory under the test temporary
// directory, made on first use. Every test process has its own, so that
// parallel runs (two build trees, two compilers) never share files.
const std::string& scratch_root() {
    static const std::string root = [] {
        std::string pattern = ::testing::TempDir() + "tessilon_test_XXXXXX";
        // mkdtemp() replaces the X's inside `pattern` itself, so the string returned below is the
        // real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch directory from " + pattern);
        }
        return pattern;
    }();
    return root;
}

bool scratch_root_made = false;

// The running test's scratch directory (not created here): its suite and name
// under the root, or "outside_tests" when no test is running.
std::string scratch_dir(const ::testing::TestInfo* info) {
    scratch_root_made = true;
    std::string name = "outside_tests";
    if (info != nullptr) {
        name = std::string(info->test_suite_name()) + "_" + info->name();
    }
    // A parameterised test has slashes in its names, which would nest directories: suite
    // Loops/Draw with test Fill/SSE2 becomes Loops_Draw_Fill_SSE2.
    for (char& c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-')) {
            c = '_';
        }
    }
    return scratch_root() + "/" + name;
}

// Removes a test's scratch files when it passes; keeps them, and prints where
// they are, when it fails. At the end the root goes too, unless it keeps the
// files of a failed test.
class ScratchCleaner : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        // Must come before scratch_dir(), which sets the flag and creates the root.
        if (!scratch_root_made) {
            return;
        }
        const std::string dir = scratch_dir(&info);
        std::error_code ec;
        if (!std::filesystem::exists(dir, ec)) {
            return;
        }
        if (info.result()->Failed()) {
            std::printf("scratch files of the failed test kept in %s\n", dir.c_str());
        } else {
            std::filesystem::remove_all(dir, ec);
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (scratch_root_made) {
            const std::string dir = scratch_dir(nullptr);
            std::error_code ec;
            // Paths handed out outside tests belong to no single test, so they go only when the
            // whole program passed.
            if (!::testing::UnitTest::GetInstance()->Failed()) {
                std::filesystem::remove_all(dir, ec);
            }
            std::filesystem::remove(scratch_root(), ec);  // only when empty
        }
    }
};

// gtest owns the appended listener and deletes it. Sharing a source file with temp_path(), this
// initialiser is linked in wherever scratch paths are used.
[[maybe_unused]] const bool scratch_cleaner_added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
    return true;
}();

}  // namespace

// Creates the directory but not the file. The same name gives the same path throughout a test,
// which is how finish_tessilon() finds the output that start_tessilon() captured.
std::string temp_path(const std::string& name) {
    const std::string dir = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info());
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

void write_file(const std::string& path, const std::string& contents) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A missing file and an empty one both give an empty string, so expect_matches_golden() asks
// file_exists() first.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// An exception of another type is not caught here and passes on to the caller.
void expect_logic_error(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "expected logic_error \"" << message << "\", nothing was thrown";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

void expect_matches_golden(const std::string& actual, const std::string& name) {
    const std::string path = golden_path(name);
    const char* update = std::getenv("TESSILON_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the file, and nothing is compared in such a run.
    if (update != nullptr && std::string(update) == "1") {
        write_file(path, actual);
        return;
    }
    ASSERT_TRUE(file_exists(path))
        << "missing golden file " << path << " (run with TESSILON_UPDATE_GOLDEN=1 to create it)";
    const std::string expected = read_file(path);
    if (expected == actual) {
        return;
    }
    const std::string saved = std::string(TESSILON_BINARY_DIR) + "/golden-mismatch/" + name;
    write_file(saved, actual);
    std::size_t i = 0;
    // Stops at the shorter length at the latest: when 60 actual bytes match the start of 100
    // expected ones, `i` is 60 and the actual side prints the end marker. `i` cannot pass either
    // size.
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
        ++i;
    }
    ADD_FAILURE() << "picture differs from golden " << path << ": sizes " << expected.size()
                  << " (expected) and " << actual.size() << " (actual); first difference at "
                  << locate(expected, i) << ": expected "
                  << (i < expected.size() ? pixel_bytes(expected, i) : "<end>") << ", actual "
                  << (i < actual.size() ? pixel_bytes(actual, i) : "<end>")
                  << "; actual bytes saved to " << saved;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        // Unsigned, since a negative char would index before `digits`.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace testsupport
