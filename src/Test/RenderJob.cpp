/*
 * Carries one job from settings to finished picture: it reads the model, adjusts its normals if
 * asked, draws it once or once per view, and writes the result. A failure leaves the step that
 * meets it as an exception, and run_render_job turns the expected kinds into status 1. Known
 * failures are printed before the throw, while memory failures are printed where they are caught.
 * Memory needs are estimated before the pixel buffers are allocated, and output goes through
 * SafeOutput, which has to be committed before success is reported.
 */
#include "Test/RenderJob.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Image/Image.h"
#include "Image/WorkerPool.h"
#include "Mesh/Mesh.h"
#include "Mesh/ModelReader.h"
#include "Mesh/SmoothNormals.h"
#include "Render/Frame.h"
#include "Render/Framing.h"
#include "Render/Render.h"
#include "Test/SafeOutput.h"
#include "Test/Views.h"

namespace {

// Every message is one line on standard error, flushed at once.
void say(const std::string& line) { std::cerr << line << std::endl; }

// Thrown after its message was printed, to end the job with status 1.
struct JobFailed {};

// Prints first and throws second, so the catch for JobFailed must stay silent or the message would
// appear twice. Being noreturn, it lets callers carry on below it as if the check had passed.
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
    // sysconf returns -1 when it cannot tell, which must be caught before the casts below turn it
    // into a huge unsigned number.
    if (pages <= 0 || page_size <= 0) {
        return UINT64_MAX;  // unknown: leave it to the allocator
    }
    // Both factors are widened before the multiplication, so the byte count does not overflow
    // where long has 32 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// A positive setting is taken as it is; zero or less means the pool's default. Reading, smoothing,
// drawing and the timing report all ask here, so they agree on the count.
int job_threads(const JobSettings& settings) {
    return settings.threads > 0 ? settings.threads : worker_pool::default_threads();
}

// The --timings report: seconds of each step, on standard error at the end.
class StepClock {
public:
    using Clock = std::chrono::steady_clock;

    // Members are initialised in the order they are declared, so start must stay declared before
    // last, which copies it.
    explicit StepClock(bool on_) : on(on_), start(Clock::now()), last(start) {}

    // Adds the time since the previous lap, or since construction for the first one, and restarts
    // the count. Two laps build a report such as "timings: read 0.1200, render 0.3400". When the
    // clock is off nothing is recorded.
    void lap(const char* step) {
        if (on) {
            const Clock::time_point now = Clock::now();
            report += std::string(report.empty() ? "timings:" : ",") + " " + step + " " +
                      seconds(now - last);
            last = now;
        }
    }
    // The total runs from construction to this call, so it also includes time spent after the last
    // lap and can exceed the sum of the steps.
    void print(int threads) const {
        if (on) {
            say(report + ", total " + seconds(Clock::now() - start) + " (s, " +
                std::to_string(threads) + " threads)");
        }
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
    std::string report;
};

// Translates the settings into reader options, and a ModelFileError into a printed message and
// JobFailed. Other exceptions, such as a failed allocation, pass through to run_render_job.
Mesh read_model(const JobSettings& settings) {
    ReadOptions options;
    options.missing_materials = settings.default_material ? MissingMaterialPolicy::DRAW_DEFAULT
                                                          : MissingMaterialPolicy::FAIL;
    options.warn = say;
    options.schedule.threads = job_threads(settings);
    try {
        // The leading :: picks the global reader instead of this function, which has the same
        // name.
        return ::read_model(settings.obj_path, options);
    } catch (const ModelFileError& e) {
        fail(e.what());
    }
}

// A suffix that names no format gets BMP and a warning, unless --format
// chose the format.
void warn_about_suffix(const JobSettings& settings) {
    // BY_SUFFIX has two roles: as a setting it means that no format was chosen, and as the result
    // of suffix_format it means that the suffix names none. The warning needs both.
    if (settings.format == PictureFormat::BY_SUFFIX &&
        suffix_format(settings.output_path) == PictureFormat::BY_SUFFIX) {
        say("Unrecognized output file suffix '" + get_suffix(settings.output_path) +
            "'; output will be in .BMP format.");
    }
}

void write_in_format(const Image& canvas, const Array2D<std::uint8_t>* coverage,
                     const JobSettings& settings, std::ostream& output_file) {
    // BMP is also the fallback for any other value. It is written without the coverage, which only
    // TGA and PNG receive.
    switch (picture_format(settings)) {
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

// Writes one finished canvas to the output path. An open that fails and a commit that fails are
// told apart by their messages, and both end the job through fail.
void write_picture(const Image& canvas, const Array2D<std::uint8_t>* coverage,
                   const JobSettings& settings) {
    const std::string& output_path = settings.output_path;
    SafeOutput output_file(output_path);  // the old picture stays until the new one is whole
    if (!output_file.is_open()) {
        fail("cannot open file \"" + output_path + "\"");
    }
    warn_about_suffix(settings);
    write_in_format(canvas, coverage, settings, output_file.stream());
    if (!output_file.commit()) {
        fail("error writing file \"" + output_path + "\"");
    }
}

// A view's canvas and buffers, and the sheet's canvas (and coverage) when
// there is one.
std::uint64_t views_peak_bytes(const JobSettings& settings) {
    std::uint64_t bytes =
        job_peak_bytes(settings.img_width, settings.img_height, settings.transparent);
    if (settings.sheet_columns > 0) {
        const SheetLayout layout(settings.views, settings.sheet_columns, settings.img_width,
                                 settings.img_height);
        const auto pixels = static_cast<std::uint64_t>(layout.width()) *
                            static_cast<std::uint64_t>(layout.height());
        // The sheet exists at the same time as a view's own buffers, so its pixels are added to
        // theirs. The extra byte per pixel is the sheet's coverage.
        bytes += pixels * (sizeof(Color) + (settings.transparent ? 1 : 0));
    }
    return bytes;
}

// A null result means that the picture is opaque. Callers pass the raw pointer on, so drawing and
// writing see null in exactly that case.
std::unique_ptr<Array2D<std::uint8_t>> coverage_for(const JobSettings& settings, int width,
                                                    int height) {
    if (!settings.transparent) {
        return nullptr;
    }
    auto coverage = std::make_unique<Array2D<std::uint8_t>>(width, height);
    coverage->clear(0);  // what no view covers stays transparent
    return coverage;
}

// Several views of the read model, into numbered files or one sheet. Every
// file is complete before the first of them replaces what was at its path.
int run_views(const JobSettings& settings, const Mesh& model) {
    const int n = settings.views;
    const int width = settings.img_width;
    const int height = settings.img_height;
    const bool on_sheet = settings.sheet_columns > 0;
    // The layout is built even when there is no sheet, and is then not used. One column takes the
    // place of the zero that would otherwise reach it.
    const SheetLayout layout(n, on_sheet ? settings.sheet_columns : 1, width, height);

    const std::vector<Matrix4> transforms = view_transforms(settings, model);
    const std::vector<SunLight> lights{SunLight(settings.light_angle, settings.light_color)};
    std::unique_ptr<Image> sheet;
    std::unique_ptr<Array2D<std::uint8_t>> sheet_coverage;
    if (on_sheet) {
        // Sheet sides are narrowed to int here, so the settings must already have been checked for
        // a sheet that fits.
        const auto sheet_width = static_cast<int>(layout.width());
        const auto sheet_height = static_cast<int>(layout.height());
        sheet = std::make_unique<Image>(sheet_width, sheet_height);
        sheet->clear(settings.background);
        sheet_coverage = coverage_for(settings, sheet_width, sheet_height);
    }
    std::vector<std::unique_ptr<SafeOutput>> files;  // complete, not yet at their paths
    for (int k = 0; k < n; ++k) {
        say("Rendering view " + std::to_string(k + 1) + " of " + std::to_string(n) + "...");
        // Canvas and coverage live for one turn of the loop, so only one view's buffers are held
        // at a time, which is what views_peak_bytes counts on.
        Image canvas(width, height);
        canvas.clear(settings.background);
        const auto coverage = coverage_for(settings, width, height);
        frame::render_in_bands(model, transforms[static_cast<std::size_t>(k)], lights, canvas,
                               settings.cullmode, 0, job_threads(settings), coverage.get());
        if (on_sheet) {
            layout.place(*sheet, canvas, k);
            // View and sheet coverage both depend on the transparent setting alone, so a view that
            // has one implies that the sheet has one too.
            if (coverage) {
                layout.place(*sheet_coverage, *coverage, k);
            }
            continue;
        }
        // The suffix is the same for the whole job, so one warning is enough.
        if (k == 0) {
            warn_about_suffix(settings);
        }
        const std::string path = view_path(settings.output_path, k, n);
        auto file = std::make_unique<SafeOutput>(path);
        if (!file->is_open()) {
            fail("cannot open file \"" + path + "\"");
        }
        write_in_format(canvas, coverage.get(), settings, file->stream());
        // Closing here brings write errors to light while no file has been committed yet. If view
        // 3 of 5 fails, the job ends before the commits below and the earlier pictures at those
        // paths are still in place.
        if (!file->close_file()) {
            fail("error writing file \"" + path + "\"");
        }
        files.push_back(std::move(file));
    }
    if (on_sheet) {
        write_picture(*sheet, sheet_coverage.get(), settings);
        say("Output successfully written to '" + settings.output_path + "'.");
        return 0;
    }
    // Commits start only after each view has been drawn and closed. Success is reported in a
    // separate loop, so no path is announced if a later commit fails.
    for (int k = 0; k < n; ++k) {
        if (!files[static_cast<std::size_t>(k)]->commit()) {
            fail("error writing file \"" + view_path(settings.output_path, k, n) + "\"");
        }
    }
    for (int k = 0; k < n; ++k) {
        say("Output successfully written to '" + view_path(settings.output_path, k, n) + "'.");
    }
    return 0;
}

// Runs the steps in the order they depend on each other. Returning 0 means success; every failure
// leaves as an exception.
int run_steps(const JobSettings& settings) {
    StepClock clock(settings.timings);
    // Not a command-line rule: the answer depends on the machine and on the
    // renderer's buffers, and is reported as any failed allocation is.
    if (settings.views > 0 && views_peak_bytes(settings) > physical_memory_bytes()) {
        throw std::bad_alloc();  // a sheet too large for the machine: before any work
    }
    Mesh model = read_model(settings);
    clock.lap("read");
    // A model without faces would only give an empty background, so it counts as a failure and
    // nothing is written.
    if (model.faces.empty()) {
        fail("input file doesn't have any faces");
    }
    // Face normals are replaced before smoothing, so with both settings on the smoothing works on
    // the recomputed normals.
    if (settings.autocompute_normals) {
        for (Face& face : model.faces) {
            face.autocompute_normals();
        }
    }
    if (settings.smooth_normals) {
        smooth_normals(model, job_threads(settings));
    }
    if (settings.views > 0) {
        return run_views(settings, model);
    }

    // The single picture is checked once the model is known to be readable, so a bad model file is
    // reported before a picture that is too large.
    if (job_peak_bytes(settings.img_width, settings.img_height, settings.transparent) >
        physical_memory_bytes()) {
        throw std::bad_alloc();  // reported like any failed allocation
    }
    Image canvas(settings.img_width, settings.img_height);
    canvas.clear(settings.background);

    const Matrix4 transform =
        settings.fit ? fitted_transform(settings, model) : model_transform(settings);
    const std::vector<SunLight> lights{SunLight(settings.light_angle, settings.light_color)};

    const auto coverage = coverage_for(settings, settings.img_width, settings.img_height);

    say("Rendering...");
    frame::render_in_bands(model, transform, lights, canvas, settings.cullmode, 0,
                           job_threads(settings), coverage.get());
    clock.lap("render");

    write_picture(canvas, coverage.get(), settings);
    say("Output successfully written to '" + settings.output_path + "'.");
    clock.lap("write");
    clock.print(job_threads(settings));
    return 0;
}

}  // namespace

// Builds translation * scaling * pitch * yaw. Matrix products depend on their order, so the
// factors cannot be swapped. The scale comes from the height alone: height 600 and factor 0.5 give
// 300 on each axis, whatever the width.
Matrix4 model_transform(const JobSettings& settings) {
    // A width of 23 gives 11, not 11.5. Changing this to a real division would shift pictures with
    // odd sides by half a pixel.
    const Vec3 centre(static_cast<double>(settings.img_width / 2),  // integer halves
                      static_cast<double>(settings.img_height / 2), 0.0);
    const double sf = static_cast<double>(settings.img_height) * settings.size_factor;
    Matrix4 transform = Matrix4::identity;
    transform = transform * Matrix4::translation(centre);
    transform = transform * Matrix4::scaling(Vec3(sf, sf, sf));
    transform = transform * Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0));
    transform = transform * Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
    return transform;
}

// The same pitch * yaw product that model_transform ends with, without scale or position. Keep the
// two in step, or fitted pictures would be turned differently from plain ones.
Matrix4 view_rotation(const JobSettings& settings) {
    return Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0)) *
           Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
}

// Gives one transform per view, in view order, and at least one even when views is 0. Views differ
// only in yaw.
std::vector<Matrix4> view_transforms(const JobSettings& settings, const Mesh& model) {
    const int n = std::max(settings.views, 1);
    std::vector<JobSettings> views;
    for (int k = 0; k < n; ++k) {
        JobSettings view = settings;
        view.yaw_degrees = view_yaw_degrees(settings.yaw_degrees, k, n);
        // Both yaw fields are updated together, since the rotation reads the radians and would
        // otherwise keep the first view's angle.
        view.yaw = degrees_to_radians(view.yaw_degrees);
        views.push_back(view);
    }
    std::vector<Matrix4> transforms;
    if (!settings.fit) {
        for (const JobSettings& view : views) {
            transforms.push_back(model_transform(view));
        }
        return transforms;
    }
    // The bounds of all views are merged before any transform is made. Framing each view by its
    // own box would let the model change size or jump from one view to the next.
    ScreenBox box;
    for (const JobSettings& view : views) {
        box = merge(box, screen_bounds(model, view_rotation(view)));
    }
    for (const JobSettings& view : views) {
        transforms.push_back(framing_transform(box, view_rotation(view), settings.img_width,
                                               settings.img_height, settings.size_factor));
    }
    return transforms;
}

Matrix4 fitted_transform(const JobSettings& settings, const Mesh& model) {
    const Matrix4 rotation = view_rotation(settings);
    return framing_transform(screen_bounds(model, rotation), rotation, settings.img_width,
                             settings.img_height, settings.size_factor);
}

std::uint64_t job_peak_bytes(int width, int height, bool coverage) {
    // Widened before multiplying: 65535 * 65535 is 4294836225, more than a 32-bit int can hold.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The canvas (and its coverage), and what the frame keeps per pixel.
    const std::uint64_t per_pixel = sizeof(Color) + (coverage ? sizeof(std::uint8_t) : 0);
    return pixels * per_pixel + frame::canvas_buffer_bytes(width, height);
}

// The outer edge of the job, where the expected exceptions become status 1. Anything not caught
// here reaches the caller.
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
