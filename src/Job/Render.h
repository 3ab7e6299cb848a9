// The one render call: a model under a request into pictures, one per view
// or one sheet of them all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Image/Image.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Request.h"
#include "Render/Frame.h"
#include "Strokes/ViewLines.h"

class StepClock;

// One picture of a job: view `index`, or the sheet (index 0).
struct Picture {
    int index = 0;
    std::unique_ptr<Image> image;
    // 1 where something was drawn, 0 elsewhere; kept only under
    // Request::transparent.
    std::unique_ptr<Array2D<std::uint8_t>> coverage;
    // The strokes of each view in the picture (one, or a sheet's every view
    // in order), under --line-style stroke.
    std::vector<std::vector<strokes::Polyline>> lines;
};

// Hears each picture as soon as it is done, in order.
using PictureSink = std::function<void(Picture&)>;

// Draws `model` under `request`: "Rendering..." (or "Rendering view k of
// n...") to `messages` before each view, and each picture to `pictures`
// once done, so that a caller may write it before the next view is drawn.
// Under a sheet, the one picture comes after the last view. Throws bad_alloc
// when the job cannot fit the machine's memory. With a clock, the drawing
// laps as "render" and the time in `pictures` (and placing cells) as "write".
void render(const Model& model, const Request& request, MessageSink& messages,
            const PictureSink& pictures, StepClock* clock = nullptr);

// The same, every picture returned at the end.
std::vector<Picture> render(const Model& model, const Request& request, MessageSink& messages);

// The frame as the request asks for it: cull mode, the kinds of line and
// their look.
frame::Settings frame_settings(const Request& request);
