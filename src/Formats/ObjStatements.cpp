// The model's line parser: one dispatch on each line's keyword, one routine
// per statement, each throwing its exact message. The routines of the common
// statements, "v", "vt", "vn" and "f", first read the short form that nearly
// every model is written in (plain decimals, or corner indices, separated by
// spaces and tabs) straight from the text in one pass, without first finding
// the line's end. Any other form falls back to reading the line's fields as
// the standard stream extraction does, which reads the short form to the same
// values: the fallback decides what is accepted, the short form is only
// faster. Read leniently, an unknown statement is passed over, with one
// warning per keyword.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "Formats/ObjPieces.h"
#include "Formats/TextScan.h"

namespace objreader {

namespace {

using textscan::Cursor;

// Space and tab: the separators of the short form.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What a character is to the keyword: the "C" locale's whitespace within a
// line, the line feed and the comment sign end it; everything else is part
// of it. A table, as the keyword of every line is looked at.
enum CharKind : unsigned char { INLINE_SPACE, LINE_FEED, COMMENT, WORD };

constexpr std::array<CharKind, 256> char_kinds = [] {
    std::array<CharKind, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const auto ch = static_cast<char>(c);
        kinds[static_cast<std::size_t>(c)] = ch == '\n'               ? LINE_FEED
                                             : ch == '#'              ? COMMENT
                                             : textscan::is_space(ch) ? INLINE_SPACE
                                                                      : WORD;
    }
    return kinds;
}();

inline CharKind kind_of(char c) { return char_kinds[static_cast<unsigned char>(c)]; }

// Whether a keyword followed by `after`, of kind `kind`, is all its line
// holds: the line ends there (at its break or at the end of the text) or its
// comment begins there.
inline bool keyword_alone(const char* after, CharKind kind, const char* end) {
    return kind != INLINE_SPACE || (*after == '\r' && (after + 1 == end || after[1] == '\n'));
}

// The start of the line after the one that `p` is in. A vector line mostly
// ends right after its last number.
inline const char* next_line(const char* p, const char* end) {
    if (p != end && *p == '\n') {
        return p + 1;
    }
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return lf != nullptr ? static_cast<const char*>(lf) + 1 : end;
}

// Where the short form of a line may end: a line feed, or a carriage return
// and a line feed. Returns the start of the next line, or null.
inline const char* line_break(const char* s, const char* end) {
    if (s != end && *s == '\n') {
        return s + 1;
    }
    if (end - s >= 2 && s[0] == '\r' && s[1] == '\n') {
        return s + 2;
    }
    return nullptr;
}

// A short number: an optional '-', at most 15 digits and at most one point,
// after spaces and tabs, ended by a space, tab or line break. read_double
// reads it with one correctly rounded division (or multiplication by one),
// and so is it read here, to the same double. False for anything else.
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

// A short index: an optional '-' and one to nine digits.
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

// The first `count` numbers of a vector line in the short form; the rest of
// the line is not read. Returns the start of the next line, or null when the
// numbers are not all short.
inline const char* read_short_numbers(const char* s, const char* end, double* values, int count) {
    for (int k = 0; k < count; ++k) {
        if (!read_short_number(s, end, values[k])) {
            return nullptr;
        }
    }
    return next_line(s, end);
}

// The fields of a line after its keyword, up to its comment, and where the
// next line starts.
struct Fields {
    Cursor rest;
    const char* next;
};

Fields line_fields(const char* after_keyword, const char* end) {
    const char* next = after_keyword;
    const std::string_view line = textscan::take_line(next, end);
    return {Cursor(line.substr(0, line.find('#'))), next};
}

// A texture-coordinate or normal index: 0 when none can be read, in which
// case what the failed read took (a sign, overflowing digits) stays consumed.
int optional_index(Cursor& corner) {
    int k = 0;
    return textscan::read_int(corner, k) ? k : 0;
}

// One corner as the fallback reads it: p, p/, p/t, p/t/, p/t/n, p//n or p//;
// anything after the normal index is ignored.
WrittenCorner read_corner(std::string_view field) {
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

class PieceReader {
public:
    explicit PieceReader(Piece& piece_)
        : piece(piece_), end(piece_.text.data() + piece_.text.size()) {}

    void read();

private:
    const char* read_point(const char* fields);
    const char* read_normal(const char* fields);
    const char* read_texcoord(const char* fields);
    const char* line_end(const char* s) const;
    void add_point(const double* v, bool coloured);
    const char* read_face(const char* fields);
    const char* read_vector(const char* fields, double* values, int count,
                            const char* message) const;
    const char* read_numbers(const char* fields, double* values, int count,
                             const char* message) const;
    const char* read_short_face(const char* s);
    void read_face_fields(Cursor& rest);
    const char* read_statement(const char* fields, MaterialStatement::Kind kind,
                               const char* missing_name);
    const char* skip_statement(std::string_view keyword, const char* fields);

    Piece& piece;
    const char* const end;
};

// A line's keyword is its first field, as far as a comment; a line that holds
// nothing else is passed over. Each statement's routine reads the rest of its
// line and returns the start of the next.
void PieceReader::read() {
    try {
        const char* p = piece.text.data();
        while (p != end) {
            while (p != end && kind_of(*p) == INLINE_SPACE) {
                ++p;
            }
            const char* const first = p;
            CharKind after = LINE_FEED;  // the end of the text ends the line too
            while (p != end && (after = kind_of(*p)) == WORD) {
                ++p;
            }
            const std::string_view keyword(first, static_cast<std::size_t>(p - first));
            if (keyword.empty() || keyword_alone(p, after, end)) {
                p = next_line(p, end);
                continue;
            }
            const char* const fields = p + 1;  // after the whitespace that ends the keyword
            if (keyword == "v") {
                p = read_point(fields);
            } else if (keyword == "f") {
                p = read_face(fields);
            } else if (keyword == "vn") {
                p = read_normal(fields);
            } else if (keyword == "vt") {
                p = read_texcoord(fields);
            } else if (keyword == "usemtl") {
                p = read_statement(fields, MaterialStatement::SELECT,
                                   "parse error: expected mtl name after 'usemtl'");
            } else if (keyword == "mtllib") {
                p = read_statement(fields, MaterialStatement::LIBRARY,
                                   "parse error: expected filename after 'mtllib'");
            } else if (keyword == "o" || keyword == "s" || keyword == "g") {
                p = next_line(fields, end);  // object names, smoothing and groups have no effect
            } else if (piece.lenient) {
                p = skip_statement(keyword, fields);
            } else {
                throw std::logic_error("parse error: unsupported function '" +
                                       textscan::printable(keyword) + "'");
            }
        }
    } catch (const std::logic_error& e) {
        piece.syntax_error = e.what();
    }
}

// A point, and its colour where exactly three more numbers follow
// (`v x y z r g b`, as scanners write them); any other rest of the line is
// not read.
const char* PieceReader::read_point(const char* fields) {
    double v[6];
    const char* s = fields;
    if (read_short_number(s, end, v[0]) && read_short_number(s, end, v[1]) &&
        read_short_number(s, end, v[2])) {
        if (const char* const next = line_end(s)) {  // the common line
            add_point(v, false);
            return next;
        }
        if (read_short_number(s, end, v[3]) && read_short_number(s, end, v[4]) &&
            read_short_number(s, end, v[5])) {
            if (const char* const next = line_end(s)) {
                add_point(v, true);
                return next;
            }
        }
    }
    Fields line = line_fields(fields, end);
    for (int i = 0; i < 3; ++i) {
        if (!textscan::read_double(line.rest, v[i])) {
            throw std::logic_error("parse error: v has bad fields");
        }
    }
    bool coloured = textscan::read_double(line.rest, v[3]) &&
                    textscan::read_double(line.rest, v[4]) &&
                    textscan::read_double(line.rest, v[5]);
    textscan::skip_space(line.rest);
    add_point(v, coloured && line.rest.at_end());
    return line.next;
}

// The start of the next line when only blanks are left on this one from `s`.
inline const char* PieceReader::line_end(const char* s) const {
    while (s != end && is_blank(*s)) {
        ++s;
    }
    return s == end ? end : line_break(s, end);
}

// The piece keeps colours from its first coloured point on; the points
// before it, and uncoloured ones after it, are white.
void PieceReader::add_point(const double* v, bool coloured) {
    if (coloured && piece.colours.size() == 0) {
        piece.coloured_from = piece.points.size();
    }
    piece.points.push_back(Point3(v[0], v[1], v[2]));
    if (coloured) {
        piece.colours.push_back(Color(v[3], v[4], v[5]));
    } else if (piece.colours.size() > 0) {
        piece.colours.push_back(Color(1.0, 1.0, 1.0));
    }
}

const char* PieceReader::read_normal(const char* fields) {
    double v[3];
    const char* const next = read_vector(fields, v, 3, "parse error: vn has bad fields");
    piece.normals.push_back(Vec3(v[0], v[1], v[2]));  // kept as given, not normalised
    return next;
}

const char* PieceReader::read_texcoord(const char* fields) {
    double v[2];
    const char* const next = read_vector(fields, v, 2, "parse error: vt has bad fields");
    piece.texcoords.push_back(Point2(v[0], v[1]));
    return next;
}

// The first `count` numbers of a vector line; the rest of the line is not
// read. Returns the start of the next line.
inline const char* PieceReader::read_vector(const char* fields, double* values, int count,
                                            const char* message) const {
    const char* const next = read_short_numbers(fields, end, values, count);
    return next != nullptr ? next : read_numbers(fields, values, count, message);
}

// The same numbers as the stream reads them, from any form of the line.
const char* PieceReader::read_numbers(const char* fields, double* values, int count,
                                      const char* message) const {
    Fields line = line_fields(fields, end);
    for (int i = 0; i < count; ++i) {
        if (!textscan::read_double(line.rest, values[i])) {
            throw std::logic_error(message);
        }
    }
    return line.next;
}

const char* PieceReader::read_face(const char* fields) {
    if (const char* const next = read_short_face(fields)) {
        return next;
    }
    Fields line = line_fields(fields, end);
    read_face_fields(line.rest);
    return line.next;
}

// The short form of a face line: corners p, p/t, p/t/n and p//n, each ended
// by a space, tab or line break, and nothing else on the line. Returns the
// start of the next line, or null (having read nothing) for any other form.
const char* PieceReader::read_short_face(const char* s) {
    const std::size_t first = piece.corners.size();
    for (;;) {
        while (s != end && is_blank(*s)) {
            ++s;
        }
        if (const char* const next = line_break(s, end)) {
            const std::size_t count = piece.corners.size() - first;
            if (count > 0) {
                piece.polygons.push_back(
                    {count, piece.points.size(), piece.texcoords.size(), piece.normals.size()});
                piece.triangles += count >= 3 ? count - 2 : 0;
            }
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

// A line of fewer than three corners makes no triangle, but its indices are
// still checked; so are those of the corners read before a bad one.
void PieceReader::read_face_fields(Cursor& rest) {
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

const char* PieceReader::read_statement(const char* fields, MaterialStatement::Kind kind,
                                        const char* missing_name) {
    Fields line = line_fields(fields, end);
    const std::string_view name = textscan::next_field(line.rest);
    if (name.empty() && !(kind == MaterialStatement::SELECT && piece.lenient)) {
        throw std::logic_error(missing_name);
    }
    piece.statements.push_back({kind, std::string(name), piece.polygons.size(), piece.triangles});
    if (kind == MaterialStatement::LIBRARY && piece.lenient) {
        for (std::string_view more = textscan::next_field(line.rest); !more.empty();
             more = textscan::next_field(line.rest)) {
            piece.statements.back().more_names.emplace_back(more);
        }
    }
    return line.next;
}

// The first line of each unknown keyword in the piece leaves its warning
// among the material statements, to be told in file order when joining.
const char* PieceReader::skip_statement(std::string_view keyword, const char* fields) {
    std::vector<std::string>& seen = piece.skipped_keywords;
    if (std::find(seen.begin(), seen.end(), keyword) == seen.end()) {
        seen.emplace_back(keyword);
        std::string warning = "'";  // built by appending: g++ 12 at -O3 misreads "'" + string
        warning += textscan::printable(keyword);
        warning += "' statements cannot be drawn; they are skipped";
        piece.statements.push_back({MaterialStatement::SKIPPED, std::move(warning),
                                    piece.polygons.size(), piece.triangles});
    }
    return next_line(fields, end);
}

}  // namespace

void Piece::start(std::string_view text_, bool lenient_) {
    text = text_;
    lenient = lenient_;
    skipped_keywords.clear();
    points.clear();
    colours.clear();
    coloured_from = 0;
    normals.clear();
    texcoords.clear();
    corners.clear();
    polygons.clear();
    statements.clear();
    triangles = 0;
    syntax_error.clear();
    range_error_polygon = no_polygon;
    range_error = nullptr;
    texcoord_skip_polygon = no_polygon;
    normal_skip_polygon = no_polygon;
}

void read_piece(Piece& piece) { PieceReader(piece).read(); }

}  // namespace objreader
