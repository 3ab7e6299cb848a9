// Joining the pieces in file order. Each piece's records are placed after
// those of the pieces before it, by the counts taken before reading; its
// material statements are applied one after another when it is joined. A
// piece's first error is reported only after the statements before it, so
// that the first error in file order is the one reported, whatever the
// schedule. Warnings are told in file order too: those of the statements
// among them, and those that reading the face lines found, before the first
// statement after their face line.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "Base/FileSource.h"
#include "Formats/ModelReader.h"
#include "Formats/ObjModel.h"
#include "Formats/TextScan.h"

namespace objreader {

namespace {

// The warnings that reading the piece's face lines found, in file order.
struct PlacingWarnings {
    std::pair<std::size_t, const char*> notes[2];  // (face line, warning)
    std::size_t told = 0;

    explicit PlacingWarnings(const Piece& piece)
        : notes{{piece.texcoord_skip_polygon,
                 "vertex texcoord index out of range; such corners get none"},
                {piece.normal_skip_polygon,
                 "vertex normal index out of range; such corners get their face's own normal"}} {
        if (notes[1].first < notes[0].first) {
            std::swap(notes[0], notes[1]);
        }
    }

    // Tells those of face lines before the first `polygons` of the piece.
    void tell_before(std::size_t polygons, MaterialLibraries& libraries) {
        for (; told < 2 && notes[told].first < polygons; ++told) {
            libraries.warn_once(notes[told].second);
        }
    }
};

}  // namespace

void make_room(JoinedModel& model, std::vector<Piece>& pieces, std::size_t count) {
    std::size_t point_count = model.points.size();
    std::size_t texcoord_count = model.texcoords.size();
    std::size_t normal_count = model.normals.size();
    std::size_t face_count = model.faces.size();
    for (std::size_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        piece.first_point = point_count;
        piece.first_texcoord = texcoord_count;
        piece.first_normal = normal_count;
        piece.first_face = face_count;
        point_count += piece.counted.points;
        texcoord_count += piece.counted.texcoords;
        normal_count += piece.counted.normals;
        face_count += piece.counted.triangles;
    }
    // Positions must fit the corners' 32 bits, with `own_normal` left over:
    // a model that large could never be held anyway.
    if (std::max({point_count, texcoord_count, normal_count}) > own_normal) {
        throw std::bad_alloc();
    }
    model.points.resize_for_overwrite(point_count);
    model.texcoords.resize_for_overwrite(texcoord_count);
    model.normals.resize_for_overwrite(normal_count);
    model.faces.resize_for_overwrite(face_count);
    for (std::size_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        piece.points = model.points.data() + piece.first_point;
        piece.texcoords = model.texcoords.data() + piece.first_texcoord;
        piece.normals = model.normals.data() + piece.first_normal;
        piece.faces = model.faces.data() + piece.first_face;
        piece.first_material = model.runs.back().material;
    }
}

void fault_in(Piece& piece) {
    page_memory::populate(piece.points, piece.counted.points * sizeof(Point3));
    page_memory::populate(piece.texcoords, piece.counted.texcoords * sizeof(Point2));
    page_memory::populate(piece.normals, piece.counted.normals * sizeof(Vec3));
    page_memory::populate(piece.faces, piece.counted.triangles * sizeof(MeshFace));
}

void join(JoinedModel& model, MaterialLibraries& libraries, const Piece& piece) {
    PlacingWarnings placing(piece);
    for (const MaterialStatement& statement : piece.statements) {
        placing.tell_before(statement.polygons_before, libraries);
        if (statement.kind == MaterialStatement::SKIPPED) {
            libraries.warn_once(statement.name);
            continue;
        }
        if (statement.kind == MaterialStatement::LIBRARY) {
            libraries.read_library(statement.name, statement.more_names);
            continue;
        }
        const Material* const selected = libraries.find(statement.name);
        const std::size_t face = piece.first_face + statement.triangles_before;
        if (model.runs.back().first_face == face) {
            model.runs.back().material = selected;  // nothing was drawn with the one before
        } else {
            model.runs.push_back({face, selected});
        }
    }
    placing.tell_before(no_polygon, libraries);
    if (!piece.error.empty()) {
        throw std::logic_error(piece.error);
    }
    model.own_normals = model.own_normals || piece.normal_skip_polygon != no_polygon;
}

void place_colours(JoinedModel& model, const std::vector<Piece>& pieces, std::size_t count) {
    bool coloured = model.colours.size() > 0;
    for (std::size_t i = 0; i < count; ++i) {
        coloured = coloured || pieces[i].colours.size() > 0;
    }
    if (!coloured || count == 0) {
        return;
    }
    // The points placed before the first colour are white.
    const Color white(1.0, 1.0, 1.0);
    const std::size_t placed = model.colours.size();
    model.colours.resize_for_overwrite(model.points.size());
    std::fill(model.colours.data() + placed, model.colours.data() + pieces[0].first_point, white);
    for (std::size_t i = 0; i < count; ++i) {
        const Piece& piece = pieces[i];
        Color* const colours = model.colours.data() + piece.first_point;
        const std::size_t plain =
            piece.colours.size() > 0 ? piece.coloured_from : piece.read.points;
        std::fill_n(colours, plain, white);
        std::copy_n(piece.colours.data(), piece.colours.size(), colours + plain);
    }
}

// The faces were written with the material selected where the piece starts
// as far as was known then; only the runs of other materials are written
// again.
void give_materials(JoinedModel& model, const Piece& piece) {
    const std::vector<MaterialRun>& runs = model.runs;
    const std::size_t end = piece.first_face + piece.read.triangles;
    auto run =
        std::upper_bound(runs.begin(), runs.end(), piece.first_face,
                         [](std::size_t f, const MaterialRun& r) { return f < r.first_face; });
    std::size_t f = piece.first_face;
    for (--run; f < end; ++run) {  // the first run starts at face 0
        const std::size_t run_end =
            std::next(run) == runs.end() ? end : std::min(std::next(run)->first_face, end);
        for (; run->material != piece.first_material && f < run_end; ++f) {
            model.faces[f].material = run->material;
        }
        f = run_end;
    }
}

Mesh to_mesh(JoinedModel& model) {
    Mesh mesh;
    mesh.points = std::move(model.points);
    mesh.colours = std::move(model.colours);
    mesh.normals = std::move(model.normals);
    mesh.texcoords = std::move(model.texcoords);
    mesh.faces = std::move(model.faces);
    for (std::size_t f = 0; model.own_normals && f < mesh.faces.size(); ++f) {
        MeshFace& face = mesh.faces[f];
        std::uint32_t own = own_normal;
        for (CornerIndex& corner : face.corners) {
            if (corner.normal == own_normal) {
                if (own == own_normal) {  // one new normal for the face, as --autocompute-normals
                    own = mesh.add_normal(plane_normal(mesh.point(face, 0), mesh.point(face, 1),
                                                       mesh.point(face, 2)));
                }
                corner.normal = own;
            }
        }
    }
    return mesh;
}

// The library is opened as the library folder followed directly by the name;
// its materials replace known ones of the same name, while the selected
// material stays selected until the next "usemtl".
void MaterialLibraries::read_library(const std::string& name,
                                     const std::vector<std::string>& more_names) {
    const FileSource& files = sources.files != nullptr ? *sources.files : disk_files();
    std::unique_ptr<std::istream> library;
    std::string shown;  // the path as a message shows it
    std::string opened;
    for (std::size_t k = 0; k <= more_names.size() && !library; ++k) {
        const std::string& tried = k == 0 ? name : more_names[k - 1];
        opened = library_dir + tried;
        library = files.open(opened);
        shown = library_dir + textscan::printable(tried);
        if (!library && missing == nullptr) {
            throw std::logic_error("failed to open mtl file " + shown);
        }
        if (!library) {
            warn_once("failed to open mtl file " + shown + "; it is skipped");
        }
    }
    if (!library) {
        return;
    }
    const std::function<void(const std::string&)> lenient_warn = [&](const std::string& problem) {
        warn_once("mtl file " + shown + ": " + problem);
    };
    const auto materials_read =
        missing != nullptr && missing->lenient
            ? Material::from_mtlfile(*library, &lenient_warn, library_folder(opened),
                                     sources.materials)
            : Material::from_mtlfile(*library, nullptr, library_folder(opened), sources.materials);
    for (const auto& [material_name, material] : materials_read) {
        materials.insert_or_assign(material_name, material);
    }
}

// The material that "usemtl name" selects; no name (read leniently only)
// selects the stand-in.
const Material* MaterialLibraries::find(const std::string& name) {
    if (name.empty()) {  // "usemtl" and a space, read leniently
        warn_once("'usemtl' without a name selects the default material");
        return missing->material;
    }
    const auto found = materials.find(name);
    if (found != materials.end()) {
        return found->second;
    }
    if (missing == nullptr) {
        throw std::logic_error("parse error: no material with specified name");
    }
    warn_once("no material named '" + textscan::printable(name) +
              "'; its faces get the default material");
    return missing->material;
}

void MaterialLibraries::warn_once(const std::string& message) {
    if (warned.insert(message).second) {
        missing->warn(message);
    }
}

}  // namespace objreader
