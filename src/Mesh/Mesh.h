// The in-memory scene: materials, face corners, triangles, the model and
// directional lights, with the OBJ and MTL readers that fill them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Base/PageMemory.h"
#include "Geometry/Geometry.h"
#include "Image/Color.h"
#include "Mesh/TextureMap.h"

class FileSource;
class MaterialStore;

struct Material {
    Color ambient;
    Color diffuse;
    Color specular;
    double shininess;
    // The diffuse texture (map_Kd, a glTF base-colour texture), or null. Its
    // colours stand in for the diffuse colour only under --textures.
    std::shared_ptr<const TextureMap> diffuse_map;
    // Light the surface gives off (glTF's emissive colour), drawn only under
    // --textures, where it is added to the ambient colour (Job/Textures.h).
    Color emissive;

    Material();
    Material(const Color& ambient_, const Color& diffuse_, const Color& specular_,
             double shininess_);

    // Reads one material library. Every material it commits is created in a
    // store that lives until the process ends, so the returned pointers stay
    // valid (and keep their identity) for the whole run. Throws logic_error
    // with a "parse error: ..." message on bad input.
    static std::map<std::string, const Material*> from_mtlfile(std::istream& file_s);

    // Reads a library leniently: a "newmtl" without a name skips its
    // material's lines, and a "Ka", "Kd" or "Ks" of one value is that grey,
    // each told to `warn` (as a part of a line, without the library's path).
    // A library that reads without this reads to the same materials.
    static std::map<std::string, const Material*> from_mtlfile(
        std::istream& file_s, const std::function<void(const std::string&)>& warn);

    // Reads a library as above, strictly when `warn` is null; the textures
    // it names are looked for in `folder` (the library's own, ending in '/',
    // or empty for the model's). The materials go to `store` (null: the
    // process's).
    static std::map<std::string, const Material*> from_mtlfile(
        std::istream& file_s, const std::function<void(const std::string&)>* warn,
        const std::string& folder, MaterialStore* store = nullptr);

    // A neutral material of one colour, for models that bring none: the
    // colour is the diffuse colour, its ambient is 3/8 of it and the
    // specular a faint grey. Light grey clay (the default colour) shows its
    // three tones, unlit, lower and upper band, at 0.3, 0.62 and 0.94 under
    // a white light: clearly apart from each other and from the grey
    // background.
    static Material clay(const Color& colour);

    // The same colours and shininess, bit for bit, and the same texture as
    // the model names it (both none, or the same file, folder and lookup),
    // whatever the objects' addresses.
    static bool same_values(const Material& a, const Material& b);
    static constexpr double clay_grey = 0.8;

    // The one clay material of the default colour that stands in for every
    // missing material when the user asks for it: a single object, so that
    // all such faces count as one material in the supersampling vote and
    // the outlines.
    static const Material* shared_default();
};

struct Vertex {
    Point3 point;
    Vec3 normal;  // as the model gives it: not normalised, may be zero
    Point2 texcoord;

    Vertex() = default;
    Vertex(const Point3& point_, const Vec3& normal_, const Point2& texcoord_)
        : point(point_), normal(normal_), texcoord(texcoord_) {}
};

// The unit normal of the plane through a, b and c (right-hand rule over
// that order); not-a-number when they lie on a line.
Vec3 plane_normal(const Point3& a, const Point3& b, const Point3& c);

// A face's corners by value, as the code that reads one face at a time sees it.
struct Face {
    Vertex vertices[3];
    const Material* material;  // not owned; null when no material was selected

    Face(const Vertex& v0, const Vertex& v1, const Vertex& v2, const Material* material_)
        : vertices{v0, v1, v2}, material(material_) {}

    // Replaces all three corner normals with the unit normal of the face's
    // plane (right-hand rule over the corner order).
    void autocompute_normals();
};

// A corner as positions in its mesh's arrays.
struct CornerIndex {
    std::uint32_t point;
    std::uint32_t normal;
    std::uint32_t texcoord;
};

// A face as its mesh keeps it: 48 bytes, where a Face takes 200.
struct MeshFace {
    CornerIndex corners[3];
    const Material* material;  // not owned; null when no material was selected
};

// Faces whose corners index shared arrays of points, normals and texture
// coordinates. A corner that the model gives no normal or texture
// coordinate indexes a zero entry of that array; corners that share an
// entry see each other's changes, so whatever changes a face's normals
// gives it entries of its own.
struct Mesh {
    page_memory::Array<Point3> points;
    page_memory::Array<Vec3> normals;  // as the model gives them: not normalised, may be zero
    page_memory::Array<Point2> texcoords;
    page_memory::Array<MeshFace> faces;  // in file order
    // The model's own surface colours, only where it gives them (else
    // empty): one for each point, or, with `face_colours`, one for each
    // face. Under --textures they stand in for the diffuse colour, as a
    // texture's colours do, and colour its texels where there is one.
    page_memory::Array<Color> colours;
    bool face_colours = false;

    Mesh() = default;

    const Point3& point(const MeshFace& face, int k) const { return points[face.corners[k].point]; }
    const Vec3& normal(const MeshFace& face, int k) const {
        return normals[face.corners[k].normal];
    }
    const Point2& texcoord(const MeshFace& face, int k) const {
        return texcoords[face.corners[k].texcoord];
    }
    // Corner k of face i's colour; only for a mesh with colours.
    const Color& colour(std::size_t i, int k) const {
        return face_colours ? colours[i] : colours[faces[i].corners[k].point];
    }

    // Face i's corners by value.
    Face face(std::size_t i) const;

    // Appends a face with entries of its own for its corners; for meshes
    // without colours.
    void add_face(const Face& face);

    // Gives face i one new normal, the unit normal of its plane, on all
    // three corners (Face::autocompute_normals).
    void autocompute_normals(std::size_t i);

    // The same for every face: the normals become one entry a face.
    void autocompute_normals();

    // Entries of one array that 32-bit positions address.
    static constexpr std::size_t max_entries = 0xFFFFFFFF;

    // Appends an entry; returns its position. bad_alloc when positions would
    // no longer fit 32 bits.
    std::uint32_t add_point(const Point3& p) { return add(points, p); }
    std::uint32_t add_normal(const Vec3& n) { return add(normals, n); }
    std::uint32_t add_texcoord(const Point2& t) { return add(texcoords, t); }

    // Reads an OBJ model from a stream; the program reads model files through
    // read_model (Formats/ModelReader.h). Material libraries are opened as `mtl_search_dir`
    // followed directly by the name the model gives. Throws logic_error on bad
    // input; a failure to read the stream itself sets the stream's bad flag
    // and ends the reading without an error.
    static Mesh from_objfile(std::istream& file_s, std::string mtl_search_dir);

    // What the reader does instead of failing on the two faults that real
    // exporters make most often: a library that cannot be opened is skipped,
    // and faces with no material selected, or an unknown one, get `material`.
    // `warn` hears of each such fault once per library path or material name.
    struct MissingMaterials {
        const Material* material;
        std::function<void(const std::string&)> warn;
        // Whether faces before any "usemtl" get `material` too; when false
        // they have none, as without these relaxations.
        bool unselected = true;
        // Lenient reading as well: what an exporter writes but cannot be
        // drawn is skipped, each kind with one warning. Unknown statements
        // are passed over; a texture-coordinate index beyond those given
        // leaves the corner without one, a normal index beyond those given
        // gives it its face's own normal; the further names of an "mtllib"
        // line are tried in turn; a UTF-8 byte-order mark is skipped; the
        // libraries are read leniently (Material::from_mtlfile). A model that
        // reads without this reads to the same mesh, with the same warnings.
        bool lenient = false;
    };

    // Reads a model as above, but tolerating missing materials.
    static Mesh from_objfile(std::istream& file_s, std::string mtl_search_dir,
                             const MissingMaterials& missing);

    // How the reader shares out its work. The stream is read in blocks, each
    // cut at line breaks into one piece per thread; the pieces are read at
    // the same time and joined in file order, and material libraries are read
    // as their lines are met in that order. The mesh, the first error, the
    // warnings and the stream's flags are the same for every schedule.
    struct ReadSchedule {
        int threads = 1;
        std::size_t block_bytes = 0;  // 0: a few megabytes per thread
    };

    // Where a reading's libraries come from and its materials go; null: the
    // disk, and the process's store (MaterialStore.h).
    struct ReadSources {
        const FileSource* files = nullptr;
        MaterialStore* materials = nullptr;
    };

    // Reads a model as above; `missing` may be null (missing materials are
    // errors).
    static Mesh from_objfile(std::istream& file_s, std::string mtl_search_dir,
                             const MissingMaterials* missing, const ReadSchedule& schedule);

    // The same, its libraries from `sources.files` and its materials into
    // `sources.materials`.
    static Mesh from_objfile(std::istream& file_s, std::string mtl_search_dir,
                             const MissingMaterials* missing, const ReadSchedule& schedule,
                             const ReadSources& sources);

private:
    template <typename T>
    static std::uint32_t add(page_memory::Array<T>& entries, const T& entry) {
        const std::size_t at = entries.size();
        if (at >= max_entries) {
            throw std::bad_alloc();
        }
        entries.push_back(entry);
        return static_cast<std::uint32_t>(at);
    }
};

struct SunLight {
    Vec3 direction;  // unit vector from the scene towards the light
    Color color;

    SunLight(const Vec3& direction_, const Color& color_)
        : direction(direction_.normalize()), color(color_) {}
};
