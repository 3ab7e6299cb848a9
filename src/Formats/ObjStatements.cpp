// The model's line parser: one dispatch on each line's keyword, one routine
// per statement, each throwing its exact message; and the count that comes
// before it, which finds each line's keyword the same way and counts the
// records that reading will write. The routines of the common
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
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Formats/ObjPieces.h"
#include "Formats/TextScan.h"

namespace objreader {

namespace {

using textscan::Cursor;
using textscan::read_short_index;
using textscan::read_short_number;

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

// The statements that records come from, and the rest.
enum Statement : unsigned char { POINT, TEXCOORD, NORMAL, FACE, OTHER, NOTHING };

inline Statement statement_of(std::string_view keyword) {
    return keyword == "v"    ? POINT
           : keyword == "vt" ? TEXCOORD
           : keyword == "vn" ? NORMAL
           : keyword == "f"  ? FACE
                             : OTHER;
}

// A line's keyword is its first field, as far as a comment. Takes it from the
// line that starts at `p` and leaves `p` after it; NOTHING when the line
// holds nothing else, which is passed over. The common keywords at the very
// start of a line, followed by a space, are seen at a glance.
inline Statement take_keyword(const char*& p, const char* end, std::string_view& keyword) {
    if (end - p >= 3 && (p[1] == ' ' || p[2] == ' ')) {
        const Statement common = p[1] == ' '   ? (p[0] == 'v'   ? POINT
                                                  : p[0] == 'f' ? FACE
                                                                : NOTHING)
                                 : p[0] != 'v' ? NOTHING
                                 : p[1] == 't' ? TEXCOORD
                                 : p[1] == 'n' ? NORMAL
                                               : NOTHING;
        if (common != NOTHING) {
            const std::size_t length = common == TEXCOORD || common == NORMAL ? 2 : 1;
            keyword = {p, length};
            p += length;
            return common;
        }
    }
    while (p != end && kind_of(*p) == INLINE_SPACE) {
        ++p;
    }
    const char* const first = p;
    CharKind after = LINE_FEED;  // the end of the text ends the line too
    while (p != end && (after = kind_of(*p)) == WORD) {
        ++p;
    }
    if (p == first || keyword_alone(p, after, end)) {
        return NOTHING;
    }
    keyword = {first, static_cast<std::size_t>(p - first)};
    return statement_of(keyword);
}

// The fields of a face line from `s` as far as its comment or its end, as
// the fallback reads them: runs of anything but whitespace. Returns the start
// of the next line.
const char* count_fields(const char* s, const char* end, std::size_t& fields) {
    std::size_t count = 0;
    bool after_space = true;  // the keyword ends with whitespace
#ifdef __SSE2__
    // Sixteen bytes at a time: the fields are the bytes that are no space
    // but follow one.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i controls = _mm_set1_epi8('\r' - '\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i hash = _mm_set1_epi8('#');
    for (; end - s >= 16; s += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i from_tab = _mm_sub_epi8(bytes, tab);  // \t to \r: 0 to 4
        const __m128i space =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, blank),
                         _mm_cmpeq_epi8(_mm_min_epu8(from_tab, controls), from_tab));
        const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, hash))));
        unsigned starts = ~spaces & ((spaces << 1) | (after_space ? 1u : 0u)) & 0xFFFF;
        if (stops != 0) {
            const int stop = std::countr_zero(stops);
            starts &= (1u << stop) - 1;
            for (; starts != 0; starts &= starts - 1) {
                ++count;
            }
            fields = count;
            return next_line(s + stop, end);
        }
        for (; starts != 0; starts &= starts - 1) {
            ++count;
        }
        after_space = (spaces & 0x8000) != 0;
    }
#endif
    for (; s != end && *s != '\n' && *s != '#'; ++s) {
        const bool space = textscan::is_space(*s);
        count += !space && after_space ? 1U : 0U;
        after_space = space;
    }
    fields = count;
    return next_line(s, end);
}

// A corner's indices as written: 0 where one is absent.
struct WrittenCorner {
    int point;
    int texcoord;
    int normal;
};

// A corner of the short form, as read_short_face reads it, from `s` with a
// word margin of bytes after it: p, p/t, p/t/n or p//n, ended by a blank or a
// line break. False for any other form.
[[gnu::always_inline]] inline bool short_corner(const char*& s, WrittenCorner& corner) {
    using textscan::detail::index_in_margin;
    if (!index_in_margin(s, corner.point)) {
        return false;
    }
    if (*s == '/') {
        ++s;
        if (*s != '/' && !index_in_margin(s, corner.texcoord)) {
            return false;
        }
        if (*s == '/') {
            ++s;
            if (!index_in_margin(s, corner.normal)) {
                return false;
            }
        }
    }
    return is_blank(*s) || *s == '\n' || *s == '\r';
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

// Index k counts from 1 at the first of the `count` records read so far
// (position 1 of the model's array, after the zero record), from -1 at the
// latest; 0 (or an absent index) stands for the zero record.
inline bool resolve(int k, std::size_t count, std::uint32_t& at) {
    if (k > 0 && static_cast<std::size_t>(k) <= count) {  // the common case
        at = static_cast<std::uint32_t>(k);
        return true;
    }
    if (k == 0) {
        at = 0;
        return true;
    }
    const auto n = static_cast<long long>(count);
    const long long i = k > 0 ? k : n + 1 + k;
    if (i < 1 || i > n) {
        return false;
    }
    at = static_cast<std::uint32_t>(i);
    return true;
}

// The face line being read: the records read before it, which its indices
// are resolved against, and the fan of triangles its corners make, (c1, c2,
// c3), (c1, c3, c4), ... in file order, which keeps the polygon's winding.
class FaceLine {
public:
    FaceLine(Piece& piece_)
        : piece(piece_),
          polygon(piece_.polygons),
          point_count(piece_.first_point - 1 + piece_.read.points),
          texcoord_count(piece_.first_texcoord - 1 + piece_.read.texcoords),
          normal_count(piece_.first_normal - 1 + piece_.read.normals),
          face(piece_.faces + piece_.read.triangles),
          faces_end(piece_.faces + piece_.counted.triangles) {}

    // Adds the corner; throws the error of an index out of range. Read
    // leniently, only the point index must be in range: the piece notes the
    // first face line whose other indices are not.
    void add(const WrittenCorner& written) {
        CornerIndex corner{};
        if (!resolve(written.point, point_count, corner.point)) {
            throw std::logic_error("parse error: vertex point index out of range");
        }
        if (!resolve(written.texcoord, texcoord_count, corner.texcoord)) {
            if (!piece.lenient) {
                throw std::logic_error("parse error: vertex texcoord index out of range");
            }
            corner.texcoord = 0;
            piece.texcoord_skip_polygon = std::min(piece.texcoord_skip_polygon, polygon);
        }
        if (!resolve(written.normal, normal_count, corner.normal)) {
            if (!piece.lenient) {
                throw std::logic_error("parse error: vertex normal index out of range");
            }
            corner.normal = own_normal;
            piece.normal_skip_polygon = std::min(piece.normal_skip_polygon, polygon);
        }
        if (corners == 0) {
            first = corner;
        } else if (corners >= 2) {
            if (face == faces_end) {  // the count and the reading disagree: a fault here
                throw std::runtime_error("OBJ reader: a face line holds more corners than counted");
            }
            *face++ = MeshFace{{first, previous, corner}, piece.first_material};
        }
        previous = corner;
        ++corners;
    }

    // Ends the line: a line with a corner counts as a face line.
    void finish() {
        if (corners > 0) {
            ++piece.polygons;
            piece.read.triangles += corners >= 3 ? corners - 2 : 0;
        }
    }

    std::size_t corners = 0;

private:
    Piece& piece;
    const std::size_t polygon;
    const std::size_t point_count;  // the records read before the line, zero records left out
    const std::size_t texcoord_count;
    const std::size_t normal_count;
    MeshFace* face;
    MeshFace* const faces_end;
    CornerIndex first{};
    CornerIndex previous{};
};

// Lets the held text's memory go behind the reading, a stretch at a time: a
// mapped file's pages would otherwise stay with the process until the end.
class ReadBehind {
public:
    explicit ReadBehind(const Piece& piece)
        : source(piece.source),
          base(source != nullptr ? source->view().data() : nullptr),
          from(piece.text.data()),
          end(from + piece.text.size()),
          next(source != nullptr ? from + stretch : end + 1) {}
    ~ReadBehind() { passed(end); }

    // Reading has reached `p`.
    void reached(const char* p) {
        if (p >= next) {
            passed(p);
        }
    }

private:
    static constexpr std::ptrdiff_t stretch = std::ptrdiff_t{1} << 20;

    void passed(const char* p) {
        if (source != nullptr) {
            source->let_go(static_cast<std::size_t>(from - base),
                           static_cast<std::size_t>(p - base));
            from = p;
            next = p + stretch;
        }
    }

    const HeldBytes* const source;
    const char* const base;
    const char* from;
    const char* const end;
    const char* next;
};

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

// Each statement's routine reads the rest of its line and returns the start
// of the next.
void PieceReader::read() {
    ReadBehind behind(piece);
    try {
        const char* p = piece.text.data();
        while (p != end) {
            behind.reached(p);
            std::string_view keyword;
            const Statement statement = take_keyword(p, end, keyword);
            if (statement == NOTHING) {
                p = next_line(p, end);
                continue;
            }
            const char* const fields = p + 1;  // after the whitespace that ends the keyword
            if (statement == POINT) {
                p = read_point(fields);
            } else if (statement == FACE) {
                p = read_face(fields);
            } else if (statement == NORMAL) {
                p = read_normal(fields);
            } else if (statement == TEXCOORD) {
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
        piece.error = e.what();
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

// A line the count did not see: a fault of the reader, not of the model.
[[noreturn]] void uncounted() {
    throw std::runtime_error("OBJ reader: a record was read that was not counted");
}

// The piece keeps colours from its first coloured point on; the points
// before it, and uncoloured ones after it, are white.
void PieceReader::add_point(const double* v, bool coloured) {
    if (piece.read.points == piece.counted.points) {
        uncounted();
    }
    if (coloured && piece.colours.size() == 0) {
        piece.coloured_from = piece.read.points;
    }
    piece.points[piece.read.points++] = Point3(v[0], v[1], v[2]);
    if (coloured) {
        piece.colours.push_back(Color(v[3], v[4], v[5]));
    } else if (piece.colours.size() > 0) {
        piece.colours.push_back(Color(1.0, 1.0, 1.0));
    }
}

const char* PieceReader::read_normal(const char* fields) {
    double v[3];
    const char* const next = read_vector(fields, v, 3, "parse error: vn has bad fields");
    if (piece.read.normals == piece.counted.normals) {
        uncounted();
    }
    piece.normals[piece.read.normals++] = Vec3(v[0], v[1], v[2]);  // kept as given, not normalised
    return next;
}

const char* PieceReader::read_texcoord(const char* fields) {
    double v[2];
    const char* const next = read_vector(fields, v, 2, "parse error: vt has bad fields");
    if (piece.read.texcoords == piece.counted.texcoords) {
        uncounted();
    }
    piece.texcoords[piece.read.texcoords++] = Point2(v[0], v[1]);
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
// start of the next line, or null for any other form, which is then read
// again from its start (an index out of range among the corners before is
// found again there first).
const char* PieceReader::read_short_face(const char* s) {
    FaceLine line(piece);
    for (;;) {
        while (s != end && is_blank(*s)) {
            ++s;
        }
        if (const char* const next = line_break(s, end)) {
            line.finish();
            return next;
        }
        WrittenCorner corner{0, 0, 0};
        if (end - s >= textscan::detail::word_margin) {  // the whole corner can be read unchecked
            if (!short_corner(s, corner)) {
                return nullptr;
            }
            line.add(corner);
            continue;
        }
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
            return nullptr;
        }
        line.add(corner);
    }
}

// A line of fewer than three corners makes no triangle, but its indices are
// still checked; so are those of the corners read before a bad one.
void PieceReader::read_face_fields(Cursor& rest) {
    FaceLine line(piece);
    try {
        for (std::string_view field = textscan::next_field(rest); !field.empty();
             field = textscan::next_field(rest)) {
            line.add(read_corner(field));
        }
    } catch (const std::logic_error&) {
        ++piece.polygons;  // the line that the error cut short
        throw;
    }
    line.finish();
}

const char* PieceReader::read_statement(const char* fields, MaterialStatement::Kind kind,
                                        const char* missing_name) {
    Fields line = line_fields(fields, end);
    const std::string_view name = textscan::next_field(line.rest);
    if (name.empty() && !(kind == MaterialStatement::SELECT && piece.lenient)) {
        throw std::logic_error(missing_name);
    }
    piece.statements.push_back({kind, std::string(name), piece.polygons, piece.read.triangles});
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
        piece.statements.push_back(
            {MaterialStatement::SKIPPED, std::move(warning), piece.polygons, piece.read.triangles});
    }
    return next_line(fields, end);
}

}  // namespace

void Piece::start(std::string_view text_, bool lenient_, const HeldBytes* source_) {
    text = text_;
    lenient = lenient_;
    source = source_;
    counted = RecordCounts();
    read = RecordCounts();
    polygons = 0;
    colours.clear();
    coloured_from = 0;
    statements.clear();
    skipped_keywords.clear();
    error.clear();
    texcoord_skip_polygon = no_polygon;
    normal_skip_polygon = no_polygon;
}

// Every line whose keyword is one of the records' counts as one, and a face
// line as the triangles of its fields; a line that reading will reject may
// be counted too, as its error ends the reading.
void count_piece(Piece& piece) {
    const char* p = piece.text.data();
    const char* const end = p + piece.text.size();
    RecordCounts counts;
    ReadBehind behind(piece);
    while (p != end) {
        behind.reached(p);
        std::string_view keyword;
        const Statement statement = take_keyword(p, end, keyword);
        if (statement == FACE) {
            std::size_t corners = 0;
            p = count_fields(p + 1, end, corners);
            counts.triangles += corners >= 3 ? corners - 2 : 0;
            continue;
        }
        counts.points += statement == POINT ? 1U : 0U;
        counts.normals += statement == NORMAL ? 1U : 0U;
        counts.texcoords += statement == TEXCOORD ? 1U : 0U;
        p = next_line(p, end);
    }
    piece.counted = counts;
}

void read_piece(Piece& piece) { PieceReader(piece).read(); }

}  // namespace objreader
