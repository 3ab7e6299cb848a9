// The general importer's answers from arbitrary bytes: what the parent reads
// from the child process, checked as a file is. A logic_error is the
// reader's way of refusing an answer; anything else is a fault.
#include <stdexcept>
#include <string_view>

#include "Formats/FormatReaders.h"
#include "FuzzEntries.h"
#include "Mesh/MaterialStore.h"

int fuzzentry::general_answer(const std::uint8_t* data, std::size_t size) {
    const formats::ReadContext context{
        "", "", Material::shared_default(), [](const std::string&) {}, nullptr, {}};
    try {  // the mesh goes before its materials are released
        const Mesh mesh = formats::read_imported(
            std::string_view(reinterpret_cast<const char*>(data), size), context);
        double sum = 0.0;
        for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
            const Face face = mesh.face(i);
            sum = sum + face.material->shininess + face.vertices[2].normal.x;  // all readable
        }
        static_cast<void>(sum);
    } catch (const std::logic_error&) {
    }
    release_read_materials();
    return 0;
}
