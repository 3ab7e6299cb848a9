// Supersampling: each pixel's block of samples reduced by a majority vote of
// materials, then the mean depth and normalized normal sum of the winners.
// Blocks are drawn one face per sample, in a space where model coordinates
// are sample coordinates. Factor 1 gives the geometry pass, normals normalized.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Render/Render.h"
#include "support/RenderBuffers.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

const Material material_a(Color(0.1, 0, 0), Color(1, 0, 0), Color(1, 1, 1), 10);
const Material material_a2(Color(0.1, 0, 0), Color(1, 0, 0), Color(1, 1, 1), 10);  // same colours
const Material material_b(Color(0, 0.1, 0), Color(0, 1, 0), Color(1, 1, 1), 10);
const Material material_c(Color(0, 0, 0.1), Color(0, 0, 1), Color(1, 1, 1), 10);

using Buffers = testsupport::RenderBuffers;

// Under scaling(1/3) the supersampling transform is exactly the identity
// (3 * (1/3) == 1), so model coordinates are sample coordinates.
const Matrix4 sample_space = Matrix4::scaling(Vec3(1.0 / 3, 1.0 / 3, 1.0 / 3));

// A face that covers the one sample (X, Y) inside the grid, with weights
// (1, 0, 0) there: depth z and normal n exactly. Its other row lies far to
// the right, outside the grid.
Face sample_face(int X, int Y, double z, const Vec3& n, const Material* m) {
    const Vertex v1(Point3(X, Y, z), n, Point2());
    const Vertex v2(Point3(X + 0.4, Y, z), n, Point2());
    const Vertex v3(Point3(X + 100, Y + 1, z), n, Point2());
    return Face(v1, v2, v3, m);
}

// Each sample of a block gets its own depth and normal.
double sample_depth(int xo, int yo) { return 1 + 0.1 * (3 * xo + yo); }
Vec3 sample_normal(int xo, int yo) { return Vec3(xo + 1, yo, 2); }

// A block of samples, written as three rows from the top (yo = 2) down, each
// from xo = 0 to 2: '.' nothing drawn, 'n' a face without material, 'A',
// 'a', 'B', 'C' the materials, 'z' material A with a zero normal.
struct Block {
    const char* rows[3];

    char at(int xo, int yo) const { return rows[2 - yo][xo]; }
};

const Material* material_of(char c) {
    switch (c) {
        case 'A':
        case 'z':
            return &material_a;
        case 'a':
            return &material_a2;
        case 'B':
            return &material_b;
        case 'C':
            return &material_c;
        default:
            return nullptr;
    }
}

// The faces that draw the block as the samples of pixel (px, py).
Mesh paint(const Block& block, int px, int py) {
    Mesh mesh;
    for (int xo = 0; xo < 3; ++xo) {
        for (int yo = 0; yo < 3; ++yo) {
            const char c = block.at(xo, yo);
            if (c == '.') {
                continue;
            }
            const Vec3 n = c == 'z' ? Vec3(0, 0, 0) : sample_normal(xo, yo);
            mesh.add_face(
                sample_face(3 * px + xo, 3 * py + yo, sample_depth(xo, yo), n, material_of(c)));
        }
    }
    return mesh;
}

struct VoteCase {
    const char* name;
    Block block;
    char winner;  // '.' for an uncovered pixel
};

void PrintTo(const VoteCase& c, std::ostream* os) { *os << c.name; }

class SupersampleVote : public testing::TestWithParam<VoteCase> {};

TEST_P(SupersampleVote, ReducesTheBlockToOnePixel) {
    const VoteCase& c = GetParam();
    // The block of pixel (1, 1) on a 3 x 2 canvas; the other pixels stay empty.
    Buffers out(3, 2);
    supersample(paint(c.block, 1, 1), sample_space, out.depth, out.normal, out.material, 3,
                CULL_NONE);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            if (x == 1 && y == 1 && c.winner != '.') {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "uncovered pixel " << x << ", " << y);
            EXPECT_EQ(out.material(x, y), nullptr);
            EXPECT_EQ(out.depth(x, y), inf);
            EXPECT_EQ(out.normal(x, y).x, 0.0);
            EXPECT_EQ(out.normal(x, y).y, 0.0);
            EXPECT_EQ(out.normal(x, y).z, 0.0);
        }
    }
    if (c.winner == '.') {
        return;
    }
    // The mean of the winning samples: each depth divided by 3 before
    // summing; the normal is the normalized sum of their unit normals.
    const Material* winner = material_of(c.winner);
    double depth = 0;
    Vec3 normal(0, 0, 0);
    int count = 0;
    for (int xo = 0; xo < 3; ++xo) {
        for (int yo = 0; yo < 3; ++yo) {
            if (material_of(c.block.at(xo, yo)) == winner) {
                depth = depth + sample_depth(xo, yo) / 3;
                const Vec3 n = c.block.at(xo, yo) == 'z' ? Vec3(0, 0, 0) : sample_normal(xo, yo);
                normal = normal + n.normalize();
                ++count;
            }
        }
    }
    EXPECT_EQ(out.material(1, 1), winner);
    EXPECT_EQ(out.depth(1, 1), depth / count);
    const Vec3 expected_normal = normal.normalize();
    EXPECT_EQ(std::memcmp(&out.normal(1, 1), &expected_normal, sizeof(Vec3)), 0)
        << out.normal(1, 1) << " instead of " << expected_normal;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupersampleVote,
    testing::Values(VoteCase{"FourOfNineStaysUncovered", {{"...", "AA.", "AA."}}, '.'},
                    VoteCase{"FiveOfNineCovers", {{"A..", "AA.", "AA."}}, 'A'},
                    VoteCase{"WholeBlock", {{"AAA", "AAA", "AAA"}}, 'A'},
                    VoteCase{"WholeBlockWithANotANumberNormal", {{"AAA", "AzA", "AAA"}}, 'A'},
                    VoteCase{"WholeBlockOfNullFaces", {{"nnn", "nnn", "nnn"}}, '.'},
                    // Five samples are covered, but the background has the most.
                    VoteCase{"BackgroundBeatsSplitCover", {{"AB.", "AB.", "A.."}}, '.'},
                    VoteCase{"ThreeWayTieGoesToFirstSample", {{"CBA", "ACB", "BAC"}}, 'B'},
                    // B's first sample (0, 2) comes before A's first (1, 0): xo is the
                    // outer loop.
                    VoteCase{"TieFollowsColumnsFirst", {{"BAB", ".BC", "CAA"}}, 'B'},
                    VoteCase{"TieWithBackgroundFirst", {{"B.A", "AB.", ".AB"}}, '.'},
                    VoteCase{"TieWithMaterialFirst", {{"BA.", ".BA", "A.B"}}, 'A'},
                    VoteCase{"EqualColoursAreDistinctMaterials", {{"a.A", "Aa.", ".Aa"}}, '.'},
                    VoteCase{"NullFacesCountAsBackground", {{"AAA", "nnA", "nnn"}}, '.'},
                    VoteCase{"NullFacesStayOutOfTheMean", {{"nAA", "nAA", "nnA"}}, 'A'},
                    VoteCase{"NotANumberNormalAmongWinners", {{"A..", "zA.", "AA."}}, 'A'}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Whole blocks side by side, each of one material or uncovered: every pixel
// gets the mean depth and the normalized sum of its own samples, whatever
// its neighbours.
TEST(Supersample, NeighbouringWholeBlocksEachGetTheirOwnMeans) {
    const char* const blocks = "AABA.AnBA";  // one whole block a pixel; 'n' a null face
    constexpr int count = 9;
    const auto depth_of = [](int px, int xo, int yo) { return sample_depth(xo, yo) + 0.7 * px; };
    const auto normal_of = [](int px, int xo, int yo) {
        return sample_normal(xo, yo) + Vec3(0.25 * px, -0.5 * px, 0);
    };
    Mesh mesh;
    for (int px = 0; px < count; ++px) {
        for (int xo = 0; xo < 3; ++xo) {
            for (int yo = 0; yo < 3; ++yo) {
                if (blocks[px] != '.') {
                    mesh.add_face(sample_face(3 * px + xo, yo, depth_of(px, xo, yo),
                                              normal_of(px, xo, yo), material_of(blocks[px])));
                }
            }
        }
    }
    Buffers out(count, 1);
    supersample(mesh, sample_space, out.depth, out.normal, out.material, 3, CULL_NONE);
    for (int px = 0; px < count; ++px) {
        SCOPED_TRACE(testing::Message() << "pixel " << px);
        const Material* m = material_of(blocks[px]);
        EXPECT_EQ(out.material(px, 0), m);
        if (m == nullptr) {
            EXPECT_EQ(out.depth(px, 0), inf);
            continue;
        }
        double depth = 0;
        Vec3 normal(0, 0, 0);
        for (int xo = 0; xo < 3; ++xo) {
            for (int yo = 0; yo < 3; ++yo) {
                depth = depth + depth_of(px, xo, yo) / 3;
                normal = normal + normal_of(px, xo, yo).normalize();
            }
        }
        EXPECT_EQ(out.depth(px, 0), depth / 9);
        const Vec3 expected_normal = normal.normalize();
        EXPECT_EQ(std::memcmp(&out.normal(px, 0), &expected_normal, sizeof(Vec3)), 0)
            << out.normal(px, 0) << " instead of " << expected_normal;
    }
}

TEST(Supersample, DepthsAreDividedBeforeSumming) {
    // The five A depths of FiveOfNineCovers: 1, 1.1, 1.2, 1.3, 1.4.
    const double divided_first = ((((0 + 1.0 / 3) + 1.1 / 3) + 1.2 / 3) + 1.3 / 3 + 1.4 / 3) / 5;
    const double summed_first = ((((1.0 + 1.1) + 1.2) + 1.3) + 1.4) / 3 / 5;
    ASSERT_NE(divided_first, summed_first);  // the fixture tells the two apart
    Buffers out(1, 1);
    supersample(paint({{"A..", "AA.", "AA."}}, 0, 0), sample_space, out.depth, out.normal,
                out.material, 3, CULL_NONE);
    EXPECT_EQ(out.depth(0, 0), divided_first);
}

TEST(Supersample, NotANumberNormalKeepsDepthAndMaterial) {
    Buffers out(1, 1);
    supersample(paint({{"A..", "zA.", "AA."}}, 0, 0), sample_space, out.depth, out.normal,
                out.material, 3, CULL_NONE);
    EXPECT_TRUE(std::isnan(out.normal(0, 0).x));
    EXPECT_EQ(out.material(0, 0), &material_a);
    EXPECT_TRUE(std::isfinite(out.depth(0, 0)));
}

TEST(Supersample, OtherFactorsUseTheirOwnBlocks) {
    // Factor 2: a 2 x 2 block, A in column xo = 0 (depths 1 and 2), B in
    // column 1. The 2 : 2 tie goes to A, visited first.
    const Matrix4 halves = Matrix4::scaling(Vec3(0.5, 0.5, 0.5));
    Mesh mesh;
    for (const Face& face : {sample_face(2, 0, 1, Vec3(0, 0, 1), &material_a),
                             sample_face(2, 1, 2, Vec3(0, 0, 1), &material_a),
                             sample_face(3, 0, 5, Vec3(0, 0, 1), &material_b),
                             sample_face(3, 1, 5, Vec3(0, 0, 1), &material_b)}) {
        mesh.add_face(face);
    }
    Buffers out(2, 1);
    supersample(mesh, halves, out.depth, out.normal, out.material, 2, CULL_NONE);
    EXPECT_EQ(out.material(0, 0), nullptr);
    EXPECT_EQ(out.material(1, 0), &material_a);
    EXPECT_EQ(out.depth(1, 0), (0 + 1.0 / 2 + 2.0 / 2) / 2);
    EXPECT_EQ(out.normal(1, 0).z, 1.0);
}

TEST(Supersample, ScalesTheTransformAfterTheModelTransform) {
    // A canvas-space triangle drawn at three times the resolution: depths come
    // back to canvas scale. (0, 0) to (4, 4) covers every block with x + y < 4.
    Mesh mesh;
    const Vec3 n(0, 0, 1);
    mesh.add_face(Face(Vertex(Point3(0, 0, 2), n, Point2()), Vertex(Point3(4, 0, 2), n, Point2()),
                       Vertex(Point3(0, 4, 2), n, Point2()), &material_a));
    const Matrix4 transform = Matrix4::translation(Vec3(1, 0, 0));
    Buffers out(6, 5);
    supersample(mesh, transform, out.depth, out.normal, out.material, 3, CULL_NONE);
    std::string coverage;
    for (int y = 4; y >= 0; --y) {
        for (int x = 0; x < 6; ++x) {
            coverage += out.material(x, y) == &material_a ? '#' : '.';
        }
        coverage += y > 0 ? "/" : "";
    }
    EXPECT_EQ(coverage, "....../.#..../.##.../.###../.####.");
    EXPECT_EQ(out.depth(1, 0), 2.0);  // nine samples at depth 6, each divided by 3
    EXPECT_EQ(out.normal(1, 0).z, 1.0);
}

// Checks that supersampling at factor 1 gives the geometry pass on a 9 x 8
// canvas, normals normalized; returns the pixels covered.
int expect_factor_one_is_the_geometry_pass(const Mesh& mesh) {
    Buffers direct(9, 8);
    render_core(mesh, Matrix4::identity, direct.depth, direct.normal, direct.material, CULL_NONE);
    Buffers reduced(9, 8);
    supersample(mesh, Matrix4::identity, reduced.depth, reduced.normal, reduced.material, 1,
                CULL_NONE);
    int covered = 0;
    for (int x = 0; x < 9; ++x) {
        for (int y = 0; y < 8; ++y) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_EQ(reduced.material(x, y), direct.material(x, y));
            if (direct.material(x, y) == nullptr) {
                EXPECT_EQ(reduced.depth(x, y), inf);
                continue;
            }
            ++covered;
            EXPECT_EQ(reduced.depth(x, y), direct.depth(x, y));
            const Vec3 expected = direct.normal(x, y).normalize();
            EXPECT_EQ(std::memcmp(&reduced.normal(x, y), &expected, sizeof(Vec3)), 0);
        }
    }
    return covered;
}

TEST(Supersample, FactorOneIsTheGeometryPassWithNormalizedNormals) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-3, 12);
    std::uniform_real_distribution<double> unit(-1, 1);
    const Material* materials[3] = {&material_a, &material_b, nullptr};
    Mesh mesh;
    for (int i = 0; i < 30; ++i) {
        auto vertex = [&]() {
            return Vertex(Point3(coord(rng), coord(rng), coord(rng)),
                          Vec3(unit(rng), unit(rng), unit(rng)), Point2());
        };
        mesh.add_face(Face(vertex(), vertex(), vertex(), materials[i % 3]));
    }
    EXPECT_GT(expect_factor_one_is_the_geometry_pass(mesh), 20);
}

// A face drawn again right after itself (the same corner records, maybe
// with faces that draw nothing between) changes nothing and may be passed
// over; drawn again after another face, it wins its ties back.
TEST(Supersample, FacesRepeatedAfterAnotherFaceWinTheirTiesBack) {
    Mesh mesh;
    const std::uint32_t a = mesh.add_point(Point3(-1, -1, 2));
    const std::uint32_t b = mesh.add_point(Point3(10, 0, 1));
    const std::uint32_t c = mesh.add_point(Point3(2, 9, 3));
    const std::uint32_t n1 = mesh.add_normal(Vec3(0.2, 0.1, 1));
    const std::uint32_t n2 = mesh.add_normal(Vec3(-0.3, 0.4, 1));
    const std::uint32_t t = mesh.add_texcoord(Point2());
    auto face = [&](std::uint32_t p, std::uint32_t q, std::uint32_t r, std::uint32_t n,
                    const Material* m) {
        mesh.faces.push_back(MeshFace{{{p, n1, t}, {q, n, t}, {r, n2, t}}, m});
    };
    face(a, b, c, n1, &material_a);
    face(a, b, c, n1, &material_a);
    face(a, b, a, n1, &material_a);  // two equal corners: draws nothing
    face(a, b, c, n1, &material_a);
    face(a, b, c, n1, &material_b);  // the same samples, the same depths: B wins every tie
    face(a, b, c, n1, &material_a);  // A wins them back
    face(a, b, c, n2, &material_a);  // and again, with another normal
    EXPECT_GT(expect_factor_one_is_the_geometry_pass(mesh), 30);
}

TEST(Supersample, EmptyCanvasDoesNothing) {
    Mesh mesh;
    mesh.add_face(sample_face(0, 0, 1, Vec3(0, 0, 1), &material_a));
    Buffers out(0, 4);
    supersample(mesh, sample_space, out.depth, out.normal, out.material, 3, CULL_NONE);
    EXPECT_EQ(out.depth.size(), 0u);
}

TEST(Supersample, FactorBelowOneLeavesEveryPixelUncovered) {
    for (int ssf : {0, -2}) {
        Buffers out(2, 2);
        supersample(paint({{"AAA", "AAA", "AAA"}}, 0, 0), sample_space, out.depth, out.normal,
                    out.material, ssf, CULL_NONE);
        EXPECT_EQ(out.material(0, 0), nullptr);
        EXPECT_EQ(out.depth(1, 1), inf);
    }
}

TEST(Supersample, PassesTheCullModeOn) {
    // sample_face is counter-clockwise on screen.
    Buffers out(1, 1);
    supersample(paint({{"AAA", "AAA", "AAA"}}, 0, 0), sample_space, out.depth, out.normal,
                out.material, 3, CULL_FRONT);
    EXPECT_EQ(out.material(0, 0), nullptr);
    supersample(paint({{"AAA", "AAA", "AAA"}}, 0, 0), sample_space, out.depth, out.normal,
                out.material, 3, CULL_BACK);
    EXPECT_EQ(out.material(0, 0), &material_a);
}

}  // namespace
