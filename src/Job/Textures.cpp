#include "Job/Textures.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Formats/ModelReader.h"
#include "Formats/TextScan.h"
#include "Image/TextureFile.h"
#include "Mesh/MaterialStore.h"

namespace {

// The whole file, or false when it cannot be opened or read.
bool read_file(const FileSource& files, const std::string& path, std::vector<std::uint8_t>& bytes,
               std::string& why) {
    const std::unique_ptr<std::istream> file = files.open(path);
    if (!file) {
        why = "cannot open file";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(*file), std::istreambuf_iterator<char>());
    if (file->bad()) {
        why = "cannot read file";
        return false;
    }
    return true;
}

// The emissive colour is added to the ambient colour: the ambient term is
// in every band of the toon shading (unlit, and beneath each light's lit
// term), so a glowing surface stays brighter by the same amount in each band
// while keeping its bands, where added to the lit colour alone it would
// vanish in the shade.
bool glows(const Material& material) {
    return material.emissive.r != 0.0 || material.emissive.g != 0.0 || material.emissive.b != 0.0;
}

class TextureReader {
public:
    TextureReader(const std::string& model_path_,
                  const std::function<void(const std::string&)>& warn_, const FileSource& files_,
                  MaterialStore& store_)
        : model_path(model_path_),
          folder(library_folder(model_path_)),
          warn(warn_),
          files(files_),
          store(store_) {}

    // The material to draw the faces of `material` with.
    const Material* textured(const Material* material) {
        const auto found = replaced.find(material);
        if (found != replaced.end()) {
            return found->second;
        }
        const Material* drawn = material;
        const std::shared_ptr<const Texels> texels =
            material->diffuse_map ? read(*material->diffuse_map) : nullptr;
        if (texels) {  // its emissive colour is added where the texel is (shaded_with)
            auto map = std::make_shared<TextureMap>(*material->diffuse_map);
            map->texels = texels;
            map->embedded = nullptr;  // decoded: the file's bytes are no longer needed
            Material copy = *material;
            copy.diffuse_map = map;
            drawn = store.add(copy);
            use.drawn = true;
        } else if (glows(*material)) {
            Material copy = *material;
            copy.ambient = copy.ambient + copy.emissive;
            copy.emissive = Color();
            drawn = store.add(copy);
        }
        return replaced[material] = drawn;
    }

    TextureUse use;

private:
    std::shared_ptr<const Texels> read(const TextureMap& map) {
        const std::string key = map.embedded ? "embedded:" + map.file : map.folder + map.file;
        const auto found = textures.find(key);
        if (found != textures.end()) {
            return found->second;
        }
        std::shared_ptr<const Texels> texels;
        try {
            texels = std::make_shared<const Texels>(decode(map));
            use.bytes += texel_bytes(static_cast<std::uint64_t>(texels->width),
                                     static_cast<std::uint64_t>(texels->height));
        } catch (const TextureFileError& e) {
            warn("warning: file \"" + model_path + "\": cannot read texture \"" +
                 textscan::printable(map.file) + "\": " + e.what() +
                 "; its faces keep their material colour");
        }
        return textures[key] = texels;
    }

    Texels decode(const TextureMap& map) const {
        if (map.embedded) {
            return decode_texture(map.embedded->data(), map.embedded->size());
        }
        std::string name = map.file;
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string& near = map.folder.empty() ? folder : map.folder;
        const std::string path = !name.empty() && name[0] == '/' ? name : near + name;
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!read_file(files, path, bytes, why)) {
            const std::size_t slash = name.rfind('/');
            if (slash == std::string::npos ||
                !read_file(files, near + name.substr(slash + 1), bytes, why)) {
                throw TextureFileError(why);
            }
        }
        return decode_texture(bytes.data(), bytes.size());
    }

    const std::string& model_path;
    std::string folder;
    const std::function<void(const std::string&)>& warn;
    const FileSource& files;
    MaterialStore& store;
    std::unordered_map<const Material*, const Material*> replaced;
    std::map<std::string, std::shared_ptr<const Texels>> textures;  // null: not readable
};

}  // namespace

TextureUse read_textures(Mesh& model, const std::string& model_path,
                         const std::function<void(const std::string&)>& warn,
                         const FileSource& files, MaterialStore& store) {
    TextureReader reader(model_path, warn, files, store);
    const Material* last = nullptr;  // faces come in runs of one material
    const Material* last_drawn = nullptr;
    for (std::size_t i = 0; i < model.faces.size(); ++i) {
        MeshFace& face = model.faces[i];
        if (face.material == nullptr ||
            (face.material->diffuse_map == nullptr && !glows(*face.material))) {
            continue;
        }
        if (face.material != last) {
            last = face.material;
            last_drawn = reader.textured(face.material);
        }
        face.material = last_drawn;
    }
    return reader.use;
}
