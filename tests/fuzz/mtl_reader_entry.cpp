// Material libraries from arbitrary bytes. A logic_error is the reader's way
// of rejecting bad input; anything else (a crash, a sanitizer report, another
// exception) is a fault. The materials are released after each input. Every
// library is read strictly and leniently: one that reads strictly must read
// leniently to the same materials without a warning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

namespace {

using Materials = std::map<std::string, const Material*>;

bool same_materials(const Materials& a, const Materials& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !Material::same_values(*x->second, *y->second)) {
            return false;
        }
    }
    return true;
}

void read_leniently(const std::string& text, const Materials* strict) {
    std::istringstream library(text);
    int warnings = 0;
    try {
        const Materials materials =
            Material::from_mtlfile(library, [&](const std::string&) { ++warnings; });
        if (strict != nullptr && (warnings != 0 || !same_materials(*strict, materials))) {
            std::abort();  // lenient reading changed a library that reads strictly
        }
    } catch (const std::logic_error&) {
        if (strict != nullptr) {
            std::abort();
        }
    }
}

}  // namespace

int fuzzentry::mtl_reader(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream library(text);
    bool strict_read = false;
    try {
        const auto materials = Material::from_mtlfile(library);
        strict_read = true;
        read_leniently(text, &materials);
        double sum = 0.0;
        for (const auto& [name, material] : materials) {
            if (name.empty() || material == nullptr) {
                std::abort();  // every committed material has a name and an object
            }
            sum = sum + material->ambient.r + material->diffuse.g + material->specular.b +
                  material->shininess;  // touches every object the map points to
        }
        static_cast<void>(sum);
    } catch (const std::logic_error&) {
    }
    if (!strict_read) {
        read_leniently(text, nullptr);
    }
    release_read_materials();  // no input's materials outlive it
    return 0;
}
