/*
 * Turns a model's edges into strokes for each view of a job. The constructor finds the edges once,
 * begin_view sets up one view's lines and hooks them into the frame, and end_view collects them
 * after the frame is drawn. When no stroke kinds are asked for, `edges` and `view` stay null and
 * both calls do nothing.
 */
#include "App/JobStrokes.h"

#include <cmath>

#include "Render/SampleBand.h"
#include "Strokes/Ink.h"

unsigned stroke_kinds(unsigned lines) {
    using strokes::Kind;
    using strokes::kind_bit;
    unsigned kinds = 0;
    kinds |= (lines & LINES_MATERIAL) != 0 ? kind_bit(Kind::MATERIAL) : 0;
    kinds |= (lines & LINES_DEPTH) != 0 ? kind_bit(Kind::CONTOUR) : 0;
    kinds |= (lines & LINES_CREASE) != 0 ? kind_bit(Kind::CREASE) : 0;
    kinds |= (lines & LINES_BORDER) != 0 ? kind_bit(Kind::BORDER) : 0;
    return kinds;
}

JobStrokes::JobStrokes(const JobSettings& settings_, const Mesh& model_, int threads_)
    : settings(settings_), model(model_), threads(threads_) {
    if (settings.line_style == LineStyle::STROKE) {
        kinds = stroke_kinds(settings.lines);
    }
    if (kinds != 0) {
        // The crease limit is passed as a cosine: 45 degrees becomes about 0.707.
        edges = std::make_unique<strokes::MeshEdges>(strokes::find_edges(
            model, std::cos(degrees_to_radians(settings.crease_angle)), threads));
    }
}

void JobStrokes::begin_view(const Matrix4& transform, frame::Settings& frame) {
    if (!edges) {
        return;
    }
    view = std::make_unique<strokes::ViewLines>(model, *edges, transform, settings.img_width,
                                                settings.img_height, kinds, threads);
    // The hook refers to the object that `view` owns, so the frame must not run once end_view or
    // another begin_view has freed it.
    strokes::ViewLines& lines = *view;
    frame.on_band = [&lines](const sample_band::Samples& samples, int first_row, int end_row) {
        lines.test_band(samples, first_row, end_row);
    };
}

std::vector<strokes::Polyline> JobStrokes::end_view(Image& canvas,
                                                    Array2D<std::uint8_t>* coverage) {
    if (!view) {
        return {};
    }
    std::vector<strokes::Polyline> lines = view->polylines();
    view.reset();
    // An SVG file gets these lines as paths, so inking them as well would draw them twice.
    if (picture_format(settings) != PictureFormat::SVG) {
        strokes::ink(canvas, coverage, lines, settings.stroke_width, settings.line_color, threads);
    }
    return lines;
}
