// PLY, in ASCII and in binary of either byte order. The header names the
// elements and their properties in file order; of the "vertex" element this
// reader takes x, y, z and, where all three are there, nx, ny, nz, and of
// the "face" element its list of corners ("vertex_indices" or
// "vertex_index"), counted from 0. Every other element and property is read
// past. PLY colours are not read: every face gets the stand-in.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The values of the body, one at a time, in either encoding.
class Body {
public:
    Body(std::string_view text, Encoding encoding_) : cursor(text), encoding(encoding_) {}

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

    textscan::Cursor cursor;
    Encoding encoding;
};

struct Header {
    Encoding encoding = Encoding::ASCII;
    std::vector<Element> elements;
    std::size_t body_start = 0;  // the first byte after "end_header" and its line break
};

Header read_header(std::string_view file) {
    Header header;
    const char* p = file.data();
    const char* const end = file.data() + file.size();
    bool has_format = false;
    for (bool first = true;; first = false) {
        if (p == end) {
            fail("parse error: PLY header has no end_header");
        }
        textscan::Cursor c(textscan::take_line(p, end));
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
            fail("parse error: PLY header line unknown");
        }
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
    }
}

// Appends the points to the mesh, and their normals, at the same positions,
// when the element has them; returns how many.
std::size_t read_points(Body& body, const Element& element, bool& has_normals, Mesh& mesh) {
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
        mesh.add_point(Point3(record[x], record[y], record[z]));
        if (has_normals) {
            mesh.add_normal(Vec3(record[nx], record[ny], record[nz]));
        }
    }
    return static_cast<std::size_t>(element.count);
}

// A face's corner as a point counted from 0, in the words of the other
// readers' corner messages.
std::uint64_t corner(double v, std::size_t points) {
    if (v != std::floor(v)) {
        fail("parse error: PLY face corner is not a whole number");
    }
    if (!(v >= 0.0 && v < static_cast<double>(points))) {
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", v);  // whole numbers as such
        fail("PLY face corner " + std::string(number) + " is not one of its " +
             std::to_string(points) + " points");
    }
    return static_cast<std::uint64_t>(v);
}

// Corners index the points read (the first `points` of the mesh's), and
// their normals when they have them.
void read_faces(Body& body, const Element& element, std::size_t points, bool has_normals,
                std::uint32_t texcoord, const Material* material, Mesh& mesh) {
    std::size_t corners = none;
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        const Property& p = element.properties[i];
        if (p.list && (p.name == "vertex_indices" || p.name == "vertex_index")) {
            corners = i;
        }
    }
    if (corners == none) {
        fail("PLY face element lacks vertex_indices");
    }
    reserve_faces(mesh, mesh.faces.size() + element.count);
    std::vector<std::uint32_t> polygon;
    for (std::uint64_t r = 0; r < element.count; ++r) {
        for (std::size_t i = 0; i < element.properties.size(); ++i) {
            const Property& p = element.properties[i];
            const std::uint64_t n = p.list ? list_length(body, p) : 1;
            if (i != corners) {
                for (std::uint64_t k = 0; k < n; ++k) {
                    body.value(p.type);
                }
                continue;
            }
            polygon.clear();
            for (std::uint64_t k = 0; k < n; ++k) {
                polygon.push_back(static_cast<std::uint32_t>(corner(body.value(p.type), points)));
            }
        }
        for (std::size_t k = 2; k < polygon.size(); ++k) {
            const std::uint32_t a = polygon[0], b = polygon[k - 1], c = polygon[k];
            if (has_normals) {
                mesh.faces.push_back(
                    MeshFace{{{a, a, texcoord}, {b, b, texcoord}, {c, c, texcoord}}, material});
            } else {
                add_flat_face(mesh, a, b, c, texcoord, material);
            }
        }
    }
}

}  // namespace

Mesh read_ply(std::istream& file, const ReadContext& context) {
    const std::string text = read_rest(file);
    const Header header = read_header(text);
    Body body(std::string_view(text).substr(header.body_start), header.encoding);
    std::size_t points = 0;
    bool has_normals = false;
    bool seen_points = false;
    Mesh mesh;
    const std::uint32_t no_texcoord = mesh.add_texcoord(Point2());
    for (const Element& element : header.elements) {
        const std::uint64_t least =
            std::max<std::uint64_t>(least_bytes(element, header.encoding), 1);
        if (element.count > body.bytes_left() / least) {
            fail("PLY element holds more records than the file");
        }
        if (element.name == "vertex" && !seen_points) {
            points = read_points(body, element, has_normals, mesh);
            seen_points = true;
        } else if (element.name == "face") {
            read_faces(body, element, points, has_normals, no_texcoord, context.stand_in, mesh);
        } else {
            skip(body, element);
        }
    }
    return mesh;
}

}  // namespace formats
