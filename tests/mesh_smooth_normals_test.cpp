// Smooth corner normals on shapes whose answer is known: a finely divided
// sphere (radial normals), a cube (creases stay sharp), and the faces that
// neither give nor take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Mesh/SmoothNormals.h"
#include "support/MeshFaces.h"

namespace {

constexpr double pi = 3.141592653589793;

double angle_between(const Vec3& a, const Vec3& b) {
    return std::acos(std::min(1.0, dot(a.normalize(), b.normalize())));
}

// A latitude-longitude sphere of radius 2 around (1, 2, 3), without normals,
// wound counter-clockwise seen from outside. Rows and columns wrap exactly,
// and each pole is one point, so neighbouring faces share their corners'
// coordinates bit for bit.
Mesh sphere(int rows, int cols) {
    const Point3 centre(1, 2, 3);
    auto corner = [&](int i, int j) {
        const double theta = pi * i / rows;
        const double phi = 2 * pi * (j % cols) / cols;
        const double ring = i == rows ? 0.0 : std::sin(theta);  // sin(pi) is not 0
        const Vec3 radial(ring * std::cos(phi), -std::cos(theta), ring * std::sin(phi));
        return Vertex(centre + radial * 2.0, Vec3(), Point2());
    };
    Mesh mesh;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            mesh.add_face(Face(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1), nullptr));
            mesh.add_face(Face(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), nullptr));
        }
    }
    return mesh;
}

TEST(SmoothNormals, SphereCornersPointAlongTheRadius) {
    Mesh mesh = sphere(60, 120);  // 3 degrees a step
    smooth_normals(mesh);
    const Point3 centre(1, 2, 3);
    double worst = 0.0;
    for (const Face& face : faces_of(mesh)) {
        if (!std::isfinite(cross(face.vertices[1].point - face.vertices[0].point,
                                 face.vertices[2].point - face.vertices[0].point)
                               .normalize()
                               .x)) {
            continue;  // the collapsed triangles at the poles have no plane
        }
        for (const Vertex& v : face.vertices) {
            worst = std::max(worst, angle_between(v.normal, v.point - centre));
            EXPECT_NEAR(v.normal.magnitude(), 1.0, 1e-12);
        }
    }
    EXPECT_LT(worst * 180 / pi, 0.2);  // flat normals would be 1.5 degrees off and more
}

TEST(SmoothNormals, SameBitsOnAnyNumberOfThreads) {
    Mesh one = sphere(160, 240);  // enough faces to be shared out
    Mesh many = sphere(160, 240);
    smooth_normals(one, 1);
    smooth_normals(many, 5);
    for (std::size_t f = 0; f < one.faces.size(); ++f) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = one.face(f).vertices[k].normal;
            const Vec3& b = many.face(f).vertices[k].normal;
            ASSERT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << "face " << f << " corner " << k;
        }
    }
}

// A unit cube of 12 triangles, wound counter-clockwise seen from outside.
Mesh cube() {
    const Point3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    Mesh mesh;
    for (const auto& q : quads) {
        auto v = [&](int k) { return Vertex(p[q[k]], Vec3(9, 9, 9), Point2()); };
        mesh.add_face(Face(v(0), v(1), v(2), nullptr));
        mesh.add_face(Face(v(0), v(2), v(3), nullptr));
    }
    return mesh;
}

TEST(SmoothNormals, CubeEdgesStaySharp) {
    Mesh mesh = cube();
    smooth_normals(mesh);
    for (Face face : faces_of(mesh)) {
        const Vertex corners[3] = {face.vertices[0], face.vertices[1], face.vertices[2]};
        face.autocompute_normals();  // the flat normal of the face's side
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(angle_between(corners[k].normal, face.vertices[k].normal), 1e-6);
        }
    }
}

TEST(SmoothNormals, FoldsSharperThanTheJoinAngleStaySharp) {
    // Two triangles sharing the edge from (0,0,0) to (0,1,0), folded by an
    // angle between their planes just under and just over the join angle:
    // 60 degrees by default, 45 where crease lines ask for it.
    struct Case {
        double join_degrees;
        double fold;
    };
    for (const Case c : {Case{60, 59}, Case{60, 61}, Case{45, 44}, Case{45, 46}}) {
        SCOPED_TRACE(testing::Message() << c.fold << " against " << c.join_degrees);
        const double a = c.fold * pi / 180;
        const Vertex o(Point3(0, 0, 0), Vec3(), Point2());
        const Vertex up(Point3(0, 1, 0), Vec3(), Point2());
        Mesh mesh;
        mesh.add_face(Face(o, Vertex(Point3(1, 0, 0), Vec3(), Point2()), up, nullptr));
        mesh.add_face(
            Face(o, up, Vertex(Point3(-std::cos(a), 0, std::sin(a)), Vec3(), Point2()), nullptr));
        if (c.join_degrees == 60) {
            smooth_normals(mesh);
        } else {
            smooth_normals(mesh, 1, std::cos(c.join_degrees * pi / 180));
        }
        const Vec3 flat(0, 0, 1);
        const double turned = angle_between(mesh.face(0).vertices[0].normal, flat) * 180 / pi;
        if (c.fold < c.join_degrees) {
            EXPECT_GT(turned, 15.0);  // the two faces were blended
        } else {
            EXPECT_LT(turned, 1e-6);
        }
    }
}

TEST(SmoothNormals, FacesWithoutAPlaneNeitherGiveNorTake) {
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3 marker(7, 8, 9);
    auto v = [&](double x, double y, double z) {
        return Vertex(Point3(x, y, z), marker, Point2());
    };
    Mesh mesh;
    mesh.add_face(Face(v(0, 0, 0), v(1, 0, 0), v(0, 1, 0), nullptr));      // facing +z
    mesh.add_face(Face(v(0, 0, 0), v(1, 0, 0), v(2, 0, 0), nullptr));      // collinear
    mesh.add_face(Face(v(0, 0, 0), v(0, 1, 0), v(inf, 0, 0), nullptr));    // infinite
    mesh.add_face(Face(v(-0.0, 0, 0), v(0, -1, 0), v(1, 0, 0), nullptr));  // -0 is 0
    smooth_normals(mesh);
    for (const std::size_t f : {1u, 2u}) {
        for (const Vertex& c : mesh.face(f).vertices) {
            EXPECT_EQ(c.normal.x, marker.x);
            EXPECT_EQ(c.normal.y, marker.y);
            EXPECT_EQ(c.normal.z, marker.z);
        }
    }
    // The first and last faces are coplanar: they blend to exactly +z where
    // they meet, unaffected by the faces without a plane at the same places.
    for (const std::size_t f : {0u, 3u}) {
        for (const Vertex& c : mesh.face(f).vertices) {
            EXPECT_EQ(c.normal.x, 0.0);
            EXPECT_EQ(c.normal.y, 0.0);
            EXPECT_DOUBLE_EQ(c.normal.z, 1.0);
        }
    }
}

}  // namespace

namespace {

// A plane of n x n squares in z = 0 whose points are lifted by a grain of
// +-`grain` in a fixed pattern, as a scan's noise.
Mesh grainy_plane(int n, double grain) {
    auto corner = [&](int i, int j) {
        const double lift = ((i * 7 + j * 13) % 5 - 2) * grain / 2;
        return Vertex(Point3(i, j, lift), Vec3(), Point2());
    };
    Mesh mesh;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            mesh.add_face(Face(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), nullptr));
            mesh.add_face(Face(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1), nullptr));
        }
    }
    return mesh;
}

// The mean angle between a corner normal and +z.
double mean_tilt(const Mesh& mesh) {
    double sum = 0;
    double count = 0;
    for (const Face& face : faces_of(mesh)) {
        for (const Vertex& v : face.vertices) {
            sum += angle_between(v.normal, Vec3(0, 0, 1));
            count += 1;
        }
    }
    return sum / count;
}

}  // namespace

TEST(RelaxNormals, GrainFadesWithEachRoundWhileCubeEdgesStaySharp) {
    Mesh plane = grainy_plane(12, 0.3);
    smooth_normals(plane);
    const double grain = mean_tilt(plane);
    double tilt = grain;
    for (int rounds = 1; rounds <= 4; ++rounds) {
        Mesh relaxed = grainy_plane(12, 0.3);
        smooth_normals(relaxed);
        relax_normals(relaxed, rounds);
        const double now = mean_tilt(relaxed);
        EXPECT_LT(now, tilt) << rounds << " rounds";
        tilt = now;
    }
    EXPECT_LT(tilt, grain / 2);

    Mesh box = cube();
    smooth_normals(box);
    relax_normals(box, 5);
    for (const Face& face : faces_of(box)) {
        const Vec3 flat =
            plane_normal(face.vertices[0].point, face.vertices[1].point, face.vertices[2].point);
        for (const Vertex& v : face.vertices) {
            EXPECT_EQ(v.normal.x, flat.x);
            EXPECT_EQ(v.normal.y, flat.y);
            EXPECT_EQ(v.normal.z, flat.z);
        }
    }
}

TEST(RelaxNormals, SameBitsOnAnyNumberOfThreads) {
    Mesh one = grainy_plane(40, 0.3);
    Mesh four = grainy_plane(40, 0.3);
    smooth_normals(one);
    smooth_normals(four);
    relax_normals(one, 3, 1);
    relax_normals(four, 3, 4);
    ASSERT_EQ(one.normals.size(), four.normals.size());
    EXPECT_EQ(
        std::memcmp(one.normals.data(), four.normals.data(), one.normals.size() * sizeof(Vec3)), 0);
}
