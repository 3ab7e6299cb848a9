// The model files' seam: a table from suffix to reader, and the messages
// about the file that every reader shares. Readers read an open stream and
// throw logic_error on what they reject; a stream left bad means that reading
// the file failed. Another format is one more row in `readers`.
#include "Formats/ModelReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"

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

// Our own readers first, then the general importer's formats that they do
// not read.
const Reader readers[] = {
    {"obj", &read_obj},
    {"stl", &formats::read_stl},
    {"ply", &formats::read_ply},
    {"off", &formats::read_off},
    {"gltf", &formats::read_gltf},
    {"glb", &formats::read_glb},
    {"3d", &formats::read_general},
    {"3ds", &formats::read_general},
    {"3mf", &formats::read_general},
    {"ac", &formats::read_general},
    {"ac3d", &formats::read_general},
    {"acc", &formats::read_general},
    {"amf", &formats::read_general},
    {"ase", &formats::read_general},
    {"ask", &formats::read_general},
    {"assbin", &formats::read_general},
    {"b3d", &formats::read_general},
    {"blend", &formats::read_general},
    {"bsp", &formats::read_general},
    {"bvh", &formats::read_general},
    {"cob", &formats::read_general},
    {"csm", &formats::read_general},
    {"dae", &formats::read_general},
    {"dxf", &formats::read_general},
    {"enff", &formats::read_general},
    {"fbx", &formats::read_general},
    {"hmp", &formats::read_general},
    {"ifc", &formats::read_general},
    {"ifczip", &formats::read_general},
    {"iqm", &formats::read_general},
    {"irr", &formats::read_general},
    {"irrmesh", &formats::read_general},
    {"lwo", &formats::read_general},
    {"lws", &formats::read_general},
    {"lxo", &formats::read_general},
    {"md2", &formats::read_general},
    {"md3", &formats::read_general},
    {"md5anim", &formats::read_general},
    {"md5camera", &formats::read_general},
    {"md5mesh", &formats::read_general},
    {"mdc", &formats::read_general},
    {"mdl", &formats::read_general},
    {"mesh", &formats::read_general},
    {"mot", &formats::read_general},
    {"ms3d", &formats::read_general},
    {"ndo", &formats::read_general},
    {"nff", &formats::read_general},
    {"ogex", &formats::read_general},
    {"pk3", &formats::read_general},
    {"pmx", &formats::read_general},
    {"prj", &formats::read_general},
    {"q3o", &formats::read_general},
    {"q3s", &formats::read_general},
    {"raw", &formats::read_general},
    {"scn", &formats::read_general},
    {"sib", &formats::read_general},
    {"smd", &formats::read_general},
    {"step", &formats::read_general},
    {"stp", &formats::read_general},
    {"ter", &formats::read_general},
    {"uc", &formats::read_general},
    {"vta", &formats::read_general},
    {"x", &formats::read_general},
    {"x3d", &formats::read_general},
    {"x3db", &formats::read_general},
    {"xgl", &formats::read_general},
    {"xml", &formats::read_general},
    {"zae", &formats::read_general},
    {"zgl", &formats::read_general},
};

const Reader& obj_reader = readers[0];  // for every suffix not in the table

// The suffixes of the table in upper case, as a message lists them.
std::string format_names() {
    std::string names;
    for (const Reader& r : readers) {
        names += names.empty() ? "" : ", ";
        for (const char c : r.suffix) {
            names += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return names;
}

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

// The reader of the path's suffix; null when the table has none.
const Reader* reader_for(const std::string& path) {
    const std::string suffix = lower_suffix(path);
    const auto found = std::find_if(std::begin(readers), std::end(readers),
                                    [&](const Reader& r) { return r.suffix == suffix; });
    return found != std::end(readers) ? &*found : nullptr;
}

// Whether the file's first bytes hold a control byte that no text holds (a
// NUL, an escape, a zip's or an image's magic number); a file that starts
// with a UTF-16 byte-order mark is left to the OBJ reader, which names it.
// The stream is back at its start afterwards; one that cannot seek counts
// as text.
bool starts_as_binary(std::istream& file) {
    if (file.tellg() != 0) {
        return false;
    }
    char head[4096];
    file.read(head, sizeof head);
    const auto n = static_cast<std::size_t>(file.gcount());
    file.clear();
    file.seekg(0);
    const std::string_view bytes(head, n);
    if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff")) {
        return false;
    }
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0 && c < ' ' && !textscan::is_space(c)) || c == '\x7f';
    });
}

// How many of the mesh's points have a coordinate that is infinite or not a
// number, which no view can frame.
std::size_t unfinite_points(const Mesh& mesh) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        const Point3& p = mesh.points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            ++count;
        }
    }
    return count;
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
                                       options.materials,
                                       options.lenient,
                                       options.colours};
    std::istream& file = *opened;
    const Reader* const reader = reader_for(path);
    Mesh model;
    try {
        if (reader == nullptr && starts_as_binary(file)) {
            throw std::logic_error("the file is not text: its suffix names no format read here (" +
                                   format_names() +
                                   "), and files of other suffixes are read as OBJ text");
        }
        model = (reader != nullptr ? *reader : obj_reader).read(file, context);
    } catch (const std::logic_error& e) {
        throw ModelFileError(ModelFileError::Kind::BAD_CONTENT,
                             "error parsing " + quoted + ": " + e.what());
    }
    if (file.bad()) {  // reading the file failed, as distinct from its end
        throw ModelFileError(ModelFileError::Kind::CANNOT_READ, "error reading " + quoted);
    }
    if (const std::size_t unfinite = unfinite_points(model); unfinite > 0) {
        warn(std::to_string(unfinite) + " of its " + std::to_string(model.points.size()) +
             " points have coordinates that are infinite or not a number");
    }
    if (!options.colours) {  // an OBJ's are read with its points, and go here
        model.colours = page_memory::Array<Color>();
        model.face_colours = false;
    }
    return model;  // closes the model file
}
