// The model reader: one dispatch on each line's keyword, one small function
// per statement. Polygons are split into a fan of triangles around their
// first corner.
//
// A face line's indices are checked and resolved when the line is read, but
// the triangles are made only at the end, from the resolved positions: the
// face list is then allocated once at its final size instead of growing (and
// being copied) while a model of millions of faces is read. The arrays only
// ever grow, so a position resolved early still names the same record.
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Mesh/HugePages.h"
#include "Mesh/Mesh.h"
#include "Mesh/TextScan.h"

namespace {

using textscan::Cursor;

class ObjReader {
public:
    ObjReader(std::string mtl_search_dir_, const Mesh::MissingMaterials* missing_)
        : mtl_search_dir(std::move(mtl_search_dir_)),
          missing(missing_),
          current_mtl(missing_ != nullptr ? missing_->material : nullptr) {}

    Mesh read(std::istream& file_s);

private:
    template <typename T>
    using Array = std::vector<T, hugepages::Allocator<T>>;

    // A corner as positions in the arrays (`none` for an index of 0).
    struct Corner {
        std::size_t point;
        std::size_t texcoord;
        std::size_t normal;
    };
    struct Polygon {
        std::size_t first_corner;  // in `corners`
        std::size_t corner_count;  // at least 3
        const Material* material;
    };

    void read_line(std::string_view line);
    void read_point(Cursor& rest);
    void read_normal(Cursor& rest);
    void read_texcoord(Cursor& rest);
    void read_face(Cursor& rest);
    void read_corner(std::string_view field);
    void read_mtllib(Cursor& rest);
    void read_usemtl(Cursor& rest);
    Vertex corner_vertex(std::size_t corner) const;
    void make_triangles();
    void warn_once(const std::string& message);

    std::string mtl_search_dir;
    const Mesh::MissingMaterials* missing;  // null: missing materials are errors
    std::set<std::string, std::less<>> warned;
    Mesh m;
    Array<Point3> points;
    Array<Vec3> normals;
    Array<Point2> texcoords;
    Array<Corner> corners;    // of every polygon read so far
    Array<Polygon> polygons;  // in file order
    std::size_t triangle_count = 0;
    std::map<std::string, const Material*, std::less<>> mtls;
    const Material* current_mtl;  // until the first "usemtl": null, or the stand-in
};

void read_numbers(Cursor& rest, double* values, int count, const char* message) {
    for (int i = 0; i < count; ++i) {
        if (!textscan::read_double(rest, values[i])) {
            throw std::logic_error(message);
        }
    }
}

constexpr std::size_t none = static_cast<std::size_t>(-1);  // the zero value

// Index k counts from 1 at the first record, from -1 at the latest; 0 (or an
// absent index) stands for the zero value of the record type.
std::size_t resolve(std::size_t count, int k, const char* out_of_range) {
    if (k == 0) {
        return none;
    }
    const auto n = static_cast<long long>(count);
    const long long at = k > 0 ? k - 1LL : n + k;
    if (at < 0 || at >= n) {
        throw std::logic_error(out_of_range);
    }
    return static_cast<std::size_t>(at);
}

template <typename Records>
auto record(const Records& records, std::size_t at) {
    using T = typename Records::value_type;
    return at == none ? T() : records[at];
}

// A texture-coordinate or normal index: 0 when none can be read, in which
// case what the failed read took (a sign, overflowing digits) stays consumed.
int optional_index(Cursor& corner) {
    int k = 0;
    return textscan::read_int(corner, k) ? k : 0;
}

Mesh ObjReader::read(std::istream& file_s) {
    textscan::LineScanner lines(file_s);
    std::string_view line;
    while (lines.next_line(line)) {
        read_line(line);
    }
    make_triangles();
    return std::move(m);
}

void ObjReader::read_line(std::string_view line) {
    const std::size_t comment = line.find('#');
    if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    Cursor rest(line);
    const std::string_view keyword = textscan::next_field(rest);
    if (keyword.empty() || rest.at_end()) {
        return;  // blank, or a keyword alone that runs to the very end of the line
    }
    if (keyword == "v") {
        read_point(rest);
    } else if (keyword == "f") {
        read_face(rest);
    } else if (keyword == "vn") {
        read_normal(rest);
    } else if (keyword == "vt") {
        read_texcoord(rest);
    } else if (keyword == "usemtl") {
        read_usemtl(rest);
    } else if (keyword == "mtllib") {
        read_mtllib(rest);
    } else if (keyword == "o" || keyword == "s" || keyword == "g") {
        // object names, smoothing and groups have no effect
    } else {
        throw std::logic_error("parse error: unsupported function '" + std::string(keyword) + "'");
    }
}

void ObjReader::read_point(Cursor& rest) {
    double v[3];
    read_numbers(rest, v, 3, "parse error: v has bad fields");
    points.emplace_back(v[0], v[1], v[2]);
}

void ObjReader::read_normal(Cursor& rest) {
    double v[3];
    read_numbers(rest, v, 3, "parse error: vn has bad fields");
    normals.emplace_back(v[0], v[1], v[2]);  // kept as given, not normalised
}

void ObjReader::read_texcoord(Cursor& rest) {
    double v[2];
    read_numbers(rest, v, 2, "parse error: vt has bad fields");
    texcoords.emplace_back(v[0], v[1]);
}

void ObjReader::read_face(Cursor& rest) {
    const std::size_t first = corners.size();
    for (std::string_view field = textscan::next_field(rest); !field.empty();
         field = textscan::next_field(rest)) {
        read_corner(field);
    }
    const std::size_t count = corners.size() - first;
    if (count < 3) {
        corners.resize(first);  // fewer than three corners make no triangle
        return;
    }
    polygons.push_back({first, count, current_mtl});
    triangle_count += count - 2;
}

// One corner: p, p/, p/t, p/t/, p/t/n, p//n or p//; anything after the normal
// index is ignored. Indices resolve as soon as the corner is read.
void ObjReader::read_corner(std::string_view field) {
    Cursor corner(field);
    int p = 0;
    int t = 0;
    int n = 0;
    if (!textscan::read_int(corner, p)) {
        throw std::logic_error("parse error: vertex has bad point index");
    }
    if (!corner.at_end()) {
        if (*corner.p != '/') {
            throw std::logic_error("parse error: vertex point index not followed by '/'");
        }
        ++corner.p;
        t = optional_index(corner);
        if (!corner.at_end()) {
            if (*corner.p != '/') {
                throw std::logic_error("parse error: vertex texcoord index not followed by '/'");
            }
            ++corner.p;
            n = optional_index(corner);
        }
    }
    const std::size_t point =
        resolve(points.size(), p, "parse error: vertex point index out of range");
    const std::size_t texcoord =
        resolve(texcoords.size(), t, "parse error: vertex texcoord index out of range");
    const std::size_t normal =
        resolve(normals.size(), n, "parse error: vertex normal index out of range");
    corners.push_back({point, texcoord, normal});
}

Vertex ObjReader::corner_vertex(std::size_t corner) const {
    const Corner& c = corners[corner];
    return Vertex(record(points, c.point), record(normals, c.normal),
                  record(texcoords, c.texcoord));
}

// Each polygon becomes the fan (c1, c2, c3), (c1, c3, c4), ... in file order,
// which keeps the polygon's winding.
void ObjReader::make_triangles() {
    m.faces.reserve(triangle_count);
    hugepages::advise(m.faces.data(), triangle_count * sizeof(Face));
    for (const Polygon& polygon : polygons) {
        const Vertex first = corner_vertex(polygon.first_corner);
        Vertex previous = corner_vertex(polygon.first_corner + 1);
        for (std::size_t i = 2; i < polygon.corner_count; ++i) {
            const Vertex next = corner_vertex(polygon.first_corner + i);
            m.faces.emplace_back(first, previous, next, polygon.material);
            previous = next;
        }
    }
}

// The library is opened as the search directory followed directly by the
// name; its materials replace known ones of the same name, while the selected
// material stays selected until the next "usemtl".
void ObjReader::read_mtllib(Cursor& rest) {
    const std::string_view name = textscan::next_field(rest);
    if (name.empty()) {
        throw std::logic_error("parse error: expected filename after 'mtllib'");
    }
    const std::string path = mtl_search_dir + std::string(name);
    std::ifstream library(path);
    if (!library.is_open() && missing != nullptr) {
        warn_once("failed to open mtl file " + path + "; it is skipped");
        return;
    }
    if (!library.is_open()) {
        throw std::logic_error("failed to open mtl file " + path);
    }
    for (const auto& [material_name, material] : Material::from_mtlfile(library)) {
        mtls.insert_or_assign(material_name, material);
    }
}

void ObjReader::read_usemtl(Cursor& rest) {
    const std::string_view name = textscan::next_field(rest);
    if (name.empty()) {
        throw std::logic_error("parse error: expected mtl name after 'usemtl'");
    }
    const auto found = mtls.find(name);
    if (found == mtls.end() && missing != nullptr) {
        warn_once("no material named '" + std::string(name) +
                  "'; its faces get the default material");
        current_mtl = missing->material;
        return;
    }
    if (found == mtls.end()) {
        throw std::logic_error("parse error: no material with specified name");
    }
    current_mtl = found->second;
}

void ObjReader::warn_once(const std::string& message) {
    if (warned.insert(message).second) {
        missing->warn(message);
    }
}

}  // namespace

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir) {
    ObjReader reader(std::move(mtl_search_dir), nullptr);
    return reader.read(file_s);
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials& missing) {
    ObjReader reader(std::move(mtl_search_dir), &missing);
    return reader.read(file_s);
}
