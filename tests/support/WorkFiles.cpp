/*
 * Builds the files of an end-to-end case on disk and gives the fixture a fresh working directory.
 * SetUp() goes through reset() and prepare() to make_files(), which streams each file from its
 * parts.
 */
#include "support/WorkFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

Files operator+(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void make_files(const std::string& dir, const Files& files) {
    fs::create_directories(dir);
    for (const File& f : files) {
        if (!f.name.empty() && f.name.back() == '/') {
            fs::create_directories(dir + "/" + f.name);
            continue;
        }
        const fs::path path = dir + "/" + f.name;
        fs::create_directories(path.parent_path());  // a file may name a directory of its own
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << f.head;
        std::string chunk;
        for (std::size_t left = f.times; left > 0;) {  // about a megabyte per write
            // The 1 added to the divisor allows an empty `repeated`; the one added outside keeps
            // `n` at 1 or more, so that the loop ends. For 15 repeated bytes `n` is at most
            // 1048576 / 16 + 1 = 65537.
            const std::size_t n =
                std::min(left, (std::size_t{1} << 20) / (f.repeated.size() + 1) + 1);
            chunk.clear();
            for (std::size_t i = 0; i < n; ++i) {
                chunk += f.repeated;
            }
            out << chunk;
            left -= n;
        }
        out << f.tail;
        ASSERT_TRUE(out.good()) << "cannot write " << f.name;
    }
}

std::set<std::string> names(const Files& files) {
    std::set<std::string> result;
    for (const File& f : files) {
        result.insert(f.name);
    }
    return result;
}

Files red_triangle(const std::string& vertex, const std::string& face) {
    return {{"tri.obj", "mtllib tri.mtl\n" + vertex +
                            "v 0.5 -0.5 0\nv 0 0.5 0\nvn 0 0 1\nusemtl red\n" + face},
            {"tri.mtl", "newmtl red\nKa 0.1 0 0\nKd 1 0 0\n"}};
}

void CliRun::SetUp() {
    // A subdirectory, so that output captured beside it stays out of listing(work).
    work = temp_path("work");
    reset({});
}

void CliRun::TearDown() { fs::permissions(work, fs::perms(0755)); }

void CliRun::reset(const Files& setup) {
    // remove_all() may fail on a directory that a case made unwritable, and permissions() throws
    // on a missing one.
    if (fs::exists(work)) {
        fs::permissions(work, fs::perms(0755));
    }
    fs::remove_all(work);
    fs::create_directories(work);
    prepare(setup);
}

}  // namespace testsupport
