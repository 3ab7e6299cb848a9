#include "Render/Frame.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "Base/WorkerPool.h"
#include "Render/BandSchedule.h"
#include "Render/Outline.h"
#include "Render/SampleBand.h"

namespace frame {

namespace {

constexpr int ssf = 3;  // the supersampling factor of every frame

// Uncovered pixels keep their colour.
void shade(Image& canvas, int x, int y, double depth, const Vec3& normal, const Material* material,
           const std::vector<SunLight>& lights) {
    if (material != nullptr) {
        canvas.set(x, y, light_fragment(Vec3(x, y, depth), normal, *material, lights));
    }
}

// The bytes of the last pixel shaded from a material, for the next pixel
// with the same normal, bit for bit, and the same material: sun lights shade
// alike wherever the pixel lies, so neighbours on a flat face, which share
// their normal, share their colour without lighting each one again.
class ShadeCache {
public:
    ShadeCache(const std::vector<SunLight>& lights_, const shading::Style& style_)
        : lights(lights_), style(style_) {}

    void shade(Image& canvas, int x, int y, const sample_band::PixelSurface& s) {
        if (s.textured) {
            canvas.set(
                x, y,
                shading::shade(Vec3(x, y, s.depth), s.normal,
                               texturing::shaded_with(*s.material, s.colour), lights, style));
            return;
        }
        if (s.material != material || std::memcmp(&s.normal, &normal, sizeof(Vec3)) != 0) {
            material = s.material;
            normal = s.normal;
            bytes = pixel_bytes(
                shading::shade(Vec3(x, y, s.depth), s.normal, *s.material, lights, style));
        }
        canvas(x, y) = bytes;
    }

private:
    const std::vector<SunLight>& lights;
    const shading::Style& style;
    const Material* material = nullptr;  // none yet
    Vec3 normal;
    PixelBytes bytes;
};

// Which per-pixel results a frame keeps for its lines.
enum class Kept {
    CANVAS,   // canvas-sized depth and materials, for every kind of line and width
    BANDS,    // each band's own, for one-pixel material lines, which the bands mark
    NOTHING,  // no lines
};

Kept kept_for_lines(const Settings& settings) {
    if (settings.passes.empty()) {
        return Kept::NOTHING;
    }
    const bool material_only =
        settings.passes.size() == 1 && settings.passes.front() == material_kind;
    return material_only && settings.line_width <= 1 ? Kept::BANDS : Kept::CANVAS;
}

// The outer pixel rows of the bands drawn so far, each kept until the band
// on its other side is drawn too: the material rule between two bands'
// rows needs the pixels of both, and the band that comes second marks it.
class BandEdges {
public:
    BandEdges(int band_count_, int width_, int tile_)
        : band_count(band_count_), width(width_), tile(tile_) {
        boundaries.resize(static_cast<std::size_t>(std::max(band_count - 1, 0)));
    }

    // Band b's pixels are done: keeps its first and last rows for the
    // boundaries below and above it, and marks those whose other band is
    // done already.
    void band_done(int b, const outline::BandPixels& pixels, Array2D<std::uint8_t>& lines) {
        if (b > 0) {  // boundary b - 1 lies between band b - 1's last row and band b's first
            deposit(static_cast<std::size_t>(b - 1), false, keep_row(pixels, pixels.first_row),
                    lines);
        }
        if (b + 1 < band_count) {
            deposit(static_cast<std::size_t>(b), true, keep_row(pixels, pixels.end_row - 1), lines);
        }
    }

private:
    // One kept row: canvas row `row`, with its band's touched tiles.
    struct Row {
        Array2D<double> depth;
        Array2D<const Material*> material;
        std::vector<std::uint8_t> touched;
        int row = 0;

        explicit Row(int width) : depth(width, 1), material(width, 1) {}
        outline::BandPixels pixels(int tile_width) const {
            return {depth, material, row, row + 1, touched, tile_width};
        }
    };
    struct Boundary {
        std::unique_ptr<Row> lower;  // the last row of the band below
        std::unique_ptr<Row> upper;  // the first row of the band above
    };

    // A copy of the pixels of the touched tiles of canvas row y.
    std::unique_ptr<Row> keep_row(const outline::BandPixels& pixels, int y) {
        std::unique_ptr<Row> kept;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!spare.empty()) {
                kept = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!kept) {
            kept = std::make_unique<Row>(width);
        }
        kept->row = y;
        kept->touched = pixels.touched;
        const int r = y - pixels.first_row;
        for (std::size_t t = 0; t < pixels.touched.size(); ++t) {
            if (pixels.touched[t] != 0) {
                const int x0 = static_cast<int>(t) * pixels.tile;
                const int n = std::min(width, x0 + pixels.tile) - x0;
                std::copy_n(&pixels.depth(x0, r), n, &kept->depth(x0, 0));
                std::copy_n(&pixels.material(x0, r), n, &kept->material(x0, 0));
            }
        }
        return kept;
    }

    void deposit(std::size_t k, bool lower, std::unique_ptr<Row> row,
                 Array2D<std::uint8_t>& lines) {
        std::unique_ptr<Row> below;
        std::unique_ptr<Row> above;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            Boundary& boundary = boundaries[k];
            (lower ? boundary.lower : boundary.upper) = std::move(row);
            if (!boundary.lower || !boundary.upper) {
                return;  // the other band marks it
            }
            below = std::move(boundary.lower);
            above = std::move(boundary.upper);
        }
        outline::material_lines_between(below->pixels(tile), above->pixels(tile), lines);
        const std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(std::move(below));
        spare.push_back(std::move(above));
    }

    int band_count;
    int width;
    int tile;  // pixels across a tile
    std::mutex mutex;
    std::vector<Boundary> boundaries;
    std::vector<std::unique_ptr<Row>> spare;
};

}  // namespace

void material_outline(const PassInput& input, int first_row, int end_row) {
    outline::material_lines(input.depth, input.material, input.lines, first_row, end_row,
                            input.tiles);
}

void depth_lines(const NormalPassInput& input, int first_row, int end_row) {
    const PassInput& f = input.frame;
    outline::depth_contours(f.depth, input.normal, f.material, f.settings.contour_gap, f.lines,
                            first_row, end_row, f.tiles);
}

void crease_lines(const NormalPassInput& input, int first_row, int end_row) {
    const PassInput& f = input.frame;
    outline::creases(f.depth, input.normal, f.material, f.settings.crease_cos, f.lines, first_row,
                     end_row, f.tiles);
}

void LineKind::mark(const PassInput& input, const Array2D<Vec3>* normal, int first_row,
                    int end_row) const {
    if (with_normals != nullptr) {
        with_normals(NormalPassInput{input, *normal}, first_row, end_row);
    } else {
        plain(input, first_row, end_row);
    }
}

bool keeps_normals(const Settings& settings) {
    return std::any_of(settings.passes.begin(), settings.passes.end(),
                       [](const LineKind& kind) { return kind.needs_normals(); });
}

std::uint64_t buffer_bytes(int width, int height, const Settings& settings) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) *
                                 static_cast<std::uint64_t>(std::max(height, 0));
    const Kept kept = kept_for_lines(settings);
    const std::uint64_t line_mask = kept != Kept::NOTHING ? sizeof(std::uint8_t) : 0;
    const std::uint64_t surfaces =
        kept == Kept::CANVAS ? sizeof(double) + sizeof(const Material*) : 0;
    const std::uint64_t normals = keeps_normals(settings) ? sizeof(Vec3) : 0;
    return pixels * (line_mask + surfaces + normals);
}

void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, const Settings& settings) {
    const int width = canvas.width;
    const int height = canvas.height;
    if (width <= 0 || height <= 0) {
        return;
    }
    const int threads = std::max(settings.threads, 1);
    const CullMode cullmode = settings.cullmode;
    Array2D<std::uint8_t>* const coverage = settings.coverage;
    const Matrix4 transform2 = sample_band::sample_transform(transform, ssf);
    const geometry_pass::ScreenPoints screen(mesh, transform2, threads);
    const band_schedule::Schedule schedule = band_schedule::make(
        mesh, screen, cullmode, width, height, ssf, settings.rows_per_band, threads);
    const Kept kept = kept_for_lines(settings);
    const bool canvas_kept = kept == Kept::CANVAS;
    // Fresh buffers: every material null and every normal zero, as an
    // uncovered pixel has them, so that untouched tiles need only their
    // depth, and that only near the lines. Bands that mark their own lines
    // keep no canvas-sized depth or materials at all.
    Array2D<double> depth_buffer(canvas_kept ? width : 0, canvas_kept ? height : 0);
    Array2D<const Material*> material_buffer(canvas_kept ? width : 0, canvas_kept ? height : 0);
    const auto normal_buffer =
        keeps_normals(settings) ? std::make_unique<Array2D<Vec3>>(width, height) : nullptr;
    const int tile_width = std::max(settings.tile_width, 0);
    std::optional<Tiles> tiles;
    if (tile_width > 0) {
        tiles.emplace(width, height, tile_width, schedule.rows_per_band);
    }
    const bool any_lines = kept != Kept::NOTHING;
    Array2D<std::uint8_t> lines(any_lines ? width : 0, any_lines ? height : 0);
    BandEdges edges(schedule.band_count, width, tile_width > 0 ? tile_width : width);
    // The background's bytes, converted once for every uncovered pixel.
    const std::optional<PixelBytes> background =
        settings.background ? std::optional<PixelBytes>(pixel_bytes(*settings.background))
                            : std::nullopt;
    const auto fill_background = [&](int y, int x0, int x1) {
        if (background) {
            canvas.fill(y, x0, x1, *background);
        }
    };

    // Each band writes only its own rows of the canvas and of the buffers.
    const int band_count = schedule.band_count;
    std::atomic<std::int64_t> next_band{0};
    worker_pool::run(std::min(threads, band_count), next_band, band_count, [&]() {
        sample_band::Samples samples(width, schedule.rows_per_band, ssf, tile_width,
                                     settings.textures,
                                     settings.colours && mesh.colours.size() > 0);
        // The band's own pixels, where the bands mark their lines.
        const bool band_kept = kept == Kept::BANDS;
        Array2D<double> band_depth(band_kept ? width : 0, band_kept ? schedule.rows_per_band : 0);
        Array2D<const Material*> band_material(band_kept ? width : 0,
                                               band_kept ? schedule.rows_per_band : 0);
        ShadeCache shading(lights, settings.style);
        const bool surfaces = settings.style.fill != shading::Fill::NONE;
        for (std::int64_t b = next_band++; b < band_count; b = next_band++) {
            const std::size_t begin = schedule.start[static_cast<std::size_t>(b)];
            const std::size_t end = schedule.start[static_cast<std::size_t>(b) + 1];
            const int first_row = static_cast<int>(b) * schedule.rows_per_band;
            const sample_band::Band band{
                mesh,           schedule.faces.data() + begin,
                end - begin,    transform2,
                screen,         cullmode,
                first_row,      std::min(height, first_row + schedule.rows_per_band),
                tile_width == 0};
            const auto on_pixel = [&](int x, int y, const sample_band::PixelSurface& s) {
                if (canvas_kept) {
                    depth_buffer(x, y) = s.depth;
                    material_buffer(x, y) = s.material;
                } else if (band_kept) {
                    band_depth(x, y - first_row) = s.depth;
                    band_material(x, y - first_row) = s.material;
                }
                if (normal_buffer) {
                    (*normal_buffer)(x, y) = s.normal;
                }
                const bool drawn = surfaces && s.material != nullptr;
                if (drawn) {
                    shading.shade(canvas, x, y, s);
                } else {
                    fill_background(y, x, x + 1);
                }
                if (coverage != nullptr) {
                    (*coverage)(x, y) = drawn ? 1 : 0;
                }
            };
            const auto on_uncovered = [&](int y, int x0, int x1) {
                fill_background(y, x0, x1);  // the depth waits for the lines, below
                if (coverage != nullptr) {
                    std::fill(&(*coverage)(x0, y), &(*coverage)(x0, y) + (x1 - x0), 0);
                }
                if (band_kept) {  // the two columns at either end, beside the touched tiles
                    for (const int x : {x0, x0 + 1, x1 - 2, x1 - 1}) {
                        if (x >= x0 && x < x1) {
                            band_depth(x, y - first_row) = std::numeric_limits<double>::infinity();
                            band_material(x, y - first_row) = nullptr;
                        }
                    }
                }
            };
            sample_band::draw(band, samples, on_pixel, on_uncovered);
            if (settings.on_band) {
                settings.on_band(samples, band.first_row, band.end_row);
            }
            if (tiles) {
                std::copy(samples.touched.begin(), samples.touched.end(),
                          tiles->drawn.begin() + b * tiles->columns);
            }
            if (band_kept) {
                const outline::BandPixels pixels{
                    band_depth,   band_material,   band.first_row,
                    band.end_row, samples.touched, tile_width > 0 ? tile_width : width};
                outline::material_lines_in_band(pixels, lines);
                edges.band_done(static_cast<int>(b), pixels, lines);
            }
        }
    });
    if (!any_lines) {
        return;
    }
    // Each pass marks its lines, then the lines are inked; each step over
    // blocks of rows on all threads, the next when all rows are done.
    const Tiles* const near = tiles ? &*tiles : nullptr;
    const PassInput input{depth_buffer, material_buffer, lines, settings, near};
    constexpr int pass_rows = 64;
    const int blocks = (height + pass_rows - 1) / pass_rows;
    const auto over_rows = [&](const auto& step) {
        worker_pool::for_each(blocks, threads, [&](std::int64_t k) {
            const int first_row = static_cast<int>(k) * pass_rows;
            step(first_row, std::min(height, first_row + pass_rows));
        });
    };
    if (canvas_kept && tiles) {
        // Untouched tiles are uncovered, at infinite depth. The lines read a
        // depth at most a line width and one pixel away from a pixel next
        // to a surface: only there is it written.
        const int reach = 2 * std::max(settings.line_width, 1) + 1;
        const int tile = tiles->tile_width;
        over_rows([&](int first_row, int end_row) {
            for (int y = first_row; y < end_row; ++y) {
                tiles->near(y, reach, [&](int x0, int x1) {
                    for (int t = x0 / tile; t * tile < x1; ++t) {
                        if (!tiles->flagged(t, y)) {
                            const int from = std::max(x0, t * tile);
                            const int to = std::min(x1, (t + 1) * tile);
                            std::fill(&depth_buffer(from, y), &depth_buffer(from, y) + (to - from),
                                      std::numeric_limits<double>::infinity());
                        }
                    }
                });
            }
        });
    }
    if (canvas_kept) {
        for (const LineKind& kind : settings.passes) {
            over_rows([&](int first_row, int end_row) {
                kind.mark(input, normal_buffer.get(), first_row, end_row);
            });
        }
    }
    // One-pixel lines read no depth: the bands' marks are all they ink.
    over_rows([&](int first_row, int end_row) {
        outline::ink(canvas, lines, depth_buffer, settings.line_width, settings.contour_gap,
                     settings.line_color, coverage, first_row, end_row, near);
    });
}

CanvasBuffers::CanvasBuffers(int width, int height)
    : depth(width, height), normal(width, height), material(width, height) {}

void render_whole_canvas(const Mesh& mesh, const Matrix4& transform,
                         const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                         CanvasBuffers& buffers, int ssf_) {
    supersample(mesh, transform, buffers.depth, buffers.normal, buffers.material, ssf_, cullmode);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            shade(canvas, x, y, buffers.depth(x, y), buffers.normal(x, y), buffers.material(x, y),
                  lights);
        }
    }
    outline_material_bounds(canvas, buffers.depth, buffers.normal, buffers.material);
}

}  // namespace frame

void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, CullMode cullmode, Array2D<std::uint8_t>* coverage) {
    frame::Settings settings;
    settings.cullmode = cullmode;
    settings.threads = worker_pool::default_threads();
    settings.coverage = coverage;
    frame::render(mesh, transform, lights, canvas, settings);
}
