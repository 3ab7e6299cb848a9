#include "App/RenderJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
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

class StandardError final : public JobReport {
public:
    void progress(const std::string& line) override { say(line); }
    void warning(const std::string& line) override { say(line); }
    void written(const std::string& path) override {
        say("Output successfully written to '" + path + "'.");
    }
    void timings(const std::string& line) override { say(line); }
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
void warn_about_suffix(const JobSettings& settings, MessageSink& messages) {
    if (settings.format == PictureFormat::BY_SUFFIX &&
        suffix_format(settings.output_path) == PictureFormat::BY_SUFFIX) {
        messages.warning("Unrecognized output file suffix '" + get_suffix(settings.output_path) +
                         "'; output will be in .BMP format.");
    }
}

// Where a job's pictures go: one file at the output path, a numbered file a
// view, or one sheet. Every file is complete before the first of them
// replaces what was at its path, so that no picture is left unless all were
// written.
class PictureFiles {
public:
    PictureFiles(const JobSettings& settings_, JobReport& report_)
        : settings(settings_), report(report_) {}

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
            warn_about_suffix(settings, report);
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
            report.written(path(static_cast<int>(k)));
        }
    }

private:
    const JobSettings& settings;
    JobReport& report;
    std::vector<std::unique_ptr<SafeOutput>> files;  // complete, not yet at their paths
};

void run_steps(const JobSettings& settings, JobReport& report, LastModel* models) {
    StepClock clock;
    if (settings.views > 0) {
        check_memory(settings);  // a sheet too large is refused before any work
    }
    const LoadOptions options = load_options(settings, &report, &clock);
    std::optional<Model> own;
    if (models == nullptr) {
        own.emplace(Model::load(settings.obj_path, options));
    }
    const Model& model = models != nullptr ? models->get(settings.obj_path, options) : *own;
    PictureFiles files(settings, report);
    render(
        model, settings, report, [&](const Picture& picture) { files.add(picture); }, &clock);
    files.finish();
    clock.lap("write");
    if (settings.timings) {
        report.timings(clock.report(request_threads(settings)));
    }
}

// The reading flags and the file's identity on disk, so that a file
// replaced or rewritten between two jobs is read again; "" when the file
// cannot be looked at.
std::string model_key(const std::string& path, const LoadOptions& o) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return "";
    }
    std::ostringstream key;
    key << std::hexfloat << path << '\0' << file.st_dev << ' ' << file.st_ino << ' ' << file.st_size
        << ' ' << file.st_mtim.tv_sec << ' ' << file.st_mtim.tv_nsec << ' ' << o.default_material
        << o.lenient << o.autocompute_normals << o.smooth_normals << o.textures << ' '
        << o.default_color.r << ' ' << o.default_color.g << ' ' << o.default_color.b << ' '
        << o.band_smoothing << ' '
        << (o.smooth_normals || o.band_smoothing > 0 ? o.smooth_join_cos : 0.0);
    return key.str();
}

// Tells warnings on and keeps them.
class KeptWarnings final : public MessageSink {
public:
    KeptWarnings(MessageSink* to_, std::vector<std::string>& kept_) : to(to_), kept(kept_) {}
    void progress(const std::string& line) override {
        if (to != nullptr) {
            to->progress(line);
        }
    }
    void warning(const std::string& line) override {
        kept.push_back(line);
        if (to != nullptr) {
            to->warning(line);
        }
    }

private:
    MessageSink* to;
    std::vector<std::string>& kept;
};

}  // namespace

const Model& LastModel::get(const std::string& path, const LoadOptions& options) {
    const std::string wanted = model_key(path, options);
    if (model && !wanted.empty() && wanted == key) {
        for (const std::string& line : warnings) {
            if (options.messages != nullptr) {
                options.messages->warning(line);
            }
        }
        return *model;
    }
    model.reset();  // freed before the next is read
    warnings.clear();
    key.clear();
    KeptWarnings keeping(options.messages, warnings);
    LoadOptions kept_options = options;
    kept_options.messages = &keeping;
    model.emplace(Model::load(path, kept_options));
    key = wanted;
    return *model;
}

std::string run_job(const JobSettings& settings, JobReport& report, LastModel* models) {
    try {
        run_steps(settings, report, models);
        return "";
    } catch (const JobError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::system_error& e) {
        // The renderer's worker threads: no memory left for another stack.
        if (e.code() != std::errc::resource_unavailable_try_again &&
            e.code() != std::errc::not_enough_memory) {
            throw;
        }
        return "out of memory";
    }
}

int run_render_job(const JobSettings& settings) {
    StandardError report;
    const std::string failure = run_job(settings, report);
    if (!failure.empty()) {
        say(failure);
        return 1;
    }
    return 0;
}
