#include "Render/FrameDriver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "Render/GeometryPass.h"
#include "Render/Outline.h"
#include "Render/Supersample.h"

namespace frame {

namespace {

constexpr int ssf = 3;  // the supersampling factor of every frame

// Samples per band that keep each worker's band buffers at a few megabytes.
constexpr std::int64_t samples_per_band = std::int64_t{1} << 17;

int band_count_of(int height, int rows_per_band) {
    return (height + rows_per_band - 1) / rows_per_band;
}

// The faces that can cover sample rows of each band, in mesh order within a
// band: band b holds faces[start[b]] to faces[start[b + 1] - 1].
struct FaceBins {
    std::vector<std::size_t> start;
    std::vector<std::size_t> faces;
};

// Runs work() on `threads` threads, the calling one included, and rethrows
// the first exception any of them ended with once all have finished. Work
// items are shared through `next`, which is set to `stop` on a failure so
// that the others end after their current item.
void run_on_threads(int threads, std::atomic<std::int64_t>& next, std::int64_t stop,
                    const std::function<void()>& work) {
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto guarded = [&]() {
        try {
            work();
        } catch (...) {
            next = stop;
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        for (int i = 1; i < threads; ++i) {
            pool.emplace_back(guarded);
        }
    } catch (...) {
        next = stop;
        for (std::thread& t : pool) {
            t.join();
        }
        throw;
    }
    guarded();
    for (std::thread& t : pool) {
        t.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The sample rows [first, last] a face with these screen corners can touch
// inside a width x height grid, or false when it touches none.
bool sample_rows(const Point3& p1, const Point3& p2, const Point3& p3, int width, int height,
                 int& first, int& last) {
    const bool finite = std::isfinite(p1.x) && std::isfinite(p1.y) && std::isfinite(p2.x) &&
                        std::isfinite(p2.y) && std::isfinite(p3.x) && std::isfinite(p3.y);
    if (!finite) {
        return false;  // covers nothing
    }
    // Rows: exactly those between the rounded vertex rows.
    const double y1 = std::round(p1.y);
    const double y2 = std::round(p2.y);
    const double y3 = std::round(p3.y);
    const double lo = std::max(std::min({y1, y2, y3}), 0.0);
    const double hi = std::min(std::max({y1, y2, y3}), static_cast<double>(height - 1));
    if (!(lo <= hi)) {
        return false;
    }
    // Columns: spans lie between the rounded vertex columns, up to rounding
    // errors far below half a pixel while coordinates stay inside 2^40.
    constexpr double exact_range = 1099511627776.0;  // 2^40
    const double x1 = std::round(p1.x);
    const double x2 = std::round(p2.x);
    const double x3 = std::round(p3.x);
    const double min_x = std::min({x1, x2, x3});
    const double max_x = std::max({x1, x2, x3});
    if (min_x > -exact_range && max_x < exact_range &&
        (max_x < 0.0 || min_x > static_cast<double>(width - 1))) {
        return false;
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return true;
}

// The sample rows each face can touch: first[i] to last[i], both -1 for a
// face that is culled or draws nothing.
struct FaceRows {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> last;
};

FaceRows face_rows(const Mesh& mesh, const Matrix4& transform2, CullMode cullmode, int sample_width,
                   int sample_height, int threads) {
    const std::size_t face_count = mesh.faces.size();
    FaceRows rows{std::vector<std::int32_t>(face_count, -1),
                  std::vector<std::int32_t>(face_count, -1)};
    // In chunks of faces shared by the threads.
    constexpr std::int64_t chunk = 16384;
    const auto chunks = static_cast<std::int64_t>((face_count + chunk - 1) / chunk);
    std::atomic<std::int64_t> next_chunk{0};
    const auto placing_threads = static_cast<int>(std::min<std::int64_t>(threads, chunks));
    run_on_threads(placing_threads, next_chunk, chunks, [&]() {
        for (std::int64_t c = next_chunk++; c < chunks; c = next_chunk++) {
            const auto begin = static_cast<std::size_t>(c * chunk);
            const std::size_t end = std::min(face_count, begin + chunk);
            for (std::size_t i = begin; i < end; ++i) {
                Point3 p1, p2, p3;
                int first = 0;
                int last = 0;
                if (geometry_pass::place_corners(mesh.faces[i], transform2, cullmode, p1, p2, p3) &&
                    sample_rows(p1, p2, p3, sample_width, sample_height, first, last)) {
                    rows.first[i] = first;
                    rows.last[i] = last;
                }
            }
        }
    });
    return rows;
}

// Bytes of the band lists and of the workers' band buffers with bands of
// `rows_per_band` canvas rows.
std::int64_t schedule_bytes(const FaceRows& rows, int width, int height, int rows_per_band,
                            int threads) {
    const int band_samples = rows_per_band * ssf;
    std::int64_t entries = 0;
    for (std::size_t i = 0; i < rows.first.size(); ++i) {
        if (rows.first[i] >= 0) {
            entries += rows.last[i] / band_samples - rows.first[i] / band_samples + 1;
        }
    }
    const int bands = band_count_of(height, rows_per_band);
    const std::int64_t sample_bytes = sizeof(double) + sizeof(Vec3) + sizeof(const Material*);
    const std::int64_t band_bytes = sample_bytes * ssf * ssf * width * rows_per_band;
    return entries * std::int64_t{sizeof(std::size_t)} + std::min(threads, bands) * band_bytes;
}

// The default band height, or a taller one where faces that span many bands
// would make the band lists larger than the taller bands' buffers; never so
// tall that a thread is left without a band.
int choose_rows_per_band(const FaceRows& rows, int width, int height, int threads) {
    int best = default_rows_per_band(width, height, threads);
    std::int64_t best_bytes = schedule_bytes(rows, width, height, best, threads);
    const int tallest = std::max(best, height / std::min(threads, height));
    for (int r = best; r < tallest;) {
        r = static_cast<int>(std::min<std::int64_t>(std::int64_t{r} * 2, tallest));
        const std::int64_t bytes = schedule_bytes(rows, width, height, r, threads);
        if (bytes < best_bytes) {
            best = r;
            best_bytes = bytes;
        }
    }
    return best;
}

FaceBins bin_faces(const FaceRows& rows, int band_samples, int band_count) {
    const std::size_t face_count = rows.first.size();
    std::vector<std::size_t> counts(static_cast<std::size_t>(band_count) + 1, 0);
    for (std::size_t i = 0; i < face_count; ++i) {
        if (rows.first[i] >= 0) {
            for (int b = rows.first[i] / band_samples; b <= rows.last[i] / band_samples; ++b) {
                ++counts[static_cast<std::size_t>(b) + 1];
            }
        }
    }
    FaceBins bins;
    bins.start.resize(counts.size());
    std::partial_sum(counts.begin(), counts.end(), bins.start.begin());
    bins.faces.resize(bins.start.back());
    std::vector<std::size_t> fill(bins.start.begin(), bins.start.end() - 1);
    for (std::size_t i = 0; i < face_count; ++i) {  // mesh order within every band
        if (rows.first[i] >= 0) {
            for (int b = rows.first[i] / band_samples; b <= rows.last[i] / band_samples; ++b) {
                bins.faces[fill[static_cast<std::size_t>(b)]++] = i;
            }
        }
    }
    return bins;
}

// One worker's sample buffers, sized for the tallest band.
struct BandBuffers {
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;

    BandBuffers(int width, int height)
        : depth(width, height), normal(width, height), material(width, height) {}
};

// Everything one frame's bands share; each band writes only its own rows of
// the canvas and of the canvas-sized buffers.
struct Frame {
    const Mesh& mesh;
    const Matrix4& transform2;
    const std::vector<SunLight>& lights;
    CullMode cullmode;
    const FaceBins& bins;
    int rows_per_band;
    Image& canvas;
    Array2D<double>& depth_buffer;
    Array2D<const Material*>& material_buffer;
};

void draw_band(const Frame& frame, int band, BandBuffers& buffers) {
    const int width = frame.canvas.width;
    const int first_row = band * frame.rows_per_band;
    const int end_row = std::min(frame.canvas.height, first_row + frame.rows_per_band);
    geometry_pass::clear_samples(buffers.depth, buffers.normal, buffers.material);
    geometry_pass::SampleTarget target{buffers.depth, buffers.normal, buffers.material,
                                       first_row * ssf, end_row * ssf};
    geometry_pass::PlacedFace placed;
    const std::size_t begin = frame.bins.start[static_cast<std::size_t>(band)];
    const std::size_t end = frame.bins.start[static_cast<std::size_t>(band) + 1];
    for (std::size_t k = begin; k < end; ++k) {
        const Face& face = frame.mesh.faces[frame.bins.faces[k]];
        if (geometry_pass::place_face(face, frame.transform2, frame.cullmode, placed)) {
            geometry_pass::draw_face(placed, frame.transform2, target);
        }
    }
    for (int y = first_row; y < end_row; ++y) {
        for (int x = 0; x < width; ++x) {
            const supersampling::PixelSurface s =
                supersampling::reduce_block(buffers.depth, buffers.normal, buffers.material,
                                            x * ssf, (y - first_row) * ssf, ssf);
            frame.depth_buffer(x, y) = s.depth;
            frame.material_buffer(x, y) = s.material;
            if (s.material != nullptr) {  // uncovered pixels keep their colour
                const Vec3 loc(x, y, s.depth);
                frame.canvas(x, y) = light_fragment(loc, s.normal, *s.material, frame.lights);
            }
        }
    }
}

}  // namespace

int default_threads() {
#ifdef __linux__
    cpu_set_t allowed;  // the processors the scheduler lets this process use
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return std::min(CPU_COUNT(&allowed), max_threads);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, static_cast<unsigned>(max_threads)));
}

int default_rows_per_band(int width, int height, int threads) {
    const std::int64_t samples_per_row = std::int64_t{ssf} * ssf * std::max(width, 1);
    std::int64_t rows = std::max<std::int64_t>(1, samples_per_band / samples_per_row);
    // A few bands per thread at least, so that the threads share the work.
    const std::int64_t balanced = (std::int64_t{height} + 4 * threads - 1) / (4 * threads);
    rows = std::min(rows, std::max<std::int64_t>(1, balanced));
    return static_cast<int>(rows);
}

void render_in_bands(const Mesh& mesh, const Matrix4& transform,
                     const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                     int rows_per_band, int threads, Array2D<std::uint8_t>* coverage) {
    const int width = canvas.width;
    const int height = canvas.height;
    if (width <= 0 || height <= 0) {
        return;
    }
    // The same enlarged transform as `supersample` builds.
    const auto factor = static_cast<double>(ssf);
    const Matrix4 transform2 = Matrix4::scaling(Vec3(factor, factor, factor)) * transform;
    threads = std::max(threads, 1);
    FaceBins bins;
    {
        const FaceRows rows =
            face_rows(mesh, transform2, cullmode, width * ssf, height * ssf, threads);
        rows_per_band = rows_per_band > 0 ? std::min(rows_per_band, height)
                                          : choose_rows_per_band(rows, width, height, threads);
        bins = bin_faces(rows, rows_per_band * ssf, band_count_of(height, rows_per_band));
    }  // the per-face rows are released before the frame's buffers are made
    const int band_count = band_count_of(height, rows_per_band);
    Array2D<double> depth_buffer(width, height);
    Array2D<const Material*> material_buffer(width, height);
    const Frame frame{mesh,          transform2, lights,       cullmode,       bins,
                      rows_per_band, canvas,     depth_buffer, material_buffer};

    std::atomic<std::int64_t> next_band{0};
    run_on_threads(std::min(threads, band_count), next_band, band_count, [&]() {
        BandBuffers buffers(width * ssf, rows_per_band * ssf);
        for (std::int64_t band = next_band++; band < band_count; band = next_band++) {
            draw_band(frame, static_cast<int>(band), buffers);
        }
    });
    if (coverage != nullptr) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                (*coverage)(x, y) = material_buffer(x, y) != nullptr ? 1 : 0;
            }
        }
    }
    // Outlines compare neighbouring rows, so they wait for every band.
    outline::material_bounds(canvas, depth_buffer, material_buffer, coverage);
}

}  // namespace frame

void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, CullMode cullmode, Array2D<std::uint8_t>* coverage) {
    frame::render_in_bands(mesh, transform, lights, canvas, cullmode, 0, frame::default_threads(),
                           coverage);
}
