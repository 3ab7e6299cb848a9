// The formats that no reader of our own takes, through the general importer
// library. The library is not hardened (it aborts and faults on some broken
// files), so it runs in a child process: the child loads the library (the
// program itself never maps it: it is large, and most runs never need it),
// imports the file, turns the scene into triangles in the model's space,
// and sends them through a pipe as a plain message; the parent reads the
// message with every length checked, and a child that crashes or runs too
// long becomes one line of error.
//
// The message, in the machine's own byte order (both ends are this program):
//   "TSIM", u32 material count, then each material: f64 r, g, b of its
//   diffuse colour, u8 1 when it is the library's stand-in for none, u32
//   length and the name of its diffuse texture file (none: length 0); u64
//   triangle count, then each triangle: u32 material, u8 1 when its corners
//   have normals, 3 corners of f64 x, y, z, 3 normals of f64 x, y, z, then
//   3 texture coordinates of f64 u, v (zeros where the mesh has none).
// Or, when the library refused the file: "TSER", u32 length, its message.
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/FormatReaders.h"
#include "Formats/TextScan.h"
#include "Mesh/MaterialStore.h"

namespace formats {

namespace {

constexpr std::string_view scene_magic = "TSIM";
constexpr std::string_view error_magic = "TSER";
constexpr int import_seconds = 120;  // the child is stopped after this

[[noreturn]] void fail(const std::string& message) { throw std::logic_error(message); }

// ---- the child: the scene as a message ----

template <typename T>
void put(std::string& out, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A node's placement in the model's space, in doubles: row by row, as the
// library keeps it (it moves column vectors).
using Placement = std::array<std::array<double, 4>, 4>;

Placement times(const Placement& a, const aiMatrix4x4& b) {
    const double m[4][4] = {{b.a1, b.a2, b.a3, b.a4},
                            {b.b1, b.b2, b.b3, b.b4},
                            {b.c1, b.c2, b.c3, b.c4},
                            {b.d1, b.d2, b.d3, b.d4}};
    Placement p{};
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            p[r][c] = a[r][0] * m[0][c] + a[r][1] * m[1][c] + a[r][2] * m[2][c] + a[r][3] * m[3][c];
        }
    }
    return p;
}

struct SceneWriter {
    const aiScene& scene;
    std::string triangles;
    std::uint64_t count = 0;

    void put_point(const Placement& p, const aiVector3D& v) {
        for (std::size_t r = 0; r < 3; ++r) {
            put(triangles, p[r][0] * v.x + p[r][1] * v.y + p[r][2] * v.z + p[r][3]);
        }
    }

    // Normals move by the cofactors of the placement (its inverse
    // transpose times its determinant), turned round where that is negative.
    void put_normal(const Placement& p, double sign, const aiVector3D& n) {
        for (std::size_t r = 0; r < 3; ++r) {
            const std::size_t r1 = (r + 1) % 3, r2 = (r + 2) % 3;
            double v = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                const double cofactor = p[r1][c1] * p[r2][c2] - p[r1][c2] * p[r2][c1];
                v = v + cofactor * (c == 0 ? n.x : c == 1 ? n.y : n.z);
            }
            put(triangles, sign * v);
        }
    }

    void put_mesh(const aiMesh& mesh, const Placement& p) {
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        const bool mirrored = det < 0.0;  // turns the winding over: turned back
        const bool normals = mesh.mNormals != nullptr;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) {
                continue;  // points and lines
            }
            const unsigned corners[3] = {face.mIndices[0], face.mIndices[mirrored ? 2 : 1],
                                         face.mIndices[mirrored ? 1 : 2]};
            put(triangles, static_cast<std::uint32_t>(mesh.mMaterialIndex));
            put(triangles, static_cast<std::uint8_t>(normals ? 1 : 0));
            for (const unsigned c : corners) {
                put_point(p, mesh.mVertices[c]);
            }
            for (const unsigned c : corners) {
                put_normal(p, mirrored ? -1.0 : 1.0, normals ? mesh.mNormals[c] : aiVector3D());
            }
            for (const unsigned c : corners) {
                const aiVector3D uv =
                    mesh.mTextureCoords[0] != nullptr ? mesh.mTextureCoords[0][c] : aiVector3D();
                put(triangles, double{uv.x});
                put(triangles, double{uv.y});
            }
            ++count;
        }
    }

    void put_node(const aiNode& node, const Placement& parent) {
        const Placement p = times(parent, node.mTransformation);
        for (unsigned m = 0; m < node.mNumMeshes; ++m) {
            put_mesh(*scene.mMeshes[node.mMeshes[m]], p);
        }
        for (unsigned c = 0; c < node.mNumChildren; ++c) {
            put_node(*node.mChildren[c], p);
        }
    }
};

// The library's C entry points, looked up in the child.
struct Library {
    decltype(&aiImportFileFromMemory) import_from_memory;
    decltype(&aiGetErrorString) error_string;
    decltype(&aiGetMaterialColor) material_color;
    decltype(&aiGetMaterialString) material_string;
};

std::string refusal(const std::string& why) {
    std::string out(error_magic);
    put(out, static_cast<std::uint32_t>(why.size()));
    return out + why;
}

std::string scene_message(const aiScene& scene, const Library& library) {
    std::string out(scene_magic);
    put(out, static_cast<std::uint32_t>(scene.mNumMaterials));
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        const aiMaterial* material = scene.mMaterials[m];
        aiColor4D diffuse(1.0f, 1.0f, 1.0f, 1.0f);
        library.material_color(material, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
        aiString name;
        library.material_string(material, AI_MATKEY_NAME, &name);
        put(out, double{diffuse.r});
        put(out, double{diffuse.g});
        put(out, double{diffuse.b});
        put(out, static_cast<std::uint8_t>(std::string_view(name.data, name.length) ==
                                           AI_DEFAULT_MATERIAL_NAME));
        aiString texture;  // a file's name; "*N" (an image inside the file) is not read
        const bool named = library.material_string(material, AI_MATKEY_TEXTURE_DIFFUSE(0),
                                                   &texture) == aiReturn_SUCCESS &&
                           texture.length > 0 && texture.data[0] != '*';
        put(out, static_cast<std::uint32_t>(named ? texture.length : 0));
        out.append(texture.data, named ? texture.length : 0);
    }
    SceneWriter writer{scene, {}, 0};
    if (scene.mRootNode != nullptr) {
        Placement identity{};
        for (std::size_t i = 0; i < 4; ++i) {
            identity[i][i] = 1.0;
        }
        writer.put_node(*scene.mRootNode, identity);
    }
    put(out, writer.count);
    return out + writer.triangles;
}

std::string import_message(std::string_view bytes, const std::string& suffix) {
    constexpr const char* file = "libassimp.so.5";
    void* const handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return refusal(std::string("its library ") + file + " cannot be loaded");
    }
    const Library library{
        reinterpret_cast<decltype(&aiImportFileFromMemory)>(
            dlsym(handle, "aiImportFileFromMemory")),
        reinterpret_cast<decltype(&aiGetErrorString)>(dlsym(handle, "aiGetErrorString")),
        reinterpret_cast<decltype(&aiGetMaterialColor)>(dlsym(handle, "aiGetMaterialColor")),
        reinterpret_cast<decltype(&aiGetMaterialString)>(dlsym(handle, "aiGetMaterialString"))};
    if (library.import_from_memory == nullptr || library.error_string == nullptr ||
        library.material_color == nullptr || library.material_string == nullptr) {
        return refusal(std::string("its library ") + file + " lacks an entry point");
    }
    if (bytes.size() > UINT_MAX) {
        return refusal("the file is larger than the library reads");
    }
    const aiScene* scene = library.import_from_memory(
        bytes.data(), static_cast<unsigned>(bytes.size()),
        aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure,
        suffix.c_str());
    if (scene == nullptr) {
        return refusal(library.error_string());
    }
    return scene_message(*scene, library);  // the child's exit frees the scene
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// ---- the parent: the child's run ----

// Reads what the child sends until it closes the pipe; false when the time
// limit passes first.
bool read_all(int fd, std::string& out, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// The message, read with every length checked against what is left.
class MessageReader {
public:
    explicit MessageReader(std::string_view bytes_) : bytes(bytes_) {}

    template <typename T>
    T take() {
        if (bytes.size() < sizeof(T)) {
            fail("the general importer's answer is cut short");
        }
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        bytes.remove_prefix(sizeof(T));
        return value;
    }

    std::string_view take_bytes(std::size_t n) {
        if (bytes.size() < n) {
            fail("the general importer's answer is cut short");
        }
        const std::string_view taken = bytes.substr(0, n);
        bytes.remove_prefix(n);
        return taken;
    }

    std::size_t left() const { return bytes.size(); }

private:
    std::string_view bytes;
};

constexpr std::size_t triangle_bytes = 4 + 1 + 24 * 8;

}  // namespace

std::string run_isolated(const std::function<std::string()>& work, int seconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("the general importer could not be started");
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        fail("the general importer could not be started");
    }
    if (child == 0) {  // what the library prints goes nowhere
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        bool sent = false;
        try {
            sent = write_all(fds[1], work());
        } catch (...) {  // out of memory, or the library's own exceptions
        }
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    const bool in_time = read_all(fds[0], answer, seconds);
    close(fds[0]);
    if (!in_time) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!in_time) {
        fail("the general importer took longer than " + std::to_string(seconds) +
             " s on the file and was stopped");
    }
    if (WIFSIGNALED(status)) {
        fail("the general importer crashed on the file (signal " +
             std::to_string(WTERMSIG(status)) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("the general importer failed on the file");
    }
    return answer;
}

Mesh read_imported(std::string_view message, const ReadContext& context) {
    MessageReader in(message);
    const std::string_view magic = in.take_bytes(4);
    if (magic == error_magic) {
        const auto length = in.take<std::uint32_t>();
        fail("the general importer cannot read the file: " +
             textscan::printable(in.take_bytes(length)));
    }
    if (magic != scene_magic) {
        fail("the general importer's answer is not a scene");
    }
    const auto material_count = in.take<std::uint32_t>();
    if (material_count > in.left() / 29) {
        fail("the general importer's answer is cut short");
    }
    std::vector<const Material*> materials;
    for (std::uint32_t m = 0; m < material_count; ++m) {
        const double r = in.take<double>(), g = in.take<double>(), b = in.take<double>();
        const bool stand_in = in.take<std::uint8_t>() != 0;
        const std::string_view texture = in.take_bytes(in.take<std::uint32_t>());
        Material material = Material::clay(Color(r, g, b));
        if (!texture.empty()) {  // next to the model, as a library's texture is
            auto map = std::make_shared<TextureMap>();
            map->file = std::string(texture);
            material.diffuse_map = std::move(map);
        }
        materials.push_back(stand_in ? context.stand_in : context.materials->add(material));
    }
    const auto count = in.take<std::uint64_t>();
    if (count > in.left() / triangle_bytes || 3 * count > Mesh::max_entries) {
        fail("the general importer's answer is cut short");
    }
    Mesh mesh;
    const std::uint32_t no_texcoord = mesh.add_texcoord(Point2());
    reserve_faces(mesh, count);
    for (std::uint64_t t = 0; t < count; ++t) {
        const auto material = in.take<std::uint32_t>();
        const bool normals = in.take<std::uint8_t>() != 0;
        if (material >= materials.size()) {
            fail("the general importer's answer names a material it does not have");
        }
        std::uint32_t corners[3];
        for (std::uint32_t& c : corners) {
            const double x = in.take<double>(), y = in.take<double>(), z = in.take<double>();
            c = mesh.add_point(Point3(x, y, z));
        }
        Vec3 n[3];
        for (Vec3& v : n) {
            const double x = in.take<double>(), y = in.take<double>(), z = in.take<double>();
            v = Vec3(x, y, z);
        }
        const Material* const drawn = materials[material];
        std::uint32_t uv[3] = {no_texcoord, no_texcoord, no_texcoord};
        for (std::uint32_t& entry : uv) {
            const double u = in.take<double>(), v = in.take<double>();
            if (drawn->diffuse_map != nullptr) {  // only a texture looks them up
                entry = mesh.add_texcoord(Point2(u, v));
            }
        }
        MeshFace face{{}, drawn};
        for (std::size_t k = 0; k < 3; ++k) {
            face.corners[k] = {corners[k], normals ? mesh.add_normal(n[k]) : 0, uv[k]};
        }
        mesh.faces.push_back(face);
        if (!normals) {
            mesh.autocompute_normals(mesh.faces.size() - 1);
        }
    }
    return mesh;
}

Mesh read_general(std::istream& file, const ReadContext& context) {
    const FileBytes bytes(file, context.path, *context.files);
    const std::size_t dot = context.path.rfind('.');
    const std::string suffix = dot == std::string::npos ? "" : context.path.substr(dot + 1);
    const std::string answer =
        run_isolated([&] { return import_message(bytes.view(), suffix); }, import_seconds);
    return read_imported(answer, context);
}

}  // namespace formats
