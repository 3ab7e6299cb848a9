// The model reader. The stream is read in blocks, and each block is cut at
// line breaks into pieces, one per thread, that are read at the same time:
// one dispatch on each line's keyword, one small function per statement,
// records kept in the piece's own lists with their indices as written. The
// pieces are then joined in file order: their records are placed after those
// of the pieces before them, their indices resolved and checked against the
// records read by then, and their material statements applied one after
// another, so that the first error in file order is the one reported.
//
// Polygons are split into a fan of triangles around their first corner once
// the whole model is read: the face list is then allocated once at its final
// size instead of growing (and being copied) while it is read. As the faces
// are made, the corners and then the records that no later face uses are
// given back, so that the faces take that memory instead of more: the model
// then needs little more memory than its faces.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Image/PageMemory.h"
#include "Image/WorkerPool.h"
#include "Mesh/Mesh.h"
#include "Mesh/TextScan.h"

namespace {

using textscan::Cursor;

// A few megabytes of text per thread, and no more than a few tens in all.
std::size_t default_block_bytes(int threads) {
    constexpr std::size_t piece_bytes = std::size_t{1} << 22;
    return static_cast<std::size_t>(std::min(threads, 8)) * piece_bytes;
}

constexpr std::uint32_t none = 0xFFFFFFFF;  // the zero record
constexpr std::size_t no_polygon = static_cast<std::size_t>(-1);

// A corner's indices as written: 0 where one is absent.
struct WrittenCorner {
    int point;
    int texcoord;
    int normal;
};

// A face line: its corners, and how many records of each kind the piece had
// read before it (relative indices count back from there).
struct WrittenPolygon {
    std::size_t corner_count;
    std::size_t points;
    std::size_t texcoords;
    std::size_t normals;
};

// An "mtllib" or "usemtl" line, applied when the pieces are joined.
struct MaterialStatement {
    bool library;
    std::string name;
    std::size_t polygons_before;  // face lines of the piece before it
};

// The records are given back while the faces are made, in groups of this
// many bytes of their arrays, once the last face line that uses a group is
// made: most models use each record near where it is defined. A group's last
// use is the number of the face lines up to and including the last that uses
// it, 0 for none.
constexpr std::size_t group_shift = 21;

// The kinds of record: points, texture coordinates, normals.
constexpr int kinds = 3;

// Marks the groups that hold the record of `size` bytes at `at` as used by
// face lines up to `polygons`.
inline void mark_use(std::vector<std::size_t>& last_use, std::uint32_t at, std::size_t size,
                     std::size_t polygons) {
    if (at != 0xFFFFFFFF) {
        const std::size_t first = std::size_t{at} * size;
        last_use[first >> group_shift] = polygons;
        last_use[(first + size - 1) >> group_shift] = polygons;
    }
}

// One piece of a block, read without the rest of the model.
struct Piece {
    std::string_view text;
    page_memory::Array<Point3> points;
    page_memory::Array<Vec3> normals;
    page_memory::Array<Point2> texcoords;
    page_memory::Array<WrittenCorner> corners;
    page_memory::Array<WrittenPolygon> polygons;
    std::vector<MaterialStatement> statements;
    std::size_t triangles = 0;
    std::string syntax_error;  // of the line the piece stopped at; empty when none

    // Where the piece's records go in the model's arrays.
    std::size_t first_point = 0;
    std::size_t first_texcoord = 0;
    std::size_t first_normal = 0;
    std::size_t first_corner = 0;
    std::size_t first_polygon = 0;
    std::size_t range_error_polygon = no_polygon;  // first face line with a bad index
    const char* range_error = nullptr;
    std::vector<std::size_t> last_use[kinds];  // by group, as far as this piece knows

    void start(std::string_view text_);
};

void Piece::start(std::string_view text_) {
    text = text_;
    points.clear();
    normals.clear();
    texcoords.clear();
    corners.clear();
    polygons.clear();
    statements.clear();
    triangles = 0;
    syntax_error.clear();
    range_error_polygon = no_polygon;
    range_error = nullptr;
}

// A corner as positions in the model's arrays (`none` for an index of 0).
struct Corner {
    std::uint32_t point;
    std::uint32_t texcoord;
    std::uint32_t normal;
};

// From `first_polygon` on, faces get `material` (until the next run).
struct MaterialRun {
    std::size_t first_polygon;
    const Material* material;
};

void read_numbers(Cursor& rest, double* values, int count, const char* message) {
    for (int i = 0; i < count; ++i) {
        if (!textscan::read_double(rest, values[i])) {
            throw std::logic_error(message);
        }
    }
}

// A texture-coordinate or normal index: 0 when none can be read, in which
// case what the failed read took (a sign, overflowing digits) stays consumed.
int optional_index(Cursor& corner) {
    int k = 0;
    return textscan::read_int(corner, k) ? k : 0;
}

// Reads the lines of one piece into it. Syntax errors end the piece; the
// error is reported when the pieces are joined.
class PieceReader {
public:
    explicit PieceReader(Piece& piece_) : piece(piece_) {}

    void read();

private:
    const char* read_common_line(const char* p, const char* end);
    const char* read_common_face(const char* s, const char* end);
    void read_line(std::string_view line);
    void read_point(Cursor& rest);
    void read_normal(Cursor& rest);
    void read_texcoord(Cursor& rest);
    void read_face(Cursor& rest);
    static WrittenCorner read_corner(std::string_view field);
    void read_statement(Cursor& rest, bool library, const char* missing_name);

    Piece& piece;
};

// The usual lines, "v", "vt" and "vn" with plain decimal numbers and "f" with
// unsigned or negative indices, separated by spaces and tabs, are read here
// straight from the text in one pass. Anything else, and every line that
// would fail, is left to read_line, which then reads the whole line again;
// what this reads, read_line would read the same. Returns the start of the
// next line, or null when the line was left.

// Space and tab: the separators of the usual lines.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a usual line may end: a line feed, or a carriage return and a line
// feed. Returns the start of the next line, or null.
inline const char* line_break(const char* s, const char* end) {
    if (s != end && *s == '\n') {
        return s + 1;
    }
    if (end - s >= 2 && s[0] == '\r' && s[1] == '\n') {
        return s + 2;
    }
    return nullptr;
}

// A number of an optional '-', at most 15 digits and at most one point, after
// spaces and tabs, ended by a space, tab or line break: read_double reads it
// with one correctly rounded division (or multiplication by one), and so is it
// read here, to the same double. False for anything else.
inline bool read_short_number(const char*& p, const char* end, double& value) {
    static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* s = p;
    while (s != end && is_blank(*s)) {
        ++s;
    }
    const bool negative = s != end && *s == '-';
    s += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; s != end && textscan::is_digit(*s) && digits <= 15; ++s, ++digits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    }
    if (s != end && *s == '.') {
        for (++s; s != end && textscan::is_digit(*s) && digits <= 15; ++s, ++digits, ++fraction) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
        }
    }
    if (digits == 0 || digits > 15 || s == end || !(is_blank(*s) || *s == '\n' || *s == '\r')) {
        return false;
    }
    const auto m = static_cast<double>(mantissa);
    const double v = fraction > 0 ? m / powers[fraction] : m * powers[0];
    value = negative ? -v : v;
    p = s;
    return true;
}

// An index of an optional '-' and one to nine digits.
inline bool read_short_index(const char*& p, const char* end, int& value) {
    const char* s = p;
    const bool negative = s != end && *s == '-';
    s += negative ? 1 : 0;
    const char* const digits = s;
    int k = 0;
    for (; s != end && textscan::is_digit(*s) && s - digits < 9; ++s) {
        k = k * 10 + (*s - '0');
    }
    if (s == digits || (s != end && textscan::is_digit(*s))) {
        return false;
    }
    value = negative ? -k : k;
    p = s;
    return true;
}

// The rest of a vector line is not read; the next line starts after its
// line feed.
inline const char* after_line(const char* s, const char* end) {
    if (s != end && *s == '\n') {
        return s + 1;
    }
    const void* lf = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
    return lf != nullptr ? static_cast<const char*>(lf) + 1 : nullptr;
}

// `count` short numbers from s, then the next line's start (the rest of the
// line is not read); null when the numbers are not all there.
inline const char* read_short_numbers(const char* s, const char* end, double* values, int count) {
    for (int k = 0; k < count; ++k) {
        if (!read_short_number(s, end, values[k])) {
            return nullptr;
        }
    }
    return after_line(s, end);
}

const char* PieceReader::read_common_line(const char* p, const char* end) {
    if (end - p < 3) {
        return nullptr;
    }
    double v[3];
    if (p[0] == 'v') {
        if (is_blank(p[1])) {
            if (const char* const next = read_short_numbers(p + 2, end, v, 3)) {
                piece.points.push_back(Point3(v[0], v[1], v[2]));
                return next;
            }
        } else if (p[1] == 'n' && is_blank(p[2])) {
            if (const char* const next = read_short_numbers(p + 3, end, v, 3)) {
                piece.normals.push_back(Vec3(v[0], v[1], v[2]));
                return next;
            }
        } else if (p[1] == 't' && is_blank(p[2])) {
            if (const char* const next = read_short_numbers(p + 3, end, v, 2)) {
                piece.texcoords.push_back(Point2(v[0], v[1]));
                return next;
            }
        }
        return nullptr;
    }
    if (p[0] == 'f' && is_blank(p[1])) {
        return read_common_face(p + 2, end);
    }
    return nullptr;
}

// Corners p, p/t, p/t/n and p//n, each ended by a space, tab or line break.
const char* PieceReader::read_common_face(const char* s, const char* end) {
    const std::size_t first = piece.corners.size();
    for (;;) {
        while (s != end && is_blank(*s)) {
            ++s;
        }
        if (const char* const next = line_break(s, end)) {
            const std::size_t count = piece.corners.size() - first;
            if (count == 0) {
                return next;
            }
            piece.polygons.push_back(
                {count, piece.points.size(), piece.texcoords.size(), piece.normals.size()});
            piece.triangles += count >= 3 ? count - 2 : 0;
            return next;
        }
        WrittenCorner corner{0, 0, 0};
        bool read = read_short_index(s, end, corner.point);
        if (read && s != end && *s == '/') {
            ++s;
            if (s != end && *s != '/') {
                read = read_short_index(s, end, corner.texcoord);
            }
            if (read && s != end && *s == '/') {
                ++s;
                read = read_short_index(s, end, corner.normal);
            }
        }
        if (!read || s == end || !(is_blank(*s) || *s == '\n' || *s == '\r')) {
            piece.corners.resize_for_overwrite(first);
            return nullptr;
        }
        piece.corners.push_back(corner);
    }
}

// A line ends at a line feed; one carriage return directly before it, or at
// the very end of a last line that has no line feed, belongs to the break.
void PieceReader::read() {
    const char* p = piece.text.data();
    const char* const end = p + piece.text.size();
    try {
        while (p != end) {
            if (const char* const after = read_common_line(p, end)) {
                p = after;
                continue;
            }
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* const next = lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
            const char* last = lf != nullptr ? static_cast<const char*>(lf) : end;
            if (last != p && last[-1] == '\r') {
                --last;
            }
            read_line({p, static_cast<std::size_t>(last - p)});
            p = next;
        }
    } catch (const std::logic_error& e) {
        piece.syntax_error = e.what();
    }
}

void PieceReader::read_line(std::string_view line) {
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
        read_statement(rest, false, "parse error: expected mtl name after 'usemtl'");
    } else if (keyword == "mtllib") {
        read_statement(rest, true, "parse error: expected filename after 'mtllib'");
    } else if (keyword == "o" || keyword == "s" || keyword == "g") {
        // object names, smoothing and groups have no effect
    } else {
        throw std::logic_error("parse error: unsupported function '" + std::string(keyword) + "'");
    }
}

void PieceReader::read_point(Cursor& rest) {
    double v[3];
    read_numbers(rest, v, 3, "parse error: v has bad fields");
    piece.points.push_back(Point3(v[0], v[1], v[2]));
}

void PieceReader::read_normal(Cursor& rest) {
    double v[3];
    read_numbers(rest, v, 3, "parse error: vn has bad fields");
    piece.normals.push_back(Vec3(v[0], v[1], v[2]));  // kept as given, not normalised
}

void PieceReader::read_texcoord(Cursor& rest) {
    double v[2];
    read_numbers(rest, v, 2, "parse error: vt has bad fields");
    piece.texcoords.push_back(Point2(v[0], v[1]));
}

// A line of fewer than three corners makes no triangle, but its indices are
// still checked; so are those of the corners read before a bad one.
void PieceReader::read_face(Cursor& rest) {
    const std::size_t first = piece.corners.size();
    WrittenPolygon polygon{0, piece.points.size(), piece.texcoords.size(), piece.normals.size()};
    try {
        for (std::string_view field = textscan::next_field(rest); !field.empty();
             field = textscan::next_field(rest)) {
            piece.corners.push_back(read_corner(field));
        }
    } catch (const std::logic_error&) {
        polygon.corner_count = piece.corners.size() - first;
        piece.polygons.push_back(polygon);
        throw;
    }
    polygon.corner_count = piece.corners.size() - first;
    if (polygon.corner_count > 0) {
        piece.polygons.push_back(polygon);
        piece.triangles += polygon.corner_count >= 3 ? polygon.corner_count - 2 : 0;
    }
}

// One corner: p, p/, p/t, p/t/, p/t/n, p//n or p//; anything after the normal
// index is ignored.
WrittenCorner PieceReader::read_corner(std::string_view field) {
    Cursor corner(field);
    WrittenCorner written{0, 0, 0};
    if (!textscan::read_int(corner, written.point)) {
        throw std::logic_error("parse error: vertex has bad point index");
    }
    if (!corner.at_end()) {
        if (*corner.p != '/') {
            throw std::logic_error("parse error: vertex point index not followed by '/'");
        }
        ++corner.p;
        written.texcoord = optional_index(corner);
        if (!corner.at_end()) {
            if (*corner.p != '/') {
                throw std::logic_error("parse error: vertex texcoord index not followed by '/'");
            }
            ++corner.p;
            written.normal = optional_index(corner);
        }
    }
    return written;
}

void PieceReader::read_statement(Cursor& rest, bool library, const char* missing_name) {
    const std::string_view name = textscan::next_field(rest);
    if (name.empty()) {
        throw std::logic_error(missing_name);
    }
    piece.statements.push_back({library, std::string(name), piece.polygons.size()});
}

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

template <typename Records>
auto record(const Records& records, std::uint32_t at) {
    using T = std::remove_cv_t<std::remove_reference_t<decltype(records[0])>>;
    return at == none ? T{} : records[at];
}

class Prefault;

class ObjReader {
public:
    ObjReader(std::string mtl_search_dir_, const Mesh::MissingMaterials* missing_,
              const Mesh::ReadSchedule& schedule)
        : mtl_search_dir(std::move(mtl_search_dir_)),
          missing(missing_),
          threads(std::max(schedule.threads, 1)),
          block_bytes(schedule.block_bytes > 0 ? schedule.block_bytes
                                               : default_block_bytes(threads)),
          runs{{0, missing_ != nullptr ? missing_->material : nullptr}} {}

    Mesh read(std::istream& file_s);

private:
    void read_block(std::string_view text);
    void make_room(std::size_t piece_count);
    void place(Piece& piece);
    void join(const Piece& piece);
    void read_mtllib(const std::string& name);
    void read_usemtl(const std::string& name, std::size_t polygon);
    Vertex corner_vertex(std::size_t corner) const;
    void make_triangles(Mesh& mesh);
    void fill_faces(Mesh& mesh, Prefault& prefault);
    void warn_once(const std::string& message);

    std::string mtl_search_dir;
    const Mesh::MissingMaterials* missing;  // null: missing materials are errors
    int threads;
    std::size_t block_bytes;
    std::vector<Piece> pieces;
    std::set<std::string, std::less<>> warned;
    page_memory::Array<Point3> points;
    page_memory::Array<Vec3> normals;
    page_memory::Array<Point2> texcoords;
    page_memory::Array<Corner> corners;                 // of every polygon read so far
    page_memory::Array<std::uint32_t> polygon_corners;  // corners per face line, in file order
    std::size_t triangle_count = 0;
    std::vector<MaterialRun> runs;  // the first from polygon 0: null, or the stand-in
    std::map<std::string, const Material*, std::less<>> mtls;
    std::vector<std::size_t> last_use[kinds];  // of every group of each kind of record
};

// The stream is read in blocks that end at a line break; a line longer than a
// block makes the block larger. At the end of the input the stream gets its
// eof and fail flags, as after reading it with getline. A failure to read the
// stream sets its bad flag and ends the reading without an error once the
// lines before it are read; the unfinished line is dropped.
Mesh ObjReader::read(std::istream& file_s) {
    Mesh mesh;
    if (!file_s.good() || file_s.rdbuf() == nullptr) {
        file_s.setstate(std::ios::failbit);  // as a getline on a stream that is not good
        return mesh;
    }
    std::size_t capacity = std::max<std::size_t>(block_bytes, 1);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t filled = 0;
    bool at_end = false;
    bool failed = false;
    while (!at_end) {
        while (filled < capacity) {
            std::streamsize got = 0;
            try {
                got = file_s.rdbuf()->sgetn(buffer.get() + filled,
                                            static_cast<std::streamsize>(capacity - filled));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                // A file buffer throws when the file cannot be read (a
                // directory, an I/O error); getline would set the bad flag.
                failed = at_end = true;
                break;
            }
            if (got <= 0) {
                at_end = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        std::size_t usable = filled;  // the whole rest at the end of the input
        if (!at_end || failed) {
            usable = 0;
            for (std::size_t i = filled; i > 0; --i) {
                if (buffer[i - 1] == '\n') {
                    usable = i;
                    break;
                }
            }
        }
        if (!at_end && usable == 0) {  // one line fills the whole block: grow it
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            capacity *= 2;
            continue;
        }
        read_block({buffer.get(), usable});
        std::memmove(buffer.get(), buffer.get() + usable, filled - usable);
        filled -= usable;
    }
    file_s.setstate(failed ? std::ios::badbit : std::ios::eofbit | std::ios::failbit);
    buffer.reset();  // the text and the pieces make room for the faces
    pieces = std::vector<Piece>();
    make_triangles(mesh);
    return mesh;
}

// Cuts the block into pieces of about equal size at line breaks, reads them,
// places their records and joins them in file order.
void ObjReader::read_block(std::string_view text) {
    if (text.empty()) {
        return;
    }
    const auto wanted = static_cast<std::size_t>(threads);
    if (pieces.size() < wanted) {
        pieces.resize(wanted);
    }
    std::size_t piece_count = 0;
    for (std::size_t start = 0; start < text.size(); ++piece_count) {
        std::size_t end = text.size();
        if (piece_count + 1 < wanted) {
            const std::size_t target =
                std::max(start + 1, text.size() / wanted * (piece_count + 1));
            const std::size_t lf = text.find('\n', std::min(target, text.size()) - 1);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        pieces[piece_count].start(text.substr(start, end - start));
        start = end;
    }
    const auto count = static_cast<std::int64_t>(piece_count);
    worker_pool::for_each(count, threads, [&](std::int64_t i) {
        PieceReader(pieces[static_cast<std::size_t>(i)]).read();
    });
    make_room(piece_count);
    worker_pool::for_each(count, threads,
                          [&](std::int64_t i) { place(pieces[static_cast<std::size_t>(i)]); });
    for (std::size_t i = 0; i < piece_count; ++i) {
        join(pieces[i]);
    }
}

// Groups of records in an array of `bytes` bytes.
std::size_t groups(std::size_t bytes) {
    return (bytes + (std::size_t{1} << group_shift) - 1) >> group_shift;
}

// Gives every piece its place after the records of the pieces before it.
void ObjReader::make_room(std::size_t piece_count) {
    std::size_t point_count = points.size();
    std::size_t texcoord_count = texcoords.size();
    std::size_t normal_count = normals.size();
    std::size_t corner_count = corners.size();
    std::size_t polygon_count = polygon_corners.size();
    for (std::size_t i = 0; i < piece_count; ++i) {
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
    if (std::max({point_count, texcoord_count, normal_count}) >= none) {
        throw std::bad_alloc();
    }
    points.resize_for_overwrite(point_count);
    texcoords.resize_for_overwrite(texcoord_count);
    normals.resize_for_overwrite(normal_count);
    const std::size_t group_counts[kinds] = {groups(point_count * sizeof(Point3)),
                                             groups(texcoord_count * sizeof(Point2)),
                                             groups(normal_count * sizeof(Vec3))};
    for (int kind = 0; kind < kinds; ++kind) {
        last_use[kind].resize(group_counts[kind], 0);
        for (std::size_t i = 0; i < piece_count; ++i) {
            pieces[i].last_use[kind].assign(group_counts[kind], 0);
        }
    }
    corners.resize_for_overwrite(corner_count);
    polygon_corners.resize_for_overwrite(polygon_count);
}

// Copies the piece's records to their places and resolves its corners; the
// first index out of range ends the piece.
void ObjReader::place(Piece& piece) {
    std::copy_n(piece.points.data(), piece.points.size(), points.data() + piece.first_point);
    std::copy_n(piece.texcoords.data(), piece.texcoords.size(),
                texcoords.data() + piece.first_texcoord);
    std::copy_n(piece.normals.data(), piece.normals.size(), normals.data() + piece.first_normal);
    Corner* const out = corners.data() + piece.first_corner;
    std::size_t c = 0;
    for (std::size_t i = 0; i < piece.polygons.size(); ++i) {
        const WrittenPolygon& polygon = piece.polygons[i];
        const std::size_t point_count = piece.first_point + polygon.points;
        const std::size_t texcoord_count = piece.first_texcoord + polygon.texcoords;
        const std::size_t normal_count = piece.first_normal + polygon.normals;
        for (const std::size_t last = c + polygon.corner_count; c < last; ++c) {
            const WrittenCorner& written = piece.corners[c];
            Corner& corner = out[c];
            const char* error = nullptr;
            if (!resolve(written.point, point_count, corner.point)) {
                error = "parse error: vertex point index out of range";
            } else if (!resolve(written.texcoord, texcoord_count, corner.texcoord)) {
                error = "parse error: vertex texcoord index out of range";
            } else if (!resolve(written.normal, normal_count, corner.normal)) {
                error = "parse error: vertex normal index out of range";
            }
            if (error != nullptr) {
                piece.range_error_polygon = i;
                piece.range_error = error;
                return;
            }
            const std::size_t polygons = piece.first_polygon + i + 1;
            mark_use(piece.last_use[0], corner.point, sizeof(Point3), polygons);
            mark_use(piece.last_use[1], corner.texcoord, sizeof(Point2), polygons);
            mark_use(piece.last_use[2], corner.normal, sizeof(Vec3), polygons);
        }
        // A line of more corners than this has more bytes than memory holds.
        polygon_corners[piece.first_polygon + i] = static_cast<std::uint32_t>(polygon.corner_count);
    }
}

// Applies the piece's material statements in file order and reports its first
// error, whichever of them comes first in the file.
void ObjReader::join(const Piece& piece) {
    for (const MaterialStatement& statement : piece.statements) {
        if (statement.polygons_before > piece.range_error_polygon) {
            break;  // after the bad face line
        }
        if (statement.library) {
            read_mtllib(statement.name);
        } else {
            read_usemtl(statement.name, piece.first_polygon + statement.polygons_before);
        }
    }
    if (piece.range_error != nullptr) {
        throw std::logic_error(piece.range_error);
    }
    if (!piece.syntax_error.empty()) {
        throw std::logic_error(piece.syntax_error);
    }
    triangle_count += piece.triangles;
    for (int kind = 0; kind < kinds; ++kind) {
        for (std::size_t g = 0; g < piece.last_use[kind].size(); ++g) {
            last_use[kind][g] = std::max(last_use[kind][g], piece.last_use[kind][g]);
        }
    }
}

// The library is opened as the search directory followed directly by the
// name; its materials replace known ones of the same name, while the selected
// material stays selected until the next "usemtl".
void ObjReader::read_mtllib(const std::string& name) {
    const std::string path = mtl_search_dir + name;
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

// Selects the material for the faces from `polygon` on.
void ObjReader::read_usemtl(const std::string& name, std::size_t polygon) {
    const auto found = mtls.find(name);
    const Material* selected = nullptr;
    if (found != mtls.end()) {
        selected = found->second;
    } else if (missing != nullptr) {
        warn_once("no material named '" + name + "'; its faces get the default material");
        selected = missing->material;
    } else {
        throw std::logic_error("parse error: no material with specified name");
    }
    if (runs.back().first_polygon == polygon) {
        runs.back().material = selected;
    } else {
        runs.push_back({polygon, selected});
    }
}

void ObjReader::warn_once(const std::string& message) {
    if (warned.insert(message).second) {
        missing->warn(message);
    }
}

Vertex ObjReader::corner_vertex(std::size_t corner) const {
    const Corner& c = corners[corner];
    return Vertex(record(points, c.point), record(normals, c.normal),
                  record(texcoords, c.texcoord));
}

// Faults in the pages of the face list a little ahead of the thread that
// fills it, on the other threads: the fill then writes to memory that is
// ready, while the cost of fresh memory is shared out. The helpers stay at
// most `lead` bytes ahead, so that the list does not take its memory much
// sooner than it is written, while the corners read before are given back.
class Prefault {
public:
    Prefault(char* storage_, std::size_t bytes_) : storage(storage_), bytes(bytes_) {}

    // A helper's work, until the fill is done.
    void work() {
        for (std::size_t from = next.fetch_add(chunk); from < bytes; from = next.fetch_add(chunk)) {
            std::size_t at = written.load();
            while (from > at + lead) {
                written.wait(at);
                at = written.load();
            }
            if (from + chunk > at) {  // not yet written over
                page_memory::populate(storage + from, std::min(chunk, bytes - from));
            }
        }
    }

    // The fill has written the first `n` bytes.
    void reached(std::size_t n) {
        if (n >= next_report) {
            next_report = n + chunk;
            written.store(n);
            written.notify_all();
        }
    }

    // The fill has ended (also by an exception): the helpers stop waiting.
    void finish() {
        written.store(bytes);
        written.notify_all();
    }

private:
    static constexpr std::size_t chunk = std::size_t{1} << 21;
    static constexpr std::size_t lead = std::size_t{1} << 25;

    char* storage;
    std::size_t bytes;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> written{0};
    std::size_t next_report = 0;
};

// The face list is filled by one thread (item 0, always taken first, so that
// no helper waits for a fill that has not begun) while the others fault in
// its pages; lists of a few megabytes are filled alone.
void ObjReader::make_triangles(Mesh& mesh) {
    mesh.faces.reserve(triangle_count);
    char* const storage = reinterpret_cast<char*>(mesh.faces.data());
    const std::size_t bytes = triangle_count * sizeof(Face);
    page_memory::advise_huge(storage, bytes);
    Prefault prefault(storage, bytes);
    const int helpers = bytes < (std::size_t{1} << 23) ? 0 : threads - 1;
    worker_pool::for_each(1 + helpers, 1 + helpers, [&](std::int64_t item) {
        if (item != 0) {
            prefault.work();
            return;
        }
        struct Finish {
            Prefault& p;
            ~Finish() { p.finish(); }
        } finish{prefault};
        fill_faces(mesh, prefault);
    });
}

// Each polygon becomes the fan (c1, c2, c3), (c1, c3, c4), ... in file order,
// which keeps the polygon's winding. The corners and the corner counts are
// read once, from the front, and given back as the faces take their place.
void ObjReader::fill_faces(Mesh& mesh, Prefault& prefault) {
    char* const storage = reinterpret_cast<char*>(mesh.faces.data());
    constexpr std::size_t release_step = std::size_t{1} << 22;
    std::size_t released = 0;
    // Each kind's groups by their last use.
    std::vector<std::pair<std::size_t, std::size_t>> by_last_use[kinds];
    std::size_t next_group[kinds] = {};
    for (int kind = 0; kind < kinds; ++kind) {
        for (std::size_t g = 0; g < last_use[kind].size(); ++g) {
            by_last_use[kind].emplace_back(last_use[kind][g], g);
        }
        std::sort(by_last_use[kind].begin(), by_last_use[kind].end());
    }
    const auto release_groups = [&](std::size_t polygons) {
        for (int kind = 0; kind < kinds; ++kind) {
            for (std::size_t& k = next_group[kind];
                 k < by_last_use[kind].size() && by_last_use[kind][k].first <= polygons; ++k) {
                const std::size_t first = by_last_use[kind][k].second << group_shift;
                const std::size_t last = first + (std::size_t{1} << group_shift);
                switch (kind) {
                    case 0:
                        points.release_bytes(first, last);
                        break;
                    case 1:
                        texcoords.release_bytes(first, last);
                        break;
                    default:
                        normals.release_bytes(first, last);
                }
            }
        }
    };
    std::size_t corner = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < polygon_corners.size(); ++i) {
        while (run + 1 < runs.size() && runs[run + 1].first_polygon <= i) {
            ++run;
        }
        const std::size_t count = polygon_corners[i];
        if (count >= 3) {
            const Vertex first = corner_vertex(corner);
            Vertex previous = corner_vertex(corner + 1);
            for (std::size_t k = 2; k < count; ++k) {
                const Vertex next = corner_vertex(corner + k);
                // The list's fresh lines are asked for a few faces ahead of
                // their writes, which then need not wait for them.
                if (mesh.faces.size() + 8 < triangle_count) {
                    __builtin_prefetch(storage + (mesh.faces.size() + 8) * sizeof(Face), 1);
                }
                mesh.faces.emplace_back(first, previous, next, runs[run].material);
                previous = next;
            }
        }
        corner += count;
        if (i % 4096 == 0) {
            prefault.reached(mesh.faces.size() * sizeof(Face));
            release_groups(i + 1);
            if (corner * sizeof(Corner) >= released + release_step) {
                released = corner * sizeof(Corner);
                corners.release_front(corner);
                polygon_corners.release_front(i);
            }
        }
    }
}

}  // namespace

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir) {
    return from_objfile(file_s, std::move(mtl_search_dir), nullptr, ReadSchedule());
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials& missing) {
    return from_objfile(file_s, std::move(mtl_search_dir), &missing, ReadSchedule());
}

Mesh Mesh::from_objfile(std::istream& file_s, std::string mtl_search_dir,
                        const MissingMaterials* missing, const ReadSchedule& schedule) {
    ObjReader reader(std::move(mtl_search_dir), missing, schedule);
    return reader.read(file_s);
}
