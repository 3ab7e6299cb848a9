#include "Render/BandSchedule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base/WorkerPool.h"
#include "Render/GeometryPass.h"
#include "Render/Rasterizer.h"
#include "Render/SampleBand.h"

namespace band_schedule {

namespace {

// Samples per band that keep each worker's band buffers at a few megabytes.
constexpr std::int64_t samples_per_band = std::int64_t{1} << 17;

int band_count_of(int height, int rows_per_band) {
    return (height + rows_per_band - 1) / rows_per_band;
}

// The sample rows [first, last] a face with these screen corners can touch
// inside a width x height grid, or false (and first and last untouched) when
// it touches none: it is not finite, two of its corners are equal, or all
// three round into one row, so that no edge crosses a row and no row has a
// span (rasterizer::walk_triangle).
bool sample_rows(const Point3& p1, const Point3& p2, const Point3& p3, int width, int height,
                 int& first, int& last) {
    const Point2 a(p1);
    const Point2 b(p2);
    const Point2 c(p3);
    if (!rasterizer::finite_corners(a, b, c) || a == b || b == c || a == c) {
        return false;
    }
    // Rows: exactly those between the rounded vertex rows.
    const double y1 = rasterizer::round_half_away(p1.y);
    const double y2 = rasterizer::round_half_away(p2.y);
    const double y3 = rasterizer::round_half_away(p3.y);
    const double top = std::min({y1, y2, y3});
    const double bottom = std::max({y1, y2, y3});
    if (top == bottom) {
        return false;
    }
    const double lo = std::max(top, 0.0);
    const double hi = std::min(bottom, static_cast<double>(height - 1));
    if (!(lo <= hi)) {
        return false;
    }
    int first_column = 0;
    int last_column = 0;
    if (!rasterizer::column_bounds(a, b, c, width, first_column, last_column)) {
        return false;
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return true;
}

// The sample rows each face can touch: first[i] to last[i], both -1 for a
// face that is culled or draws nothing.
struct FaceRows {
    page_memory::Array<std::int32_t> first;
    page_memory::Array<std::int32_t> last;
};

FaceRows face_rows(const Mesh& mesh, const geometry_pass::ScreenPoints& screen, CullMode cullmode,
                   int sample_width, int sample_height, int threads) {
    const std::size_t face_count = mesh.faces.size();
    FaceRows rows;  // every entry is written once, below
    rows.first.resize_for_overwrite(face_count);
    rows.last.resize_for_overwrite(face_count);
    // In chunks of faces shared by the threads.
    constexpr std::int64_t chunk = 16384;
    const auto chunks = static_cast<std::int64_t>((face_count + chunk - 1) / chunk);
    worker_pool::for_each(chunks, threads, [&](std::int64_t c) {
        const auto begin = static_cast<std::size_t>(c * chunk);
        const std::size_t end = std::min(face_count, begin + chunk);
        for (std::size_t i = begin; i < end; ++i) {
            Point3 p1, p2, p3;
            int first = -1;  // unless the face is drawn and can touch a row
            int last = -1;
            if (geometry_pass::place_corners(screen, mesh.faces[i], cullmode, p1, p2, p3)) {
                sample_rows(p1, p2, p3, sample_width, sample_height, first, last);
            }
            rows.first[i] = first;
            rows.last[i] = last;
        }
    });
    return rows;
}

// Bytes of the band lists and of the workers' band buffers with bands of
// `rows_per_band` canvas rows. The lists are counted over at most about 2^16
// faces spread evenly over the mesh: the band height decides only memory and
// speed, never a pixel.
std::int64_t schedule_bytes(const FaceRows& rows, int width, int height, int ssf, int rows_per_band,
                            int threads) {
    const int band_samples = rows_per_band * ssf;
    const std::size_t stride = rows.first.size() / 65536 + 1;
    std::int64_t entries = 0;
    for (std::size_t i = 0; i < rows.first.size(); i += stride) {
        if (rows.first[i] >= 0) {
            entries += rows.last[i] / band_samples - rows.first[i] / band_samples + 1;
        }
    }
    entries *= static_cast<std::int64_t>(stride);
    const int bands = band_count_of(height, rows_per_band);
    const std::int64_t band_bytes = sample_band::Samples::bytes(width, rows_per_band, ssf);
    return entries * std::int64_t{sizeof(std::size_t)} + std::min(threads, bands) * band_bytes;
}

// The default band height, or a taller one where faces that span many bands
// would make the band lists larger than the taller bands' buffers; never so
// tall that a thread is left without a band.
int choose_rows_per_band(const FaceRows& rows, int width, int height, int ssf, int threads) {
    int best = default_rows_per_band(width, height, ssf, threads);
    std::int64_t best_bytes = schedule_bytes(rows, width, height, ssf, best, threads);
    const int tallest = std::max(best, height / std::min(threads, height));
    for (int r = best; r < tallest;) {
        r = static_cast<int>(std::min<std::int64_t>(std::int64_t{r} * 2, tallest));
        const std::int64_t bytes = schedule_bytes(rows, width, height, ssf, r, threads);
        if (bytes < best_bytes) {
            best = r;
            best_bytes = bytes;
        }
    }
    return best;
}

// Lists each face in its bands, on `threads` threads: the faces are cut into
// a few runs, each counted and later filled by one thread, and a run's
// entries follow those of all earlier runs in every band, so that each band
// lists its faces in mesh order.
void bin_faces(const FaceRows& rows, int band_samples, int threads, Schedule& schedule) {
    const std::size_t face_count = rows.first.size();
    const auto bands = static_cast<std::size_t>(schedule.band_count);
    const std::size_t most_runs = std::max<std::size_t>(1, (std::size_t{1} << 20) / bands);
    const std::size_t runs = std::clamp<std::size_t>(
        face_count / 65536, 1,
        std::min<std::size_t>(4 * static_cast<std::size_t>(threads), most_runs));
    const std::size_t run_length = (face_count + runs - 1) / runs;
    auto for_each_entry = [&](std::size_t run, auto&& visit) {
        const std::size_t end = std::min(face_count, (run + 1) * run_length);
        for (std::size_t i = run * run_length; i < end; ++i) {
            if (rows.first[i] >= 0) {
                for (int b = rows.first[i] / band_samples; b <= rows.last[i] / band_samples; ++b) {
                    visit(i, static_cast<std::size_t>(b));
                }
            }
        }
    };
    const auto in_parallel = [&](auto&& work_on_run) {
        worker_pool::for_each(static_cast<std::int64_t>(runs), threads,
                              [&](std::int64_t r) { work_on_run(static_cast<std::size_t>(r)); });
    };
    // slot[r * bands + b]: first the entries of run r in band b, then where
    // they start in the list.
    std::vector<std::size_t> slot(runs * bands, 0);
    in_parallel([&](std::size_t r) {
        for_each_entry(r, [&](std::size_t, std::size_t b) { ++slot[r * bands + b]; });
    });
    schedule.start.resize(bands + 1);
    std::size_t total = 0;
    for (std::size_t b = 0; b < bands; ++b) {
        schedule.start[b] = total;
        for (std::size_t r = 0; r < runs; ++r) {
            const std::size_t n = slot[r * bands + b];
            slot[r * bands + b] = total;
            total += n;
        }
    }
    schedule.start[bands] = total;
    schedule.faces.resize_for_overwrite(total);
    in_parallel([&](std::size_t r) {
        for_each_entry(
            r, [&](std::size_t i, std::size_t b) { schedule.faces[slot[r * bands + b]++] = i; });
    });
}

}  // namespace

int default_rows_per_band(int width, int height, int ssf, int threads) {
    const std::int64_t samples_per_row = std::int64_t{ssf} * ssf * std::max(width, 1);
    std::int64_t rows = std::max<std::int64_t>(1, samples_per_band / samples_per_row);
    // Sixteen bands per thread at least, so that the threads share the work
    // and a small canvas's band buffers stay below the canvas's own buffers
    // (a pixel's samples hold nine times its bytes).
    const std::int64_t balanced = (std::int64_t{height} + 16 * threads - 1) / (16 * threads);
    rows = std::min(rows, std::max<std::int64_t>(1, balanced));
    return static_cast<int>(rows);
}

Schedule make(const Mesh& mesh, const geometry_pass::ScreenPoints& screen, CullMode cullmode,
              int width, int height, int ssf, int rows_per_band, int threads) {
    const FaceRows rows = face_rows(mesh, screen, cullmode, width * ssf, height * ssf, threads);
    Schedule schedule;
    schedule.rows_per_band = rows_per_band > 0
                                 ? std::min(rows_per_band, height)
                                 : choose_rows_per_band(rows, width, height, ssf, threads);
    schedule.band_count = band_count_of(height, schedule.rows_per_band);
    bin_faces(rows, schedule.rows_per_band * ssf, threads, schedule);
    return schedule;
}

}  // namespace band_schedule
