// The frame: a mesh drawn into a canvas, supersampled at 3, shaded, then
// finished by its passes (the material outline by default).
//
// The supersampled canvas is drawn in horizontal bands of canvas rows (the
// band schedule), each band cleared, drawn and reduced to pixels by the one
// band routine and then shaded; bands run on several threads. Every pixel
// gets exactly what one pass over canvas-sized buffers nine times larger
// would give it, while peak memory stays close to the canvas's own size.
// The passes after shading compare neighbouring pixels, so they wait for
// every band; one-pixel material lines alone are marked by the bands
// themselves (each within its rows, and across to a neighbouring band once
// both are drawn), so that such a frame keeps no canvas-sized depth or
// materials.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Render/Render.h"
#include "Render/Shading.h"
#include "Render/Tiles.h"

namespace sample_band {
struct Samples;
}

namespace frame {

struct Settings;

// What a line pass works on: the frame's per-pixel results, the mask it
// marks its lines in, and the frame's settings.
struct PassInput {
    // With tiles, the depth of a pixel in no flagged tile is stored (as
    // infinity) only within 2 * line width + 1 pixels of a flagged tile.
    const Array2D<double>& depth;
    const Array2D<const Material*>& material;
    Array2D<std::uint8_t>& lines;
    const Settings& settings;
    const Tiles* tiles;  // where surfaces can be; null: anywhere
};

// A kind of line. It marks the pixels of the rows [first_row, end_row) that
// its rule puts a line on, deciding each from the buffers alone, so that
// blocks of rows run on all threads at once. It marks only pixels that show
// a surface or have an edge neighbour that does, so that it may pass over
// the pixels far from input.tiles' flagged tiles, and so does the ink. Once
// every pass has marked its lines, the marked pixels are inked at the
// settings' width and colour.
using Pass = void (*)(const PassInput& input, int first_row, int end_row);

// The same for a pass that reads the frame's unit normals as well.
struct NormalPassInput {
    const PassInput& frame;
    const Array2D<Vec3>& normal;
};
using NormalPass = void (*)(const NormalPassInput& input, int first_row, int end_row);

// The farther of two edge neighbours with different materials.
void material_outline(const PassInput& input, int first_row, int end_row);

// Contours and creases (outline::depth_contours, outline::creases).
void depth_lines(const NormalPassInput& input, int first_row, int end_row);
void crease_lines(const NormalPassInput& input, int first_row, int end_row);

// A kind of line: its name and its pass. What the pass needs from the frame
// follows from the pass's own type, and the frame keeps whatever a kind it
// draws needs, so no pass can run without it.
class LineKind {
public:
    constexpr LineKind(std::string_view name_, Pass pass)
        : kind_name(name_), plain(pass), with_normals(nullptr) {}
    constexpr LineKind(std::string_view name_, NormalPass pass)
        : kind_name(name_), plain(nullptr), with_normals(pass) {}

    constexpr std::string_view name() const { return kind_name; }
    constexpr bool needs_normals() const { return with_normals != nullptr; }
    constexpr bool operator==(const LineKind&) const = default;

    // Marks the lines of the rows [first_row, end_row); `normal` is the
    // frame's normal buffer, kept whenever needs_normals().
    void mark(const PassInput& input, const Array2D<Vec3>* normal, int first_row,
              int end_row) const;

private:
    std::string_view kind_name;
    Pass plain;
    NormalPass with_normals;
};

inline constexpr LineKind material_kind{"material", material_outline};
inline constexpr LineKind depth_kind{"depth", depth_lines};
inline constexpr LineKind crease_kind{"crease", crease_lines};

// Every kind of line, in the order they are marked.
inline constexpr LineKind line_kinds[] = {material_kind, depth_kind, crease_kind};

// Everything about a frame besides the mesh, the view, the lights and the
// canvas. The picture is the same for every thread count and band height.
struct Settings {
    CullMode cullmode = CULL_NONE;
    int threads = 1;
    int rows_per_band = 0;  // canvas rows a band; 0: chosen from the canvas and the mesh
    // Pixels across a tile: a tile that no face reaches is not sampled, and
    // the lines pass over it unless a surface is near. 0: every pixel is
    // sampled and looked at, the plain route that tests hold this against.
    int tile_width = 16;
    // When set, uncovered pixels get this colour and the canvas need not be
    // cleared first; otherwise they keep theirs.
    std::optional<Color> background = std::nullopt;
    // Canvas-sized; gets 1 for every pixel drawn (a surface covers it, or a
    // pass drew on it) and 0 for every other. Not kept when null.
    Array2D<std::uint8_t>* coverage = nullptr;
    // The kinds of line drawn, in this order. (Not a braced list: GCC 12
    // warns of its temporary array as maybe uninitialized.)
    std::vector<LineKind> passes = std::vector<LineKind>(1, material_kind);
    int line_width = 1;  // pixels
    Color line_color = Color(0.0, 0.0, 0.0);
    double crease_cos = 0.7071067811865476;  // creases fold by more than 45 degrees
    double contour_gap = 1.0;                // pixels in front of a plane that make a contour
    bool textures = false;   // textured materials take their diffuse colour from the texture
    bool colours = false;    // the mesh's own colours, where it has them, give the surface colour
    shading::Style style{};  // how surfaces are filled; the default is two-band toon shading
    // Called with every band's samples once they are drawn, with the band's
    // canvas rows [first_row, end_row), on the thread that drew them: bands
    // run at the same time, and the samples are gone once it returns.
    std::function<void(const sample_band::Samples&, int first_row, int end_row)> on_band = nullptr;
};

// Bytes of the canvas-sized buffers a frame under these settings keeps for
// a width x height canvas: the line mask when it draws lines; depth and
// material per pixel unless its only lines are one pixel wide material
// lines, which the bands mark themselves; normals when kept. The band
// buffers stay a few megabytes whatever the canvas's size and are not
// counted.
std::uint64_t buffer_bytes(int width, int height, const Settings& settings);

// Whether a frame keeps a canvas-sized normal buffer: when a kind of line it
// draws needs one.
bool keeps_normals(const Settings& settings);

// Draws the mesh into the canvas; uncovered pixels keep their colour unless
// the settings give a background.
void render(const Mesh& mesh, const Matrix4& transform, const std::vector<SunLight>& lights,
            Image& canvas, const Settings& settings);

// Canvas-sized depth, normal and material buffers.
struct CanvasBuffers {
    Array2D<double> depth;
    Array2D<Vec3> normal;
    Array2D<const Material*> material;

    CanvasBuffers(int width, int height);
};

// The frame step by step over whole canvas-sized buffers, for tests,
// benchmarks and fuzzing: `supersample` at ssf into `buffers`, every covered
// pixel shaded, material outlines. At ssf 3 the picture is `render`'s.
void render_whole_canvas(const Mesh& mesh, const Matrix4& transform,
                         const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode,
                         CanvasBuffers& buffers, int ssf = 3);

}  // namespace frame
