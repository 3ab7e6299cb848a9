// PLY, in ASCII and in binary of either byte order. The header names the
// elements and their properties in file order, in any order of elements; of
// the "vertex" element this reader takes x, y, z and, where all three are
// there, nx, ny, nz; of the "face" element its list of corners
// ("vertex_indices" or "vertex_index"), counted from 0; of the "tristrips"
// element its strips, the same list with -1 between strips; of either, where
// red, green and blue are all there, their colours (the vertex element's
// first, else the faces'). Every other element and property is read past.
// Every face gets the stand-in. An ASCII record starts on a line of its own
// and ends its line, as the common readers read them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"

namespace formats {

namespace {

enum class Type { INT8, UINT8, INT16, UINT16, INT32, UINT32, FLOAT32, FLOAT64 };
enum class Encoding { ASCII, LITTLE, BIG };

struct Property {
    std::string name;
    bool list = false;
    Type count_type = Type::UINT8;  // lists only
    Type type = Type::FLOAT32;      // of the value, or of a list's items
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

[[noreturn]] void fail(const std::string& message) { throw std::logic_error(message); }

Type type_named(std::string_view name) {
    struct Named {
        std::string_view name;
        Type type;
    };
    static constexpr Named names[] = {
        {"char", Type::INT8},       {"int8", Type::INT8},       {"uchar", Type::UINT8},
        {"uint8", Type::UINT8},     {"short", Type::INT16},     {"int16", Type::INT16},
        {"ushort", Type::UINT16},   {"uint16", Type::UINT16},   {"int", Type::INT32},
        {"int32", Type::INT32},     {"uint", Type::UINT32},     {"uint32", Type::UINT32},
        {"float", Type::FLOAT32},   {"float32", Type::FLOAT32}, {"double", Type::FLOAT64},
        {"float64", Type::FLOAT64},
    };
    for (const Named& n : names) {
        if (n.name == name) {
            return n.type;
        }
    }
    fail("parse error: PLY property has unknown type");
}

std::size_t size_of(Type type) {
    switch (type) {
        case Type::INT8:
        case Type::UINT8:
            return 1;
        case Type::INT16:
        case Type::UINT16:
            return 2;
        case Type::INT32:
        case Type::UINT32:
        case Type::FLOAT32:
            return 4;
        case Type::FLOAT64:
            return 8;
    }
    return 8;
}

// The number of the line that `at` is on, counted from 1.
std::size_t line_number(std::string_view file, const char* at) {
    return 1 + static_cast<std::size_t>(
                   std::count(file.data(), at, '\n'));  // only for a message: counted then
}

// The values of the body, one at a time, in either encoding.
class Body {
public:
    // `file` is the whole file, its body from `start`; `context` hears the
    // warnings of lenient reading.
    Body(std::string_view file_, std::size_t start_, Encoding encoding_,
         const ReadContext& context_)
        : file(file_),
          cursor(file_.substr(start_)),
          start(cursor.p),
          encoding(encoding_),
          context(context_) {}

    std::uint64_t bytes_left() const { return static_cast<std::uint64_t>(cursor.end - cursor.p); }

    double value(Type type) {
        if (encoding == Encoding::ASCII) {
            double v = 0.0;
            if (!textscan::read_double(cursor, v)) {
                fail(cursor.at_end() ? "PLY file ends before its last element"
                                     : "parse error: PLY value has bad fields");
            }
            return v;
        }
        const std::size_t n = size_of(type);
        if (bytes_left() < n) {
            fail("PLY file ends before its last element");
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(cursor.p[i]);
            const std::size_t shift = encoding == Encoding::LITTLE ? i : n - 1 - i;
            bits |= std::uint64_t{byte} << (8 * shift);
        }
        cursor.p += n;
        return decode(type, bits);
    }

    // A list's length or a corner: a whole number from 0 up to `limit`.
    std::uint64_t index(Type type, std::uint64_t limit, const char* what) {
        const double v = value(type);
        if (!(v >= 0.0 && v < static_cast<double>(limit)) || v != std::floor(v)) {
            fail(what);
        }
        return static_cast<std::uint64_t>(v);
    }

    // Ends an ASCII record at the end of its line. Values after its last one
    // on that line are refused, or passed over when read leniently, with one
    // warning for the file.
    // Back to the body's first value; what was warned of stays warned of.
    void rewind() { cursor.p = start; }

    void end_record() {
        if (encoding != Encoding::ASCII) {
            return;
        }
        while (!cursor.at_end() && *cursor.p != '\n' && textscan::is_space(*cursor.p)) {
            ++cursor.p;
        }
        if (cursor.at_end() || *cursor.p == '\n') {  // left for the next value to pass over
            return;
        }
        const std::string where = "PLY line " + std::to_string(line_number(file, cursor.p)) +
                                  " has values after its record's last property";
        if (!context.lenient) {
            fail("parse error: " + where);
        }
        if (!warned_extra) {
            context.warn(where + "; they and those of any later line are passed over");
            warned_extra = true;
        }
        const void* lf =
            std::memchr(cursor.p, '\n', static_cast<std::size_t>(cursor.end - cursor.p));
        cursor.p = lf != nullptr ? static_cast<const char*>(lf) : cursor.end;
    }

private:
    static double decode(Type type, std::uint64_t bits) {
        switch (type) {
            case Type::INT8:
                return static_cast<std::int8_t>(bits);
            case Type::UINT8:
                return static_cast<double>(bits);
            case Type::INT16:
                return static_cast<std::int16_t>(bits);
            case Type::UINT16:
                return static_cast<double>(bits);
            case Type::INT32:
                return static_cast<std::int32_t>(bits);
            case Type::UINT32:
                return static_cast<double>(bits);
            case Type::FLOAT32:
                return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            case Type::FLOAT64:
                return std::bit_cast<double>(bits);
        }
        return 0.0;
    }

    std::string_view file;
    textscan::Cursor cursor;
    const char* start;
    Encoding encoding;
    const ReadContext& context;
    bool warned_extra = false;
};

struct Header {
    Encoding encoding = Encoding::ASCII;
    std::vector<Element> elements;
    std::size_t body_start = 0;  // the first byte after "end_header" and its line break
};

// Read leniently, header lines of unknown keywords are skipped, with one
// warning that quotes the first.
Header read_header(std::string_view file, const ReadContext& context) {
    Header header;
    const char* p = file.data();
    const char* const end = file.data() + file.size();
    bool has_format = false;
    std::string unknown;  // the first unknown line, quoted
    std::size_t unknown_lines = 0;
    for (bool first = true;; first = false) {
        if (p == end) {
            fail("parse error: PLY header has no end_header");
        }
        const std::string_view line = textscan::take_line(p, end);
        textscan::Cursor c(line);
        const std::string_view keyword = textscan::next_field(c);
        if (first) {
            if (keyword != "ply") {
                fail("parse error: PLY file does not start with ply");
            }
        } else if (keyword == "format") {
            const std::string_view name = textscan::next_field(c);
            has_format = true;
            if (name == "ascii") {
                header.encoding = Encoding::ASCII;
            } else if (name == "binary_little_endian") {
                header.encoding = Encoding::LITTLE;
            } else if (name == "binary_big_endian") {
                header.encoding = Encoding::BIG;
            } else {
                fail("parse error: PLY format unknown");
            }
        } else if (keyword == "element") {
            Element element;
            element.name = std::string(textscan::next_field(c));
            const std::string_view count = textscan::next_field(c);
            if (count.empty() || count.size() > 19 ||
                !std::all_of(count.begin(), count.end(), textscan::is_digit)) {
                fail("parse error: PLY element has bad count");
            }
            element.count = std::stoull(std::string(count));
            header.elements.push_back(std::move(element));
        } else if (keyword == "property") {
            if (header.elements.empty()) {
                fail("parse error: PLY property before any element");
            }
            Property property;
            std::string_view type = textscan::next_field(c);
            if (type == "list") {
                property.list = true;
                property.count_type = type_named(textscan::next_field(c));
                type = textscan::next_field(c);
            }
            property.type = type_named(type);
            property.name = std::string(textscan::next_field(c));
            header.elements.back().properties.push_back(std::move(property));
        } else if (keyword == "end_header") {
            break;
        } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
            if (unknown_lines++ == 0) {
                unknown = "'";  // built by appending: g++ 12 at -O3 misreads "'" + string
                unknown += textscan::printable(line);
                unknown += "'";
            }
            if (!context.lenient) {
                fail("parse error: PLY header line unknown: " + unknown);
            }
        }
    }
    if (unknown_lines == 1) {
        context.warn("PLY header line unknown: " + unknown + "; it is skipped");
    } else if (unknown_lines > 1) {
        context.warn("PLY header lines unknown: " + unknown + " and " +
                     std::to_string(unknown_lines - 1) + " more; they are skipped");
    }
    if (!has_format) {
        fail("parse error: PLY header has no format");
    }
    header.body_start = static_cast<std::size_t>(p - file.data());
    return header;
}

// Where the properties that this reader takes are in a record; `none` where
// the element does not have them.
constexpr std::size_t none = static_cast<std::size_t>(-1);

std::size_t find(const Element& element, std::string_view name) {
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        if (element.properties[i].name == name && !element.properties[i].list) {
            return i;
        }
    }
    return none;
}

// Where an element's colour is in its records: red, green and blue, each a
// number over its full value (1 for floating point, 65535 for 16-bit
// unsigned, 255 for every other whole number, as writers store bytes in
// whatever type they declare).
struct ColourProperties {
    std::size_t at[3];
    double full[3];

    Color of(const std::vector<double>& record) const {
        return {record[at[0]] / full[0], record[at[1]] / full[1], record[at[2]] / full[2]};
    }
};

// The element's colour properties, if it has all three. Colour properties
// that cannot be read (some missing, or lists) leave the model uncoloured,
// with a warning.
std::optional<ColourProperties> colour_properties(const Element& element,
                                                  const ReadContext& context) {
    static constexpr std::string_view names[] = {"red", "green", "blue"};
    ColourProperties colour{};
    int found = 0;
    bool listed = false;
    for (int k = 0; k < 3; ++k) {
        colour.at[k] = find(element, names[k]);
        listed =
            listed || std::any_of(element.properties.begin(), element.properties.end(),
                                  [&](const Property& p) { return p.list && p.name == names[k]; });
        if (colour.at[k] == none) {
            continue;
        }
        ++found;
        const Type type = element.properties[colour.at[k]].type;
        colour.full[k] = type == Type::FLOAT32 || type == Type::FLOAT64 ? 1.0
                         : type == Type::UINT16                         ? 65535.0
                                                                        : 255.0;
    }
    if (found == 3 && !listed) {
        return colour;
    }
    if (found > 0 || listed) {
        context.warn("PLY " + element.name +
                     " colours need red, green and blue, each one number; they are not read");
    }
    return std::nullopt;
}

// The fewest bytes one record of the element takes, for checking its count
// against the file before making room for it.
std::uint64_t least_bytes(const Element& element, Encoding encoding) {
    std::uint64_t bytes = 0;
    for (const Property& p : element.properties) {
        bytes += encoding == Encoding::ASCII ? 1 : size_of(p.list ? p.count_type : p.type);
    }
    return bytes;
}

std::uint64_t list_length(Body& body, const Property& list) {
    return body.index(list.count_type, std::uint64_t{1} << 32,
                      "parse error: PLY list has bad length");
}

void skip(Body& body, const Element& element) {
    for (std::uint64_t r = 0; r < element.count; ++r) {
        for (const Property& p : element.properties) {
            const std::uint64_t n = p.list ? list_length(body, p) : 1;
            for (std::uint64_t k = 0; k < n; ++k) {
                body.value(p.type);
            }
        }
        body.end_record();
    }
}

// Appends the points to the mesh, and their normals, at the same positions,
// when the element has them; returns how many.
std::size_t read_points(Body& body, const Element& element, bool& has_normals,
                        const std::optional<ColourProperties>& colour, Mesh& mesh) {
    const std::size_t x = find(element, "x"), y = find(element, "y"), z = find(element, "z");
    const std::size_t nx = find(element, "nx"), ny = find(element, "ny"), nz = find(element, "nz");
    if (x == none || y == none || z == none) {
        fail("PLY vertex element lacks x, y or z");
    }
    has_normals = nx != none && ny != none && nz != none;
    std::vector<double> record(element.properties.size());
    for (std::uint64_t r = 0; r < element.count; ++r) {
        for (std::size_t i = 0; i < element.properties.size(); ++i) {
            const Property& p = element.properties[i];
            if (p.list) {
                const std::uint64_t n = list_length(body, p);
                for (std::uint64_t k = 0; k < n; ++k) {
                    body.value(p.type);
                }
            } else {
                record[i] = body.value(p.type);
            }
        }
        body.end_record();
        mesh.add_point(Point3(record[x], record[y], record[z]));
        if (has_normals) {
            mesh.add_normal(Vec3(record[nx], record[ny], record[nz]));
        }
        if (colour) {
            mesh.colours.push_back(colour->of(record));
        }
    }
    return static_cast<std::size_t>(element.count);
}

// A face's corner as a point counted from 0, in the words of the other
// readers' corner messages.
[[noreturn]] void bad_corner(double v, std::size_t points) {
    if (v != std::floor(v)) {
        fail("parse error: PLY face corner is not a whole number");
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", v);  // whole numbers as such
    fail("PLY face corner " + std::string(number) + " is not one of its " + std::to_string(points) +
         " points");
}

// A corner that is a whole number among the points, the common case, takes
// two compares and a round trip through the signed conversions (one
// instruction each way; point counts are far below 2^63).
inline std::uint64_t corner(double v, std::size_t points) {
    if (v >= 0.0 && v < static_cast<double>(static_cast<std::int64_t>(points))) {
        const auto whole = static_cast<std::int64_t>(v);
        if (static_cast<double>(whole) == v) {
            return static_cast<std::uint64_t>(whole);
        }
    }
    bad_corner(v, points);
}

// The corners list of a face or tristrips element.
std::size_t corners_of(const Element& element) {
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        const Property& p = element.properties[i];
        if (p.list && (p.name == "vertex_indices" || p.name == "vertex_index")) {
            return i;
        }
    }
    fail("PLY " + element.name + " element lacks vertex_indices");
}

// What the faces of both elements are made with. Corners index the points
// read (the first `points` of the mesh's), and their normals when they have
// them.
struct FaceMaker {
    std::size_t points;
    bool has_normals;
    std::uint32_t texcoord;
    const Material* material;

    void add(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
        if (has_normals) {
            mesh.faces.push_back(
                MeshFace{{{a, a, texcoord}, {b, b, texcoord}, {c, c, texcoord}}, material});
        } else {
            add_flat_face(mesh, a, b, c, texcoord, material);
        }
    }
};

// Reads the records of a face or tristrips element: each record's corners
// go to `take`, every other property is read past. With `colour`, the
// faces of each record get its colour.
template <typename Take>
void read_corner_records(Body& body, const Element& element,
                         const std::optional<ColourProperties>& colour, Mesh& mesh, Take take) {
    const std::size_t corners = corners_of(element);
    std::vector<double> record(colour ? element.properties.size() : 0);
    for (std::uint64_t r = 0; r < element.count; ++r) {
        for (std::size_t i = 0; i < element.properties.size(); ++i) {
            const Property& p = element.properties[i];
            const std::uint64_t n = p.list ? list_length(body, p) : 1;
            if (i != corners) {
                for (std::uint64_t k = 0; k < n; ++k) {
                    const double v = body.value(p.type);
                    if (colour && !p.list) {
                        record[i] = v;
                    }
                }
                continue;
            }
            take(p, n);
        }
        body.end_record();
        if (colour) {
            const Color c = colour->of(record);
            while (mesh.colours.size() < mesh.faces.size()) {
                mesh.colours.push_back(c);
            }
        }
    }
}

// Each face is split into a fan of triangles around its first corner.
void read_faces(Body& body, const Element& element, const FaceMaker& maker,
                const std::optional<ColourProperties>& colour, Mesh& mesh) {
    reserve_faces(mesh, mesh.faces.size() + element.count);
    std::vector<std::uint32_t> polygon;
    read_corner_records(body, element, colour, mesh, [&](const Property& p, std::uint64_t n) {
        polygon.clear();
        for (std::uint64_t k = 0; k < n; ++k) {
            polygon.push_back(static_cast<std::uint32_t>(corner(body.value(p.type), maker.points)));
        }
        for (std::size_t k = 2; k < polygon.size(); ++k) {
            maker.add(mesh, polygon[0], polygon[k - 1], polygon[k]);
        }
    });
}

// Each record holds strips, -1 ending one and starting the next. Every
// second triangle of a strip turns its first two corners round, so that all
// keep the strip's winding; triangles with a corner twice (how strips are
// joined) have no area and are left out.
void read_strips(Body& body, const Element& element, const FaceMaker& maker,
                 const std::optional<ColourProperties>& colour, Mesh& mesh) {
    read_corner_records(body, element, colour, mesh, [&](const Property& p, std::uint64_t n) {
        std::uint32_t before[2] = {};
        std::uint64_t in_strip = 0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const double v = body.value(p.type);
            if (v == -1.0) {
                in_strip = 0;
                continue;
            }
            const auto c = static_cast<std::uint32_t>(corner(v, maker.points));
            if (in_strip >= 2 && before[0] != before[1] && before[1] != c && c != before[0]) {
                const bool turned = in_strip % 2 == 1;
                maker.add(mesh, before[turned ? 1 : 0], before[turned ? 0 : 1], c);
            }
            before[0] = before[1];
            before[1] = c;
            ++in_strip;
        }
    });
}

bool has_faces(const Element& element) {
    return element.name == "face" || element.name == "tristrips";
}

// Faces that their file gives no colour, in a model whose other faces have
// one, take the stand-in's.
void pad_face_colours(Mesh& mesh, const ReadContext& context) {
    const Color plain =
        context.stand_in != nullptr ? context.stand_in->diffuse : Color(1.0, 1.0, 1.0);
    while (mesh.colours.size() < mesh.faces.size()) {
        mesh.colours.push_back(plain);
    }
}

}  // namespace

Mesh read_ply(std::istream& file, const ReadContext& context) {
    const std::string text = read_rest(file);
    const Header header = read_header(text, context);
    const std::vector<Element>& elements = header.elements;
    Body body(text, header.body_start, header.encoding, context);
    Mesh mesh;
    FaceMaker maker{0, false, mesh.add_texcoord(Point2()), context.stand_in};
    const auto vertex = std::find_if(elements.begin(), elements.end(),
                                     [](const Element& e) { return e.name == "vertex"; });
    const auto check_count = [&](const Element& element) {
        const std::uint64_t least =
            std::max<std::uint64_t>(least_bytes(element, header.encoding), 1);
        if (element.count > body.bytes_left() / least) {
            fail("PLY element holds more records than the file");
        }
    };
    // Faces declared before the points are read once the points are: the
    // body is read up to the points, then again from its start.
    const bool faces_first =
        vertex != elements.end() && std::any_of(elements.begin(), vertex, has_faces);
    const std::optional<ColourProperties> point_colour = vertex != elements.end() && context.colours
                                                             ? colour_properties(*vertex, context)
                                                             : std::nullopt;
    // Face colours count only where the points have none.
    const auto face_colour = [&](const Element& element) -> std::optional<ColourProperties> {
        if (point_colour || !context.colours) {
            return std::nullopt;
        }
        std::optional<ColourProperties> colour = colour_properties(element, context);
        if (colour) {
            mesh.face_colours = true;
            pad_face_colours(mesh, context);
        }
        return colour;
    };
    if (faces_first) {
        for (auto e = elements.begin(); e != vertex + 1; ++e) {
            check_count(*e);
            if (e == vertex) {
                maker.points = read_points(body, *e, maker.has_normals, point_colour, mesh);
            } else {
                skip(body, *e);
            }
        }
        body.rewind();
    }
    for (auto e = elements.begin(); e != elements.end(); ++e) {
        check_count(*e);
        if (e == vertex && !faces_first) {
            maker.points = read_points(body, *e, maker.has_normals, point_colour, mesh);
        } else if (e->name == "face") {
            read_faces(body, *e, maker, face_colour(*e), mesh);
        } else if (e->name == "tristrips") {
            read_strips(body, *e, maker, face_colour(*e), mesh);
        } else {
            skip(body, *e);
        }
    }
    if (std::none_of(elements.begin(), elements.end(), has_faces)) {
        fail("PLY file has no faces: it has no face or tristrips element");
    }
    if (mesh.face_colours) {
        pad_face_colours(mesh, context);
    }
    return mesh;
}

}  // namespace formats
