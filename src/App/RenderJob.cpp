#include "App/RenderJob.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "App/JobStrokes.h"
#include "App/SafeOutput.h"
#include "App/Textures.h"
#include "App/Views.h"
#include "Base/WorkerPool.h"
#include "Formats/ModelReader.h"
#include "Image/Image.h"
#include "Mesh/MaterialStore.h"
#include "Mesh/Mesh.h"
#include "Mesh/SmoothNormals.h"
#include "Render/Frame.h"
#include "Render/Framing.h"
#include "Render/Render.h"
#include "Strokes/Svg.h"

namespace {

// Every message is one line on standard error, flushed at once.
void say(const std::string& line) { std::cerr << line << std::endl; }

// Thrown after its message was printed, to end the job with status 1.
struct JobFailed {};

[[noreturn]] void fail(const std::string& message) {
    say(message);
    throw JobFailed{};
}

// Physical memory of the machine. A job larger than this would not get a
// clean allocation failure: Linux overcommits, and the process would be
// killed while the buffers are filled instead.
std::uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        return UINT64_MAX;  // unknown: leave it to the allocator
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

int job_threads(const JobSettings& settings) {
    return settings.threads > 0 ? settings.threads : worker_pool::default_threads();
}

// The --timings report: seconds spent in each step, on standard error at the
// end. Steps that come back (a render and a write per view) add up.
class StepClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit StepClock(bool on_) : on(on_), start(Clock::now()), last(start) {}

    // The time since the last lap goes to `step`.
    void lap(const char* step) {
        const Clock::time_point now = Clock::now();
        auto spent = std::find_if(steps.begin(), steps.end(),
                                  [&](const auto& s) { return s.first == step; });
        if (spent == steps.end()) {
            spent = steps.insert(steps.end(), {step, Clock::duration::zero()});
        }
        spent->second += now - last;
        last = now;
    }
    void print(int threads) const {
        if (!on) {
            return;
        }
        std::string report = "timings:";
        for (const auto& [step, spent] : steps) {
            report += std::string(report.size() > 8 ? "," : "") + " " + step + " " + seconds(spent);
        }
        say(report + ", total " + seconds(Clock::now() - start) + " (s, " +
            std::to_string(threads) + " threads)");
    }

private:
    static std::string seconds(Clock::duration d) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.4f", std::chrono::duration<double>(d).count());
        return text;
    }

    bool on;
    Clock::time_point start;
    Clock::time_point last;
    std::vector<std::pair<std::string, Clock::duration>> steps;  // in the order first met
};

Mesh read_model(const JobSettings& settings) {
    ReadOptions options;
    options.missing_materials = settings.default_material ? MissingMaterialPolicy::DRAW_DEFAULT
                                                          : MissingMaterialPolicy::FAIL;
    options.lenient = settings.lenient;
    options.warn = say;
    if (settings.default_material) {  // one clay object of the asked colour for all such faces
        options.stand_in = store_material(Material::clay(settings.default_color));
    }
    options.schedule.threads = job_threads(settings);
    try {
        return ::read_model(settings.obj_path, options);
    } catch (const ModelFileError& e) {
        fail(e.what());
    }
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

// A picture's lines as SVG paths: one cell, or a sheet's cells.
using SvgCells = std::vector<strokes::SvgCell>;

void write_in_format(const Image& canvas, const Array2D<std::uint8_t>* coverage,
                     const JobSettings& settings, std::ostream& output_file,
                     const SvgCells& cells) {
    switch (picture_format(settings)) {
        case PictureFormat::SVG:
            strokes::write_svg(output_file, canvas.width, canvas.height,
                               settings.svg_fills ? &canvas : nullptr, coverage, cells,
                               settings.stroke_width, settings.line_color);
            break;
        case PictureFormat::TGA:
            canvas.write_TGA(output_file, coverage);
            break;
        case PictureFormat::PNG:
            canvas.write_PNG(output_file, coverage);
            break;
        default:
            canvas.write_BMP(output_file);
            break;
    }
}

std::unique_ptr<Array2D<std::uint8_t>> coverage_for(const JobSettings& settings, int width,
                                                    int height) {
    if (!settings.transparent) {
        return nullptr;
    }
    // Fresh, all 0: what no view covers stays transparent.
    return std::make_unique<Array2D<std::uint8_t>>(width, height);
}

// Where a job's pictures go: one file at the output path, a numbered file a
// view, or the cells of one sheet. Every file is complete before the first of
// them replaces what was at its path, so that no picture is left unless all
// were written.
class Pictures {
public:
    explicit Pictures(const JobSettings& settings_)
        : settings(settings_),
          count(std::max(settings_.views, 1)),
          layout(count, std::max(settings_.sheet_columns, 1), settings_.img_width,
                 settings_.img_height) {
        if (settings.sheet_columns > 0) {
            const auto width = static_cast<int>(layout.width());
            const auto height = static_cast<int>(layout.height());
            sheet = std::make_unique<Image>(width, height);
            sheet->clear(settings.background);
            sheet_coverage = coverage_for(settings, width, height);
        }
    }

    // The path of picture k, or of the sheet.
    std::string path(int k) const {
        return settings.views > 0 && !sheet ? view_path(settings.output_path, k, count)
                                            : settings.output_path;
    }

    // Picture k, drawn, and its lines: into its cell, or written out (not
    // yet to its path).
    void add(int k, const Image& canvas, const Array2D<std::uint8_t>* coverage,
             std::vector<strokes::Polyline> lines) {
        view_lines.push_back(std::move(lines));
        if (sheet) {
            layout.place(*sheet, canvas, k);
            if (coverage != nullptr) {
                layout.place(*sheet_coverage, *coverage, k);
            }
            return;
        }
        write_out(canvas, coverage, path(k),
                  {strokes::SvgCell{0, 0, canvas.height, &view_lines.back()}});
        view_lines.clear();
    }

    // Every picture to its path, then each one reported.
    void finish() {
        if (sheet) {
            SvgCells cells;
            for (std::size_t k = 0; k < view_lines.size(); ++k) {
                const int cell = static_cast<int>(k);
                cells.push_back({(cell % layout.columns) * layout.cell_width,
                                 (cell / layout.columns) * layout.cell_height, layout.cell_height,
                                 &view_lines[k]});
            }
            write_out(*sheet, sheet_coverage.get(), path(0), cells);
        }
        for (std::size_t k = 0; k < files.size(); ++k) {
            if (!files[k]->commit()) {
                fail("error writing file \"" + path(static_cast<int>(k)) + "\"");
            }
        }
        for (std::size_t k = 0; k < files.size(); ++k) {
            say("Output successfully written to '" + path(static_cast<int>(k)) + "'.");
        }
    }

private:
    void write_out(const Image& picture, const Array2D<std::uint8_t>* coverage,
                   const std::string& to, const SvgCells& cells) {
        auto file = std::make_unique<SafeOutput>(to);
        if (!file->is_open()) {
            fail("cannot open file \"" + to + "\"");
        }
        if (files.empty()) {
            warn_about_suffix(settings);
        }
        write_in_format(picture, coverage, settings, file->stream(), cells);
        if (!file->close_file()) {
            fail("error writing file \"" + to + "\"");
        }
        files.push_back(std::move(file));
    }

    const JobSettings& settings;
    int count;
    SheetLayout layout;
    std::unique_ptr<Image> sheet;
    std::unique_ptr<Array2D<std::uint8_t>> sheet_coverage;
    std::vector<std::unique_ptr<SafeOutput>> files;          // complete, not yet at their paths
    std::vector<std::vector<strokes::Polyline>> view_lines;  // of the sheet's cells
};

// The frame as the settings ask for it: cull mode, lines and their passes.
frame::Settings frame_settings_of(const JobSettings& settings) {
    frame::Settings frame;
    frame.cullmode = settings.cullmode;
    frame.passes.clear();
    if (settings.line_style == LineStyle::STROKE) {
        return frame;  // the lines are found on the mesh (JobStrokes)
    }
    if ((settings.lines & LINES_MATERIAL) != 0) {
        frame.passes.push_back(frame::material_outline);
    }
    if ((settings.lines & LINES_DEPTH) != 0) {
        frame.passes.push_back(frame::depth_lines);
    }
    if ((settings.lines & LINES_CREASE) != 0) {
        frame.passes.push_back(frame::crease_lines);
    }
    frame.keep_normals = (settings.lines & (LINES_DEPTH | LINES_CREASE)) != 0;
    frame.crease_cos = std::cos(degrees_to_radians(settings.crease_angle));
    frame.line_width = settings.line_width;
    frame.line_color = settings.line_color;
    return frame;
}

// A job too large for the machine is refused as a failed allocation is;
// `texture_bytes` are the textures' texels, held for the whole job.
void check_memory(const JobSettings& settings, std::uint64_t texture_bytes = 0) {
    if (job_peak_bytes(settings) + texture_bytes > physical_memory_bytes()) {
        throw std::bad_alloc();
    }
}

int run_steps(const JobSettings& settings) {
    StepClock clock(settings.timings);
    const int threads = job_threads(settings);
    if (settings.views > 0) {
        check_memory(settings);  // a sheet too large is refused before any work
    }
    Mesh model = read_model(settings);
    clock.lap("read");
    if (model.faces.size() == 0) {
        fail("input file doesn't have any faces");
    }
    if (settings.autocompute_normals) {
        model.autocompute_normals();
    }
    if (settings.smooth_normals) {
        // Where crease lines are drawn, no fold sharper than the crease angle
        // is smoothed over: both sides keep their own normals up to the
        // fold, so that its line is unbroken.
        const double join_cos =
            (settings.lines & LINES_CREASE) != 0
                ? std::max(smooth_join_cos, std::cos(degrees_to_radians(settings.crease_angle)))
                : smooth_join_cos;
        smooth_normals(model, threads, join_cos);
    }
    TextureUse textures;
    if (settings.textures) {  // the textures' files count as reading, the normals as drawing
        clock.lap("render");
        textures = read_textures(model, settings.obj_path, say);
        clock.lap("read");
    }
    check_memory(settings, textures.bytes);

    // A single picture is the one view of a job without --views.
    const int count = std::max(settings.views, 1);
    const std::vector<Matrix4> transforms = view_transforms(settings, model);
    const std::vector<SunLight> lights{SunLight(settings.light_angle, settings.light_color)};
    Pictures pictures(settings);
    JobStrokes job_strokes(settings, model, threads);
    for (int k = 0; k < count; ++k) {
        Image canvas(settings.img_width, settings.img_height);  // the frame fills it
        const auto coverage = coverage_for(settings, settings.img_width, settings.img_height);
        say(settings.views > 0
                ? "Rendering view " + std::to_string(k + 1) + " of " + std::to_string(count) + "..."
                : std::string("Rendering..."));
        frame::Settings frame_settings = frame_settings_of(settings);
        frame_settings.threads = threads;
        frame_settings.coverage = coverage.get();
        frame_settings.background = settings.background;
        frame_settings.textures = textures.drawn;
        job_strokes.begin_view(transforms[static_cast<std::size_t>(k)], frame_settings);
        frame::render(model, transforms[static_cast<std::size_t>(k)], lights, canvas,
                      frame_settings);
        std::vector<strokes::Polyline> lines = job_strokes.end_view(canvas, coverage.get());
        clock.lap("render");
        pictures.add(k, canvas, coverage.get(), std::move(lines));
        clock.lap("write");
    }
    pictures.finish();
    clock.lap("write");
    clock.print(threads);
    return 0;
}

}  // namespace

Matrix4 up_turn(UpAxis up) {
    // The quarter and half turns that --pitch and a turn about z make, so
    // that --up z is exactly --pitch -90.
    const auto turn = [](double degrees, const Vec3& axis) {
        return Matrix4::rotation(degrees_to_radians(degrees), axis);
    };
    switch (up) {
        case UpAxis::X:
            return turn(90.0, Vec3(0.0, 0.0, 1.0));
        case UpAxis::Z:
            return turn(-90.0, Vec3(1.0, 0.0, 0.0));
        case UpAxis::MINUS_X:
            return turn(-90.0, Vec3(0.0, 0.0, 1.0));
        case UpAxis::MINUS_Y:
            return turn(180.0, Vec3(1.0, 0.0, 0.0));
        case UpAxis::MINUS_Z:
            return turn(90.0, Vec3(1.0, 0.0, 0.0));
        default:
            return Matrix4::identity;
    }
}

Matrix4 model_transform(const JobSettings& settings) {
    const Vec3 centre(static_cast<double>(settings.img_width / 2),  // integer halves
                      static_cast<double>(settings.img_height / 2), 0.0);
    const double sf = static_cast<double>(settings.img_height) * settings.size_factor;
    Matrix4 transform = Matrix4::identity;
    transform = transform * Matrix4::translation(centre);
    transform = transform * Matrix4::scaling(Vec3(sf, sf, sf));
    transform = transform * Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0));
    transform = transform * Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
    if (settings.up != UpAxis::Y) {  // the model as it stands: no product at all
        transform = transform * up_turn(settings.up);
    }
    return transform;
}

Matrix4 view_rotation(const JobSettings& settings) {
    const Matrix4 rotation = Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0)) *
                             Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
    return settings.up != UpAxis::Y ? rotation * up_turn(settings.up) : rotation;
}

std::vector<Matrix4> view_transforms(const JobSettings& settings, const Mesh& model) {
    const int n = std::max(settings.views, 1);
    std::vector<JobSettings> views;
    for (int k = 0; k < n; ++k) {
        JobSettings view = settings;
        if (k > 0) {  // view 0 is the settings' own, to the sign of a zero yaw
            view.yaw_degrees = view_yaw_degrees(settings.yaw_degrees, k, n);
            view.yaw = degrees_to_radians(view.yaw_degrees);
        }
        views.push_back(view);
    }
    // Views turn the model about the centre of its box, so that it spins in
    // place; a single view, and a model centred on the origin, turn about
    // the origin.
    const Point3 centre = settings.views > 0 ? box_centre(model) : Point3(0, 0, 0);
    const bool about_origin = centre.x == 0 && centre.y == 0 && centre.z == 0;
    const auto turn = [&](const JobSettings& view) {
        const Matrix4 rotation = view_rotation(view);
        return about_origin
                   ? rotation
                   : rotation * Matrix4::translation(Vec3(-centre.x, -centre.y, -centre.z));
    };
    std::vector<Matrix4> transforms;
    if (!settings.fit) {
        // The box's centre stays where view 0 puts it.
        const Point3 at = model_transform(views[0]) * centre;
        const double sf = static_cast<double>(settings.img_height) * settings.size_factor;
        for (const JobSettings& view : views) {
            transforms.push_back(about_origin
                                     ? model_transform(view)
                                     : Matrix4::translation(Vec3(at.x, at.y, at.z)) *
                                           Matrix4::scaling(Vec3(sf, sf, sf)) * turn(view));
        }
        return transforms;
    }
    ScreenBox box;
    for (const JobSettings& view : views) {
        box = merge(box, screen_bounds(model, turn(view)));
    }
    if (!about_origin && !box.empty()) {  // centred on the box's centre, which every view keeps
        const double half_x = std::max(-box.min_x, box.max_x);
        const double half_y = std::max(-box.min_y, box.max_y);
        box = ScreenBox{-half_x, -half_y, half_x, half_y};
    }
    for (const JobSettings& view : views) {
        transforms.push_back(framing_transform(box, turn(view), settings.img_width,
                                               settings.img_height, settings.size_factor));
    }
    return transforms;
}

std::uint64_t job_peak_bytes(const JobSettings& settings) {
    const bool coverage = settings.transparent;
    const auto picture_bytes = [&](std::uint64_t width, std::uint64_t height) {
        return width * height * (sizeof(PixelBytes) + (coverage ? sizeof(std::uint8_t) : 0));
    };
    // The canvas of the view being drawn, and the frame's own buffers.
    std::uint64_t bytes = picture_bytes(static_cast<std::uint64_t>(settings.img_width),
                                        static_cast<std::uint64_t>(settings.img_height)) +
                          frame::buffer_bytes(settings.img_width, settings.img_height,
                                              frame_settings_of(settings).keep_normals);
    if (settings.sheet_columns > 0) {
        const SheetLayout layout(std::max(settings.views, 1), settings.sheet_columns,
                                 settings.img_width, settings.img_height);
        bytes += picture_bytes(static_cast<std::uint64_t>(layout.width()),
                               static_cast<std::uint64_t>(layout.height()));
    }
    return bytes;
}

int run_render_job(const JobSettings& settings) {
    try {
        return run_steps(settings);
    } catch (const JobFailed&) {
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
