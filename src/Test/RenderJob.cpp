#include "Test/RenderJob.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/SmoothNormals.h"
#include "Render/FrameDriver.h"
#include "Render/Framing.h"
#include "Render/Render.h"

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

// Removes a picture file that was not completely written. Only a regular
// file is removed, never what a symbolic link points to, a device (such as
// /dev/full), a pipe or anything else the path may name.
class PartialOutput {
public:
    explicit PartialOutput(std::string path_) : path(std::move(path_)) {}
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;
    ~PartialOutput() {
        if (!complete) {
            std::error_code ec;
            if (std::filesystem::symlink_status(path, ec).type() ==
                std::filesystem::file_type::regular) {
                std::filesystem::remove(path, ec);
            }
        }
    }

    void mark_complete() { complete = true; }

private:
    std::string path;
    bool complete = false;
};

int job_threads(const JobSettings& settings) {
    return settings.threads > 0 ? settings.threads : frame::default_threads();
}

// The --timings report: seconds of each step, on standard error at the end.
class StepClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit StepClock(bool on_) : on(on_), start(Clock::now()), last(start) {}

    void lap(const char* step) {
        if (on) {
            const Clock::time_point now = Clock::now();
            report += std::string(report.empty() ? "timings:" : ",") + " " + step + " " +
                      seconds(now - last);
            last = now;
        }
    }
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

Mesh read_model(const JobSettings& settings) {
    std::ifstream model_file(settings.obj_path);
    if (!model_file.is_open()) {
        fail("cannot open file \"" + settings.obj_path + "\"");
    }
    Mesh model;
    try {
        const Mesh::MissingMaterials missing{
            Material::shared_default(), [&](const std::string& problem) {
                say("warning: file \"" + settings.obj_path + "\": " + problem);
            }};
        Mesh::ReadSchedule schedule;
        schedule.threads = job_threads(settings);
        model = Mesh::from_objfile(model_file, settings.mtl_search_dir,
                                   settings.default_material ? &missing : nullptr, schedule);
    } catch (const std::logic_error& e) {
        fail("error parsing file \"" + settings.obj_path + "\": " + e.what());
    }
    if (model_file.bad()) {  // reading the file failed, as distinct from its end
        fail("error reading file \"" + settings.obj_path + "\"");
    }
    return model;  // closes the model file
}

void write_picture(const Image& canvas, const std::string& output_path) {
    std::ofstream output_file(output_path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!output_file.is_open()) {
        fail("cannot open file \"" + output_path + "\"");
    }
    PartialOutput guard(output_path);
    const std::string suffix = get_suffix(output_path);
    if (suffix == ".tga" || suffix == ".TGA") {
        canvas.write_TGA(output_file);
    } else {
        if (suffix != ".bmp" && suffix != ".BMP") {
            say("Unrecognized output file suffix '" + suffix + "'; output will be in .BMP format.");
        }
        canvas.write_BMP(output_file);
    }
    const bool written = static_cast<bool>(output_file);
    output_file.close();  // flushes: a full disk may show only here
    if (!written || !output_file) {
        fail("error writing file \"" + output_path + "\"");
    }
    guard.mark_complete();
}

int run_steps(const JobSettings& settings) {
    StepClock clock(settings.timings);
    Mesh model = read_model(settings);
    clock.lap("read");
    if (model.faces.empty()) {
        fail("input file doesn't have any faces");
    }
    if (settings.autocompute_normals) {
        for (Face& face : model.faces) {
            face.autocompute_normals();
        }
    }
    if (settings.smooth_normals) {
        smooth_normals(model, job_threads(settings));
    }

    if (job_peak_bytes(settings.img_width, settings.img_height) > physical_memory_bytes()) {
        throw std::bad_alloc();  // reported like any failed allocation
    }
    Image canvas(settings.img_width, settings.img_height);
    canvas.clear(settings.background);

    const Matrix4 transform =
        settings.fit ? fitted_transform(settings, model) : model_transform(settings);
    const std::vector<SunLight> lights{SunLight(settings.light_angle, settings.light_color)};

    say("Rendering...");
    frame::render_in_bands(model, transform, lights, canvas, settings.cullmode, 0,
                           job_threads(settings));
    clock.lap("render");

    write_picture(canvas, settings.output_path);
    say("Output successfully written to '" + settings.output_path + "'.");
    clock.lap("write");
    clock.print(job_threads(settings));
    return 0;
}

}  // namespace

std::string get_suffix(std::string path) {
    const std::size_t dot = path.rfind('.');  // directories play no part
    return dot == std::string::npos ? std::string() : path.substr(dot);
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
    return transform;
}

Matrix4 view_rotation(const JobSettings& settings) {
    return Matrix4::rotation(settings.pitch, Vec3(1.0, 0.0, 0.0)) *
           Matrix4::rotation(settings.yaw, Vec3(0.0, 1.0, 0.0));
}

Matrix4 fitted_transform(const JobSettings& settings, const Mesh& model) {
    const Matrix4 rotation = view_rotation(settings);
    return framing_transform(screen_bounds(model, rotation), rotation, settings.img_width,
                             settings.img_height, settings.size_factor);
}

std::uint64_t job_peak_bytes(int width, int height) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The canvas, and the renderer's canvas-sized depth and material buffers.
    // The renderer draws its 3x3 samples band by band, so their buffers stay
    // a few megabytes whatever the canvas's size and are left out here.
    const std::uint64_t per_pixel = sizeof(Color) + sizeof(double) + sizeof(const Material*);
    return pixels * per_pixel;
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
