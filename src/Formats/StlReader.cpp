// STL, binary and ASCII. Its facet normals are not read: exporters write
// zeros or worse there, so every triangle gets the normal of its corner order
// instead. STL has no materials; every face gets the stand-in.
//
// A file is binary when its size is exactly what its triangle count says;
// otherwise it is ASCII when it starts with "solid" (binary files often do
// too, in their free-form header), and binary again when it does not.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Base/PageMemory.h"
#include "Base/WorkerPool.h"
#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"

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

// Triangle i takes points 3i to 3i + 2 and normal i, the unit normal of its
// corner order, as --autocompute-normals gives it; texture coordinate 0 is
// the zero one.
void put_triangle(Mesh& mesh, std::size_t i, const unsigned char* r, const Material* material) {
    const auto p = static_cast<std::uint32_t>(3 * i);
    const auto n = static_cast<std::uint32_t>(i);
    mesh.points[p] = point_at(r);
    mesh.points[p + 1] = point_at(r + 12);
    mesh.points[p + 2] = point_at(r + 24);
    mesh.normals[n] = plane_normal(mesh.points[p], mesh.points[p + 1], mesh.points[p + 2]);
    mesh.faces[i] = MeshFace{{{p, n, 0}, {p + 1, n, 0}, {p + 2, n, 0}}, material};
}

// Faults in the pages of the arrays of `count` triangles from the front, a
// few thousand triangles' worth of each in turn, until `done` is set: fresh
// memory costs more than converting the records.
void fault_in(Mesh& mesh, std::size_t count, const std::atomic<bool>& done) {
    constexpr std::size_t step = 32768;  // triangles
    for (std::size_t t = 0; t < count && !done.load(); t += step) {
        const std::size_t n = std::min(step, count - t);
        page_memory::populate(mesh.faces.data() + t, n * sizeof(MeshFace));
        page_memory::populate(mesh.points.data() + 3 * t, 3 * n * sizeof(Point3));
        page_memory::populate(mesh.normals.data() + t, n * sizeof(Vec3));
    }
}

void put_triangles(std::istream& file, std::uint32_t count, const Material* material, Mesh& mesh) {
    constexpr std::size_t batch = 4096;  // records read at once
    std::vector<unsigned char> buffer(batch * record_bytes);
    for (std::uint32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(batch, count - done);
        file.read(reinterpret_cast<char*>(buffer.data()),
                  static_cast<std::streamsize>(n * record_bytes));
        if (static_cast<std::size_t>(file.gcount()) != n * record_bytes) {
            if (file.bad()) {  // read_model reports the failed read
                mesh.points.resize_for_overwrite(3 * std::size_t{done});
                mesh.normals.resize_for_overwrite(done);
                mesh.faces.resize_for_overwrite(done);
                return;
            }
            throw std::logic_error("binary STL of " + std::to_string(count) +
                                   " triangles ends after " + std::to_string(done) + " of them");
        }
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* r = buffer.data() + i * record_bytes + 12;  // past the normal
            put_triangle(mesh, done + i, r, material);
        }
        done += static_cast<std::uint32_t>(n);
    }
}

// The arrays are made their full length at once and written in place on
// this thread, while another faults in their pages ahead of it.
Mesh read_binary(std::istream& file, std::uint32_t count, const ReadContext& context) {
    if (3 * std::uint64_t{count} > Mesh::max_entries) {
        throw std::bad_alloc();
    }
    Mesh mesh;
    mesh.add_texcoord(Point2());
    mesh.points.resize_for_overwrite(3 * std::size_t{count});
    mesh.normals.resize_for_overwrite(count);
    mesh.faces.resize_for_overwrite(count);
    std::atomic<bool> done{false};
    const int helpers = context.schedule.threads > 1 ? 1 : 0;
    // Item 0, always taken first, converts, so that no helper waits for it.
    worker_pool::for_each(1 + helpers, 1 + helpers, [&](std::int64_t item) {
        if (item != 0) {
            fault_in(mesh, count, done);
            return;
        }
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true); }
        } ended{done};
        put_triangles(file, count, context.stand_in, mesh);
    });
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
