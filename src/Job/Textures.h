// The textures of a model under --textures: each file that a material names
// is read once, and the faces of a material whose texture was read get a
// copy of it that holds the texels. A material's emissive colour is added to
// its ambient colour: in the copy's ambient colour where no texture is drawn,
// and with each texel where one is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Base/FileSource.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

struct TextureUse {
    bool drawn = false;       // some face's material has texels
    std::uint64_t bytes = 0;  // the texels held
};

// Texture files are looked for next to the material library that names
// them (glTF: next to the model): its folder followed by the name, with '\'
// read as '/'; a name that is not found there is looked for by its last
// part alone in that folder. A texture that cannot be read is a warning,
// once per file, and its faces keep their material colour. The files come
// from `files`, and the textured copies of the materials go to `store`.
TextureUse read_textures(Mesh& model, const std::string& model_path,
                         const std::function<void(const std::string&)>& warn,
                         const FileSource& files = disk_files(),
                         MaterialStore& store = process_materials());
