/*
 * Puts a small public interface over the job library and translates in both directions. A caller's
 * Request is checked by refusal, turned into the library's own request by job_request, and handed
 * to ::Model::load or ::render. The results come back wrapped in Model and Picture, whose Parts
 * hold the library's objects. Names with a leading :: are the library's, the plain ones the
 * facade's. A Model has to be loaded before render can draw it, and load and render each take a
 * Request of their own. A JobError from the library is rethrown as Error, so callers need not know
 * the library's type.
 */
#include <cmath>
#include <new>
#include <utility>

#include "App/CommandLine.h"
#include "App/SafeOutput.h"
#include "Job/Model.h"
#include "Job/Render.h"
#include "tessilon/tessilon.h"

namespace tessilon {

// Completes the type that Model holds through a unique_ptr, so that the declaration of Model can
// do without the library's types.
struct Model::Parts {
    ::Model model;
};

struct Picture::Parts {
    ::Picture picture;
};

// The facade's private ends, for the calls below.
struct Access {
    // Follows parts unchecked. A Model that has been moved from holds a null pointer, so it must
    // not be passed here or asked for its faces.
    static const ::Model& model(const Model& m) { return m.parts->model; }
    static Model make_model(::Model m) {
        // Parts is an aggregate, so it is built with braces first and then moved into make_unique.
        return Model(std::make_unique<Model::Parts>(Model::Parts{std::move(m)}));
    }
    static const ::Picture& picture(const Picture& p) { return p.parts->picture; }
    static Picture make_picture(::Picture p) {
        return Picture(std::make_unique<Picture::Parts>(Picture::Parts{std::move(p)}));
    }
};

namespace {

// The caller's Messages behind the job library's sink.
class Forward final : public MessageSink {
public:
    explicit Forward(Messages* to_) : to(to_) {}
    void progress(const std::string& line) override {
        if (to != nullptr) {
            to->progress(line);
        }
    }
    void warning(const std::string& line) override {
        if (to != nullptr) {
            to->warning(line);
        }
    }

private:
    // Borrowed from the caller, and null when no messages are wanted; both kinds of line are then
    // dropped.
    Messages* to;
};

Color colour(const Colour& c) { return Color(c.r, c.g, c.b); }

// Both ends count as inside. A NaN compares false with any number, so it is never within a range.
bool within(double value, double least, double most) { return value >= least && value <= most; }

// The command line's limits on each value, with the field's name in the
// message; "" when the request is accepted.
std::string refusal(const Request& q) {
    const auto outside = [](const char* field, const std::string& range) {
        return std::string(field) + " must be " + range;
    };
    const std::string sides = "from 1 to " + std::to_string(max_image_side);
    if (!within(q.width, 1, max_image_side)) {
        return outside("width", sides);
    }
    if (!within(q.height, 1, max_image_side)) {
        return outside("height", sides);
    }
    // The comparison catches minus zero too, as the command line's check of the scale factor does.
    if (q.scale == 0.0) {
        return "scale must not be 0";
    }
    // The flag itself takes 1 and up; 0 is let through here because it stands for a request
    // without views.
    if (!within(q.views, 0, max_views)) {
        return outside("views", "from 0 to " + std::to_string(max_views));
    }
    if (!within(q.sheet_columns, 0, max_sheet_columns)) {
        return outside("sheet_columns", "from 0 to " + std::to_string(max_sheet_columns));
    }
    // Has to come before sheet_refusal, so that no sheet is laid out for zero views. By that point
    // views, columns and both sides are known to be in range.
    if (q.sheet_columns > 0 && q.views == 0) {
        return "sheet_columns needs views";
    }
    if (q.sheet_columns > 0) {
        const std::string sheet = sheet_refusal(q.views, q.sheet_columns, q.width, q.height);
        if (!sheet.empty()) {
            return sheet;
        }
    }
    if (!within(q.threads, 0, max_threads)) {
        return outside("threads", "from 0 to " + std::to_string(max_threads));
    }
    if (!within(q.line_width, 1, max_line_width)) {
        return outside("line_width", "from 1 to " + std::to_string(max_line_width));
    }
    if (!within(q.band_smoothing, 0, max_band_smoothing)) {
        return outside("band_smoothing", "from 0 to " + std::to_string(max_band_smoothing));
    }
    if (!within(q.crease_angle, 0.0, 180.0)) {  // NaN fails too
        return outside("crease_angle", "from 0 to 180");
    }
    return "";
}

// The job library's request, as the command line's flags make it.
::Request job_request(const Request& q) {
    // Both load and render pass through this check, so a request with width 0 is refused before
    // the library is asked to read a model.
    const std::string refused = refusal(q);
    if (!refused.empty()) {
        throw Error(refused);
    }
    ::Request r;
    r.img_width = q.width;
    r.img_height = q.height;
    r.size_factor = q.scale;
    // Degrees and radians are both stored, so the two fields must be set from the same value, here
    // and in the --pitch flag.
    r.pitch_degrees = q.pitch;
    r.pitch = degrees_to_radians(q.pitch);
    r.yaw_degrees = q.yaw;
    r.yaw = degrees_to_radians(q.yaw);
    r.light_angle = Vec3(q.light_angle.x, q.light_angle.y, q.light_angle.z);
    r.light_color = colour(q.light_colour);
    // A value other than FRONT and BACK culls nothing.
    r.cullmode = q.cull == Cull::FRONT ? CULL_FRONT : q.cull == Cull::BACK ? CULL_BACK : CULL_NONE;
    r.fit = q.fit;
    r.background = colour(q.background);
    r.views = q.views;
    r.sheet_columns = q.sheet_columns;
    r.transparent = q.transparent;
    r.threads = q.threads;
    // Bits outside these three kinds are dropped without an error.
    r.lines = q.lines & (LINES_MATERIAL | LINES_DEPTH | LINES_CREASE);
    r.crease_angle = q.crease_angle;
    r.line_width = q.line_width;
    r.line_color = colour(q.line_colour);
    // The cast goes by number, so a new axis or a change of order has to be made in both enums at
    // once.
    r.up = static_cast<UpAxis>(q.up);  // the same order
    r.lenient = q.lenient;
    r.default_material = q.default_material;
    r.default_color = colour(q.default_colour);
    r.autocompute_normals = q.autocompute_normals;
    r.smooth_normals = q.smooth_normals;
    r.band_smoothing = q.band_smoothing;
    r.textures = q.textures;
    return r;
}

}  // namespace

void Messages::progress(const std::string&) {}
void Messages::warning(const std::string&) {}

Model Model::load(const std::string& path, const Request& request, Messages* messages) {
    Forward sink(messages);
    try {
        // The request is converted inside the try, before the library's load is entered. The sink
        // lives in this stack frame and so covers messages sent during the call.
        return Access::make_model(::Model::load(path, load_options(job_request(request), &sink)));
    } catch (const JobError& e) {
        throw Error(e.what());
    }
}

Model::Model(std::unique_ptr<Parts> parts_) : parts(std::move(parts_)) {}
// The moves and the destructor are defaulted here, below the definition of Parts, because a
// unique_ptr needs the complete type to delete what it holds.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

std::uint64_t Model::faces() const { return parts->model.mesh().faces.size(); }

Picture::Picture(std::unique_ptr<Parts> parts_) : parts(std::move(parts_)) {}
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;
Picture::~Picture() = default;

int Picture::width() const { return parts->picture.image->width; }
int Picture::height() const { return parts->picture.image->height; }
int Picture::view() const { return parts->picture.index; }

std::vector<std::uint8_t> Picture::rgba() const {
    const Image& image = *parts->picture.image;
    const Array2D<std::uint8_t>* coverage = parts->picture.coverage.get();
    std::vector<std::uint8_t> bytes;
    // The casts come before the product, so it is worked out in size_t and not in int.
    bytes.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                  4);
    // The bytes go out top row first: with a height of 2, the pixels of y = 1 come first, then
    // those of y = 0.
    for (int y = image.height - 1; y >= 0; --y) {  // row 0 is the bottom
        for (int x = 0; x < image.width; ++x) {
            const PixelBytes& p = image(x, y);
            // Alpha is 255 or 0 with nothing between; without a coverage array the whole picture
            // is opaque.
            const bool drawn = coverage == nullptr || (*coverage)(x, y) != 0;
            bytes.insert(bytes.end(), {p.r, p.g, p.b, std::uint8_t(drawn ? 255 : 0)});
        }
    }
    return bytes;
}

void Picture::write(const std::string& path, Format format) const {
    const Image& image = *parts->picture.image;
    const Array2D<std::uint8_t>* coverage = parts->picture.coverage.get();
    SafeOutput file(path);
    if (!file.is_open()) {
        throw Error("cannot open file \"" + path + "\"");
    }
    // BMP is written without the coverage. A format other than BMP and TGA goes out as PNG.
    if (format == Format::BMP) {
        image.write_BMP(file.stream());
    } else if (format == Format::TGA) {
        image.write_TGA(file.stream(), coverage);
    } else {
        image.write_PNG(file.stream(), coverage);
    }
    // Must follow the writing of the image, since its result decides between success and an Error.
    if (!file.commit()) {
        throw Error("error writing file \"" + path + "\"");
    }
}

std::vector<Picture> render(const Model& model, const Request& request, Messages* messages) {
    Forward sink(messages);
    std::vector<Picture> pictures;
    try {
        // The pictures are moved out in the library's order. If the library throws, the list is
        // dropped, so a caller gets the full set or an Error.
        for (::Picture& p : ::render(Access::model(model), job_request(request), sink)) {
            pictures.push_back(Access::make_picture(std::move(p)));
        }
    } catch (const JobError& e) {
        throw Error(e.what());
    }
    return pictures;
}

}  // namespace tessilon
