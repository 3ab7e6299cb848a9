// The material library reader: "newmtl" opens a material, "Ka", "Kd", "Ks"
// and "Ns" set its colours and shininess, "map_Kd" names its diffuse
// texture, every other statement is passed over. A material is committed at
// the next "newmtl" or at the end. Read leniently, a "newmtl" without a name
// and colours of one value are taken with a warning instead of an error.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/TextScan.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"

namespace {

using textscan::Cursor;

using Warn = std::function<void(const std::string&)>;

class MtlReader {
public:
    MtlReader(const Warn* warn_, const std::string& folder_, MaterialStore& store_)
        : warn(warn_), folder(folder_), store(store_) {}

    std::map<std::string, const Material*> read(std::istream& file_s);

private:
    void read_line(std::string_view line);
    void open_material(Cursor& rest);
    Color read_color(Cursor& rest, std::string_view keyword, const char* message) const;
    void commit();

    const Warn* warn;  // null: every fault is an error

    // Defaults of every new material; not those of Material().
    Color amb{0.5, 0.5, 0.5};
    Color diff{0.5, 0.5, 0.5};
    Color spec{0.0, 0.0, 0.0};
    double sh = 100.0;
    std::shared_ptr<const TextureMap> diffuse_map;
    std::string folder;  // where the library's textures are
    MaterialStore& store;
    std::string name;
    bool in_mtl = false;
    std::map<std::string, const Material*> mtls;
};

// Three numbers; read leniently, one number alone on its line is a grey.
Color MtlReader::read_color(Cursor& rest, std::string_view keyword, const char* message) const {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    if (!textscan::read_double(rest, r)) {
        throw std::logic_error(message);
    }
    Cursor after_one = rest;
    if (textscan::read_double(rest, g) && textscan::read_double(rest, b)) {
        return {r, g, b};  // further fields are ignored
    }
    textscan::skip_space(after_one);
    if (warn == nullptr || !after_one.at_end()) {
        throw std::logic_error(message);
    }
    (*warn)(std::string(keyword) + " with one value is read as a grey");
    return {r, r, r};
}

// A statement without a file name names no texture; it is no error.
std::shared_ptr<const TextureMap> read_map(Cursor& rest, const std::string& folder) {
    std::vector<std::string> words;
    for (std::string_view word = textscan::next_field(rest); !word.empty();
         word = textscan::next_field(rest)) {
        words.emplace_back(word);
    }
    return parse_map_statement(words, folder);
}

double read_shininess(Cursor& rest) {
    double sh = 0.0;
    if (!textscan::read_double(rest, sh)) {
        throw std::logic_error("parse error: Ns has bad field");
    }
    return sh;
}

std::map<std::string, const Material*> MtlReader::read(std::istream& file_s) {
    textscan::LineScanner lines(file_s, std::size_t{1} << 16);  // libraries are small
    std::string_view line;
    while (lines.next_line(line)) {
        read_line(line);
    }
    if (in_mtl) {
        commit();
        in_mtl = false;
    }
    return std::move(mtls);
}

void MtlReader::read_line(std::string_view line) {
    Cursor rest(line);
    const std::string_view keyword = textscan::next_field(rest);
    if (keyword == "newmtl") {
        open_material(rest);
    } else if (keyword == "Ka") {
        amb = read_color(rest, keyword, "parse error: Ka has bad fields");
    } else if (keyword == "Kd") {
        diff = read_color(rest, keyword, "parse error: Kd has bad fields");
    } else if (keyword == "Ks") {
        spec = read_color(rest, keyword, "parse error: Ks has bad fields");
    } else if (keyword == "Ns") {
        sh = read_shininess(rest);
    } else if (keyword == "map_Kd") {
        diffuse_map = read_map(rest, folder);
    }
    // Blank lines, comments and every other statement are passed over.
}

void MtlReader::open_material(Cursor& rest) {
    if (in_mtl) {
        commit();
        in_mtl = false;
    }
    amb = Color(0.5, 0.5, 0.5);
    diff = Color(0.5, 0.5, 0.5);
    spec = Color(0.0, 0.0, 0.0);
    sh = 100.0;
    diffuse_map = nullptr;
    const std::string_view field = textscan::next_field(rest);  // a name with spaces is cut
    if (field.empty() && warn != nullptr) {                     // its lines reach no material
        (*warn)("newmtl without a name; its material is skipped");
        return;
    }
    if (field.empty()) {
        throw std::logic_error("parse error: newmtl is missing name");
    }
    name.assign(field);
    in_mtl = true;
}

// A later definition of the same name replaces the entry; the earlier
// material stays alive for the faces that already point to it.
void MtlReader::commit() {
    Material material(amb, diff, spec, sh);
    material.diffuse_map = diffuse_map;
    mtls.insert_or_assign(name, store.add(material));
}

}  // namespace

std::map<std::string, const Material*> Material::from_mtlfile(std::istream& file_s) {
    MtlReader reader(nullptr, "", process_materials());
    return reader.read(file_s);
}

std::map<std::string, const Material*> Material::from_mtlfile(std::istream& file_s,
                                                              const Warn& warn) {
    MtlReader reader(&warn, "", process_materials());
    return reader.read(file_s);
}

std::map<std::string, const Material*> Material::from_mtlfile(std::istream& file_s,
                                                              const Warn* warn,
                                                              const std::string& folder,
                                                              MaterialStore* store) {
    MtlReader reader(warn, folder, store != nullptr ? *store : process_materials());
    return reader.read(file_s);
}
