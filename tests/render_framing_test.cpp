// Automatic framing: the box of the turned model, and the transform that puts
// it in the middle of the canvas at the asked share of the tighter side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Render/Framing.h"

namespace {

constexpr double pi = 3.141592653589793;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

Mesh triangle(const Point3& a, const Point3& b, const Point3& c) {
    Mesh mesh;
    mesh.add_face(Face(Vertex(a, Vec3(), Point2()), Vertex(b, Vec3(), Point2()),
                       Vertex(c, Vec3(), Point2()), nullptr));
    return mesh;
}

TEST(Framing, BoxOfTheTurnedCorners) {
    const Mesh mesh = triangle(Point3(10, 20, 30), Point3(14, 21, 30), Point3(11, 26, 35));
    const ScreenBox straight = screen_bounds(mesh, Matrix4::identity);
    EXPECT_EQ(straight.min_x, 10);
    EXPECT_EQ(straight.max_x, 14);
    EXPECT_EQ(straight.min_y, 20);
    EXPECT_EQ(straight.max_y, 26);
    // A quarter turn about y brings z into the screen's x (x' = z).
    const ScreenBox turned = screen_bounds(mesh, Matrix4::rotation(pi / 2, Vec3(0, 1, 0)));
    EXPECT_NEAR(turned.min_x, 30, 1e-12);
    EXPECT_NEAR(turned.max_x, 35, 1e-12);
}

TEST(Framing, CornersNotFiniteAreLeftOut) {
    Mesh mesh = triangle(Point3(0, 0, 0), Point3(1, 2, 0), Point3(inf, 5, 0));
    mesh.add_face(Face(Vertex(Point3(nan, 9, 9), Vec3(), Point2()),
                       Vertex(Point3(-1, -1, 0), Vec3(), Point2()),
                       Vertex(Point3(0, 1e308, -inf), Vec3(), Point2()), nullptr));
    const ScreenBox box = screen_bounds(mesh, Matrix4::identity);
    EXPECT_EQ(box.min_x, -1);
    EXPECT_EQ(box.max_x, 1);
    EXPECT_EQ(box.min_y, -1);
    EXPECT_EQ(box.max_y, 2);
    EXPECT_TRUE(screen_bounds(triangle(Point3(inf, 0, 0), Point3(nan, 0, 0), Point3(0, 0, -inf)),
                              Matrix4::identity)
                    .empty());
}

TEST(Framing, TighterSideFillsItsShareAroundTheSamplesMiddle) {
    // 4 x 1 units on a 200 x 100 canvas: the width is the tighter side.
    const ScreenBox box{10, 20, 14, 21};
    const Matrix4 t = framing_transform(box, Matrix4::identity, 200, 100, 0.5);
    const Point3 low = t * Point3(10, 20, 0);
    const Point3 high = t * Point3(14, 21, 0);
    const double middle_x = (200 - 1.0 / 3) / 2;  // the samples run from 0 to 200 - 1/3
    const double middle_y = (100 - 1.0 / 3) / 2;
    EXPECT_NEAR(high.x - low.x, 100, 1e-9);  // half of the 200 pixels
    EXPECT_NEAR(high.y - low.y, 25, 1e-9);   // the same scale in y
    EXPECT_NEAR((low.x + high.x) / 2, middle_x, 1e-9);
    EXPECT_NEAR((low.y + high.y) / 2, middle_y, 1e-9);
    // 1 x 4 units: now the height is the tighter side.
    const Matrix4 tall = framing_transform(ScreenBox{0, 0, 1, 4}, Matrix4::identity, 200, 100, 1);
    EXPECT_NEAR((tall * Point3(0, 4, 0)).y - (tall * Point3(0, 0, 0)).y, 100, 1e-9);
}

TEST(Framing, NegativeShareMirroredLikeTheScaleFactor) {
    const Matrix4 t = framing_transform(ScreenBox{0, 0, 2, 2}, Matrix4::identity, 100, 100, -1);
    EXPECT_NEAR((t * Point3(2, 2, 0)).x - (t * Point3(0, 0, 0)).x, -100, 1e-9);
    EXPECT_NEAR((t * Point3(1, 1, 0)).x, (100 - 1.0 / 3) / 2, 1e-9);
}

TEST(Framing, BoxWithoutExtentIsCentredAtTheOrdinaryScale) {
    // A single point (or a segment seen end on): scale height x share.
    const Matrix4 t = framing_transform(ScreenBox{5, 7, 5, 7}, Matrix4::identity, 60, 40, 0.5);
    const Point3 centre = t * Point3(5, 7, 0);
    EXPECT_NEAR(centre.x, (60 - 1.0 / 3) / 2, 1e-12);
    EXPECT_NEAR(centre.y, (40 - 1.0 / 3) / 2, 1e-12);
    EXPECT_NEAR((t * Point3(6, 7, 0)).x - centre.x, 20, 1e-12);
    // Extent in one direction only: that direction is the tighter one.
    const Matrix4 line = framing_transform(ScreenBox{0, 3, 2, 3}, Matrix4::identity, 60, 40, 1);
    EXPECT_NEAR((line * Point3(2, 3, 0)).x - (line * Point3(0, 3, 0)).x, 60, 1e-12);
}

TEST(Framing, EmptyBoxKeepsTheOrdinaryTransform) {
    const Matrix4 t = framing_transform(ScreenBox{}, Matrix4::identity, 61, 40, 0.5);
    const Point3 origin = t * Point3(0, 0, 0);
    EXPECT_EQ(origin.x, 30);  // the integer centre, as without framing
    EXPECT_EQ(origin.y, 20);
    EXPECT_EQ((t * Point3(1, 0, 0)).x, 50);
}

TEST(Framing, MergeHoldsBoth) {
    const ScreenBox m = merge(ScreenBox{0, 1, 2, 3}, ScreenBox{-1, 2, 1, 5});
    EXPECT_EQ(m.min_x, -1);
    EXPECT_EQ(m.min_y, 1);
    EXPECT_EQ(m.max_x, 2);
    EXPECT_EQ(m.max_y, 5);
    EXPECT_EQ(merge(ScreenBox{}, ScreenBox{0, 1, 2, 3}).min_y, 1);
}

}  // namespace
