// The job library: models read from disk and from memory alike, owning what
// they read, and the render call telling its progress and handing out its
// pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/WorkerPool.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Render.h"
#include "Job/Request.h"
#include "support/TestSupport.h"

namespace {

using testsupport::read_file;

const std::string data = TESSILON_TEST_DATA_DIR;
const std::string textures = data + "/mesh/textures/";

// Base64 as glTF's data URIs hold it.
std::string from_base64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::size_t value = digits.find(c);
        if (value == std::string::npos) {
            break;  // '=' padding
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFFu));
        }
    }
    return bytes;
}

// The checker glTF with its buffer in a file of its own beside it.
std::vector<std::pair<std::string, std::string>> gltf_with_bin() {
    std::string gltf = read_file(textures + "checker.gltf");
    const std::string prefix = "data:application/octet-stream;base64,";
    const std::size_t at = gltf.find(prefix);
    const std::size_t end = gltf.find('"', at);
    const std::string bin = from_base64(gltf.substr(at + prefix.size(), end - at - prefix.size()));
    gltf.replace(at, end - at, "checker.bin");
    return {{"checker.gltf", gltf},
            {"checker.bin", bin},
            {"checker.png", read_file(textures + "checker.png")}};
}

struct SourceCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the model first
    bool textured;
};

std::vector<SourceCase> source_cases() {
    return {
        {"ObjWithMtlAndTexture",
         {{"checker.obj", read_file(textures + "checker.obj")},
          {"checker.mtl", read_file(textures + "checker.mtl")},
          {"checker.png", read_file(textures + "checker.png")}},
         true},
        {"GltfWithBin", gltf_with_bin(), true},
        {"Glb", {{"checker.glb", read_file(textures + "checker.glb")}}, true},
        {"Stl",
         {{"bracket.stl", read_file(std::string(TESSILON_SOURCE_DIR) + "/examples/bracket.stl")}},
         false},
    };
}

Request small_request() {
    Request request;
    request.img_width = 41;
    request.img_height = 29;
    request.size_factor = 0.3;
    request.pitch = 0.4;
    request.yaw = 0.7;
    request.textures = true;
    request.transparent = true;
    request.lines = LINES_MATERIAL | LINES_DEPTH | LINES_CREASE;
    return request;
}

std::string pixel_bytes_of(const Picture& picture) {
    const Image& image = *picture.image;
    std::string bytes;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const PixelBytes p = image(x, y);
            bytes += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b),
                      static_cast<char>(picture.coverage ? (*picture.coverage)(x, y) : 9)};
        }
    }
    return bytes;
}

class Heard final : public MessageSink {
public:
    void progress(const std::string& line) override { lines.push_back("progress: " + line); }
    void warning(const std::string& line) override { lines.push_back("warning: " + line); }
    std::vector<std::string> lines;
};

}  // namespace

// A model and the files it names read from named buffers draw the very
// bytes that the same files read from disk draw.
TEST(JobModel, FromMemoryDrawsWhatFromDiskDraws) {
    for (const SourceCase& c : source_cases()) {
        SCOPED_TRACE(c.name);
        MemoryFiles memory;
        for (const auto& [name, bytes] : c.files) {
            testsupport::write_file(testsupport::temp_path(name), bytes);
            memory.add(name, bytes);
        }
        const std::string& model_name = c.files.front().first;
        const Request request = small_request();
        QuietSink quiet;
        const Model from_disk =
            Model::load(testsupport::temp_path(model_name), load_options(request, &quiet));
        const Model from_memory = Model::load(memory, model_name, load_options(request, &quiet));
        const std::vector<Picture> disk_pictures = render(from_disk, request, quiet);
        const std::vector<Picture> memory_pictures = render(from_memory, request, quiet);
        ASSERT_EQ(disk_pictures.size(), 1u);
        ASSERT_EQ(memory_pictures.size(), 1u);
        EXPECT_EQ(pixel_bytes_of(memory_pictures[0]), pixel_bytes_of(disk_pictures[0]));
        EXPECT_EQ(from_disk.textured(), c.textured);
        EXPECT_EQ(from_memory.textured(), c.textured);  // the texture found among the buffers
    }
}

// One buffer alone: a model whose library is not among the buffers fails as
// a missing file does on disk, with the name it was given.
TEST(JobModel, FromOneBufferFailsOnTheFilesItNames) {
    LoadOptions options;
    try {
        Model::load_bytes(read_file(textures + "checker.obj"), "checker.obj", options);
        FAIL() << "no error";
    } catch (const JobError& e) {
        EXPECT_STREQ(e.what(),
                     "error parsing file \"checker.obj\": failed to open mtl file checker.mtl");
    }
}

// The materials and the decoded texels that faces point to belong to the
// model and go with it.
TEST(JobModel, MaterialsAndTexturesAreFreedWithTheModel) {
    LoadOptions options;
    options.textures = true;
    std::weak_ptr<const Texels> texels;
    {
        const Model model = Model::load(textures + "checker.obj", options);
        ASSERT_TRUE(model.textured());
        const Material* material = model.mesh().faces[0].material;
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material->diffuse_map, nullptr);
        texels = material->diffuse_map->texels;
        ASSERT_FALSE(texels.expired());
        const Model moved = Model::load(textures + "checker.obj", options);
        EXPECT_NE(moved.mesh().faces[0].material, material);  // a store each
    }
    EXPECT_TRUE(texels.expired());
}

// Loading tells its warnings and rendering its progress to the sink, in
// order, and every view's picture comes out in turn.
TEST(JobRender, TellsItsMessagesAndHandsOutEachView) {
    MemoryFiles memory;
    memory.add("m.obj", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Request request = small_request();
    request.default_material = true;
    request.views = 3;
    Heard heard;
    const Model model = Model::load(memory, "m.obj", load_options(request, &heard));
    std::vector<int> handed;
    render(model, request, heard, [&](Picture& p) {
        handed.push_back(p.index);
        heard.lines.push_back("picture " + std::to_string(p.index));
    });
    const std::vector<std::string> expected = {
        "warning: warning: file \"m.obj\": failed to open mtl file gone.mtl; it is skipped",
        "progress: Rendering view 1 of 3...",
        "picture 0",
        "progress: Rendering view 2 of 3...",
        "picture 1",
        "progress: Rendering view 3 of 3...",
        "picture 2",
    };
    EXPECT_EQ(heard.lines, expected);
    request.sheet_columns = 2;
    const std::vector<Picture> sheet = render(model, request, heard);
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].image->width, 2 * 41);
    EXPECT_EQ(sheet[0].image->height, 2 * 29);
}

// The threads are started once and serve every later render.
TEST(JobRender, ThreadsStartOnceAndServeEveryRender) {
    Request request = small_request();
    request.threads = 3;
    QuietSink quiet;
    const Model model =
        Model::load(std::string(TESSILON_SOURCE_DIR) + "/examples/knot.obj", load_options(request));
    render(model, request, quiet);
    const int started = worker_pool::threads_started();
    EXPECT_GE(started, 2);
    for (int k = 0; k < 3; ++k) {
        render(model, request, quiet);
    }
    EXPECT_EQ(worker_pool::threads_started(), started);
}
