/*
 * Draws a model's views one after another and hands out the pictures. The request becomes
 * transforms, a light and one frame::Settings that the views share; for each view a fresh Picture
 * is drawn, stroked and then either passed to the sink or placed in the sheet. The sheet gathers
 * images, coverage and strokes, and goes to the sink after the last view. The overload that
 * returns a vector is the same run with a sink that collects.
 */
#include "Job/Render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Job/LineStrokes.h"
#include "Job/StepClock.h"
#include "Job/Views.h"

namespace {

void lap(StepClock* clock, const char* step) {
    if (clock != nullptr) {
        clock->lap(step);
    }
}

std::unique_ptr<Array2D<std::uint8_t>> coverage_for(const Request& request, int width, int height) {
    if (!request.transparent) {
        return nullptr;
    }
    // Fresh, all 0: what no view covers stays transparent.
    return std::make_unique<Array2D<std::uint8_t>>(width, height);
}

// The sheet the views are placed in, when the request asks for one.
class Sheet {
public:
    Sheet(const Request& request, int count)
        : layout(count, std::max(request.sheet_columns, 1), request.img_width, request.img_height) {
        const auto width = static_cast<int>(layout.width());
        const auto height = static_cast<int>(layout.height());
        picture.image = std::make_unique<Image>(width, height);
        picture.image->clear(request.background);
        picture.coverage = coverage_for(request, width, height);
    }

    // Needs the view's strokes to be pushed already, even if empty, and takes them away. Views
    // must come in order, so that the entry in `lines` matches the cell. Both coverages hang on
    // request.transparent, so the sheet has one whenever the view does.
    void place(Picture& view) {
        picture.lines.push_back(std::move(view.lines.front()));
        layout.place(*picture.image, *view.image, view.index);
        if (view.coverage) {
            layout.place(*picture.coverage, *view.coverage, view.index);
        }
    }

    SheetLayout layout;
    Picture picture;
};

}  // namespace

frame::Settings frame_settings(const Request& request) {
    frame::Settings frame;
    frame.cullmode = request.cullmode;
    // Bit k picks row k: lines = 5 (material and crease) adds rows 0 and 2. Under STROKE the list
    // stays empty.
    frame.passes.clear();
    for (std::size_t k = 0; k < std::size(frame::line_kinds); ++k) {
        // Strokes are found on the mesh (LineStrokes) instead.
        if (request.line_style == LineStyle::PIXEL && (request.lines >> k & 1u) != 0) {
            frame.passes.push_back(frame::line_kinds[k]);
        }
    }
    frame.crease_cos = std::cos(degrees_to_radians(request.crease_angle));
    frame.line_width = request.line_width;
    frame.line_color = request.line_color;
    frame.style = request.style;
    return frame;
}

void render(const Model& model, const Request& request, MessageSink& messages,
            const PictureSink& pictures, StepClock* clock) {
    // Comes first, so that a job too large for the memory fails before any canvas is allocated.
    check_memory(request, model.texture_bytes());
    // A single picture is the one view of a job without --views.
    const int count = std::max(request.views, 1);
    const std::vector<Matrix4> transforms = view_transforms(request, model.mesh());
    const std::vector<SunLight> lights{SunLight(request.light_angle, request.light_color)};
    std::unique_ptr<Sheet> sheet =
        request.sheet_columns > 0 ? std::make_unique<Sheet>(request, count) : nullptr;
    frame::Settings settings = frame_settings(request);
    settings.threads = request_threads(request);
    settings.background = request.background;
    settings.textures = model.textured();
    settings.colours = request.textures;
    LineStrokes strokes(request, model.mesh());
    for (int k = 0; k < count; ++k) {
        Picture view;
        view.index = k;
        view.image = std::make_unique<Image>(request.img_width, request.img_height);
        view.coverage = coverage_for(request, request.img_width, request.img_height);
        messages.progress(request.views > 0 ? "Rendering view " + std::to_string(k + 1) + " of " +
                                                  std::to_string(count) + "..."
                                            : std::string("Rendering..."));
        // The settings outlive the view, so this pointer and the stroke hook are set anew each
        // time round; without transparency it is null.
        settings.coverage = view.coverage.get();
        // The order matters: the hook must be in place before the frame is drawn, and the strokes
        // must be inked before the view is copied into a sheet or handed out.
        strokes.begin_view(transforms[static_cast<std::size_t>(k)], settings);
        frame::render(model.mesh(), transforms[static_cast<std::size_t>(k)], lights, *view.image,
                      settings);
        view.lines.push_back(strokes.end_view(*view.image, view.coverage.get()));
        // The first lap also takes in the set-up above the loop, such as finding the edges.
        lap(clock, "render");
        if (sheet) {
            sheet->place(view);
        } else {
            // The sink may move the picture's contents out; what it leaves is freed before the
            // next view begins.
            pictures(view);
        }
        lap(clock, "write");
    }
    if (sheet) {
        pictures(sheet->picture);
    }
}

std::vector<Picture> render(const Model& model, const Request& request, MessageSink& messages) {
    std::vector<Picture> all;
    // The sink gets a reference it may change, so the images are moved, not copied. Under a sheet
    // the vector holds one picture.
    render(model, request, messages, [&](Picture& p) { all.push_back(std::move(p)); });
    return all;
}
