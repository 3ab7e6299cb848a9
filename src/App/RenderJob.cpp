#include "App/RenderJob.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "App/SafeOutput.h"
#include "App/Views.h"
#include "Image/Image.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Render.h"
#include "Job/StepClock.h"
#include "Strokes/Svg.h"

namespace {

// Every message is one line on standard error, flushed at once.
void say(const std::string& line) { std::cerr << line << std::endl; }

class StandardError final : public MessageSink {
public:
    void progress(const std::string& line) override { say(line); }
    void warning(const std::string& line) override { say(line); }
};

// The SVG file of a picture: its strokes as paths, a cell per view on a
// sheet, over the picture itself unless --svg-fills none.
void write_svg(const Picture& p, const JobSettings& settings, std::ostream& to) {
    std::vector<strokes::SvgCell> cells;
    const SheetLayout layout(std::max(settings.views, 1), std::max(settings.sheet_columns, 1),
                             settings.img_width, settings.img_height);
    for (std::size_t k = 0; k < p.lines.size(); ++k) {
        const bool sheet = settings.sheet_columns > 0;
        const int cell = static_cast<int>(k);
        cells.push_back({sheet ? (cell % layout.columns) * layout.cell_width : 0,
                         sheet ? (cell / layout.columns) * layout.cell_height : 0,
                         settings.img_height, &p.lines[k]});
    }
    strokes::write_svg(to, p.image->width, p.image->height,
                       settings.svg_fills ? p.image.get() : nullptr, p.coverage.get(), cells,
                       settings.stroke_width, settings.line_color);
}

// The picture writers: each format and how its file is written. A picture
// format that keeps no alpha ignores the coverage mask.
struct PictureWriter {
    PictureFormat format;
    void (*write)(const Picture& picture, const JobSettings& settings, std::ostream& to);
};

const PictureWriter picture_writers[] = {
    {PictureFormat::BMP,
     [](const Picture& p, const JobSettings&, std::ostream& to) { p.image->write_BMP(to); }},
    {PictureFormat::TGA, [](const Picture& p, const JobSettings&,
                            std::ostream& to) { p.image->write_TGA(to, p.coverage.get()); }},
    {PictureFormat::PNG, [](const Picture& p, const JobSettings&,
                            std::ostream& to) { p.image->write_PNG(to, p.coverage.get()); }},
    {PictureFormat::SVG, write_svg},
};

const PictureWriter& writer_for(PictureFormat format) {
    for (const PictureWriter& writer : picture_writers) {
        if (writer.format == format) {
            return writer;
        }
    }
    return picture_writers[0];  // BMP: what a suffix that names no format gets
}

// A suffix that names no format gets BMP and a warning, unless --format
// chose the format.
void warn_about_suffix(const JobSettings& settings) {
    if (settings.format == PictureFormat::BY_SUFFIX &&
        suffix_format(settings.output_path) == PictureFormat::BY_SUFFIX) {
        say("Unrecognized output file suffix '" + get_suffix(settings.output_path) +
            "'; output will be in .BMP format.");
    }
}

// Where a job's pictures go: one file at the output path, a numbered file a
// view, or one sheet. Every file is complete before the first of them
// replaces what was at its path, so that no picture is left unless all were
// written.
class PictureFiles {
public:
    explicit PictureFiles(const JobSettings& settings_) : settings(settings_) {}

    // The path of picture k, or of the sheet.
    std::string path(int k) const {
        return settings.views > 0 && settings.sheet_columns == 0
                   ? view_path(settings.output_path, k, std::max(settings.views, 1))
                   : settings.output_path;
    }

    // The picture written out, not yet to its path.
    void add(const Picture& picture) {
        const std::string to = path(picture.index);
        auto file = std::make_unique<SafeOutput>(to);
        if (!file->is_open()) {
            throw JobError("cannot open file \"" + to + "\"");
        }
        if (files.empty()) {
            warn_about_suffix(settings);
        }
        writer_for(picture_format(settings)).write(picture, settings, file->stream());
        if (!file->close_file()) {
            throw JobError("error writing file \"" + to + "\"");
        }
        files.push_back(std::move(file));
    }

    // Every picture to its path, then each one reported.
    void finish() {
        for (std::size_t k = 0; k < files.size(); ++k) {
            if (!files[k]->commit()) {
                throw JobError("error writing file \"" + path(static_cast<int>(k)) + "\"");
            }
        }
        for (std::size_t k = 0; k < files.size(); ++k) {
            say("Output successfully written to '" + path(static_cast<int>(k)) + "'.");
        }
    }

private:
    const JobSettings& settings;
    std::vector<std::unique_ptr<SafeOutput>> files;  // complete, not yet at their paths
};

int run_steps(const JobSettings& settings) {
    StepClock clock;
    StandardError messages;
    if (settings.views > 0) {
        check_memory(settings);  // a sheet too large is refused before any work
    }
    const Model model = Model::load(settings.obj_path, load_options(settings, &messages, &clock));
    PictureFiles files(settings);
    render(
        model, settings, messages, [&](const Picture& picture) { files.add(picture); }, &clock);
    files.finish();
    clock.lap("write");
    if (settings.timings) {
        say(clock.report(request_threads(settings)));
    }
    return 0;
}

}  // namespace

int run_render_job(const JobSettings& settings) {
    try {
        return run_steps(settings);
    } catch (const JobError& e) {
        say(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        say("out of memory");
        return 1;
    } catch (const std::system_error& e) {
        // The renderer's worker threads: no memory left for another stack.
        if (e.code() != std::errc::resource_unavailable_try_again &&
            e.code() != std::errc::not_enough_memory) {
            throw;
        }
        say("out of memory");
        return 1;
    }
}
