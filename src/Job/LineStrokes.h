// A job's lines under --line-style stroke: the mesh's edges found once, then
// each view's visible lines, found while the frame draws it, inked over the
// picture or kept as paths.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Image/Image.h"
#include "Job/Request.h"
#include "Mesh/Mesh.h"
#include "Render/Frame.h"
#include "Strokes/MeshEdges.h"
#include "Strokes/ViewLines.h"

class LineStrokes {
public:
    // Nothing to do unless the request asks for strokes of some kind.
    LineStrokes(const Request& request, const Mesh& mesh);

    // Hooks the view's lines into the frame that draws it.
    void begin_view(const Matrix4& transform, frame::Settings& frame);

    // Once the view is drawn: its visible lines, inked into the canvas
    // unless the request keeps them as paths.
    std::vector<strokes::Polyline> end_view(Image& canvas, Array2D<std::uint8_t>* coverage);

private:
    const Request& request;
    const Mesh& mesh;
    unsigned kinds = 0;
    std::unique_ptr<strokes::MeshEdges> edges;  // none without strokes
    std::unique_ptr<strokes::ViewLines> view;
};

// The stroke kinds that --lines asks for.
unsigned stroke_kinds(unsigned lines);
