// A job's lines under --line-style stroke: the mesh's edges found once, then
// each view's visible lines, found while the frame draws it, inked over the
// picture or kept for the SVG file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "App/CommandLine.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Render/Frame.h"
#include "Strokes/MeshEdges.h"
#include "Strokes/ViewLines.h"

class JobStrokes {
public:
    // Nothing to do unless the settings ask for strokes of some kind.
    JobStrokes(const JobSettings& settings, const Mesh& model, int threads);

    // Hooks the view's lines into the frame that draws it.
    void begin_view(const Matrix4& transform, frame::Settings& frame);

    // Once the view is drawn: its visible lines, inked into the canvas
    // unless the picture is an SVG file, which holds them as paths.
    std::vector<strokes::Polyline> end_view(Image& canvas, Array2D<std::uint8_t>* coverage);

private:
    const JobSettings& settings;
    const Mesh& model;
    int threads;
    unsigned kinds = 0;
    std::unique_ptr<strokes::MeshEdges> edges;  // none without strokes
    std::unique_ptr<strokes::ViewLines> view;
};

// The stroke kinds that --lines asks for.
unsigned stroke_kinds(unsigned lines);
