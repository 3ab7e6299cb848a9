// STL, binary and ASCII. Its facet normals are not read: exporters write
// zeros or worse there, so every triangle gets the normal of its corner order
// instead. STL has no materials; every face gets the stand-in.
//
// A file is binary when its size is exactly what its triangle count says;
// otherwise it is ASCII when it starts with "solid" (binary files often do
// too, in their free-form header), and binary again when it does not.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Mesh/FormatReaders.h"
#include "Mesh/TextScan.h"

namespace formats {

namespace {

constexpr std::uint64_t header_bytes = 84;  // 80 free bytes, then the u32 triangle count
constexpr std::uint64_t record_bytes = 50;  // normal, three corners, u16 attribute

Point3 point_at(const unsigned char* b) { return Point3(f32_le(b), f32_le(b + 4), f32_le(b + 8)); }

// Appends the triangle (a, b, c) with points of its own.
void add_triangle(Mesh& mesh, const Point3& a, const Point3& b, const Point3& c,
                  std::uint32_t texcoord, const Material* material) {
    const std::uint32_t first = mesh.add_point(a);
    mesh.add_point(b);
    mesh.add_point(c);
    add_flat_face(mesh, first, first + 1, first + 2, texcoord, material);
}

Mesh read_binary(std::istream& file, std::uint32_t count, const ReadContext& context) {
    Mesh mesh;
    const std::uint32_t no_texcoord = mesh.add_texcoord(Point2());
    reserve_faces(mesh, count);
    constexpr std::size_t batch = 4096;  // records read at once
    std::vector<unsigned char> buffer(batch * record_bytes);
    for (std::uint32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(batch, count - done);
        file.read(reinterpret_cast<char*>(buffer.data()),
                  static_cast<std::streamsize>(n * record_bytes));
        if (static_cast<std::size_t>(file.gcount()) != n * record_bytes) {
            if (file.bad()) {
                return mesh;  // read_model reports the failed read
            }
            throw std::logic_error("binary STL of " + std::to_string(count) +
                                   " triangles ends after " + std::to_string(done) + " of them");
        }
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* r = buffer.data() + i * record_bytes + 12;  // past the normal
            add_triangle(mesh, point_at(r), point_at(r + 12), point_at(r + 24), no_texcoord,
                         context.stand_in);
        }
        done += static_cast<std::uint32_t>(n);
    }
    return mesh;
}

// facet normal ... / outer loop / vertex x y z (three times) / endloop /
// endfacet, within solid ... endsolid; a loop of more corners is split into
// a fan like any polygon.
Mesh read_ascii(std::istream& file, const Material* material) {
    Mesh mesh;
    const std::uint32_t no_texcoord = mesh.add_texcoord(Point2());
    std::vector<Point3> loop;
    textscan::LineScanner lines(file);
    std::string_view line;
    while (lines.next_line(line)) {
        textscan::Cursor c(line);
        const std::string_view keyword = textscan::next_field(c);
        if (keyword == "vertex") {
            std::array<double, 3> v{};
            for (double& x : v) {
                if (!textscan::read_double(c, x)) {
                    throw std::logic_error("parse error: vertex has bad fields");
                }
            }
            loop.emplace_back(v[0], v[1], v[2]);
        } else if (keyword == "endloop") {
            for (std::size_t k = 2; k < loop.size(); ++k) {
                add_triangle(mesh, loop[0], loop[k - 1], loop[k], no_texcoord, material);
            }
            loop.clear();
        } else if (keyword != "solid" && keyword != "endsolid" && keyword != "facet" &&
                   keyword != "outer" && keyword != "endfacet" && !keyword.empty()) {
            throw std::logic_error("parse error: not an STL keyword in ASCII STL");
        }
    }
    return mesh;
}

bool starts_with_solid(const std::string& head) {
    textscan::Cursor c(head);
    return textscan::next_field(c) == "solid";
}

}  // namespace

Mesh read_stl(std::istream& file, const ReadContext& context) {
    const std::uint64_t size = bytes_left(file);
    std::string head(header_bytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(header_bytes));
    head.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        return Mesh();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const std::uint32_t count = head.size() == header_bytes ? u32_le(bytes + 80) : 0;
    const bool sized_as_binary =
        head.size() == header_bytes && size == header_bytes + record_bytes * count;
    if (!sized_as_binary && starts_with_solid(head)) {
        file.clear();
        file.seekg(0);
        return read_ascii(file, context.stand_in);
    }
    if (head.size() < header_bytes) {
        throw std::logic_error("binary STL header cut short at " + std::to_string(head.size()) +
                               " bytes");
    }
    if (size < header_bytes + record_bytes * count) {
        throw std::logic_error("binary STL of " + std::to_string(count) + " triangles needs " +
                               std::to_string(header_bytes + record_bytes * count) +
                               " bytes, the file has " + std::to_string(size));
    }
    return read_binary(file, count, context);
}

}  // namespace formats
