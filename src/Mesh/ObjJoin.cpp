// Joining the pieces in file order. Each piece's records are placed after
// those of the pieces before it; its indices, written relative to what the
// piece had read, are resolved against every record read by then and checked;
// its material statements are applied one after another. A piece's first
// error is reported only after the statements before it, so that the first
// error in file order is the one reported, whatever the schedule. Warnings
// are told in file order too: those of the statements among them, and those
// that placing found, before the first statement after their face line.
#include <algorithm>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "Mesh/ModelReader.h"
#include "Mesh/ObjModel.h"
#include "Mesh/TextScan.h"

namespace objreader {

namespace {

// Index k counts from 1 at the first record, from -1 at the latest of the
// `count` read so far; 0 (or an absent index) stands for the zero record.
bool resolve(int k, std::size_t count, std::uint32_t& at) {
    if (k == 0) {
        at = none;
        return true;
    }
    const auto n = static_cast<long long>(count);
    const long long i = k > 0 ? k - 1LL : n + k;
    if (i < 0 || i >= n) {
        return false;
    }
    at = static_cast<std::uint32_t>(i);
    return true;
}

// The error of a corner whose indices are out of range; null when none is.
// Read leniently, only the point index must be in range: the piece notes the
// first face line whose other indices are not.
const char* resolve_corner(const WrittenCorner& written, std::size_t point_count,
                           std::size_t texcoord_count, std::size_t normal_count, Corner& corner,
                           Piece& piece, std::size_t polygon) {
    if (!resolve(written.point, point_count, corner.point)) {
        return "parse error: vertex point index out of range";
    }
    if (!resolve(written.texcoord, texcoord_count, corner.texcoord)) {
        if (!piece.lenient) {
            return "parse error: vertex texcoord index out of range";
        }
        corner.texcoord = none;
        piece.texcoord_skip_polygon = std::min(piece.texcoord_skip_polygon, polygon);
    }
    if (!resolve(written.normal, normal_count, corner.normal)) {
        if (!piece.lenient) {
            return "parse error: vertex normal index out of range";
        }
        corner.normal = own_normal;
        piece.normal_skip_polygon = std::min(piece.normal_skip_polygon, polygon);
    }
    return nullptr;
}

// The warnings that placing the piece found, in file order.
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
    std::size_t corner_count = model.corners.size();
    std::size_t polygon_count = model.polygon_corners.size();
    for (std::size_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        piece.first_point = point_count;
        piece.first_texcoord = texcoord_count;
        piece.first_normal = normal_count;
        piece.first_corner = corner_count;
        piece.first_polygon = polygon_count;
        point_count += piece.points.size();
        texcoord_count += piece.texcoords.size();
        normal_count += piece.normals.size();
        corner_count += piece.corners.size();
        polygon_count += piece.polygons.size();
    }
    // Positions must fit the corners' 32 bits, with `none` left over: a model
    // that large could never be held anyway.
    if (std::max({point_count, texcoord_count, normal_count}) >= own_normal) {
        throw std::bad_alloc();
    }
    model.points.resize_for_overwrite(point_count);
    model.texcoords.resize_for_overwrite(texcoord_count);
    model.normals.resize_for_overwrite(normal_count);
    model.corners.resize_for_overwrite(corner_count);
    model.polygon_corners.resize_for_overwrite(polygon_count);
}

void place(JoinedModel& model, Piece& piece) {
    std::copy_n(piece.points.data(), piece.points.size(), model.points.data() + piece.first_point);
    std::copy_n(piece.texcoords.data(), piece.texcoords.size(),
                model.texcoords.data() + piece.first_texcoord);
    std::copy_n(piece.normals.data(), piece.normals.size(),
                model.normals.data() + piece.first_normal);
    Corner* const out = model.corners.data() + piece.first_corner;
    std::size_t c = 0;
    for (std::size_t i = 0; i < piece.polygons.size(); ++i) {
        const WrittenPolygon& polygon = piece.polygons[i];
        const std::size_t point_count = piece.first_point + polygon.points;
        const std::size_t texcoord_count = piece.first_texcoord + polygon.texcoords;
        const std::size_t normal_count = piece.first_normal + polygon.normals;
        for (const std::size_t last = c + polygon.corner_count; c < last; ++c) {
            Corner& corner = out[c];
            const char* const error = resolve_corner(piece.corners[c], point_count, texcoord_count,
                                                     normal_count, corner, piece, i);
            if (error != nullptr) {
                piece.range_error_polygon = i;
                piece.range_error = error;
                return;
            }
        }
        // A line of more corners than this has more bytes than memory holds.
        model.polygon_corners[piece.first_polygon + i] =
            static_cast<std::uint32_t>(polygon.corner_count);
    }
}

void join(JoinedModel& model, MaterialLibraries& libraries, const Piece& piece) {
    PlacingWarnings placing(piece);
    for (const MaterialStatement& statement : piece.statements) {
        if (statement.polygons_before > piece.range_error_polygon) {
            break;  // after the bad face line
        }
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
        const std::size_t polygon = piece.first_polygon + statement.polygons_before;
        if (model.runs.back().first_polygon == polygon) {
            model.runs.back().material = selected;  // nothing was drawn with the one before
        } else {
            model.runs.push_back({polygon, selected});
        }
    }
    placing.tell_before(no_polygon, libraries);
    if (piece.range_error != nullptr) {
        throw std::logic_error(piece.range_error);
    }
    if (!piece.syntax_error.empty()) {
        throw std::logic_error(piece.syntax_error);
    }
    model.triangle_count += piece.triangles;
    model.own_normals = model.own_normals || piece.normal_skip_polygon != no_polygon;
}

// The library is opened as the library folder followed directly by the name;
// its materials replace known ones of the same name, while the selected
// material stays selected until the next "usemtl".
void MaterialLibraries::read_library(const std::string& name,
                                     const std::vector<std::string>& more_names) {
    std::ifstream library;
    std::string shown;  // the path as a message shows it
    std::string opened;
    for (std::size_t k = 0; k <= more_names.size() && !library.is_open(); ++k) {
        const std::string& tried = k == 0 ? name : more_names[k - 1];
        opened = library_dir + tried;
        library.open(opened);
        shown = library_dir + textscan::printable(tried);
        if (!library.is_open() && missing == nullptr) {
            throw std::logic_error("failed to open mtl file " + shown);
        }
        if (!library.is_open()) {
            warn_once("failed to open mtl file " + shown + "; it is skipped");
        }
    }
    if (!library.is_open()) {
        return;
    }
    const std::function<void(const std::string&)> lenient_warn = [&](const std::string& problem) {
        warn_once("mtl file " + shown + ": " + problem);
    };
    const auto materials_read =
        missing != nullptr && missing->lenient
            ? Material::from_mtlfile(library, &lenient_warn, library_folder(opened))
            : Material::from_mtlfile(library, nullptr, library_folder(opened));
    for (const auto& [material_name, material] : materials_read) {
        materials.insert_or_assign(material_name, material);
    }
}

// The material that "usemtl name" selects.
const Material* MaterialLibraries::find(const std::string& name) {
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
