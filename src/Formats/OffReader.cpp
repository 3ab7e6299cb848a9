// OFF: a header line ("OFF", or with its prefixes "C", "N", "ST" for
// colours, normals and texture coordinates at each point), the counts of
// points, faces and edges, then one point a line and one face a line: its
// corner count and its corners as points counted from 0, which may go on
// over the next lines. A '#' starts a comment; colours after a face's
// corners are not read. OFF has no
// materials: every face gets the stand-in.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"

namespace formats {

namespace {

// The next line that holds more than whitespace and comments, without its
// comment; false at the end.
bool next_content(textscan::LineScanner& lines, std::string_view& line) {
    while (lines.next_line(line)) {
        line = line.substr(0, line.find('#'));
        textscan::Cursor c(line);
        textscan::skip_space(c);
        if (!c.at_end()) {
            return true;
        }
    }
    return false;
}

int read_count(textscan::Cursor& c) {
    int n = 0;
    textscan::skip_space(c);
    if (!textscan::read_int(c, n) || n < 0) {
        throw std::logic_error("parse error: OFF counts have bad fields");
    }
    return n;
}

// "OFF" with the prefixes in their order: [ST][C][N][4]OFF; only N changes
// what this reader reads.
bool is_header(std::string_view word, bool& normals) {
    if (word.size() < 3 || word.substr(word.size() - 3) != "OFF") {
        return false;
    }
    std::string_view prefix = word.substr(0, word.size() - 3);
    for (const std::string_view p : {"ST", "C", "N"}) {
        if (prefix.substr(0, p.size()) == p) {
            normals = p == "N";
            prefix.remove_prefix(p.size());
        }
    }
    return prefix.empty();
}

}  // namespace

Mesh read_off(std::istream& file, const ReadContext& context) {
    const std::uint64_t size = bytes_left(file);
    textscan::LineScanner lines(file);
    std::string_view line;
    bool normals = false;
    if (!next_content(lines, line)) {
        throw std::logic_error("parse error: OFF header missing");
    }
    textscan::Cursor c(line);
    if (!is_header(textscan::next_field(c), normals)) {
        throw std::logic_error("parse error: OFF header missing");
    }
    textscan::skip_space(c);
    if (c.at_end()) {  // the counts on a line of their own
        if (!next_content(lines, line)) {
            throw std::logic_error("parse error: OFF counts missing");
        }
        c = textscan::Cursor(line);
    }
    const int point_count = read_count(c);
    const int face_count = read_count(c);
    if (static_cast<std::uint64_t>(point_count) > size ||
        static_cast<std::uint64_t>(face_count) > size) {  // each takes a line
        throw std::logic_error("OFF counts larger than the file");
    }

    Mesh mesh;
    const std::uint32_t no_texcoord = mesh.add_texcoord(Point2());
    // Room for the points the header counts, taken before the first is read:
    // a count beyond memory fails at once instead of after a long first line.
    mesh.points.reserve(static_cast<std::size_t>(point_count));
    if (normals) {
        mesh.normals.reserve(static_cast<std::size_t>(point_count));
    }
    for (int i = 0; i < point_count; ++i) {
        if (!next_content(lines, line)) {
            throw std::logic_error("OFF file ends before its last point");
        }
        textscan::Cursor p(line);
        double v[6] = {};
        for (int k = 0; k < (normals ? 6 : 3); ++k) {
            if (!textscan::read_double(p, v[k])) {
                throw std::logic_error("parse error: OFF point has bad fields");
            }
        }
        mesh.add_point(Point3(v[0], v[1], v[2]));
        if (normals) {  // at the point's own position
            mesh.add_normal(Vec3(v[3], v[4], v[5]));
        }
    }

    reserve_faces(mesh, static_cast<std::uint64_t>(face_count));
    std::vector<std::uint32_t> polygon;
    for (int i = 0; i < face_count; ++i) {
        if (!next_content(lines, line)) {
            throw std::logic_error("OFF file ends before its last face");
        }
        textscan::Cursor f(line);
        const int corners = read_count(f);
        polygon.clear();
        for (int k = 0; k < corners; ++k) {
            int index = 0;
            textscan::skip_space(f);
            while (f.at_end()) {  // a long face goes on over the next lines
                if (!next_content(lines, line)) {
                    throw std::logic_error("OFF file ends before its last face");
                }
                f = textscan::Cursor(line);
                textscan::skip_space(f);
            }
            if (!textscan::read_int(f, index)) {
                throw std::logic_error("parse error: OFF face has bad fields");
            }
            if (index < 0 || index >= point_count) {
                throw std::logic_error("OFF face corner " + std::to_string(index) +
                                       " is not one of its " + std::to_string(point_count) +
                                       " points");
            }
            polygon.push_back(static_cast<std::uint32_t>(index));
        }
        for (std::size_t k = 2; k < polygon.size(); ++k) {
            const std::uint32_t p0 = polygon[0], p1 = polygon[k - 1], p2 = polygon[k];
            if (normals) {
                mesh.faces.push_back(
                    MeshFace{{{p0, p0, no_texcoord}, {p1, p1, no_texcoord}, {p2, p2, no_texcoord}},
                             context.stand_in});
            } else {
                add_flat_face(mesh, p0, p1, p2, no_texcoord, context.stand_in);
            }
        }
    }
    return mesh;
}

}  // namespace formats
