// The model files' seam: a table from suffix to reader, and the messages
// about the file that every reader shares. Readers read an open stream and
// throw logic_error on what they reject; a stream left bad means that reading
// the file failed. Another format is one more row in `readers`.
#include "Formats/ModelReader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "Formats/FormatReaders.h"

namespace {

using ReadFunction = Mesh (*)(std::istream& file, const formats::ReadContext& context);

struct Reader {
    std::string_view suffix;  // in lower case, without the dot
    ReadFunction read;
};

Mesh read_obj(std::istream& file, const formats::ReadContext& context) {
    return Mesh::from_objfile(file, context.folder, context.missing, context.schedule,
                              Mesh::ReadSources{context.files, context.materials});
}

const Reader readers[] = {
    {"obj", &read_obj},          {"stl", &formats::read_stl},   {"ply", &formats::read_ply},
    {"off", &formats::read_off}, {"gltf", &formats::read_gltf}, {"glb", &formats::read_glb},
};

const Reader& obj_reader = readers[0];  // for every suffix not in the table

// The text after the last '.' of the path's last component, in lower case;
// empty when there is none.
std::string lower_suffix(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string suffix = path.substr(dot + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return suffix;
}

const Reader& reader_for(const std::string& path) {
    const std::string suffix = lower_suffix(path);
    const auto found = std::find_if(std::begin(readers), std::end(readers),
                                    [&](const Reader& r) { return r.suffix == suffix; });
    return found != std::end(readers) ? *found : obj_reader;
}

}  // namespace

std::string library_folder(const std::string& model_path) {
    const std::size_t slash = model_path.rfind('/');
    return slash == std::string::npos ? "" : model_path.substr(0, slash + 1);
}

Mesh read_model(const std::string& path, const ReadOptions& options) {
    const std::string quoted = "file \"" + path + "\"";
    const std::unique_ptr<std::istream> opened = options.files->open(path);
    if (!opened) {
        throw ModelFileError(ModelFileError::Kind::CANNOT_OPEN, "cannot open " + quoted);
    }
    const auto warn = [&](const std::string& problem) {
        if (options.warn) {
            options.warn("warning: " + quoted + ": " + problem);
        }
    };
    const bool draw_default = options.missing_materials == MissingMaterialPolicy::DRAW_DEFAULT;
    const Mesh::MissingMaterials missing{options.stand_in, warn, draw_default, options.lenient};
    const bool tolerate = draw_default || options.lenient;
    const formats::ReadContext context{path,
                                       library_folder(path),
                                       options.stand_in,
                                       warn,
                                       tolerate ? &missing : nullptr,
                                       options.schedule,
                                       options.files,
                                       options.materials};
    std::istream& file = *opened;
    Mesh model;
    try {
        model = reader_for(path).read(file, context);
    } catch (const std::logic_error& e) {
        throw ModelFileError(ModelFileError::Kind::BAD_CONTENT,
                             "error parsing " + quoted + ": " + e.what());
    }
    if (file.bad()) {  // reading the file failed, as distinct from its end
        throw ModelFileError(ModelFileError::Kind::CANNOT_READ, "error reading " + quoted);
    }
    return model;  // closes the model file
}
