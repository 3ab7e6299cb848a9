// The whole frame: supersampling, shading and outlines drawn into a canvas,
// checked on scenes whose colours are known by hand and on a golden cube. The
// banded, threaded frame must match the step-by-step pass over whole
// canvas-sized buffers byte for byte, whatever the bands and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/WorkerPool.h"
#include "Render/BandSchedule.h"
#include "Render/Frame.h"
#include "Render/Render.h"
#include "Render/SampleBand.h"
#include "support/SampleLoops.h"
#include "support/TestSupport.h"

namespace {

const Color white(1, 1, 1);
const Color grey(0.5, 0.5, 0.5);

const Material red(Color(0.2, 0, 0), Color(0.9, 0.1, 0.1), Color(1, 1, 1), 20);
const Material green(Color(0, 0.2, 0), Color(0.1, 0.8, 0.2), Color(0.5, 0.5, 0.5), 5);
const Material blue(Color(0, 0, 0.2), Color(0.2, 0.3, 1.0), Color(1, 1, 1), 60);
const Material plain(Color(0.1, 0.1, 0.1), Color(0.5, 0.25, 1), Color(1, 1, 1), 10);

Face flat_face(const Point3& a, const Point3& b, const Point3& c, const Material* m) {
    const Vec3 n(0, 0, 1);
    return Face(Vertex(a, n, Point2()), Vertex(b, n, Point2()), Vertex(c, n, Point2()), m);
}

// An axis-aligned rectangle facing the viewer, as two triangles.
void add_rectangle(Mesh& mesh, double x0, double y0, double x1, double y1, double z,
                   const Material* m) {
    mesh.add_face(flat_face(Point3(x0, y0, z), Point3(x1, y0, z), Point3(x1, y1, z), m));
    mesh.add_face(flat_face(Point3(x0, y0, z), Point3(x1, y1, z), Point3(x0, y1, z), m));
}

// The frame step by step over whole canvas-sized buffers: supersampling,
// shading of every covered pixel, material outlines; on the scalar sample
// loop, which the wider ones must match.
void reference_render(const Mesh& mesh, const Matrix4& transform,
                      const std::vector<SunLight>& lights, Image& canvas, CullMode cullmode) {
    const testsupport::ForcedSampleLoop scalar(sample_loop::Path::SCALAR);
    frame::CanvasBuffers buffers(canvas.width, canvas.height);
    frame::render_whole_canvas(mesh, transform, lights, canvas, cullmode, buffers);
}

// A canvas whose every pixel differs, so that untouched pixels show.
Image patterned(int width, int height) {
    Image canvas(width, height);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            canvas.set(x, y, Color(x / 64.0, y / 64.0, 0.25));
        }
    }
    return canvas;
}

// Bitwise comparison of two canvases; reports the first differing pixel.
void expect_same_canvas(const Image& actual, const Image& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const PixelBytes& a = actual(x, y);
            const PixelBytes& e = expected(x, y);
            if (!(a == e)) {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": bytes (" << +a.r << ", " << +a.g
                              << ", " << +a.b << ") instead of (" << +e.r << ", " << +e.g << ", "
                              << +e.b << ")";
                return;
            }
        }
    }
}

TEST(Render, EmptyMeshLeavesTheCanvasAsItWas) {
    Image canvas = patterned(9, 7);
    render(Mesh(), Matrix4::identity, {SunLight(Vec3(0, 0, 1), white)}, canvas, CULL_NONE);
    expect_same_canvas(canvas, patterned(9, 7));
}

TEST(Render, AllFacesCulledLeavesTheCanvasAsItWas) {
    Mesh mesh;
    add_rectangle(mesh, 1, 1, 6, 5, 0, &plain);  // counter-clockwise
    Image canvas = patterned(9, 7);
    render(mesh, Matrix4::identity, {SunLight(Vec3(0, 0, 1), white)}, canvas, CULL_FRONT);
    expect_same_canvas(canvas, patterned(9, 7));
}

TEST(Render, EmptyCanvasDoesNothing) {
    Mesh mesh;
    add_rectangle(mesh, -5, -5, 5, 5, 0, &plain);
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        Image canvas(width, height);
        render(mesh, Matrix4::identity, {SunLight(Vec3(0, 0, 1), white)}, canvas, CULL_NONE);
        EXPECT_EQ(canvas.width, width);
    }
}

TEST(Render, SquareFacingTheLightHasOneColourAndAnOutlineAlongItsEdges) {
    // Samples 6 to 18 across and 6 to 15 up: the pixels whose blocks are
    // mostly covered are columns 2 to 5 and rows 2 to 4.
    Mesh mesh;
    add_rectangle(mesh, 2, 2, 6, 5, 0, &plain);
    Image canvas(8, 7);
    canvas.clear(grey);
    render(mesh, Matrix4::identity, {SunLight(Vec3(0, 0, 1), white)}, canvas, CULL_NONE);
    // Head-on light: ambient + upper band, no specular term.
    const Color lit(0.1 + 0.4, 0.1 + 0.2, 0.1 + 0.8);
    const std::vector<std::string> expected = {"oooooooo", "oo####oo", "o#SSSS#o", "o#SSSS#o",
                                               "o#SSSS#o", "oo####oo", "oooooooo"};
    std::vector<std::string> actual;
    for (int y = 6; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < 8; ++x) {
            const PixelBytes& c = canvas(x, y);
            auto is = [&c](const Color& k) { return c == pixel_bytes(k); };
            row += is(lit) ? 'S' : is(Color(0, 0, 0)) ? '#' : is(grey) ? 'o' : '?';
        }
        actual.push_back(row);
    }
    EXPECT_EQ(actual, expected);
}

TEST(Render, CoverageHoldsTheSquareAndTheOutlineAroundIt) {
    Mesh mesh;
    add_rectangle(mesh, 2, 2, 6, 5, 0, &plain);
    const std::vector<SunLight> lights = {SunLight(Vec3(0, 0, 1), white)};
    Image without(8, 7);
    without.clear(grey);
    render(mesh, Matrix4::identity, lights, without, CULL_NONE);
    Image canvas(8, 7);
    canvas.clear(grey);
    Array2D<std::uint8_t> coverage(8, 7);
    coverage.clear(7);  // every element is written
    render(mesh, Matrix4::identity, lights, canvas, CULL_NONE, &coverage);
    expect_same_canvas(canvas, without);
    // The outline lies on the background next to the square: drawn too.
    const std::vector<std::string> expected = {"........", "..####..", ".######.", ".######.",
                                               ".######.", "..####..", "........"};
    std::vector<std::string> actual;
    for (int y = 6; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < 8; ++x) {
            row += coverage(x, y) == 1 ? '#' : coverage(x, y) == 0 ? '.' : '?';
        }
        actual.push_back(row);
    }
    EXPECT_EQ(actual, expected);
}

TEST(Render, SecondFrameDrawsOverTheFirst) {
    Mesh first;
    add_rectangle(first, 1, 1, 7, 6, 1, &red);
    Mesh second;
    add_rectangle(second, 4, 3, 9, 8, 0, &blue);
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 3), white)};
    Image canvas(11, 9);
    canvas.clear(grey);
    render(first, Matrix4::identity, lights, canvas, CULL_NONE);
    render(second, Matrix4::identity, lights, canvas, CULL_NONE);
    Image expected(11, 9);
    expected.clear(grey);
    reference_render(first, Matrix4::identity, lights, expected, CULL_NONE);
    reference_render(second, Matrix4::identity, lights, expected, CULL_NONE);
    expect_same_canvas(canvas, expected);
    EXPECT_TRUE(canvas(2, 2) ==
                pixel_bytes(light_fragment(Vec3(), Vec3(0, 0, 1), red, lights)));  // first frame
}

// A cube with a face of each material and one without, turned so that three
// sides and the front face's hole show, on a canvas of odd size.
Mesh cube_scene() {
    const Point3 c[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    struct Side {
        int a, b, cc, d;
        Vec3 normal;
        const Material* material;
    };
    const Side sides[6] = {{0, 3, 2, 1, {0, 0, -1}, &red},   {4, 5, 6, 7, {0, 0, 1}, &green},
                           {0, 1, 5, 4, {0, -1, 0}, &blue},  {3, 7, 6, 2, {0, 1, 0}, &red},
                           {0, 4, 7, 3, {-1, 0, 0}, &green}, {1, 2, 6, 5, {1, 0, 0}, &blue}};
    Mesh mesh;
    for (const Side& s : sides) {
        auto v = [&](int i) { return Vertex(c[i], s.normal, Point2()); };
        mesh.add_face(Face(v(s.a), v(s.b), v(s.cc), s.material));
        mesh.add_face(Face(v(s.a), v(s.cc), v(s.d), s.material));
    }
    // A small plate without material in front of the cube hides a patch.
    const Vec3 n(0, 0, -1);
    mesh.add_face(Face(Vertex(Point3(-0.7, -0.7, -1.6), n, Point2()),
                       Vertex(Point3(0.7, -0.5, -1.6), n, Point2()),
                       Vertex(Point3(0, 0.8, -1.6), n, Point2()), nullptr));
    return mesh;
}

Matrix4 job_transform(int width, int height, double scale, double pitch, double yaw) {
    const double s = height * scale;
    return Matrix4::identity * Matrix4::translation(Vec3(width / 2.0, height / 2.0, 0)) *
           Matrix4::scaling(Vec3(s, s, s)) * Matrix4::rotation(pitch, Vec3(1, 0, 0)) *
           Matrix4::rotation(yaw, Vec3(0, 1, 0));
}

TEST(Render, CubeMatchesGoldenPicture) {
    Image canvas(33, 21);
    canvas.clear(grey);
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0), white),
                                          SunLight(Vec3(-1, 0.5, -1), Color(0.3, 0.2, 0.1))};
    render(cube_scene(), job_transform(33, 21, 0.25, 0.5, 0.7), lights, canvas, CULL_NONE);
    std::ostringstream bmp;
    canvas.write_BMP(bmp);
    testsupport::expect_matches_golden(bmp.str(), "render_cube_33x21.bmp");
}

// Random scenes for the banded schedule: overlapping faces, shared depths,
// faces without material, faces reaching far outside the canvas and a few
// with enormous or non-finite coordinates.
Mesh random_mesh(std::mt19937& rng, int width, int height, int faces) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> level(0, 3);
    std::uniform_int_distribution<int> kind(0, 19);
    const Material* materials[4] = {&red, &green, &blue, nullptr};
    Mesh mesh;
    for (int i = 0; i < faces; ++i) {
        const int k = kind(rng);
        auto coord = [&](double extent) {
            const double reach = k < 15 ? 1.3 : 4.0;  // some reach far outside
            return std::round((unit(rng) * reach - (reach - 1) / 2) * extent * 4) / 4;
        };
        auto vertex = [&]() {
            Point3 p(coord(width), coord(height), level(rng) * 0.5);
            if (k == 17) {
                p.x = p.x * 1e9;
            } else if (k == 18) {
                p.y = p.y * 1e300;
            } else if (k == 19 && unit(rng) < 0.3) {
                p.x = std::numeric_limits<double>::infinity();
            }
            const Vec3 n(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5);
            return Vertex(p, n, Point2());
        };
        mesh.add_face(Face(vertex(), vertex(), vertex(), materials[i % 4]));
    }
    return mesh;
}

struct Schedule {
    int rows_per_band;
    int threads;
};

// On each sample loop: the frame's bands, threads and sample loop change no
// byte of the step-by-step pass's picture.
class RenderBandsLoops : public testsupport::SampleLoopTest {};
INSTANTIATE_SAMPLE_LOOPS(RenderBandsLoops);

TEST_P(RenderBandsLoops, MatchTheWholeCanvasPassByteForByte) {
    std::mt19937 rng(2024);
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0.5), white),
                                          SunLight(Vec3(0, 0.3, 1), Color(0.2, 0.1, 0.4))};
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {13, 11}, {31, 17}, {40, 3}};
    const Schedule schedules[] = {{1, 1}, {1, 3}, {2, 2}, {3, 2}, {5, 1}, {64, 2}};
    const Matrix4 transform =
        Matrix4::translation(Vec3(0.5, -0.25, 0)) * Matrix4::rotation(0.05, Vec3(0, 0, 1));
    for (const auto& [width, height] : sizes) {
        for (int round = 0; round < 4; ++round) {
            const Mesh mesh = random_mesh(rng, width, height, 60);
            for (CullMode cullmode : {CULL_FRONT, CULL_BACK, CULL_NONE}) {
                Image expected = patterned(width, height);
                reference_render(mesh, transform, lights, expected, cullmode);
                for (const Schedule& s : schedules) {
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " round " << round
                                                    << " cull " << cullmode << " rows "
                                                    << s.rows_per_band << " threads " << s.threads);
                    Image actual = patterned(width, height);
                    frame::render(mesh, transform, lights, actual,
                                  {.cullmode = cullmode,
                                   .threads = s.threads,
                                   .rows_per_band = s.rows_per_band});
                    expect_same_canvas(actual, expected);
                }
                Image actual = patterned(width, height);
                render(mesh, transform, lights, actual, cullmode);
                expect_same_canvas(actual, expected);
            }
        }
    }
}

// What `render` reports as drawn, from the whole-canvas pass: pixels that a
// surface covers, and uncovered ones that the outline blackened (a patterned
// canvas has no black pixel of its own).
void reference_coverage(const Mesh& mesh, const Matrix4& transform, const Image& rendered,
                        CullMode cullmode, Array2D<std::uint8_t>& coverage) {
    Array2D<double> depth(rendered.width, rendered.height);
    Array2D<Vec3> normal(rendered.width, rendered.height);
    Array2D<const Material*> material(rendered.width, rendered.height);
    supersample(mesh, transform, depth, normal, material, 3, cullmode);
    for (int y = 0; y < rendered.height; ++y) {
        for (int x = 0; x < rendered.width; ++x) {
            const bool black = rendered(x, y) == PixelBytes{0, 0, 0};
            coverage(x, y) = material(x, y) != nullptr || black ? 1 : 0;
        }
    }
}

TEST(RenderBands, CoverageIsWhatWasDrawnAndLeavesThePictureAlone) {
    std::mt19937 rng(77);
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0.5), white)};
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 1}, {1, 6}, {13, 11}, {31, 17}};
    const Schedule schedules[] = {{1, 1}, {2, 2}, {3, 2}, {0, 2}};
    const Matrix4 transform = Matrix4::translation(Vec3(0.5, -0.25, 0));
    std::size_t pixels = 0;
    std::size_t drawn = 0;
    std::size_t outlined = 0;
    for (const auto& [width, height] : sizes) {
        for (int round = 0; round < 3; ++round) {
            const Mesh mesh = random_mesh(rng, width, height, 12);
            for (CullMode cullmode : {CULL_BACK, CULL_NONE}) {
                Image expected = patterned(width, height);
                reference_render(mesh, transform, lights, expected, cullmode);
                Array2D<std::uint8_t> expected_coverage(width, height);
                reference_coverage(mesh, transform, expected, cullmode, expected_coverage);
                for (const Schedule& s : schedules) {
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " round " << round
                                                    << " cull " << cullmode << " rows "
                                                    << s.rows_per_band << " threads " << s.threads);
                    Image actual = patterned(width, height);
                    Array2D<std::uint8_t> coverage(width, height);
                    coverage.clear(7);
                    frame::render(mesh, transform, lights, actual,
                                  {.cullmode = cullmode,
                                   .threads = s.threads,
                                   .rows_per_band = s.rows_per_band,
                                   .coverage = &coverage});
                    expect_same_canvas(actual, expected);
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            ASSERT_EQ(coverage(x, y), expected_coverage(x, y))
                                << "pixel " << x << ", " << y;
                        }
                    }
                }
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        ++pixels;
                        drawn += expected_coverage(x, y);
                        outlined += expected(x, y) == PixelBytes{0, 0, 0} ? 1u : 0u;
                    }
                }
            }
        }
    }
    // The scenes have outlines, shaded pixels and background.
    EXPECT_GT(outlined, 0u);
    EXPECT_GT(drawn, outlined);
    EXPECT_GT(pixels, drawn);
}

TEST(RenderBands, FacesTouchingOnlyTheOutermostSamplesAreDrawn) {
    // A tilted face covers the canvas; four slivers without material hide
    // just the outermost sample column or row on each side. They never win a
    // block, but they take their samples out of the border pixels' means.
    const int width = 10;
    const int height = 8;
    Mesh mesh;
    // Normals that vary over the face, lit from the side so that the
    // specular term shows every change of the mean normal.
    mesh.add_face(Face(Vertex(Point3(-1, -1, 0), Vec3(1, 0.1, 0.1), Point2()),
                       Vertex(Point3(30, -1, 3), Vec3(0.9, -0.2, 0.3), Point2()),
                       Vertex(Point3(-1, 30, 5), Vec3(1, 0.3, 0.2), Point2()), &green));
    const double third = 1.0 / 3;
    mesh.add_face(flat_face(Point3(-1, 0, -1), Point3(0, 0, -1), Point3(0, height, -1), nullptr));
    mesh.add_face(flat_face(Point3(width - third, 0, -1), Point3(width + 1, 0, -1),
                            Point3(width - third, height, -1), nullptr));
    mesh.add_face(flat_face(Point3(0, -1, -1), Point3(width, 0, -1), Point3(0, 0, -1), nullptr));
    mesh.add_face(flat_face(Point3(0, height - third, -1), Point3(width, height - third, -1),
                            Point3(0, height + 1, -1), nullptr));
    const std::vector<SunLight> lights = {SunLight(Vec3(0.6, 0, 0.8), white)};
    Image expected = patterned(width, height);
    reference_render(mesh, Matrix4::identity, lights, expected, CULL_NONE);
    for (int rows : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "rows per band " << rows);
        Image actual = patterned(width, height);
        frame::render(mesh, Matrix4::identity, lights, actual,
                      {.cullmode = CULL_NONE, .threads = 2, .rows_per_band = rows});
        expect_same_canvas(actual, expected);
    }
}

TEST(RenderBands, ManyTallSliversKeepThePicture) {
    // Twenty thousand slivers from the bottom to the top of the canvas, each
    // listed in every band it crosses: `render` takes taller bands for them.
    const int width = 30;
    const int height = 40;
    Mesh mesh;
    for (int i = 0; i < 20000; ++i) {
        const double x = -1 + (width + 2) * (i / 20000.0);
        const double z = (i % 7) * 0.25;
        const Vec3 n(std::sin(i * 0.01), 0.2, 1);
        mesh.add_face(Face(Vertex(Point3(x, -1, z), n, Point2()),
                           Vertex(Point3(x + 0.01, -1, z), n, Point2()),
                           Vertex(Point3(x + 0.005, height + 1, z + 1), n, Point2()),
                           i % 5 == 0 ? nullptr : &blue));
    }
    const std::vector<SunLight> lights = {SunLight(Vec3(0.6, 0, 0.8), white)};
    Image expected = patterned(width, height);
    reference_render(mesh, Matrix4::identity, lights, expected, CULL_NONE);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Image actual = patterned(width, height);
        frame::render(mesh, Matrix4::identity, lights, actual,
                      {.cullmode = CULL_NONE, .threads = threads, .rows_per_band = 0});
        expect_same_canvas(actual, expected);
    }
}

TEST(RenderBands, FacesListedInRunsKeepMeshOrderInEveryBand) {
    // Enough faces for the band lists to be built in several runs on several
    // threads. Squares at equal depth overlap in turn, so every pixel shows
    // the last of its faces in mesh order: a band that listed a later run's
    // faces before an earlier run's would show another material.
    const int width = 24;
    const int height = 18;
    const Material* materials[] = {&red, &green, &blue, &plain};
    Mesh mesh;
    for (int i = 0; i < 70000; ++i) {  // 140000 faces
        const double x = (i * 7) % (width - 2);
        const double y = (i * 5 / 3) % (height - 2);
        add_rectangle(mesh, x, y, x + 2.5, y + 2.5, 0, materials[(i / 11) % 4]);
    }
    const std::vector<SunLight> lights = {SunLight(Vec3(0.6, 0, 0.8), white)};
    Image expected = patterned(width, height);
    reference_render(mesh, Matrix4::identity, lights, expected, CULL_NONE);
    for (const auto& [rows, threads] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 3}}) {
        SCOPED_TRACE(testing::Message() << rows << " rows per band, " << threads << " threads");
        Image actual = patterned(width, height);
        frame::render(mesh, Matrix4::identity, lights, actual,
                      {.cullmode = CULL_NONE, .threads = threads, .rows_per_band = rows});
        expect_same_canvas(actual, expected);
    }
}

// Faces that cover no sample at all are listed in no band; the picture
// keeps them out whether listed or not (the reference draws every face).
TEST(RenderBands, FacesThatCoverNoSampleAreListedNowhere) {
    const int width = 8;
    const int height = 6;
    const double third = 1.0 / 3;  // a sample, at the frame's three samples a pixel
    Mesh mesh;
    add_rectangle(mesh, 1, 1, 5, 4, 0, &red);  // faces 0 and 1: drawn
    // 2: all three corners round into one sample row, however wide it is.
    mesh.add_face(flat_face(Point3(0, 2, -1), Point3(7, 2 + third / 4, -1),
                            Point3(3, 2 - third / 4, -1), &blue));
    // 3: two equal corners.
    mesh.add_face(flat_face(Point3(2, 1, -1), Point3(2, 1, -1), Point3(3, 5, -1), &blue));
    // 4: a sliver one sample row tall: drawn.
    mesh.add_face(flat_face(Point3(0, 3, -1), Point3(7, 3, -1), Point3(3, 3 + third, -1), &green));
    const Matrix4 samples = sample_band::sample_transform(Matrix4::identity, 3);
    const geometry_pass::ScreenPoints screen(mesh, samples);
    const band_schedule::Schedule schedule =
        band_schedule::make(mesh, screen, CULL_NONE, width, height, 3, height, 1);
    ASSERT_EQ(schedule.band_count, 1);
    const std::vector<std::size_t> listed(schedule.faces.data(),
                                          schedule.faces.data() + schedule.faces.size());
    EXPECT_EQ(listed, (std::vector<std::size_t>{0, 1, 4}));
    const std::vector<SunLight> lights = {SunLight(Vec3(0.6, 0, 0.8), white)};
    Image expected = patterned(width, height);
    reference_render(mesh, Matrix4::identity, lights, expected, CULL_NONE);
    Image actual = patterned(width, height);
    frame::render(mesh, Matrix4::identity, lights, actual, {.cullmode = CULL_NONE, .threads = 1});
    expect_same_canvas(actual, expected);
}

TEST(RenderBands, DefaultScheduleHasAtLeastOneRowPerBand) {
    const std::pair<int, int> sizes[] = {{1, 1}, {10, 20}, {1000, 1000}, {100000, 50}, {3, 65535}};
    for (const auto& [width, height] : sizes) {
        const int rows =
            band_schedule::default_rows_per_band(width, height, 3, worker_pool::default_threads());
        EXPECT_GE(rows, 1) << width << "x" << height;
        EXPECT_LE(rows, height) << width << "x" << height;
    }
}

// The passes mark lines and the marks are inked once every pass is done:
// without passes the material boundary stays shaded, with the outline it
// turns black, a pass of one's own adds its marks, and the width and colour
// of the ink are the settings'.
TEST(RenderPasses, MarkLinesThatAreInkedAtTheSettingsWidthAndColour) {
    Mesh mesh;
    add_rectangle(mesh, -1, -1, 20, 20, 10, &red);  // ten pixels behind
    add_rectangle(mesh, 6, 4, 14, 12, 0, &green);   // in front, in the middle
    const std::vector<SunLight> lights = {SunLight(Vec3(0, 0, 1), white)};
    const auto drawn = [&](std::vector<frame::LineKind> passes, int width = 1,
                           Color colour = Color(0, 0, 0)) {
        Image canvas = patterned(20, 16);
        frame::Settings settings;
        settings.threads = 2;
        settings.passes = std::move(passes);
        settings.line_width = width;
        settings.line_color = colour;
        frame::render(mesh, Matrix4::identity, lights, canvas, settings);
        return canvas;
    };
    // Marks the pixels of row 2 that show the rectangle behind.
    const frame::Pass row_two = [](const frame::PassInput& in, int first_row, int end_row) {
        for (int y = std::max(first_row, 2); y < std::min(end_row, 3); ++y) {
            for (int x = 0; x < in.lines.width; ++x) {
                in.lines(x, y) = in.material(x, y) != nullptr ? 1 : 0;
            }
        }
    };
    const Image bare = drawn({});
    const Image outlined = drawn({frame::material_kind});
    Image expected = patterned(20, 16);
    reference_render(mesh, Matrix4::identity, lights, expected, CULL_NONE);
    expect_same_canvas(outlined, expected);
    EXPECT_EQ(outlined(5, 8).r, 0.0);  // just left of the green rectangle, on the red one
    EXPECT_NE(bare(5, 8).r, 0.0);
    EXPECT_EQ(bare(5, 8).r, bare(2, 8).r);  // shaded like the rest of the red rectangle
    const Image both = drawn({frame::material_kind, frame::LineKind("row two", row_two)});
    EXPECT_EQ(both(10, 2).r, 0);
    EXPECT_EQ(both(5, 8).r, 0);
    EXPECT_EQ(both(10, 8).r, outlined(10, 8).r);  // inside the green one: no line
    // Three pixels wide, grown over the farther (red) side only: x = 3..5
    // left of the green rectangle, never into it; in the line's colour.
    const Color blue_ink(0, 0, 1);
    const Image wide = drawn({frame::material_kind}, 3, blue_ink);
    for (const int x : {3, 4, 5}) {
        EXPECT_EQ(wide(x, 8).b, 255) << x;
        EXPECT_EQ(wide(x, 8).r, 0) << x;
    }
    EXPECT_EQ(wide(2, 8).r, bare(2, 8).r);
    EXPECT_EQ(wide(6, 8).g, bare(6, 8).g);  // the nearer shape keeps its pixels
}

}  // namespace

// Sparse scenes for the tiles: small faces scattered over a mostly empty
// canvas, rectangles whose edges lie on tile borders or half a pixel off
// them, slivers one sample wide, faces at several depths with tilted normals
// (contours and creases) and a few with enormous coordinates.
Mesh sparse_mesh(std::mt19937& rng, int width, int height, int tile) {
    std::uniform_real_distribution<double> unit(0, 1);
    const Material* materials[4] = {&red, &green, &blue, &plain};
    Mesh mesh;
    auto normal = [&]() { return Vec3(unit(rng) - 0.5, unit(rng) - 0.5, 1.0).normalize(); };
    for (int i = 0; i < 12; ++i) {  // small triangles anywhere, some over the edges
        const double x = unit(rng) * (width + 8) - 4;
        const double y = unit(rng) * (height + 8) - 4;
        const double size = 1 + unit(rng) * 6;
        auto corner = [&](double dx, double dy) {
            return Vertex(Point3(x + dx * size, y + dy * size, std::floor(unit(rng) * 4)), normal(),
                          Point2());
        };
        mesh.add_face(Face(corner(0, 0), corner(1, 0.3), corner(0.4, 1), materials[i % 4]));
    }
    for (int k = 0; k < 3; ++k) {  // rectangles on tile borders and half a pixel off them
        const double x0 = tile * (k + 1) + (k == 1 ? 0.5 : 0.0) - 0.5;
        const double y0 = 2.0 + 3 * k;
        add_rectangle(mesh, x0, y0, x0 + tile, y0 + 4, 2.0 - k, materials[k]);
    }
    // A sliver one sample wide along a tile border, and a face far outside.
    const double border = tile - 0.5;
    mesh.add_face(flat_face(Point3(border, 1, 0), Point3(border + 0.3, 1, 0),
                            Point3(border, height - 1.0, 0), &blue));
    mesh.add_face(
        flat_face(Point3(1e13, 3, 0), Point3(-1e13, 4, 0), Point3(width / 2.0, 5, 0), &green));
    return mesh;
}

struct TileCase {
    const char* name;
    int width;
    int height;
    int tile_width;
    std::vector<frame::LineKind> passes;
    int line_width;
};

// Skipping the tiles no face reaches is invisible: every picture and every
// coverage mask is the one the frame draws when it samples and looks at
// every pixel, for every thread count and band height, with and without a
// background, for every kind of line at widths that spread lines across
// tiles. On each sample loop, against the scalar one.
class RenderTilesLoops : public testsupport::SampleLoopTest {};
INSTANTIATE_SAMPLE_LOOPS(RenderTilesLoops);

TEST_P(RenderTilesLoops, SkippingEmptyTilesKeepsEveryPictureByteForByte) {
    const std::vector<frame::LineKind> all_lines = {frame::material_kind, frame::depth_kind,
                                                    frame::crease_kind};
    const TileCase cases[] = {
        {"outline", 61, 37, 16, {frame::material_kind}, 1},
        {"all lines 3 wide", 61, 37, 16, all_lines, 3},
        {"all lines 3 wide, tiles of 4", 45, 29, 4, all_lines, 3},
        {"outline 6 wide, tiles of 4", 45, 29, 4, {frame::material_kind}, 6},
        {"depth lines 3 wide, tiles of 1", 23, 19, 1, {frame::depth_kind}, 3},
        {"no lines", 40, 9, 8, {}, 1},
    };
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0.5), white)};
    std::mt19937 rng(4242);
    for (const TileCase& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const Mesh mesh = sparse_mesh(rng, c.width, c.height, c.tile_width);
            for (const bool background : {false, true}) {
                const auto draw = [&](int tile_width, int threads, int rows_per_band,
                                      Array2D<std::uint8_t>& coverage) {
                    Image canvas = patterned(c.width, c.height);
                    frame::Settings settings;
                    settings.threads = threads;
                    settings.rows_per_band = rows_per_band;
                    settings.tile_width = tile_width;
                    settings.passes = c.passes;
                    settings.line_width = c.line_width;
                    settings.line_color = Color(0, 0, 1);
                    settings.coverage = &coverage;
                    if (background) {
                        settings.background = grey;
                    }
                    frame::render(mesh, Matrix4::identity, lights, canvas, settings);
                    return canvas;
                };
                Array2D<std::uint8_t> expected_coverage(c.width, c.height);
                const Image expected = [&] {
                    const testsupport::ForcedSampleLoop scalar(sample_loop::Path::SCALAR);
                    return draw(0, 1, 0, expected_coverage);
                }();
                for (const auto& [threads, rows] :
                     {std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}, std::pair{2, 1},
                      std::pair{3, 5}}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.name << ", round " << round << ", background " << background
                                 << ", " << threads << " threads, " << rows << " rows a band");
                    Array2D<std::uint8_t> coverage(c.width, c.height);
                    coverage.clear(7);  // every byte is written
                    expect_same_canvas(draw(c.tile_width, threads, rows, coverage), expected);
                    EXPECT_EQ(std::memcmp(coverage.data(), expected_coverage.data(),
                                          expected_coverage.size()),
                              0);
                }
            }
        }
    }
}

// The scenes above do leave tiles untouched, so that the test holds the
// skipping and not a frame that samples everything anyway: a small face in
// one corner leaves the rest of the canvas uncovered, with the background
// and no line, while lines around the face spread into its neighbours.
TEST(RenderTiles, TilesFarFromEveryFaceGetTheBackgroundAndNoLine) {
    Mesh mesh;
    add_rectangle(mesh, 1, 1, 6, 5, 0, &red);
    const std::vector<SunLight> lights = {SunLight(Vec3(0, 0, 1), white)};
    Image canvas = patterned(64, 32);
    Array2D<std::uint8_t> coverage(64, 32);
    frame::Settings settings;
    settings.threads = 2;
    settings.tile_width = 8;
    settings.line_width = 3;
    settings.coverage = &coverage;
    settings.background = grey;
    frame::render(mesh, Matrix4::identity, lights, canvas, settings);
    int drawn = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            drawn += coverage(x, y);
            if (x > 10 || y > 10) {
                ASSERT_TRUE(canvas(x, y) == pixel_bytes(grey)) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(canvas(0, 3).r, 0.0);  // the outline, one pixel left of the rectangle
    EXPECT_GT(drawn, 6 * 5);
}

// A long sliver across the canvas crosses every band, but each band holds
// only a short stretch of it: the band clears and reduces only the tiles
// of that stretch, not every tile between the sliver's ends, and the
// picture is the one that sampling every tile gives.
TEST(RenderTiles, FacesCrossingBandsTouchOnlyTheTilesOfTheirRowsInEachBand) {
    constexpr int width = 64;
    constexpr int height = 32;
    Mesh mesh;
    mesh.add_face(flat_face(Point3(0.5, 0.5, 0), Point3(4.5, 0.5, 0),
                            Point3(width - 0.5, height - 0.5, 0), &red));
    const std::vector<SunLight> lights = {SunLight(Vec3(0, 0, 1), white)};
    const auto draw = [&](int tile_width, int& most_touched) {
        Image canvas = patterned(width, height);
        frame::Settings settings;
        settings.threads = 1;
        settings.rows_per_band = 2;
        settings.tile_width = tile_width;
        settings.on_band = [&](const sample_band::Samples& samples, int, int) {
            int touched = 0;
            for (const std::uint8_t t : samples.touched) {
                touched += t;
            }
            most_touched = std::max(most_touched, touched);
        };
        frame::render(mesh, Matrix4::identity, lights, canvas, settings);
        return canvas;
    };
    int every = 0;
    const Image expected = draw(0, every);
    int most = 0;
    expect_same_canvas(draw(4, most), expected);
    // Two rows of the sliver span about eight pixels: three tiles of four,
    // a fourth where the stretch straddles tile borders, of sixteen.
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 4);
}

namespace {

// The tile scene with a colour on every point (or face), some shared by a
// face's three corners.
Mesh coloured_mesh(std::mt19937& rng, int width, int height, int tile, bool per_face) {
    Mesh mesh = sparse_mesh(rng, width, height, tile);
    std::uniform_int_distribution<int> level(0, 8);
    mesh.face_colours = per_face;
    const std::size_t count = per_face ? mesh.faces.size() : mesh.points.size();
    for (std::size_t k = 0; k < count; ++k) {
        mesh.colours.push_back(k % 5 == 0 ? Color(0.5, 0.5, 0.5)
                                          : Color(level(rng) / 8.0, level(rng) / 8.0, 0.25));
    }
    return mesh;
}

}  // namespace

// The mesh's colours, drawn: the same picture on every thread count, band
// height and tile width as on the plain route, and another than without
// them; a mesh without colours draws as if they were not asked for. On each
// sample loop, against the scalar one.
class RenderColoursLoops : public testsupport::SampleLoopTest {};
INSTANTIATE_SAMPLE_LOOPS(RenderColoursLoops);

TEST_P(RenderColoursLoops, SameBytesOnEveryScheduleAndOnlyWhereTheMeshHasThem) {
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0.5), white)};
    std::mt19937 rng(3131);
    const auto draw = [&](const Mesh& mesh, bool colours, int tile_width, int threads, int rows) {
        Image canvas = patterned(45, 29);
        frame::Settings settings;
        settings.threads = threads;
        settings.rows_per_band = rows;
        settings.tile_width = tile_width;
        settings.colours = colours;
        settings.passes = {frame::material_kind, frame::depth_kind};
        frame::render(mesh, Matrix4::identity, lights, canvas, settings);
        return canvas;
    };
    for (const bool per_face : {false, true}) {
        const Mesh mesh = coloured_mesh(rng, 45, 29, 8, per_face);
        const Image expected = [&] {
            const testsupport::ForcedSampleLoop scalar(sample_loop::Path::SCALAR);
            return draw(mesh, true, 0, 1, 0);
        }();
        for (const auto& [tile, threads, rows] :
             {std::tuple{8, 1, 0}, std::tuple{8, 2, 0}, std::tuple{4, 3, 5}, std::tuple{1, 2, 1}}) {
            SCOPED_TRACE(testing::Message() << "per face " << per_face << ", tiles of " << tile
                                            << ", " << threads << " threads, " << rows << " rows");
            expect_same_canvas(draw(mesh, true, tile, threads, rows), expected);
        }
        const Image without = draw(mesh, false, 8, 2, 0);
        int differing = 0;
        for (int y = 0; y < 29; ++y) {
            for (int x = 0; x < 45; ++x) {
                differing += without(x, y) == expected(x, y) ? 0 : 1;
            }
        }
        EXPECT_GT(differing, 100);
    }
    const Mesh plain_mesh = sparse_mesh(rng, 45, 29, 8);
    expect_same_canvas(draw(plain_mesh, true, 8, 2, 0), draw(plain_mesh, false, 8, 2, 0));
}

// A face drawn again right after itself with the same corner records wins
// every tie, so where faces have colours of their own, the picture shows
// the later face's colour, as if the first were not there.
TEST(RenderColours, FaceRepeatedInAnotherColourShowsTheLaterColour) {
    const std::vector<SunLight> lights = {SunLight(Vec3(1, -2, 0.5), white)};
    const auto draw = [&](const Mesh& mesh) {
        Image canvas = patterned(12, 10);
        frame::Settings settings;
        settings.colours = true;
        frame::render(mesh, Matrix4::identity, lights, canvas, settings);
        return canvas;
    };
    Mesh twice;
    twice.face_colours = true;
    add_rectangle(twice, 1, 1, 11, 9, 2, &plain);
    const MeshFace halves[2] = {twice.faces[0], twice.faces[1]};
    twice.faces.clear();
    for (const MeshFace& half : halves) {  // each face twice in a row
        twice.faces.push_back(half);
        twice.faces.push_back(half);
    }
    const Color first(0.25, 0.75, 0.5);
    const Color later(0.875, 0.125, 0.5);
    for (const Color& c : {first, later, first, later}) {
        twice.colours.push_back(c);
    }
    Mesh once;
    once.face_colours = true;
    add_rectangle(once, 1, 1, 11, 9, 2, &plain);
    once.colours.push_back(later);
    once.colours.push_back(later);
    const Image expected = draw(once);
    expect_same_canvas(draw(twice), expected);
    once.colours[0] = once.colours[1] = first;
    EXPECT_NE(draw(once)(6, 5), expected(6, 5));  // the colours show
}
