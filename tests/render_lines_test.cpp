// Line art on analytic scenes: contours where one surface passes in front of
// another of the same material, creases where flat faces meet, and no line
// inside a smooth sphere or a plane seen nearly edge-on. Each scene is drawn
// without passes and with them; a line pixel is one that a pass blackened
// inside the model's silhouette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Render/Frame.h"
#include "Render/Outline.h"
#include "Render/Render.h"

namespace {

constexpr double pi = 3.14159265358979323846;
const Color background(0.5, 0.5, 0.5);
const Material clay = Material::clay(Color(0.8, 0.8, 0.8));
const std::vector<SunLight> lights{SunLight(Vec3(0.5, 0.5, -1), Color(1, 1, 1))};

// A sphere of `radius` around `centre` with its true normals, as smooth
// normals give it.
void add_sphere(Mesh& mesh, const Point3& centre, double radius) {
    constexpr int rows = 48;
    constexpr int cols = 96;
    auto vertex = [&](int i, int j) {
        const double theta = pi * i / rows;
        const double phi = 2 * pi * j / cols;
        const Vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta),
                     std::sin(theta) * std::sin(phi));
        return Vertex(
            Point3(centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z), n,
            Point2());
    };
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            mesh.add_face(Face(vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), &clay));
            mesh.add_face(Face(vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1), &clay));
        }
    }
}

// A unit cube around the origin with flat normals.
Mesh cube() {
    Mesh mesh;
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    auto corner = [](int k) {
        return Point3((k & 4) ? 0.5 : -0.5, (k & 2) ? 0.5 : -0.5, (k & 1) ? 0.5 : -0.5);
    };
    for (const auto& f : faces) {
        const Point3 a = corner(f[0]), b = corner(f[1]), c = corner(f[2]), d = corner(f[3]);
        const Vec3 n = cross(b - a, c - a).normalize();
        mesh.add_face(
            Face(Vertex(a, n, Point2()), Vertex(b, n, Point2()), Vertex(c, n, Point2()), &clay));
        mesh.add_face(
            Face(Vertex(a, n, Point2()), Vertex(c, n, Point2()), Vertex(d, n, Point2()), &clay));
    }
    return mesh;
}

Matrix4 view(double size, double scale, double pitch, double yaw) {
    return Matrix4::translation(Vec3(size / 2, size / 2, 0)) *
           Matrix4::scaling(Vec3(scale, scale, scale)) * Matrix4::rotation(pitch, Vec3(1, 0, 0)) *
           Matrix4::rotation(yaw, Vec3(0, 1, 0));
}

Image drawn(const Mesh& mesh, const Matrix4& transform, std::vector<frame::LineKind> passes,
            int threads = 2) {
    Image canvas(96, 96);
    canvas.clear(background);
    frame::Settings settings;
    settings.threads = threads;
    settings.passes = std::move(passes);
    frame::render(mesh, transform, lights, canvas, settings);
    return canvas;
}

bool black(const PixelBytes& c) { return c == PixelBytes{0, 0, 0}; }

// Pixels inside the silhouette (drawn on without passes) that the passes
// blackened.
int line_pixels_inside(const Mesh& mesh, const Matrix4& transform,
                       const std::vector<frame::LineKind>& passes) {
    const Image bare = drawn(mesh, transform, {});
    const Image lined = drawn(mesh, transform, passes);
    int count = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            const PixelBytes& b = bare(x, y);
            const bool inside = !(b == pixel_bytes(background));
            count += inside && !black(b) && black(lined(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST(LineArt, DepthDrawsTheFrontSpheresRimOverTheBackOne) {
    Mesh mesh;
    add_sphere(mesh, Point3(-0.3, 0, 0.5), 0.6);   // behind
    add_sphere(mesh, Point3(0.35, 0, -0.5), 0.5);  // in front, overlapping it on screen
    const Matrix4 t = view(96, 60, 0, 0);
    EXPECT_EQ(line_pixels_inside(mesh, t, {frame::material_kind}), 0);
    // The front sphere's rim runs across the back sphere for about a
    // semicircle of the front one's 30-pixel radius.
    EXPECT_GT(line_pixels_inside(mesh, t, {frame::depth_kind}), 30);
}

TEST(LineArt, CreaseDrawsTheCubesInnerEdges) {
    const Mesh box = cube();
    const Matrix4 t = view(96, 40, -0.5, 0.7);  // three faces in sight
    EXPECT_EQ(line_pixels_inside(box, t, {frame::material_kind}), 0);
    // Three inner edges, each some 20 pixels long on screen.
    EXPECT_GT(line_pixels_inside(box, t, {frame::crease_kind}), 40);
    EXPECT_EQ(line_pixels_inside(box, t, {frame::depth_kind}), 0);
}

TEST(LineArt, NoLineInsideASmoothSphereOrAPlaneNearlyEdgeOn) {
    Mesh sphere;
    add_sphere(sphere, Point3(0, 0, 0), 0.9);
    const std::vector<frame::LineKind> all{frame::material_kind, frame::depth_kind,
                                           frame::crease_kind};
    EXPECT_EQ(line_pixels_inside(sphere, view(96, 50, 0.3, 0.2), all), 0);
    Mesh plane;
    const Vec3 n(0, 0, -1);
    auto v = [&](double x, double y) { return Vertex(Point3(x, y, 0), n, Point2()); };
    plane.add_face(Face(v(-1, -1), v(1, -1), v(1, 1), &clay));
    plane.add_face(Face(v(-1, -1), v(1, 1), v(-1, 1), &clay));
    const double tilt = 85 * pi / 180;
    EXPECT_EQ(line_pixels_inside(plane, view(96, 40, 0, tilt), all), 0);
    EXPECT_EQ(line_pixels_inside(plane, view(96, 40, tilt, 0), all), 0);
}

TEST(LineArt, LinesAreTheSameForEveryThreadCount) {
    Mesh mesh;
    add_sphere(mesh, Point3(-0.3, 0, 0.5), 0.6);
    add_sphere(mesh, Point3(0.35, 0, -0.5), 0.5);
    const Matrix4 t = view(96, 60, 0.2, 0.3);
    const std::vector<frame::LineKind> all{frame::material_kind, frame::depth_kind,
                                           frame::crease_kind};
    const Image one = drawn(mesh, t, all, 1);
    for (const int threads : {2, 3}) {
        const Image other = drawn(mesh, t, all, threads);
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x) {
                ASSERT_TRUE(one(x, y) == other(x, y))
                    << x << ", " << y << ", " << threads << " threads";
            }
        }
    }
}

// Marks inked at width 3 on a flat canvas: '>' a contour mark whose nearer
// neighbour is to its right, 'M' a material mark of the same kind. A line
// grows over the mark's own side as a half disc (round ends), and a contour
// mark with no mark beside it is speckle and stays unpainted.
TEST(LineArt, WideLinesGrowOverTheFartherSideAndSpeckleIsDropped) {
    const std::vector<std::string> marks{"..........", "..........", ".....>....",
                                         ".....>....", ".....>....", "..........",
                                         "..........", ".>......M.", ".........."};
    const std::vector<std::string> inked{".....#....", "....##....", "...###....",
                                         "...###....", "...###....", "....##..#.",
                                         ".....#.##.", "......###.", ".......##."};
    const int w = 10;
    const int h = static_cast<int>(marks.size());
    Array2D<std::uint8_t> lines(w, h);
    Array2D<double> depth(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const char c = marks[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            lines(x, y) = c == '>'   ? outline::mark_towards_x_plus
                          : c == 'M' ? outline::mark_towards_x_plus | outline::mark_material
                                     : 0;
        }
    }
    Image canvas(w, h);
    canvas.clear(background);
    outline::ink(canvas, lines, depth, 3, 1.0, Color(0, 0, 0), nullptr, 0, h);
    std::vector<std::string> got;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            row += black(canvas(x, y)) ? '#' : '.';
        }
        got.push_back(row);
    }
    EXPECT_EQ(got, inked);
}

}  // namespace

// The kinds of line are one table, and what a pass reads follows from its
// type: a frame keeps its normals exactly when a kind it draws reads them,
// so that no list of passes can reach a pass without its normals.
TEST(LineKinds, AFrameKeepsWhatItsKindsRead) {
    struct Case {
        const char* name;
        std::vector<frame::LineKind> passes;
        bool normals;
    };
    const Case cases[] = {
        {"none", {}, false},
        {"material", {frame::material_kind}, false},
        {"depth", {frame::depth_kind}, true},
        {"material and crease", {frame::material_kind, frame::crease_kind}, true},
        {"a depth pass under another name", {frame::LineKind("mine", frame::depth_lines)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame::Settings settings;
        settings.passes = c.passes;
        EXPECT_EQ(frame::keeps_normals(settings), c.normals);
    }
    std::vector<std::string_view> names;
    for (const frame::LineKind& kind : frame::line_kinds) {
        names.push_back(kind.name());
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"material", "depth", "crease"}));
    static_assert(!std::is_constructible_v<frame::LineKind, std::string_view, frame::Pass, bool>);
}

namespace {

const Material band_a;
const Material band_b;

}  // namespace

// The material rule marked band by band, within each band's rows and then
// across each pair of neighbouring bands, marks exactly what it marks over
// the whole canvas, whatever the band height and tiles. The band buffers
// hold stray values outside the touched tiles and the two background
// columns beside each run of them, which the rule must not read; depths
// include ties, infinities, not-a-number and both zeros.
TEST(MaterialLinesByBand, MarkWhatTheWholeCanvasRuleMarks) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const Material* const materials[] = {nullptr, &band_a, &band_b};
    const double depths[] = {1.0, 2.0, 2.0, 3.0, inf, std::nan(""), 0.0, -0.0};
    std::mt19937 rng(5150);
    std::uniform_int_distribution<int> pick_material(0, 2);
    std::uniform_int_distribution<int> pick_depth(0, 7);
    std::uniform_int_distribution<int> percent(0, 99);
    struct Case {
        int width, height, tile, rows_per_band;
    };
    const Case cases[] = {{1, 1, 1, 1},    {5, 7, 1, 1},   {23, 13, 4, 2},
                          {40, 13, 16, 3}, {40, 9, 40, 5}, {37, 11, 8, 4}};
    for (const Case& c : cases) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tile " << c.tile
                                            << " rows " << c.rows_per_band << " round " << round);
            const int tiles = (c.width + c.tile - 1) / c.tile;
            const int bands = (c.height + c.rows_per_band - 1) / c.rows_per_band;
            std::vector<std::vector<std::uint8_t>> touched(static_cast<std::size_t>(bands));
            for (auto& band : touched) {
                for (int t = 0; t < tiles; ++t) {
                    band.push_back(percent(rng) < 70 ? 1 : 0);
                }
            }
            // The canvas: runs of one material, background outside touched tiles.
            Array2D<double> depth(c.width, c.height);
            Array2D<const Material*> material(c.width, c.height);
            for (int y = 0; y < c.height; ++y) {
                const Material* m = materials[pick_material(rng)];
                for (int x = 0; x < c.width; ++x) {
                    if (percent(rng) < 30) {
                        m = materials[pick_material(rng)];
                    }
                    const bool drawn = touched[static_cast<std::size_t>(y / c.rows_per_band)]
                                              [static_cast<std::size_t>(x / c.tile)] != 0;
                    material(x, y) = drawn ? m : nullptr;
                    depth(x, y) = drawn ? depths[pick_depth(rng)] : inf;
                }
            }
            Array2D<std::uint8_t> expected(c.width, c.height);
            outline::material_lines(depth, material, expected, 0, c.height);

            std::vector<std::unique_ptr<Array2D<double>>> band_depth;
            std::vector<std::unique_ptr<Array2D<const Material*>>> band_material;
            for (int b = 0; b < bands; ++b) {
                band_depth.push_back(std::make_unique<Array2D<double>>(c.width, c.rows_per_band));
                band_material.push_back(
                    std::make_unique<Array2D<const Material*>>(c.width, c.rows_per_band));
                const auto& band_touched = touched[static_cast<std::size_t>(b)];
                for (int r = 0; r < c.rows_per_band && b * c.rows_per_band + r < c.height; ++r) {
                    const int y = b * c.rows_per_band + r;
                    for (int x = 0; x < c.width; ++x) {
                        // Within two columns of a touched tile: the canvas's
                        // value; farther off, a stray one.
                        bool near = false;
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int x2 = x + dx;
                            near |= x2 >= 0 && x2 < c.width &&
                                    band_touched[static_cast<std::size_t>(x2 / c.tile)] != 0;
                        }
                        (*band_depth.back())(x, r) = near ? depth(x, y) : -1.0;
                        (*band_material.back())(x, r) = near ? material(x, y) : &band_a;
                    }
                }
            }
            const auto pixels = [&](int b) {
                const int first_row = b * c.rows_per_band;
                return outline::BandPixels{*band_depth[static_cast<std::size_t>(b)],
                                           *band_material[static_cast<std::size_t>(b)],
                                           first_row,
                                           std::min(c.height, first_row + c.rows_per_band),
                                           touched[static_cast<std::size_t>(b)],
                                           c.tile};
            };
            Array2D<std::uint8_t> actual(c.width, c.height);
            for (int b = bands - 1; b >= 0; --b) {  // in any order
                outline::material_lines_in_band(pixels(b), actual);
                if (b + 1 < bands) {
                    outline::material_lines_between(pixels(b), pixels(b + 1), actual);
                }
            }
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    ASSERT_EQ(+actual(x, y), +expected(x, y)) << "pixel " << x << ", " << y;
                }
            }
        }
    }
}
