// Whole models: the real-world test models with their expected outcomes, and
// the fast readers against a plain line-by-line reader written the
// straightforward way (getline and string streams) on those models and on a
// large generated one in varied syntax.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/FileSource.h"
#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::read_file;
using testsupport::temp_path;
using testsupport::write_file;

// The plain reader: one getline per line, one string stream per line and per
// corner, as the file format is described statement by statement.
namespace plain {

// Checks Mesh::from_objfile against plain::read_obj, a second reader of the same format, comparing
// faces bit for bit, materials one to one and error messages word for word. Models come from a
// table of files on disk or from ModelWriter, which builds text from a seed. Both readers run
// through read_model, which turns a logic_error into an Outcome, so failures are compared just as
// meshes are. read_shared adds thread count, block size and held or streamed text, and the tests
// loop over these against one reference result. library_dir has to run before a generated model is
// read, because the model's first line loads one.mtl.
std::string next_line_without_cr(std::istream& in, bool& ok) {
    std::string line;
    ok = static_cast<bool>(std::getline(in, line));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Returns pointers into a static deque, which never moves its elements on emplace_back, so faces
// may hold these pointers until the program ends. A definition is committed only when the next
// newmtl or the end of the input shows that it is complete. The store is shared by all calls and
// has no lock, so this reader belongs on one thread.
std::map<std::string, const Material*> read_mtl(std::istream& in) {
    static std::deque<Material> store;
    std::map<std::string, const Material*> mtls;
    Color amb;
    Color diff;
    Color spec;
    double sh = 0;
    std::string name;
    bool in_mtl = false;
    // Assigning through the subscript lets a later definition of a name replace the earlier one in
    // the map, while the earlier object stays alive in the store.
    auto commit = [&] { mtls[name] = &store.emplace_back(amb, diff, spec, sh); };
    for (bool ok = true;;) {
        const std::string line = next_line_without_cr(in, ok);
        if (!ok) {
            break;
        }
        std::istringstream ls(line);
        std::string keyword;
        ls >> keyword;
        if (keyword == "newmtl") {
            // The commit has to come before the resets and before the new name is read, since it
            // uses the same variables. Statements ahead of the first newmtl are still parsed and
            // can still fail, but their values are overwritten here.
            if (in_mtl) {
                commit();
            }
            amb = diff = Color(0.5, 0.5, 0.5);
            spec = Color(0, 0, 0);
            sh = 100;
            if (!(ls >> name)) {
                throw std::logic_error("parse error: newmtl is missing name");
            }
            in_mtl = true;
        } else if (keyword == "Ka" || keyword == "Kd" || keyword == "Ks") {
            double r = 0;
            double g = 0;
            double b = 0;
            if (!(ls >> r >> g >> b)) {
                throw std::logic_error("parse error: " + keyword + " has bad fields");
            }
            (keyword == "Ka" ? amb : keyword == "Kd" ? diff : spec) = Color(r, g, b);
        } else if (keyword == "Ns") {
            if (!(ls >> sh)) {
                throw std::logic_error("parse error: Ns has bad field");
            }
        }
    }
    // No newmtl follows the last material, so it is committed here; without in_mtl, an empty
    // library would yield a material with an empty name.
    if (in_mtl) {
        commit();
    }
    return mtls;
}

// Turns an index from the file into a copy of the record. With 5 records, 2 gives element 1, -1
// gives element 4 and -5 gives element 0, while 6 and -6 throw. Zero stands for an absent index
// and gives a default record, even when there are no records. The count is that of the records
// read so far, so a face cannot refer forward.
template <typename T>
T resolve(const std::vector<T>& records, int k, const std::string& kind) {
    const auto count = static_cast<int>(records.size());
    if (k == 0) {
        return T();
    }
    if (k > count || k < -count) {
        throw std::logic_error("parse error: vertex " + kind + " index out of range");
    }
    return records[static_cast<std::size_t>(k > 0 ? k - 1 : count + k)];
}

struct Records {
    std::vector<Point3> points;
    std::vector<Vec3> normals;
    std::vector<Point2> texcoords;
};

// Accepts p, p/t, p//n and p/t/n, where a missing or unreadable texcoord or normal becomes index
// 0. Only the point index is required. Text left after the normal index is ignored, but text stuck
// to the point or texcoord index is an error.
Vertex read_corner(const std::string& field, const Records& r) {
    std::istringstream cs(field);
    int p = 0;
    int t = 0;
    int n = 0;
    if (!(cs >> p)) {
        throw std::logic_error("parse error: vertex has bad point index");
    }
    // For a field such as "7", reading the number already reached the end, so peek gives EOF and
    // both other indices stay 0.
    if (cs.peek() != EOF) {
        if (cs.get() != '/') {
            throw std::logic_error("parse error: vertex point index not followed by '/'");
        }
        // In "1//3" this read fails on the second slash without consuming it. In "1/-/3" it
        // consumes the lone minus and then fails. Either way the stream must be cleared, or the
        // following peek would report EOF and the normal index would be lost.
        if (!(cs >> t)) {
            t = 0;
            cs.clear();
        }
        if (cs.peek() != EOF) {
            if (cs.get() != '/') {
                throw std::logic_error("parse error: vertex texcoord index not followed by '/'");
            }
            if (!(cs >> n)) {
                n = 0;
            }
        }
    }
    // The order decides which message a corner with several bad indices gives: point first, then
    // texcoord, then normal.
    const Point3 point = resolve(r.points, p, "point");
    const Point2 texcoord = resolve(r.texcoords, t, "texcoord");
    const Vec3 normal = resolve(r.normals, n, "normal");
    return Vertex(point, normal, texcoord);
}

// Reads statement by statement and throws at the first error, which makes it the reference for
// which error comes first in file order. Each corner is parsed and resolved before the next one,
// so "f 1 999999 x" reports the range error and never gets to the x.
Mesh read_obj(std::istream& in, const std::string& mtl_search_dir) {
    Mesh m;
    Records r;
    std::map<std::string, const Material*> mtls;
    const Material* current_mtl = nullptr;
    for (bool ok = true;;) {
        std::string line = next_line_without_cr(in, ok);
        if (!ok) {
            break;
        }
        // Without a '#', find gives npos and substr keeps the whole line. Cutting before the
        // keyword is read means that "xyz#" ends right after its keyword and is skipped below
        // instead of being unsupported.
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string keyword;
        if (!(ls >> keyword) || ls.eof()) {
            continue;  // blank, or the keyword runs to the very end of the line
        }
        if (keyword == "v" || keyword == "vn") {
            double x = 0;
            double y = 0;
            double z = 0;
            if (!(ls >> x >> y >> z)) {
                throw std::logic_error("parse error: " + keyword + " has bad fields");
            }
            if (keyword == "v") {
                r.points.emplace_back(x, y, z);
            } else {
                r.normals.emplace_back(x, y, z);
            }
        } else if (keyword == "vt") {
            double u = 0;
            double v = 0;
            if (!(ls >> u >> v)) {
                throw std::logic_error("parse error: vt has bad fields");
            }
            r.texcoords.emplace_back(u, v);
        } else if (keyword == "f") {
            std::vector<Vertex> corners;
            std::string field;
            while (ls >> field) {
                corners.push_back(read_corner(field, r));
            }
            // Splits a polygon into a fan around its first corner: four corners give the triangles
            // 0 1 2 and 0 2 3. Fewer than three corners add no face, but their indices have been
            // checked by then.
            for (std::size_t i = 2; i < corners.size(); ++i) {
                m.add_face(Face(corners[0], corners[i - 1], corners[i], current_mtl));
            }
        } else if (keyword == "mtllib") {
            std::string name;
            if (!(ls >> name)) {
                throw std::logic_error("parse error: expected filename after 'mtllib'");
            }
            std::ifstream library(mtl_search_dir + name);
            if (!library) {
                throw std::logic_error("failed to open mtl file " + mtl_search_dir + name);
            }
            // Names from a later library replace those already known. current_mtl is a pointer and
            // not a name, so faces keep the earlier material until the next usemtl.
            for (const auto& [n, material] : read_mtl(library)) {
                mtls[n] = material;
            }
        } else if (keyword == "usemtl") {
            std::string name;
            if (!(ls >> name)) {
                throw std::logic_error("parse error: expected mtl name after 'usemtl'");
            }
            if (mtls.count(name) == 0) {
                throw std::logic_error("parse error: no material with specified name");
            }
            current_mtl = mtls[name];
        } else if (keyword != "o" && keyword != "s" && keyword != "g") {
            throw std::logic_error("parse error: unsupported function '" + keyword + "'");
        }
    }
    return m;
}

}  // namespace plain

// Comparing the representation tells 0.0 from -0.0 and lets a NaN equal itself, neither of which
// == on doubles does.
std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Outcome of reading one model: the mesh, or the message of the error.
struct Outcome {
    std::optional<Mesh> mesh;
    std::string error;
};

template <typename Read>
// Opened through the disk source, the file is mapped and read as held bytes;
// opened as a plain file stream, it is read in blocks.
Outcome read_model(const std::string& path, const std::string& dir, Read read, bool held = false) {
    const std::unique_ptr<std::istream> in =
        held ? disk_files().open(path) : std::make_unique<std::ifstream>(path);
    try {
        // Only logic_error becomes an outcome. An exception of another kind leaves this function
        // and fails the test. A mesh and a non-empty message never occur together, since a
        // successful read sets the message to "".
        return {read(*in, dir), ""};
    } catch (const std::logic_error& e) {
        return {std::nullopt, e.what()};
    }
}

Outcome read_fast(const std::string& path, const std::string& dir) {
    return read_model(path, dir, [](std::istream& in, const std::string& d) {
        return Mesh::from_objfile(in, d);
    });
}

// The plain reader always gets an ordinary file stream, so its result does not depend on how the
// fast reader is given the text.
Outcome read_plain(const std::string& path, const std::string& dir) {
    return read_model(path, dir, plain::read_obj);
}

void expect_same_bits(double actual, double expected, const char* what, std::size_t face) {
    EXPECT_EQ(bits(actual), bits(expected))
        << what << " of face " << face << ": " << actual << " vs " << expected;
}

// Copying the ten values into arrays of double leaves no padding for memcmp to look at, and the
// comparison is bitwise as in expect_same_bits.
bool same_material(const Material& a, const Material& b) {
    const double x[] = {a.ambient.r, a.ambient.g,  a.ambient.b,  a.diffuse.r,  a.diffuse.g,
                        a.diffuse.b, a.specular.r, a.specular.g, a.specular.b, a.shininess};
    const double y[] = {b.ambient.r, b.ambient.g,  b.ambient.b,  b.diffuse.r,  b.diffuse.g,
                        b.diffuse.b, b.specular.r, b.specular.g, b.specular.b, b.shininess};
    return std::memcmp(x, y, sizeof x) == 0;
}

// Same faces in the same order with the same bits, and materials that match
// one to one: the same material object in one mesh is the same object in the
// other, with the same values.
void expect_same_mesh(const Mesh& actual, const Mesh& expected) {
    // A failed ASSERT leaves only this helper and not the calling test. It is needed here because
    // the loop indexes both meshes with the size of the first.
    ASSERT_EQ(actual.faces.size(), expected.faces.size());
    std::map<const Material*, const Material*> forward;
    std::map<const Material*, const Material*> backward;
    for (std::size_t i = 0; i < actual.faces.size(); ++i) {
        const Face a = actual.face(i);
        const Face e = expected.face(i);
        for (int k = 0; k < 3; ++k) {
            const Vertex& va = a.vertices[k];
            const Vertex& ve = e.vertices[k];
            expect_same_bits(va.point.x, ve.point.x, "point x", i);
            expect_same_bits(va.point.y, ve.point.y, "point y", i);
            expect_same_bits(va.point.z, ve.point.z, "point z", i);
            expect_same_bits(va.normal.x, ve.normal.x, "normal x", i);
            expect_same_bits(va.normal.y, ve.normal.y, "normal y", i);
            expect_same_bits(va.normal.z, ve.normal.z, "normal z", i);
            expect_same_bits(va.texcoord.x, ve.texcoord.x, "texcoord x", i);
            expect_same_bits(va.texcoord.y, ve.texcoord.y, "texcoord y", i);
        }
        ASSERT_EQ(a.material == nullptr, e.material == nullptr) << "material of face " << i;
        if (a.material == nullptr) {
            continue;
        }
        // emplace keeps an entry that already exists, so f and b show the partner recorded when
        // the material was first met. If the actual mesh uses A then B where the expected one uses
        // M twice, forward accepts B with M, but backward still holds A for M and the second check
        // fails. Neither map alone would catch both directions.
        const auto [f, new_a] = forward.emplace(a.material, e.material);
        const auto [b, new_e] = backward.emplace(e.material, a.material);
        ASSERT_EQ(f->second, e.material) << "one material became two, at face " << i;
        ASSERT_EQ(b->second, a.material) << "two materials became one, at face " << i;
        // Values are compared once per pair of materials, when the pair is first seen, and not
        // again for each face.
        if (new_a && new_e) {
            EXPECT_TRUE(same_material(*a.material, *e.material)) << "material of face " << i;
        }
    }
}

// The messages are compared first, so a mismatch between a mesh and an error shows the error text
// before the helper returns.
void expect_same_outcome(const Outcome& actual, const Outcome& expected) {
    EXPECT_EQ(actual.error, expected.error);
    ASSERT_EQ(actual.mesh.has_value(), expected.mesh.has_value());
    if (actual.mesh) {
        expect_same_mesh(*actual.mesh, *expected.mesh);
    }
}

// A model is expected either to read, with an empty error and its triangle count, or to fail with
// the given message. In the failing case triangles is not checked and stands at 0.
struct CorpusCase {
    const char* name;
    const char* path;  // under tests/data/mesh
    std::size_t triangles;
    const char* error;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter;
// otherwise it would dump the bytes of the struct.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

const CorpusCase corpus_cases[] = {
    {"BoxWithoutLineEnding", "assimp/box_without_lineending.obj", 0,
     "parse error: no material with specified name"},
    {"ConcavePolygon", "assimp/concave_polygon.obj", 64, ""},
    {"Regr01", "assimp/regr01.obj", 2710, ""},
    {"Police", "kenney-car-kit/police.obj", 2040, ""},
    {"CatmarkTorusCreases", "tinyobjloader/catmark_torus_creases0.obj", 0,
     "parse error: vertex normal index out of range"},
    {"CornellBox", "tinyobjloader/cornell_box.obj", 36, ""},
    {"LinePrimitive", "tinyobjloader/line-prim.obj", 0, "parse error: unsupported function 'l'"},
    {"MapBump", "tinyobjloader/map-bump.obj", 400, ""},
    {"TextureOptions", "tinyobjloader/texture-options-issue-85.obj", 1, ""},
};

// Keeps the trailing slash, because the readers join directory and library name without adding a
// separator: "assimp/regr01.obj" gives a path ending in "/mesh/assimp/".
std::string data_dir(const std::string& path) {
    const std::string full = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/" + path;
    return full.substr(0, full.rfind('/') + 1);
}

class CorpusModel : public testing::TestWithParam<CorpusCase> {};

// Two checks in one: the table guards against both readers being wrong in the same way, and the
// comparison covers everything the table does not list, such as coordinates and materials.
TEST_P(CorpusModel, ReadsAsExpectedAndAsThePlainReader) {
    const CorpusCase& c = GetParam();
    const std::string path = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/" + c.path;
    const Outcome fast = read_fast(path, data_dir(c.path));
    EXPECT_EQ(fast.error, c.error);
    if (fast.mesh) {
        EXPECT_EQ(fast.mesh->faces.size(), c.triangles);
    }
    expect_same_outcome(fast, read_plain(path, data_dir(c.path)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusModel, testing::ValuesIn(corpus_cases),
                         [](const testing::TestParamInfo<CorpusCase>& i) {
                             return std::string(i.param.name);
                         });

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char ch : text) {
        out += ch == '\n' ? "\r\n" : std::string(1, ch);
    }
    return out;
}

// Both the model and its library are converted, since each has its own line reading. The two reads
// yield different material objects, which expect_same_mesh pairs up by where they are used and
// then compares by value.
TEST(CorpusModel, CornellBoxWithCrlfReadsAsTheOriginal) {
    const std::string source = std::string(TESSILON_TEST_DATA_DIR) + "/mesh/tinyobjloader/";
    const std::string dir = temp_path("");
    write_file(dir + "cornell_box.obj", with_crlf(read_file(source + "cornell_box.obj")));
    write_file(dir + "cornell_box.mtl", with_crlf(read_file(source + "cornell_box.mtl")));
    const Outcome original = read_fast(source + "cornell_box.obj", source);
    const Outcome crlf = read_fast(dir + "cornell_box.obj", dir);
    ASSERT_TRUE(crlf.mesh.has_value()) << crlf.error;
    EXPECT_EQ(crlf.mesh->faces.size(), 36U);
    expect_same_outcome(crlf, original);
}

// A generated model in varied but valid syntax.
class ModelWriter {
public:
    // The same seed gives the same model within one build. The standard leaves the distributions'
    // algorithms and the order of operands open, so the text can differ between toolchains; the
    // tests therefore compare with another read of the same text and store no expected mesh.
    explicit ModelWriter(std::uint64_t seed) : rng(seed) {}

    // Use one writer for one model: the text is started afresh, but the record counts are not
    // reset, so a second call could write indices beyond its own records. The library comes first
    // so that every usemtl finds its name.
    std::string model(int lines) {
        out = "mtllib one.mtl\n";
        for (int i = 0; i < lines; ++i) {
            statement();
            out += chance(0.3) ? "\r\n" : "\n";
        }
        // This face needs at least two points, which holds from two lines up because the first
        // three statements are always points.
        out += "f 1 2 -1";  // a last line without a line break
        return out;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // All of these are whitespace to a string stream. A carriage return in the middle of a line is
    // a separator like the others; only one right before the line feed belongs to the line end.
    std::string gap() {
        static const char* const gaps[] = {" ", "  ", "\t", " \t", "\v", "\f", "\r"};
        return gaps[between(0, 6)];
    }

    // Writes a number that both readers must accept, in varied forms such as "-12.", "+.00034" or
    // "7.5E+3". A positive exponent goes up to 20 on a mantissa below 100000, so values stay below
    // about 1e25, far from overflow.
    std::string number() {
        std::string s;
        if (chance(0.3)) {
            s += chance(0.5) ? "-" : "+";
        }
        std::string digits = std::to_string(between(0, 99999));
        if (chance(0.1)) {
            digits = "000" + digits;
        }
        switch (between(0, 5)) {
            case 0:
                s += digits;
                break;
            case 1:
                s += digits + ".";
                break;
            case 2:
                s += "." + digits;
                break;
            default:
                s += digits + "." + std::to_string(between(0, 999999999));
        }
        if (chance(0.3)) {
            s += chance(0.5) ? "e" : "E";
            if (chance(0.05)) {
                s += "-" + std::to_string(between(300, 340));  // subnormal or zero
            } else {
                if (chance(0.5)) {
                    s += chance(0.5) ? "-" : "+";
                }
                s += std::to_string(between(0, 20));
            }
        }
        return s;
    }

    // Names a random existing record in absolute or relative form, so count must be at least 1.
    // With count 5 and k 2 the text is "2" or "-4", and resolve turns both into element 1. The
    // relative form is right only while count equals the records written so far.
    std::string index(int count) {
        const int k = between(1, count);
        std::string s = chance(0.5) ? std::to_string(k) : std::to_string(k - count - 1);
        if (chance(0.05)) {
            // A leading zero and a plus sign must not change the value: "-4" becomes "-04" and "2"
            // becomes "+02", still read as decimal.
            s = (s[0] == '-' ? "-0" + s.substr(1) : "+0" + s);
        }
        return s;
    }

    // Writes one corner in each form the readers accept. While there are no texcoords or normals
    // yet, t or n is empty, so "1/2/3" shrinks to forms like "1//", which are valid too. A point
    // index of 0 is allowed and gives the default point.
    std::string corner() {
        std::string s = chance(0.02) ? "0" : index(points);
        const int form = between(0, 6);
        const std::string t = texcoords > 0 ? index(texcoords) : "";
        const std::string n = normals > 0 ? index(normals) : "";
        switch (form) {
            case 0:
                return s;
            case 1:
                return s + "/";
            case 2:
                return s + "/" + t;
            case 3:
                return s + "/" + t + "/";
            case 4:
                return s + "/" + t + "/" + n;
            case 5:
                // The "x" after the normal index is text that the readers ignore; if n is empty,
                // the normal read fails on it and the index becomes 0.
                return s + "//" + n + (chance(0.1) ? "x" : "");
            default:
                // The lone minus is not a number, so the texcoord counts as absent and the normal
                // after it is still read.
                return s + (chance(0.5) ? "//" : "/-/" + n);
        }
    }

    void vector_line(const char* keyword, int count) {
        out += keyword;
        for (int i = 0; i < count; ++i) {
            out += gap() + number();
        }
        // The comment is stuck to the last number to check that '#' ends a number, and the extra
        // fields check that surplus text is ignored.
        if (chance(0.1)) {
            out += chance(0.5) ? "#trailing comment" : gap() + "7 extra";
        }
    }

    void statement() {
        const int kind = between(0, 99);
        // Points are forced until there are three, so index always has a record to choose from.
        // Each count goes up only after its line is written, which keeps relative indices in later
        // faces correct.
        if (kind < 30 || points < 3) {
            vector_line("v", 3);
            ++points;
        } else if (kind < 40) {
            vector_line("vn", 3);
            ++normals;
        } else if (kind < 50) {
            vector_line("vt", 2);
            ++texcoords;
        } else if (kind < 85) {
            out += chance(0.1) ? " f" : "f";
            for (int n = between(3, 6); n > 0; --n) {
                out += gap() + corner();
            }
        } else if (kind < 90) {
            static const char* const names[] = {"red", "green", "blue", "shared"};
            out += "usemtl " + std::string(names[between(0, 3)]) + (chance(0.2) ? "#x" : "");
        } else if (kind < 91) {
            out += chance(0.5) ? "mtllib two.mtl" : "mtllib one.mtl";
        } else if (kind < 94) {
            // Lines that add nothing to the mesh. A bare "v" or "usemtl" is skipped because the
            // keyword runs to the end of the line, so points must not be counted up for it.
            static const char* const others[] = {"o thing", "s 1", "s off",    "g a b",
                                                 "g",       "v",   "usemtl",   "xyz#",
                                                 "",        "   ", "# comment"};
            out += others[between(0, 10)];
        } else {
            out += "# " + number();
        }
    }

    std::mt19937_64 rng;
    std::string out;
    int points = 0;
    int normals = 0;
    int texcoords = 0;
};

// The generated models' material libraries, in a fresh directory.
std::string library_dir() {
    const std::string dir = temp_path("");
    // The libraries mix line ends, and one.mtl ends without a line break. two.mtl redefines
    // "shared" and "red", so the same name means different materials before and after it is
    // loaded. bad.mtl has a Kd with two numbers and serves the error cases.
    write_file(dir + "one.mtl",
               "newmtl red\nKd 1 0 0\nnewmtl green\r\nKd 0 1 0\nNs 5.e1\nnewmtl blue\n"
               "Kd 0 0 1\nnewmtl shared\nKa .1 .2 .3");
    write_file(dir + "two.mtl", "newmtl shared\nKs 1 1 1\nnewmtl red\nKd 0.5 0 0\n");
    write_file(dir + "bad.mtl", "newmtl a\nKd 1 1\n");
    return dir;
}

Outcome read_shared(const std::string& path, const std::string& dir, int threads,
                    std::size_t block_bytes, const Mesh::MissingMaterials* missing = nullptr,
                    bool held = false) {
    // With missing left null, an unknown material or library is an error, as in the plain reader;
    // a non-null value makes the reader warn and go on.
    return read_model(
        path, dir,
        [&](std::istream& in, const std::string& d) {
            Mesh::ReadSchedule schedule;
            schedule.threads = threads;
            schedule.block_bytes = block_bytes;
            return Mesh::from_objfile(in, d, missing, schedule);
        },
        held);
}

// How the reader gets the text: streamed in blocks, or held.
const bool text_held[] = {false, true};

TEST(GeneratedModel, ReadsAsThePlainReader) {
    const std::string dir = library_dir();
    // More than one of the reader's blocks, so lines also span a block border.
    ModelWriter writer(99);
    const std::string text = writer.model(150000);
    // Guards the premise of the test: if the generator came to write shorter lines, the model
    // could fit in too few blocks without anyone noticing.
    ASSERT_GT(text.size(), std::size_t{5} << 20);
    write_file(dir + "model.obj", text);
    const Outcome fast = read_fast(dir + "model.obj", dir);
    // Has to be an ASSERT, since the next line dereferences the mesh, which is empty after an
    // error.
    ASSERT_EQ(fast.error, "");
    EXPECT_GT(fast.mesh->faces.size(), 100000U);
    const Outcome plain = read_plain(dir + "model.obj", dir);
    expect_same_outcome(fast, plain);
    for (const bool held : text_held) {
        for (const int threads : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(threads) + (held ? " threads, held" : " threads"));
            expect_same_outcome(read_shared(dir + "model.obj", dir, threads,
                                            held ? 0 : std::size_t{1} << 20, nullptr, held),
                                plain);
        }
    }
}

// Blocks of these sizes are cut into pieces of a few lines each, so that
// every line of a small model is at or next to a piece border for some
// thread count; 0 is the reader's own choice.
const std::size_t small_blocks[] = {40, 300, 0};

TEST(SharedReading, GeneratedModelReadsAsThePlainReaderOnEveryThreadCount) {
    const std::string dir = library_dir();
    // Small enough to be read 48 times, for eight thread counts, three block sizes and two ways of
    // holding the text, against a single plain read.
    write_file(dir + "model.obj", ModelWriter(5).model(600));
    const Outcome plain = read_plain(dir + "model.obj", dir);
    ASSERT_EQ(plain.error, "");
    for (int threads = 1; threads <= 8; ++threads) {
        for (const std::size_t block : small_blocks) {
            for (const bool held : text_held) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block) + (held ? ", held" : ""));
                expect_same_outcome(
                    read_shared(dir + "model.obj", dir, threads, block, nullptr, held), plain);
            }
        }
    }
}

struct BorderErrorCase {
    const char* name;
    std::string line;  // the first error; a syntax error follows a few lines later
};

void PrintTo(const BorderErrorCase& c, std::ostream* os) { *os << c.name; }

// The cases cover errors in the syntax of a line, errors that depend on the record count or
// materials so far, and errors from opening or reading a library. The line of two corners makes no
// face, yet its bad index must still be reported.
const BorderErrorCase border_error_cases[] = {
    {"SyntaxError", "v 1 x 3"},
    {"PointIndexOutOfRange", "f 1 2 999999"},
    {"RelativeIndexBeforeTheFirstRecord", "f 1 2 -999999"},
    {"RangeErrorBeforeSyntaxErrorOnItsLine", "f 1 999999 x"},
    {"NormalIndexOutOfRange", "f 1//999999 2 3"},
    {"LineOfTwoCornersOutOfRange", "f 1 999999"},
    {"UnknownMaterial", "usemtl nosuch"},
    {"MissingLibrary", "mtllib missing.mtl"},
    {"ErrorInsideLibrary", "mtllib bad.mtl"},
};

class SharedReadingError : public testing::TestWithParam<BorderErrorCase> {};

// The error line goes at every line of a small model in turn; the reader
// must report what the plain reader reports, the first error in file order,
// on every thread count.
TEST_P(SharedReadingError, FirstInFileOrderWherePiecesAreCut) {
    const std::string dir = library_dir();
    std::vector<std::string> lines;
    {
        std::istringstream model(ModelWriter(11).model(40));
        // getline drops only the line feed, so lines written with CRLF keep their carriage return
        // and get it back with the line feed below.
        for (std::string line; std::getline(model, line);) {
            lines.push_back(line);
        }
    }
    // Starts at 1 to keep the mtllib line first. The 42 lines give 41 positions.
    for (std::size_t at = 1; at < lines.size(); ++at) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The error line goes before line at, and the syntax error goes after line at + 2, so
            // three model lines lie between them. A piece that meets the later error first must
            // not win. At the last two positions there is no such line and the first error stands
            // alone.
            text += (i == at ? GetParam().line + "\n" : "") + lines[i] + "\n";
            text += i == at + 2 ? "vt x\n" : "";
        }
        write_file(dir + "model.obj", text);
        // The expected message is taken from the plain reader because it depends on the position:
        // before any point is read, the case with the bad normal index fails on its point index
        // instead.
        const Outcome plain = read_plain(dir + "model.obj", dir);
        ASSERT_NE(plain.error, "") << "at line " << at;
        for (int threads = 1; threads <= 8; ++threads) {
            for (const std::size_t block : {std::size_t{40}, std::size_t{300}}) {
                for (const bool held : text_held) {
                    SCOPED_TRACE("error at line " + std::to_string(at) + ", " +
                                 std::to_string(threads) + " threads, blocks of " +
                                 std::to_string(block) + (held ? ", held" : ""));
                    expect_same_outcome(
                        read_shared(dir + "model.obj", dir, threads, block, nullptr, held), plain);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SharedReadingError, testing::ValuesIn(border_error_cases),
                         [](const testing::TestParamInfo<BorderErrorCase>& i) {
                             return std::string(i.param.name);
                         });

// Faces that use records long after they are read (at the start of the
// model, blocks and pieces before, and the record that straddles the first
// 2 MB of its array) must still see them, on every thread count.
TEST(SharedReading, RecordsUsedLongAfterTheyAreReadStayIntact) {
    const std::string dir = library_dir();
    // The last face below spells this count out as -200000 to reach the first record, so the two
    // have to change together; with fewer records that index would be out of range.
    constexpr int records = 200000;  // several megabytes of each kind
    std::string text;
    for (int i = 1; i <= records; ++i) {
        const std::string k = std::to_string(i);
        text += "v " + k + ".25 -" + k + " 0." + k + "\nvt 0." + k + " " + k + "\nvn " + k +
                " 1 -0." + k + "\n";
        if (i % 3 == 0) {  // faces on the records just read
            // For i = 3 this is "1/2/3": point, texcoord and normal come from different records,
            // so a mix-up between the three arrays shows in the result.
            const std::string c = std::to_string(i - 2) + "/" + std::to_string(i - 1) + "/" + k;
            text += "f " + c + " -2/-1/-3 -1/-2/-1\n";
        }
    }
    // 87382 is the record of 24 bytes that straddles the first 2 MB; no late
    // face uses any other record after those.
    for (const char* late :
         {"f 1/1/1 2/2/2 3/3/3\n", "f 87380/87380/87380 87381/87381/87381 87382/87382/87382\n",
          "f -200000/-200000/-200000 -1/-1/-1 2/2/2\n"}) {
        // The 24-byte record 87382 starts at byte 87381 * 24 = 2097144 and ends at 2097168, on
        // both sides of 2097152.
        text += late;
    }
    write_file(dir + "model.obj", text);
    const Outcome plain = read_plain(dir + "model.obj", dir);
    ASSERT_EQ(plain.error, "");
    for (int threads = 1; threads <= 3; ++threads) {
        for (const std::size_t block : {std::size_t{0}, std::size_t{1} << 20}) {
            for (const bool held : text_held) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block) + (held ? ", held" : ""));
                expect_same_outcome(
                    read_shared(dir + "model.obj", dir, threads, block, nullptr, held), plain);
            }
        }
    }
}

// Missing materials tolerated: the same mesh and the same warnings, once
// each and in file order, on every thread count.
TEST(SharedReading, MissingMaterialWarningsInFileOrderOnEveryThreadCount) {
    const std::string dir = library_dir();
    std::string text;
    {
        std::istringstream model(ModelWriter(3).model(300));
        int i = 0;
        for (std::string line; std::getline(model, line); ++i) {
            static const char* const inserted[] = {"usemtl nosuch", "mtllib missing.mtl",
                                                   "usemtl other", "usemtl nosuch"};
            text += i % 40 == 39 ? std::string(inserted[(i / 40) % 4]) + "\n" : "";
            text += line + "\n";
        }
    }
    write_file(dir + "model.obj", text);
    std::vector<std::string> warnings;
    // The callback appends to a plain vector without a lock, so the test relies on the reader not
    // calling it from two threads at once.
    const Mesh::MissingMaterials missing{Material::shared_default(),
                                         [&](const std::string& w) { warnings.push_back(w); }};
    // The reference is the fast reader on one thread, because the plain reader throws on a missing
    // material or library.
    const Outcome reference = read_shared(dir + "model.obj", dir, 1, 0, &missing);
    ASSERT_EQ(reference.error, "");
    const std::vector<std::string> expected = {
        "no material named 'nosuch'; its faces get the default material",
        "failed to open mtl file " + dir + "missing.mtl; it is skipped",
        "no material named 'other'; its faces get the default material",
    };
    ASSERT_EQ(warnings, expected);
    for (int threads = 1; threads <= 8; ++threads) {
        for (const std::size_t block : small_blocks) {
            for (const bool held : text_held) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block) + (held ? ", held" : ""));
                // The vector is shared by all reads through the callback, so it must be emptied
                // before each one.
                warnings.clear();
                expect_same_outcome(
                    read_shared(dir + "model.obj", dir, threads, block, &missing, held), reference);
                EXPECT_EQ(warnings, expected);
            }
        }
    }
}

}  // namespace
