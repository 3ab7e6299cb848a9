// The geometry pass: culling by screen winding, the nearest face per pixel,
// normals turned toward the eye, and faces clipped to the buffers. Buffers
// start full of junk, so a pixel the pass forgets shows; random meshes are
// checked against a step-by-step pass over whole triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Render/GeometryPass.h"
#include "Render/Render.h"
#include "support/MeshFaces.h"
#include "support/RenderBuffers.h"
#include "support/SampleLoops.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Material material_a(Color(0.1, 0, 0), Color(1, 0, 0), Color(1, 1, 1), 10);
const Material material_b(Color(0, 0.1, 0), Color(0, 1, 0), Color(1, 1, 1), 10);

Face make_face(const Point3& a, const Point3& b, const Point3& c, const Material* m,
               const Vec3& n = Vec3(0, 0, 1)) {
    return Face(Vertex(a, n, Point2()), Vertex(b, n, Point2()), Vertex(c, n, Point2()), m);
}

// The right triangle with legs of 4 along x and y at depth z: 15 pixels.
Face right_triangle(double z, const Material* m, const Vec3& n = Vec3(0, 0, 1)) {
    return make_face(Point3(0, 0, z), Point3(4, 0, z), Point3(0, 4, z), m, n);
}

using Buffers = testsupport::RenderBuffers;

Mesh mesh_of(const std::vector<Face>& faces) {
    Mesh mesh;
    for (const Face& face : faces) {
        mesh.add_face(face);
    }
    return mesh;
}

void expect_vec(const Vec3& actual, const Vec3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

void expect_cleared(const Buffers& b, int x, int y) {
    EXPECT_EQ(b.depth(x, y), inf);
    expect_vec(b.normal(x, y), Vec3(0, 0, 0));
    EXPECT_EQ(b.material(x, y), nullptr);
}

TEST(RenderCore, EmptyMeshClearsEveryBuffer) {
    Buffers b(3, 2);
    b.draw(Mesh());
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            expect_cleared(b, x, y);
        }
    }
}

TEST(RenderCore, DrawsTheFifteenPixelTriangle) {
    Buffers b(6, 6);
    b.draw(mesh_of({right_triangle(2, &material_a)}));
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            if (x + y <= 4) {
                EXPECT_EQ(b.depth(x, y), 2.0);
                expect_vec(b.normal(x, y), Vec3(0, 0, 1));
                EXPECT_EQ(b.material(x, y), &material_a);
            } else {
                expect_cleared(b, x, y);
            }
        }
    }
}

struct CullCase {
    const char* name;
    Face face;
    CullMode cullmode;
    int drawn;
};

class RenderCoreCulling : public testing::TestWithParam<CullCase> {};

TEST_P(RenderCoreCulling, SkipsFacesByScreenWinding) {
    const CullCase& c = GetParam();
    Buffers b(6, 6);
    b.draw(mesh_of({c.face}), Matrix4::identity, c.cullmode);
    EXPECT_EQ(b.drawn(), c.drawn);
}

// s = 16: counter-clockwise on screen.
const Face ccw = make_face(Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 4, 0), &material_a);
// s = -16: clockwise.
const Face cw = make_face(Point3(0, 0, 0), Point3(0, 4, 0), Point3(4, 0, 0), &material_a);
// s = 0: the points project onto one line; four pixels off the line get
// finite weights (the rest are not-a-number and never win).
const Face edge_on = make_face(Point3(0, 0, 0), Point3(1, 2.5, 0), Point3(2, 5, 0), &material_a);
// Counter-clockwise on screen, but the depth overflows the 3-D cross product:
// s = inf * 0 + ... is not-a-number, so no mode skips it.
const Face overflowing =
    make_face(Point3(0, 0, 0), Point3(4, 0, 1e308), Point3(0, 4, 0), &material_a);

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCoreCulling,
    testing::Values(CullCase{"CounterClockwiseCullFront", ccw, CULL_FRONT, 0},
                    CullCase{"CounterClockwiseCullBack", ccw, CULL_BACK, 15},
                    CullCase{"CounterClockwiseCullNone", ccw, CULL_NONE, 15},
                    CullCase{"ClockwiseCullFront", cw, CULL_FRONT, 15},
                    CullCase{"ClockwiseCullBack", cw, CULL_BACK, 0},
                    CullCase{"ClockwiseCullNone", cw, CULL_NONE, 15},
                    CullCase{"EdgeOnCullFront", edge_on, CULL_FRONT, 4},
                    CullCase{"EdgeOnCullBack", edge_on, CULL_BACK, 4},
                    CullCase{"EdgeOnCullNone", edge_on, CULL_NONE, 4},
                    CullCase{"NotANumberWindingCullFront", overflowing, CULL_FRONT, 15},
                    CullCase{"NotANumberWindingCullBack", overflowing, CULL_BACK, 15}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RenderCoreCulling, WindingIsTakenAfterTheTransform) {
    // A mirror in x turns the counter-clockwise face clockwise on screen.
    const Matrix4 mirror = Matrix4::translation(Vec3(5, 0, 0)) * Matrix4::scaling(Vec3(-1, 1, 1));
    Buffers b(6, 6);
    b.draw(mesh_of({ccw}), mirror, CULL_FRONT);
    EXPECT_EQ(b.drawn(), 15);
    b.draw(mesh_of({ccw}), mirror, CULL_BACK);
    EXPECT_EQ(b.drawn(), 0);
}

struct DepthCase {
    const char* name;
    std::vector<Face> faces;
    double depth;
    const Material* material;
    Vec3 normal;
};

class RenderCoreDepthTest : public testing::TestWithParam<DepthCase> {};

TEST_P(RenderCoreDepthTest, KeepsTheNearestFace) {
    const DepthCase& c = GetParam();
    Buffers b(6, 6);
    b.draw(mesh_of(c.faces));
    for (int x = 0; x <= 4; ++x) {
        for (int y = 0; x + y <= 4; ++y) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_EQ(b.depth(x, y), c.depth);
            EXPECT_EQ(b.material(x, y), c.material);
            expect_vec(b.normal(x, y), c.normal);
        }
    }
}

const Vec3 up(0, 1, 0);
const Vec3 toward(0, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCoreDepthTest,
    testing::Values(DepthCase{"NearerFirst",
                              {right_triangle(1, &material_a), right_triangle(2, &material_b)},
                              1,
                              &material_a,
                              toward},
                    DepthCase{"NearerLast",
                              {right_triangle(2, &material_b), right_triangle(1, &material_a)},
                              1,
                              &material_a,
                              toward},
                    DepthCase{"NegativeDepthIsNearer",
                              {right_triangle(-1, &material_a), right_triangle(0, &material_b)},
                              -1,
                              &material_a,
                              toward},
                    DepthCase{"EqualDepthLaterFaceWins",
                              {right_triangle(1, &material_a, up), right_triangle(1, &material_b)},
                              1,
                              &material_b,
                              toward},
                    DepthCase{"EqualDepthLaterFaceWinsReversed",
                              {right_triangle(1, &material_b), right_triangle(1, &material_a, up)},
                              1,
                              &material_a,
                              up},
                    // A face without a material hides what is behind it and leaves null.
                    DepthCase{"NullMaterialInFront",
                              {right_triangle(1, &material_a), right_triangle(0, nullptr, up)},
                              0,
                              nullptr,
                              up},
                    DepthCase{"NullMaterialInFrontDrawnFirst",
                              {right_triangle(0, nullptr, up), right_triangle(1, &material_a)},
                              0,
                              nullptr,
                              up},
                    DepthCase{"NullMaterialBehind",
                              {right_triangle(2, nullptr, up), right_triangle(1, &material_a)},
                              1,
                              &material_a,
                              toward}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RenderCore, NotANumberDepthNeverWins) {
    // Collinear points: pixels on the line get not-a-number weights.
    Buffers b(6, 6);
    b.draw(mesh_of({make_face(Point3(0, 0, 1), Point3(2, 2, 1), Point3(4, 4, 1), &material_a)}));
    EXPECT_EQ(b.drawn(), 0);
}

TEST(RenderCoreNormals, NormalsAwayFromTheEyeAreTurned) {
    Buffers b(6, 6);
    b.draw(mesh_of({right_triangle(0, &material_a, Vec3(0, 0, -1))}));
    expect_vec(b.normal(1, 1), Vec3(0, 0, 1));
}

TEST(RenderCoreNormals, TurningIsDecidedAfterTheTransform) {
    // The mirror in z sends (0, 0, 1) to (0, 0, -1), so it is turned first.
    Buffers b(6, 6);
    const Matrix4 mirror = Matrix4::scaling(Vec3(1, 1, -1));
    b.draw(mesh_of({right_triangle(3, &material_a, Vec3(0, 0, 1))}), mirror);
    expect_vec(b.normal(1, 1), Vec3(0, 0, 1));
    EXPECT_EQ(b.depth(1, 1), -3.0);
}

TEST(RenderCoreNormals, EachCornerIsTurnedOnItsOwn) {
    // Only the first corner points away; the second has z = 0 and stays.
    const Face face(Vertex(Point3(0, 0, 0), Vec3(0, 0, -1), Point2()),
                    Vertex(Point3(4, 0, 0), Vec3(1, 0, 0), Point2()),
                    Vertex(Point3(0, 4, 0), Vec3(0, 0, 1), Point2()), &material_a);
    Buffers b(6, 6);
    b.draw(mesh_of({face}));
    expect_vec(b.normal(0, 0), Vec3(0, 0, 1));
    expect_vec(b.normal(4, 0), Vec3(1, 0, 0));
    expect_vec(b.normal(2, 2), Vec3(0.5, 0, 0.5).normalize());  // weights (0, 1/2, 1/2)
}

TEST(RenderCoreNormals, ScaledTransformKeepsUnitNormalsAndScalesDepth) {
    const Face face(Vertex(Point3(0, 0, 1), Vec3(0, 3, 4), Point2()),
                    Vertex(Point3(4, 0, 2), Vec3(0, 3, 4), Point2()),
                    Vertex(Point3(0, 4, 3), Vec3(0, 3, 4), Point2()), &material_a);
    Buffers b(13, 13);
    b.draw(mesh_of({face}), Matrix4::scaling(Vec3(3, 3, 3)));
    // (6, 6) has weights (0, 1/2, 1/2): depth 3 * 2.5.
    EXPECT_EQ(b.depth(6, 6), 7.5);
    expect_vec(b.normal(6, 6), Vec3(0, 9, 12).normalize());  // normalized after transforming
    EXPECT_EQ(b.depth(0, 0), 3.0);
    EXPECT_EQ(b.depth(12, 0), 6.0);
    EXPECT_EQ(b.depth(0, 12), 9.0);
}

TEST(RenderCoreNormals, ZeroLengthNormalIsStoredAsNotANumber) {
    const Face face(Vertex(Point3(0, 0, 0), Vec3(1, 0, 0), Point2()),
                    Vertex(Point3(4, 0, 0), Vec3(-1, 0, 0), Point2()),
                    Vertex(Point3(0, 4, 0), Vec3(0, 0, 1), Point2()), &material_a);
    Buffers b(6, 6);
    b.draw(mesh_of({face}));
    // (2, 0) has weights (1/2, 1/2, 0): the two opposite normals cancel.
    const Vec3 n = b.normal(2, 0);
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
    EXPECT_EQ(b.depth(2, 0), 0.0);
    EXPECT_EQ(b.material(2, 0), &material_a);
}

struct ReachCase {
    const char* name;
    Face face;
    const char* coverage;  // rows from the top (y = 3) down; '#' drawn
};

class RenderCoreReach : public testing::TestWithParam<ReachCase> {};

TEST_P(RenderCoreReach, DrawsOnlyInsideTheBuffers) {
    const ReachCase& c = GetParam();
    Buffers b(4, 4);
    b.draw(mesh_of({c.face}));
    std::string actual;
    for (int y = 3; y >= 0; --y) {
        for (int x = 0; x < 4; ++x) {
            actual += b.material(x, y) == &material_a ? '#' : '.';
        }
        actual += y > 0 ? "/" : "";
    }
    EXPECT_EQ(actual, c.coverage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCoreReach,
    testing::Values(
        ReachCase{"PartlyOutside",
                  make_face(Point3(-2, -2, 0), Point3(5, -2, 0), Point3(-2, 5, 0), &material_a),
                  "#.../##../###./####"},
        ReachCase{"WhollyOutside",
                  make_face(Point3(10, 10, 0), Point3(14, 10, 0), Point3(10, 14, 0), &material_a),
                  "..../..../..../...."},
        ReachCase{"NegativeSide",
                  make_face(Point3(-9, 0, 0), Point3(-5, 0, 0), Point3(-9, 4, 0), &material_a),
                  "..../..../..../...."},
        // Rows far beyond any int: only the buffer's rows are walked.
        ReachCase{
            "TallSliver",
            make_face(Point3(2, -3e9, 0), Point3(2.4, -3e9, 0), Point3(2, 3e9, 0), &material_a),
            "..#./..#./..#./..#."},
        ReachCase{"HugeCover",
                  make_face(Point3(-1e12, -1e12, 0), Point3(1e12, -1e12, 0), Point3(0, 1e12, 0),
                            &material_a),
                  "####/####/####/####"},
        // The weights' products overflow to not-a-number: nothing wins.
        ReachCase{"OverflowingWeights",
                  make_face(Point3(-1e300, -1e300, 0), Point3(1e300, -1e300, 0),
                            Point3(0, 1e300, 0), &material_a),
                  "..../..../..../...."},
        ReachCase{"NotANumberVertex",
                  make_face(Point3(0, 0, 0), Point3(4, 0, 0), Point3(nan, 4, 0), &material_a),
                  "..../..../..../...."},
        ReachCase{"InfiniteVertex",
                  make_face(Point3(0, 0, 0), Point3(inf, 0, 0), Point3(0, 4, 0), &material_a),
                  "..../..../..../...."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The pass step by step over whole triangles, dropping pixels outside the
// buffers one by one, as a reference for the clipped walk.
void reference_pass(const Mesh& mesh, const Matrix4& transform, Buffers& b, CullMode cullmode) {
    b.depth.clear(inf);
    b.normal.clear(Vec3(0, 0, 0));
    b.material.clear(nullptr);
    for (const Face& face : faces_of(mesh)) {
        const Point3 p1 = transform * face.vertices[0].point;
        const Point3 p2 = transform * face.vertices[1].point;
        const Point3 p3 = transform * face.vertices[2].point;
        const double s = dot(cross(p2 - p1, p3 - p1), eye);
        if ((cullmode == CULL_FRONT && s > 0) || (cullmode == CULL_BACK && s < 0)) {
            continue;
        }
        Vec3 n[3];
        for (int i = 0; i < 3; ++i) {
            n[i] = face.vertices[i].normal;
            if (dot(eye, transform * n[i]) < 0) {
                n[i] = -n[i];
            }
        }
        for (const auto& [loc, a] : rasterize_triangle(Point2(p1), Point2(p2), Point2(p3))) {
            const int x = static_cast<int>(loc.x);
            const int y = static_cast<int>(loc.y);
            if (x < 0 || y < 0 || x >= b.depth.width || y >= b.depth.height) {
                continue;
            }
            const double depth = p1.z * a.x + p2.z * a.y + p3.z * a.z;
            if (depth <= b.depth(x, y)) {
                b.depth(x, y) = depth;
                b.normal(x, y) = (transform * ((n[0] * a.x + n[1] * a.y) + n[2] * a.z)).normalize();
                b.material(x, y) = face.material;
            }
        }
    }
}

// The geometry pass on each sample loop (scalar, SSE2, AVX2) against the
// step-by-step pass: the same bytes in every buffer.
class RenderCoreLoops : public testsupport::SampleLoopTest {};
INSTANTIATE_SAMPLE_LOOPS(RenderCoreLoops);

TEST_P(RenderCoreLoops, MatchesTheStepByStepPassOnRandomMeshes) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> coord(-12, 30);
    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_int_distribution<int> pick(0, 2);
    const Material* materials[3] = {&material_a, &material_b, nullptr};
    auto point = [&]() {
        // Halves, and depths from a few levels so that ties happen.
        return Point3(coord(rng) * 0.5, coord(rng) * 0.5, small(rng));
    };
    auto normal = [&]() { return Vec3(small(rng), small(rng), small(rng)); };
    const Matrix4 transform =
        Matrix4::translation(Vec3(3, 2, 0)) * Matrix4::rotation(0.3, Vec3(1, 0, 0));
    for (int round = 0; round < 40; ++round) {
        Mesh mesh;
        for (int i = 0; i < 12; ++i) {
            mesh.add_face(Face(Vertex(point(), normal(), Point2()),
                               Vertex(point(), normal(), Point2()),
                               Vertex(point(), normal(), Point2()), materials[pick(rng)]));
        }
        for (CullMode cullmode : {CULL_FRONT, CULL_BACK, CULL_NONE}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", cull " << cullmode);
            Buffers expected(11, 7);
            reference_pass(mesh, transform, expected, cullmode);
            Buffers actual(11, 7);
            actual.draw(mesh, transform, cullmode);
            for (int x = 0; x < 11; ++x) {
                for (int y = 0; y < 7; ++y) {
                    EXPECT_EQ(std::memcmp(&actual.depth(x, y), &expected.depth(x, y), 8), 0);
                    EXPECT_EQ(std::memcmp(&actual.normal(x, y), &expected.normal(x, y), 24), 0);
                    EXPECT_EQ(actual.material(x, y), expected.material(x, y));
                }
            }
        }
    }
}

// The colours and texture coordinates the pass keeps, step by step: each
// pixel's winning face's corner values mixed with the pixel's weights, or
// the one value of a face whose corners share it.
void reference_colours(const Mesh& mesh, const Matrix4& transform, Array2D<Color>& colour,
                       Array2D<Point2>& uv) {
    const int width = colour.width;
    const int height = colour.height;
    Array2D<double> depth(width, height);
    depth.clear(inf);
    colour.clear(Color(-1, -1, -1));
    uv.clear(Point2(-1, -1));
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Face face = mesh.face(i);
        const Point3 p1 = transform * face.vertices[0].point;
        const Point3 p2 = transform * face.vertices[1].point;
        const Point3 p3 = transform * face.vertices[2].point;
        const Point2 t1 = face.vertices[0].texcoord;
        const Point2 t2 = face.vertices[1].texcoord;
        const Point2 t3 = face.vertices[2].texcoord;
        const Color c1 = mesh.colour(i, 0);
        const Color c2 = mesh.colour(i, 1);
        const Color c3 = mesh.colour(i, 2);
        const bool one =
            std::memcmp(&c1, &c2, sizeof c1) == 0 && std::memcmp(&c2, &c3, sizeof c1) == 0;
        for (const auto& [loc, a] : rasterize_triangle(Point2(p1), Point2(p2), Point2(p3))) {
            const int x = static_cast<int>(loc.x);
            const int y = static_cast<int>(loc.y);
            if (x < 0 || y < 0 || x >= width || y >= height) {
                continue;
            }
            const double d = p1.z * a.x + p2.z * a.y + p3.z * a.z;
            if (d <= depth(x, y)) {
                depth(x, y) = d;
                colour(x, y) = one ? c1
                                   : Color((c1.r * a.x + c2.r * a.y) + c3.r * a.z,
                                           (c1.g * a.x + c2.g * a.y) + c3.g * a.z,
                                           (c1.b * a.x + c2.b * a.y) + c3.b * a.z);
                uv(x, y) = t1 == t2 && t2 == t3 ? t1
                                                : Point2((t1.x * a.x + t2.x * a.y) + t3.x * a.z,
                                                         (t1.y * a.x + t2.y * a.y) + t3.y * a.z);
            }
        }
    }
}

// Point colours and face colours, with and without texture coordinates kept
// beside them, on each sample loop: every drawn sample holds the colour and
// texture coordinates the step-by-step pass gives it, bit for bit.
class RenderCoreColourLoops : public testsupport::SampleLoopTest {};
INSTANTIATE_SAMPLE_LOOPS(RenderCoreColourLoops);

TEST_P(RenderCoreColourLoops, MatchTheStepByStepPassOnRandomMeshes) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> coord(-12, 30);
    std::uniform_int_distribution<int> small(-2, 2);
    std::uniform_int_distribution<int> level(0, 4);
    auto point = [&]() { return Point3(coord(rng) * 0.5, coord(rng) * 0.5, small(rng)); };
    auto colour = [&]() { return Color(level(rng) / 4.0, level(rng) / 3.0, level(rng) / 7.0); };
    const Matrix4 transform =
        Matrix4::translation(Vec3(3, 2, 0)) * Matrix4::rotation(0.3, Vec3(1, 0, 0));
    for (int round = 0; round < 40; ++round) {
        Mesh mesh;
        for (int i = 0; i < 12; ++i) {
            // Some faces' corners share one texture coordinate.
            const double u = i % 4 == 0 ? 0.0 : 1.0;
            mesh.add_face(Face(Vertex(point(), Vec3(0, 0, 1), Point2(1, 2)),
                               Vertex(point(), Vec3(0, 0, 1), Point2(1 + 2 * u, 2 + 0.5 * u)),
                               Vertex(point(), Vec3(0, 0, 1), Point2(1 + 4 * u, 2 - 3 * u)),
                               &material_a));
        }
        mesh.face_colours = round % 2 == 1;
        const std::size_t count = mesh.face_colours ? mesh.faces.size() : mesh.points.size();
        for (std::size_t k = 0; k < count; ++k) {
            // Some faces' corners share one colour.
            mesh.colours.push_back(k % 3 == 0 || round % 4 == 2 ? Color(0.25, 0.5, 0.75)
                                                                : colour());
        }
        Array2D<Color> expected(11, 7);
        Array2D<Point2> expected_uv(11, 7);
        reference_colours(mesh, transform, expected, expected_uv);
        const struct {
            bool texcoords, colours;
        } kept[] = {{false, true}, {true, true}, {true, false}};
        for (const auto& k : kept) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", texcoords " << k.texcoords
                                            << ", colours " << k.colours);
            Buffers b(11, 7);
            Array2D<Point2> uv(11, 7);
            Array2D<Color> got(11, 7);
            got.clear(Color(-2, -2, -2));
            geometry_pass::clear_samples(b.depth, b.normal, b.material);
            geometry_pass::SampleTarget target{b.depth,
                                               b.normal,
                                               b.material,
                                               0,
                                               7,
                                               k.texcoords ? &uv : nullptr,
                                               k.colours ? &got : nullptr};
            geometry_pass::draw_faces(mesh, nullptr, mesh.faces.size(), transform, CULL_NONE,
                                      target);
            for (int x = 0; x < 11; ++x) {
                for (int y = 0; y < 7; ++y) {
                    if (b.material(x, y) == nullptr) {
                        continue;
                    }
                    if (k.colours) {
                        EXPECT_EQ(std::memcmp(&got(x, y), &expected(x, y), sizeof(Color)), 0)
                            << x << ", " << y;
                    }
                    if (k.texcoords) {
                        EXPECT_EQ(std::memcmp(&uv(x, y), &expected_uv(x, y), sizeof(Point2)), 0)
                            << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A face level at one depth whose weights at pixel (6, 3) sum to a little
// less than 1, so that its depth there rounds one unit in the last place
// nearer: it ties with the face stored there at that depth, and the later
// face wins the tie, though the stored depth is nearer than all its corners.
TEST(RenderCore, AFaceThatRoundsNearerThanItsCornersWinsTheTie) {
    const double level = 1e6 / 3;
    const double nearer = std::nextafter(level, 0.0);
    // The first face has corners on the pixel and on its left neighbour, the
    // other pixel of its pair: weights (1, 0, 0) and (0, 1, 0), exact.
    const Mesh mesh = mesh_of(
        {make_face(Point3(6, 3, nearer), Point3(5, 3, nearer), Point3(6, 60, nearer), &material_a),
         make_face(Point3(10, 4.25, level), Point3(9.5, 7.25, level), Point3(1.25, 0, level),
                   &material_b)});
    Buffers b(11, 7);
    b.draw(mesh);
    EXPECT_EQ(b.depth(6, 3), nearer);
    EXPECT_EQ(b.material(6, 3), &material_b);
}

// No sample of a face comes out nearer than nearest_depth of its corners,
// over every pixel of faces whose weights clamp, split a deficit or sum
// with rounding, at depths of every size and sign.
TEST(NearestDepth, NoSampleOfTheFaceIsNearer) {
    struct Corners {
        Point2 a, b, c;
    };
    const Corners shapes[] = {
        {Point2(0, 0), Point2(9, 0), Point2(0, 9)},
        {Point2(0.3, 0.1), Point2(17.7, 2.2), Point2(5.1, 13.9)},
        {Point2(-0.4, 0.5), Point2(30.2, 0.6), Point2(30.1, 1.6)},  // a sliver
        {Point2(2.5, 2.5), Point2(3.5, 2.5), Point2(2.5, 3.5)},     // through pixel centres
    };
    const double depths[][3] = {
        {1, 1, 1},           {1e6 / 3, 1e6 / 3 + 1e-9, 1e6 / 3 - 1e-9},
        {-5, 0, 5},          {-1e-300, 1e-300, 0},
        {1e-310, 2e-310, 0}, {-0.0, 0.0, -0.0},
        {1e300, -1e300, 7},  {3.7, 3.7000000000000006, 3.6999999999999997},
    };
    for (const Corners& shape : shapes) {
        rasterizer::Triangle t;
        ASSERT_TRUE(rasterizer::prepare_triangle(shape.a, shape.b, shape.c, t));
        for (const auto& z : depths) {
            const double nearest = geometry_pass::nearest_depth(z[0], z[1], z[2]);
            int pixels = 0;
            rasterizer::walk_triangle(t, rasterizer::ClipRect{-64, -64, 64, 64},
                                      [&](int x, int y, const Vec3& a) {
                                          ++pixels;
                                          const double depth = z[0] * a.x + z[1] * a.y + z[2] * a.z;
                                          EXPECT_FALSE(depth < nearest)
                                              << "pixel " << x << "," << y << " depth " << depth;
                                      });
            EXPECT_GT(pixels, 0);
        }
    }
}

TEST(NearestDepth, NotFiniteOrHugeCornersHideNothing) {
    EXPECT_EQ(geometry_pass::nearest_depth(0, 1, inf), -inf);
    EXPECT_EQ(geometry_pass::nearest_depth(nan, 1, 2), -inf);
    EXPECT_EQ(geometry_pass::nearest_depth(0, -1e308, 2), -inf);
    EXPECT_LT(geometry_pass::nearest_depth(1, 2, 3), 1.0);
    EXPECT_GT(geometry_pass::nearest_depth(1, 2, 3), 1.0 - 1e-9);
}

// Points placed once for a frame are exactly `transform * point`, the divide
// by w left out only where w is exactly 1: bits compared, so a sign of zero or
// a not-a-number that differs shows.
TEST(ScreenPoints, AreTheTransformedPointsBitForBit) {
    const double big = 1e308;
    const Matrix4 affine = Matrix4::translation(Vec3(0.5, -3, 7)) *
                           Matrix4::rotation(0.3, Vec3(0, 0.6, 0.8)) *
                           Matrix4::scaling(Vec3(3, -3, 3));
    // A last row of (0, 0, 0, 1) with negative zeros still gives w = 1.
    const Matrix4 negative_zeros(1, 2, 3, 4,  //
                                 5, 6, 7, 8,  //
                                 9, 1, 2, 3,  //
                                 -0.0, -0.0, -0.0, 1);
    // A last row that is not (0, 0, 0, 1): the divide stays.
    const Matrix4 projective(1, 0, 0, 0,  //
                             0, 1, 0, 0,  //
                             0, 0, 1, 0,  //
                             0.25, 0, 0.5, 2);
    const struct {
        const char* name;
        const Matrix4& transform;
        bool w_one;
    } transforms[] = {{"Affine", affine, true},
                      {"NegativeZerosInTheLastRow", negative_zeros, true},
                      {"Identity", Matrix4::identity, true},
                      {"Projective", projective, false}};
    const Point3 points[] = {
        Point3(0, 0, 0),        Point3(-0.0, -0.0, -0.0), Point3(1.5, -2.25, 3),
        Point3(big, big, -big), Point3(inf, 0, 0),        Point3(0, -inf, 1),
        Point3(0, 0, nan),      Point3(nan, inf, -inf),   Point3(1e-310, 2, 3)};
    Mesh mesh;
    for (const Point3& p : points) {
        mesh.add_point(p);
    }
    for (const auto& t : transforms) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(geometry_pass::keeps_w_one(t.transform), t.w_one);
        for (const int threads : {1, 2}) {
            const geometry_pass::ScreenPoints screen(mesh, t.transform, threads);
            ASSERT_EQ(screen.points.size(), std::size(points));
            for (std::size_t i = 0; i < std::size(points); ++i) {
                const Point3 expected = t.transform * points[i];
                // A not-a-number's sign and payload follow the order in which
                // the compiler happens to hand operands to an instruction, so
                // there only "not a number" itself is compared; every other
                // coordinate bit for bit.
                const Point3& placed = screen.points[i];
                const auto same = [](double a, double b) {
                    return std::isnan(b) ? std::isnan(a) : std::memcmp(&a, &b, sizeof a) == 0;
                };
                EXPECT_TRUE(same(placed.x, expected.x) && same(placed.y, expected.y) &&
                            same(placed.z, expected.z))
                    << "point " << i << ": " << placed << " instead of " << expected;
            }
        }
    }
}

}  // namespace
