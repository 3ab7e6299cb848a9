// The scene records' own arithmetic: face normals and light directions.
#include <gtest/gtest.h>

#include <cmath>

#include "Mesh/Mesh.h"

namespace {

// Texcoords and normals start as zero values, and no material is attached.
Face face(const Point3& p0, const Point3& p1, const Point3& p2) {
    return Face(Vertex(p0, {}, {}), Vertex(p1, {}, {}), Vertex(p2, {}, {}), nullptr);
}

void expect_vec(const Vec3& v, double x, double y, double z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(Face, AutocomputeNormalsFollowsTheCornerOrder) {
    // The edges (1,0,0) and (0,1,0) have the cross product (0,0,1). Swapping the last two corners
    // turns it round.
    Face ccw = face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ccw.autocompute_normals();
    Face cw = face({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    cw.autocompute_normals();
    for (int k = 0; k < 3; ++k) {
        expect_vec(ccw.vertices[k].normal, 0, 0, 1);
        expect_vec(cw.vertices[k].normal, 0, 0, -1);
    }
    // The corner points themselves must stay as they were.
    expect_vec(Vec3(ccw.vertices[1].point.x, ccw.vertices[1].point.y, ccw.vertices[1].point.z), 1,
               0, 0);
}

TEST(Face, AutocomputeNormalsOfADegenerateFaceIsNotANumber) {
    // The corners lie on one line, so the cross product is zero and dividing by its zero length
    // gives NaN.
    Face f = face({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    f.autocompute_normals();
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isnan(f.vertices[k].normal.x));
        EXPECT_TRUE(std::isnan(f.vertices[k].normal.y));
        EXPECT_TRUE(std::isnan(f.vertices[k].normal.z));
    }
}

TEST(SunLight, NormalisesByTheReciprocalOfTheLength) {
    const SunLight light(Vec3(0, 3, 4), Color(1, 0.5, 0));
    EXPECT_EQ(light.direction.x, 0.0);
    // The length is 5, and 3 times the rounded 1/5 differs from 3/5 in the last bit. Dividing
    // directly would fail here.
    EXPECT_EQ(light.direction.y, 3 * (1.0 / 5.0));  // 0.6000000000000001, not 0.6
    EXPECT_NE(light.direction.y, 0.6);
    EXPECT_EQ(light.direction.z, 0.8);
    EXPECT_EQ(light.color.g, 0.5);
}

TEST(SunLight, ZeroDirectionIsNotANumber) {
    const SunLight light(Vec3(0, 0, 0), Color(1, 1, 1));
    // The reciprocal of zero is infinite, and zero times infinity is NaN.
    EXPECT_TRUE(std::isnan(light.direction.x));
}

}  // namespace
