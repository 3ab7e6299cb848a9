// Tessilon as a library: read a model once, then draw it under as many
// requests as you like, each into pictures. The same request draws the same
// pixels as the command line's flags of the same names. C++17 or later.
//
//     tessilon::Request request;
//     request.width = 640;
//     request.height = 480;
//     request.scale = 0.9;
//     request.fit = true;
//     const tessilon::Model model = tessilon::Model::load("knot.obj", request);
//     for (const tessilon::Picture& picture : tessilon::render(model, request)) {
//         picture.write("knot.png", tessilon::Format::PNG);
//     }
//
// Every call throws tessilon::Error, whose message is one whole line, when
// it cannot do what it is asked (std::bad_alloc when the job would not fit
// the machine's memory).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessilon {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Colour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

struct Direction {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

enum class Cull { NONE, FRONT, BACK };

// The model axis that points up in the picture, before the pitch and yaw.
enum class Up { X, Y, Z, MINUS_X, MINUS_Y, MINUS_Z };

// The kinds of line drawn, to be or-ed together.
enum Lines : unsigned { LINES_MATERIAL = 1, LINES_DEPTH = 2, LINES_CREASE = 4 };

// What a render is asked for. Each field is the command-line flag of the
// same name, with its default; angles in degrees.
struct Request {
    int width = 0;  // pixels, 1 to 65535
    int height = 0;
    double scale = 0.0;  // the scale factor: not 0
    double pitch = 0.0;
    double yaw = 0.0;
    Direction light_angle{1.0, -2.0, 0.0};
    Colour light_colour{1.0, 1.0, 1.0};
    Cull cull = Cull::NONE;
    bool fit = false;
    Colour background{0.5, 0.5, 0.5};
    int views = 0;          // 0: one picture; else 1 to 360 views about y
    int sheet_columns = 0;  // 0: a picture a view; else one sheet of this many columns
    bool transparent = false;
    int threads = 0;  // 0: as many as the processors; at most 64
    unsigned lines = LINES_MATERIAL;
    double crease_angle = 45.0;  // 0 to 180
    int line_width = 1;          // 1 to 64
    Colour line_colour{0.0, 0.0, 0.0};
    Up up = Up::Y;
    // How the model is read, used by Model::load only.
    bool lenient = false;
    bool default_material = false;
    Colour default_colour{0.8, 0.8, 0.8};
    bool autocompute_normals = false;
    bool smooth_normals = false;  // joined up to the crease angle under LINES_CREASE
    int band_smoothing = 0;       // further rounds of smoothing, 0 to 100; implies smooth_normals
    bool textures = false;
};

// Where progress and warnings go, each a whole line; by default nowhere.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void progress(const std::string& line);
    virtual void warning(const std::string& line);
};

// A model read for drawing, owning everything it needs.
class Model {
public:
    // Reads the model at `path`, its format by its suffix (.obj and any
    // other, .stl, .ply, .off, .gltf, .glb), under the request's reading
    // fields; warnings go to `messages`.
    static Model load(const std::string& path, const Request& request,
                      Messages* messages = nullptr);

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    std::uint64_t faces() const;

private:
    friend struct Access;
    struct Parts;
    explicit Model(std::unique_ptr<Parts> parts_);
    std::unique_ptr<Parts> parts;
};

enum class Format { BMP, TGA, PNG };

// One drawn picture: a view, or the sheet of them all.
class Picture {
public:
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;
    ~Picture();

    int width() const;
    int height() const;
    int view() const;  // k for the k-th view (from 0); 0 for a sheet

    // Red, green, blue and alpha bytes, row by row from the top; alpha is
    // 255 except where a transparent request drew nothing.
    std::vector<std::uint8_t> rgba() const;

    // Writes the file whole, replacing what was at `path` only once it is
    // complete.
    void write(const std::string& path, Format format) const;

private:
    friend struct Access;
    struct Parts;
    explicit Picture(std::unique_ptr<Parts> parts_);
    std::unique_ptr<Parts> parts;
};

// Draws `model` under `request`: one picture, one a view, or one sheet.
// The threads are started by the first call and serve every later one.
std::vector<Picture> render(const Model& model, const Request& request,
                            Messages* messages = nullptr);

}  // namespace tessilon
