// A model read for rendering: its mesh, with the materials and decoded
// textures its faces point to, all owned by the model and freed with it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Base/FileSource.h"
#include "Job/Messages.h"
#include "Job/Request.h"
#include "Mesh/Mesh.h"
#include "Mesh/SmoothNormals.h"

class StepClock;

// A job that cannot go on; the message is the whole line to show.
class JobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What reading a model and making it ready to draw needs; everything that
// changes the model happens once, here.
struct LoadOptions {
    bool default_material = false;  // faces without a known material are drawn in clay
    Color default_color = Color(Material::clay_grey, Material::clay_grey, Material::clay_grey);
    bool lenient = false;  // forgiving OBJ reading (ReadOptions)
    bool autocompute_normals = false;
    bool smooth_normals = false;
    int band_smoothing = 0;                      // further rounds of smoothing (relax_normals)
    double smooth_join_cos = ::smooth_join_cos;  // how far apart corners may be and join
    bool textures = false;                       // decode the textures the materials name
    int threads = 0;                             // 0: as many as the processors
    MessageSink* messages = nullptr;             // warnings; null: none are told
    StepClock* clock = nullptr;  // laps "read", and "render" for the normals; may be null
};

// The options a request asks for.
LoadOptions load_options(const Request& request, MessageSink* messages = nullptr,
                         StepClock* clock = nullptr);

class Model {
public:
    // Reads the model at `path` (its format by the suffix) from the disk.
    static Model load(const std::string& path, const LoadOptions& options);
    // Reads the model named `path` in `files`, and what it names from there too.
    static Model load(const FileSource& files, const std::string& path, const LoadOptions& options);
    // Reads a model from one buffer; `name` gives the format by its suffix
    // and the messages' file name.
    static Model load_bytes(std::string bytes, const std::string& name, const LoadOptions& options);

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    const Mesh& mesh() const;
    // Some face takes its colour from a texture.
    bool textured() const;
    // The decoded textures' bytes.
    std::uint64_t texture_bytes() const;

private:
    struct Parts;
    explicit Model(std::unique_ptr<Parts> parts_);
    std::unique_ptr<Parts> parts;  // kept at one address: faces point into its store
};
