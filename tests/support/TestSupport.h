// Helpers shared by the test binaries: scratch files, whole-message error
// checks and byte-exact golden files.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// A path in the running test's scratch directory, which lies in a scratch root
// of its own for each test process (under the test temporary directory, as
// gtest's TempDir() gives it: $TEST_TMPDIR, $TMPDIR or /tmp). A test's
// scratch directory is removed when it passes and kept, with its path
// printed, when it fails.
std::string temp_path(const std::string& name);

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);  // binary; empty when missing
bool file_exists(const std::string& path);

// Runs `call` and checks that it throws std::logic_error (or a subclass)
// whose what() is exactly `message`.
void expect_logic_error(const std::function<void()>& call, const std::string& message);

// Compares `actual` byte for byte with tests/data/golden/<name>. With
// TESSILON_UPDATE_GOLDEN=1 in the environment the golden file is rewritten
// instead. On a mismatch the actual bytes are saved in the build tree and the
// first difference is reported (as a pixel for BMP and TGA files).
void expect_matches_golden(const std::string& actual, const std::string& name);

// Uppercase hexadecimal bytes separated by spaces, for readable diffs.
std::string hex(const std::string& bytes);

}  // namespace testsupport
