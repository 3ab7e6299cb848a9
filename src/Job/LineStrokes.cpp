/*
 * Finds a job's strokes on the mesh and draws them over the finished picture. The constructor
 * finds the edges once; for each view begin_view makes a ViewLines and hooks its band test into
 * the frame, the frame's drawing feeds it samples, and end_view collects the polylines and inks
 * them. Without any wanted kind no edges are found, and both calls then do nothing.
 */
#include "Job/LineStrokes.h"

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

LineStrokes::LineStrokes(const Request& request_, const Mesh& mesh_)
    : request(request_), mesh(mesh_) {
    if (request.line_style == LineStyle::STROKE) {
        kinds = stroke_kinds(request.lines);
    }
    if (kinds != 0) {
        edges = std::make_unique<strokes::MeshEdges>(strokes::find_edges(
            mesh, std::cos(degrees_to_radians(request.crease_angle)), request_threads(request)));
    }
}

void LineStrokes::begin_view(const Matrix4& transform, frame::Settings& frame) {
    if (!edges) {
        return;
    }
    view =
        std::make_unique<strokes::ViewLines>(mesh, *edges, transform, request.img_width,
                                             request.img_height, kinds, request_threads(request));
    strokes::ViewLines& lines = *view;
    // The hook holds a reference to the ViewLines, so the frame must be drawn before end_view
    // frees it.
    frame.on_band = [&lines](const sample_band::Samples& samples, int first_row, int end_row) {
        lines.test_band(samples, first_row, end_row);
    };
}

std::vector<strokes::Polyline> LineStrokes::end_view(Image& canvas,
                                                     Array2D<std::uint8_t>* coverage) {
    if (!view) {
        return {};
    }
    std::vector<strokes::Polyline> lines = view->polylines();
    view.reset();
    // Kept as paths, the strokes leave the canvas and coverage untouched; the caller gets them
    // either way.
    if (!request.stroke_paths) {
        strokes::ink(canvas, coverage, lines, request.stroke_width, request.line_color,
                     request_threads(request));
    }
    return lines;
}
