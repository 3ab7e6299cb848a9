// Material libraries from arbitrary bytes. A logic_error is the reader's way
// of rejecting bad input; anything else (a crash, a sanitizer report, another
// exception) is a fault. The materials are released after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

int fuzzentry::mtl_reader(const std::uint8_t* data, std::size_t size) {
    std::istringstream library(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto materials = Material::from_mtlfile(library);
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
    release_read_materials();  // no input's materials outlive it
    return 0;
}
