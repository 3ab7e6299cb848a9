// The working directory of an end-to-end run: the files a case puts in it
// first, the red triangle most cases draw, a fixture that gives each test an
// empty one, and the suite of runs that must fail. For the cli_test binary.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A file's contents: `head`, then `repeated` `times` times, then `tail`;
// written piece by piece, so that a 100 MB file never sits in memory. A name
// ending in '/' is a directory.
struct File {
    File(std::string name_, std::string head_ = "")
        : name(std::move(name_)), head(std::move(head_)) {}

    std::string name;
    std::string head;
    std::string repeated;
    std::size_t times = 0;
    std::string tail;
};

using Files = std::vector<File>;

Files operator+(Files a, const Files& b);

// Puts `files` into `dir`, which is made first when it is missing.
void make_files(const std::string& dir, const Files& files);

// The names of `files`, as listing() gives them.
std::set<std::string> names(const Files& files);

// A red triangle facing the viewer (tri.obj) with its material library
// (tri.mtl); `vertex` is the line of its first vertex, `face` that of its
// face, for cases that swap one of them.
Files red_triangle(const std::string& vertex = "v -0.5 -0.5 0\n",
                   const std::string& face = "f 1//1 2//1 3//1\n");

// An empty working directory for each test, in its scratch directory.
class CliRun : public testing::Test {
protected:
    void SetUp() override;

    // Permissions that a case took away from the directory come back, so
    // that it can be removed.
    void TearDown() override;

    // An empty working directory (what an earlier run of the same test left
    // is removed), then `setup` in it.
    void reset(const Files& setup);

    void prepare(const Files& setup) { make_files(work, setup); }

    std::string work;
};

// A run that must fail: status 1, the whole standard error, no signal,
// nothing printed on standard output and nothing left in the working
// directory but `setup`. Every table of such runs is an instance of the one
// CliFailure suite.
struct FailureCase {
    std::string name;
    Files setup;
    std::vector<std::string> args;
    std::string err;  // the whole standard error
};

inline void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CliFailure : public CliRun, public testing::WithParamInterface<FailureCase> {};

}  // namespace testsupport
