/*
 * Hands out uniquely named folders, keeps their paths in one list and deletes them at normal exit;
 * an abort leaves them behind.
 */
#include "ScratchFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

std::vector<std::string>& folders() {
    static std::vector<std::string> made;
    return made;
}

void remove_folders() {
    for (const std::string& folder : folders()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace

std::string fuzzentry::make_scratch_folder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + name + "_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    // Empty only before the first folder, so the handler registers once; the list, built before
    // that, is destroyed after the handler runs.
    if (folders().empty()) {
        std::atexit(remove_folders);
    }
    folders().push_back(pattern);
    return pattern + "/";
}

void fuzzentry::write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::abort();
    }
}
