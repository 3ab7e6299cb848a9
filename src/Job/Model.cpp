/*
 * Turns a request into load options and a file or buffer into a model ready to draw. The ways in
 * end in the load that takes a FileSource: it reads the mesh, makes and smooths the normals, then
 * swaps in textured materials, filling one Parts that the finished Model owns. The mesh's faces
 * point into the material store beside it, so the two live and move together.
 */
#include "Job/Model.h"

#include <algorithm>
#include <cmath>

#include "Base/WorkerPool.h"
#include "Formats/ModelReader.h"
#include "Job/StepClock.h"
#include "Job/Textures.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/SmoothNormals.h"

struct Model::Parts {
    MaterialStore materials;  // before the mesh: faces point into it
    Mesh mesh;
    TextureUse textures;
};

namespace {

void lap(StepClock* clock, const char* step) {
    if (clock != nullptr) {
        clock->lap(step);
    }
}

}  // namespace

// Of two cosines the larger is the smaller angle, so the maximum takes the stricter limit: a
// crease angle of 45 gives about 0.707, which replaces the default only where that is lower. A
// thread count of 0 is passed on as it is and settled in load.
LoadOptions load_options(const Request& request, MessageSink* messages, StepClock* clock) {
    LoadOptions options;
    options.default_material = request.default_material;
    options.default_color = request.default_color;
    options.lenient = request.lenient;
    options.autocompute_normals = request.autocompute_normals;
    options.smooth_normals = request.smooth_normals;
    options.band_smoothing = request.band_smoothing;
    // Where crease lines are drawn, no fold sharper than the crease angle is
    // smoothed over: both sides keep their own normals up to the fold, so
    // that its line is unbroken.
    options.smooth_join_cos =
        (request.lines & LINES_CREASE) != 0
            ? std::max(smooth_join_cos, std::cos(degrees_to_radians(request.crease_angle)))
            : smooth_join_cos;
    options.textures = request.textures;
    options.threads = request.threads;
    options.messages = messages;
    options.clock = clock;
    return options;
}

// Leaves out the threads, messages and clock, which say how a load runs and reports, not which
// model is asked for. An option added later that changes the model must be compared here too.
bool reads_alike(const LoadOptions& a, const LoadOptions& b) {
    return a.default_material == b.default_material && a.default_color.r == b.default_color.r &&
           a.default_color.g == b.default_color.g && a.default_color.b == b.default_color.b &&
           a.lenient == b.lenient && a.autocompute_normals == b.autocompute_normals &&
           a.smooth_normals == b.smooth_normals && a.band_smoothing == b.band_smoothing &&
           a.smooth_join_cos == b.smooth_join_cos && a.textures == b.textures;
}

Model Model::load(const std::string& path, const LoadOptions& options) {
    return load(disk_files(), path, options);
}

// Files that the model names are looked for in this same one-buffer source, not on the disk.
Model Model::load_bytes(std::string bytes, const std::string& name, const LoadOptions& options) {
    MemoryFiles files;
    files.add(name, std::move(bytes));
    return load(files, name, options);
}

Model Model::load(const FileSource& files, const std::string& path, const LoadOptions& options) {
    auto parts = std::make_unique<Parts>();
    const auto warn = [&](const std::string& line) {
        if (options.messages != nullptr) {
            options.messages->warning(line);
        }
    };
    const int threads = options.threads > 0 ? options.threads : worker_pool::default_threads();
    ReadOptions read;
    read.missing_materials = options.default_material ? MissingMaterialPolicy::DRAW_DEFAULT
                                                      : MissingMaterialPolicy::FAIL;
    read.lenient = options.lenient;
    read.warn = warn;
    // Added before the reading starts, because the reader is handed the pointer to give to faces.
    if (options.default_material) {  // one clay object of the asked colour for all such faces
        read.stand_in = parts->materials.add(Material::clay(options.default_color));
    }
    read.schedule.threads = threads;
    read.files = &files;
    read.materials = &parts->materials;
    read.colours = options.textures;  // the model's colours are drawn only with its textures
    try {
        parts->mesh = read_model(path, read);
    } catch (const ModelFileError& e) {
        throw JobError(e.what(), e.kind == ModelFileError::Kind::BAD_CONTENT
                                     ? JobError::Cause::CONTENT
                                     : JobError::Cause::FILE_ACCESS);
    }
    lap(options.clock, "read");
    if (parts->mesh.faces.size() == 0) {
        throw JobError("input file doesn't have any faces");
    }
    if (options.autocompute_normals) {
        parts->mesh.autocompute_normals();
    }
    // Rounds of band smoothing bring the plain smoothing with them, even where smooth_normals is
    // off, as relax_normals works on from its normals.
    if (options.smooth_normals || options.band_smoothing > 0) {
        smooth_normals(parts->mesh, threads, options.smooth_join_cos);
        relax_normals(parts->mesh, options.band_smoothing, threads, options.smooth_join_cos);
    }
    // The first lap closes the time spent on normals, the second that of the textures. Without
    // textures neither is made, and the normals' time falls to whatever step the caller laps next.
    if (options.textures) {  // the textures' files count as reading, the normals as drawing
        lap(options.clock, "render");
        parts->textures = read_textures(parts->mesh, path, warn, files, parts->materials);
        lap(options.clock, "read");
    }
    return Model(std::move(parts));
}

Model::Model(std::unique_ptr<Parts> parts_) : parts(std::move(parts_)) {}
// These are defined here because unique_ptr needs the whole of Parts to delete it, and the header
// only declares it.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

// A model that was moved from has no parts, so none of these three may be called on it.
const Mesh& Model::mesh() const { return parts->mesh; }
bool Model::textured() const { return parts->textures.drawn; }
std::uint64_t Model::texture_bytes() const { return parts->textures.bytes; }
