// The one way in for model files. read_model opens the model, chooses its
// reader by the path's suffix, and has material libraries looked for next to
// the model. What goes wrong with the file is thrown as a ModelFileError
// whose message is the whole line to show the user; warnings go to a
// callback as whole lines too, so that every reader words them alike.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "Base/FileSource.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

// What a reader does about a material library that cannot be opened, and
// about faces whose material is unknown or not selected.
enum class MissingMaterialPolicy {
    FAIL,          // the model is rejected
    DRAW_DEFAULT,  // the faces get the options' stand-in material, with a warning
};

struct ReadOptions {
    MissingMaterialPolicy missing_materials = MissingMaterialPolicy::FAIL;
    // Forgiving reading of what exporters write (Mesh::MissingMaterials'
    // lenient); with it, a missing library or material is never an error,
    // but faces that select none are drawn only under DRAW_DEFAULT.
    bool lenient = false;
    // What DRAW_DEFAULT draws: one material object for all such faces.
    const Material* stand_in = Material::shared_default();
    // Hears each warning once, as a whole line; may be empty.
    std::function<void(const std::string&)> warn;
    Mesh::ReadSchedule schedule;
    // Where the model's file and the files it names are opened.
    const FileSource* files = &disk_files();
    // Where the materials read are created; they live as long as it does.
    MaterialStore* materials = &process_materials();
    // The model's own colours (PLY, OBJ, glTF) are read; they are drawn only
    // with its textures. Without it they are passed over without a word.
    bool colours = false;
};

class ModelFileError : public std::runtime_error {
public:
    enum class Kind {
        CANNOT_OPEN,  // the file could not be opened
        BAD_CONTENT,  // the reader rejected what the file holds
        CANNOT_READ,  // reading the file failed part way
    };

    ModelFileError(Kind kind_, const std::string& line) : std::runtime_error(line), kind(kind_) {}

    Kind kind;
};

// The folder that a model's material libraries are looked for in: the path
// up to and including its last '/' (only '/' separates folders), or nothing
// when it has none. A library's path is this followed directly by its name.
std::string library_folder(const std::string& model_path);

// Reads the model at `path`. Every suffix that names no other format, and a
// path without one, reads as OBJ; suffixes are matched in any case.
Mesh read_model(const std::string& path, const ReadOptions& options);
