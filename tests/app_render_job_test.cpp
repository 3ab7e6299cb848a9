// Pieces of the render job that need no process: the suffix rule and the
// choice of format, the model transform and the views' transforms. The job
// itself, and the memory it claims and holds, run end to end in cli_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "App/RenderJob.h"
#include "Formats/ModelReader.h"
#include "Render/Framing.h"

namespace {

TEST(GetSuffix, FromTheLastDotOfTheWholePath) {
    struct Case {
        const char* path;
        const char* suffix;
    };
    const Case cases[] = {
        {"render.bmp", ".bmp"},
        {"out/picture.TGA", ".TGA"},
        {"picture.Bmp", ".Bmp"},
        {"archive.tar.tga", ".tga"},
        {"render", ""},
        {"", ""},
        {"dir.d/render", ".d/render"},  // a dot in a directory name counts
        {"./render", "./render"},
        {"render.", "."},
        {".bmp", ".bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(get_suffix(c.path), c.suffix);
    }
}

TEST(PictureFormat, FormatFlagBeforeSuffixAndBmpForAnyOtherSuffix) {
    using F = PictureFormat;
    struct Case {
        F flag;
        const char* path;
        F suffix;   // suffix_format
        F written;  // picture_format
    };
    const Case cases[] = {
        {F::BY_SUFFIX, "a.bmp", F::BMP, F::BMP},
        {F::BY_SUFFIX, "a.BMP", F::BMP, F::BMP},
        {F::BY_SUFFIX, "a.tga", F::TGA, F::TGA},
        {F::BY_SUFFIX, "a.TGA", F::TGA, F::TGA},
        {F::BY_SUFFIX, "a.Tga", F::BY_SUFFIX, F::BMP},
        {F::BY_SUFFIX, "a.png", F::PNG, F::PNG},
        {F::BY_SUFFIX, "a.PNG", F::PNG, F::PNG},
        {F::BY_SUFFIX, "a.Png", F::BY_SUFFIX, F::BMP},
        {F::BY_SUFFIX, "render", F::BY_SUFFIX, F::BMP},
        {F::PNG, "a.bmp", F::BMP, F::PNG},
        {F::PNG, "a.png", F::PNG, F::PNG},
        {F::TGA, "a.png", F::PNG, F::TGA},
        {F::TGA, "picture", F::BY_SUFFIX, F::TGA},
        {F::BMP, "a.tga", F::TGA, F::BMP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " with format " << static_cast<int>(c.flag));
        JobSettings s;
        s.format = c.flag;
        s.output_path = c.path;
        EXPECT_EQ(suffix_format(c.path), c.suffix);
        EXPECT_EQ(picture_format(s), c.written);
    }
}

JobSettings sized(int width, int height, double size_factor) {
    JobSettings s;
    s.img_width = width;
    s.img_height = height;
    s.size_factor = size_factor;
    return s;
}

void expect_point(const Point3& actual, const Point3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

TEST(ModelTransform, CentresOnIntegerHalvesAndScalesByHeight) {
    const Matrix4 m = model_transform(sized(101, 100, 0.5));
    expect_point(m * Point3(0, 0, 0), Point3(50, 50, 0));
    expect_point(m * Point3(1, 0, 0), Point3(100, 50, 0));  // 100 x 0.5 units: the width
    expect_point(m * Point3(0, 1, 0), Point3(50, 100, 0));  // plays no part
    expect_point(m * Point3(0, 0, 1), Point3(50, 50, 50));
}

TEST(ModelTransform, NegativeSizeFactorMirrorsThroughTheCentre) {
    const Matrix4 m = model_transform(sized(40, 20, -0.5));
    expect_point(m * Point3(1, 2, 3), Point3(20 - 10, 10 - 20, -30));
}

TEST(ModelTransform, TurnsByYawBeforePitch) {
    JobSettings s = sized(100, 100, 0.01);  // one model unit is one canvas unit
    s.yaw = 3.141592653589793 / 2;
    s.pitch = 3.141592653589793 / 2;
    const Point3 p = model_transform(s) * Point3(1, 0, 0);
    // Yaw takes x to -z, then pitch takes -z to +y; the other order would
    // end at -z.
    EXPECT_NEAR(p.x, 50.0, 1e-12);
    EXPECT_NEAR(p.y, 51.0, 1e-12);
    EXPECT_NEAR(p.z, 0.0, 1e-12);
}

TEST(ModelTransform, PlacesModelPointsOnTheCanvas) {
    // 33 x 21 at 1.25: the centre is (16, 10) and one model unit is
    // 21 x 1.25 = 26.25 canvas units, both exact.
    const double half_root3 = std::sqrt(3.0) / 2;  // cos 30 = sin 60
    struct Case {
        const char* name;
        double pitch_degrees;
        double yaw_degrees;
        Point3 model;
        Point3 canvas;
        double tolerance;  // 0: exact
    };
    const Case cases[] = {
        {"origin at the integer centre under any turn", 30, 60, Point3(0, 0, 0), Point3(16, 10, 0),
         0},
        {"unit along y straight above", 0, 0, Point3(0, 1, 0), Point3(16, 36.25, 0), 0},
        {"unit along x to the right, depth along z", 0, 0, Point3(1, 0, -2),
         Point3(42.25, 10, -52.5), 0},
        {"yaw turns about y only", 0, 60, Point3(0, 1, 0), Point3(16, 36.25, 0), 1e-12},
        // Positive yaw turns +x toward the viewer (smaller depth is nearer).
        {"yaw of 60 on x", 0, 60, Point3(1, 0, 0), Point3(16 + 26.25 / 2, 10, -26.25 * half_root3),
         1e-12},
        // Positive pitch tips +y away from the viewer.
        {"pitch of 30 on y", 30, 0, Point3(0, 1, 0), Point3(16, 10 + 26.25 * half_root3, 26.25 / 2),
         1e-12},
        // Yaw takes (2, 0, 0) to (1, 0, -sqrt 3), then pitch to
        // (1, sqrt 3 / 2, -3 / 2); pitch first would leave it at y = 0.
        {"yaw then pitch", 30, 60, Point3(2, 0, 0),
         Point3(16 + 26.25, 10 + 26.25 * half_root3, -26.25 * 1.5), 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSettings s = sized(33, 21, 1.25);
        s.pitch = c.pitch_degrees * 3.141592653589793 / 180;
        s.yaw = c.yaw_degrees * 3.141592653589793 / 180;
        const Point3 p = model_transform(s) * c.model;
        if (c.tolerance == 0) {
            expect_point(p, c.canvas);
        } else {
            EXPECT_NEAR(p.x, c.canvas.x, c.tolerance);
            EXPECT_NEAR(p.y, c.canvas.y, c.tolerance);
            EXPECT_NEAR(p.z, c.canvas.z, c.tolerance);
        }
    }
}

TEST(UpTurn, EachAxisPointsUpAndKeepsARightHandedFrame) {
    struct Case {
        const char* name;
        UpAxis up;
        Vec3 axis;       // the model's axis that ends up pointing along +y
        Vec3 x_becomes;  // where the model's +x goes
    };
    const Case cases[] = {
        {"y", UpAxis::Y, Vec3(0, 1, 0), Vec3(1, 0, 0)},
        // (x, y, z) becomes (x, z, -y), as --pitch -90 turns it.
        {"z", UpAxis::Z, Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {"x", UpAxis::X, Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {"-x", UpAxis::MINUS_X, Vec3(-1, 0, 0), Vec3(0, -1, 0)},
        {"-y", UpAxis::MINUS_Y, Vec3(0, -1, 0), Vec3(1, 0, 0)},
        {"-z", UpAxis::MINUS_Z, Vec3(0, 0, -1), Vec3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4 turn = up_turn(c.up);
        const Vec3 up = turn * c.axis;
        const Vec3 x = turn * Vec3(1, 0, 0);
        EXPECT_NEAR(up.x, 0, 1e-15);
        EXPECT_NEAR(up.y, 1, 1e-15);
        EXPECT_NEAR(up.z, 0, 1e-15);
        EXPECT_NEAR(x.x, c.x_becomes.x, 1e-15);
        EXPECT_NEAR(x.y, c.x_becomes.y, 1e-15);
        EXPECT_NEAR(x.z, c.x_becomes.z, 1e-15);
    }
}

TEST(UpTurn, ZIsExactlyTheTurnOfPitchMinus90) {
    JobSettings pitched = sized(33, 21, 1.25);
    pitched.pitch = degrees_to_radians(-90);
    JobSettings up = sized(33, 21, 1.25);
    up.up = UpAxis::Z;
    const Point3 points[] = {Point3(1, 2, 3), Point3(-0.5, 7, 1e-3), Point3(4, 0, -2)};
    for (const Point3& p : points) {
        expect_point(model_transform(up) * p, model_transform(pitched) * p);
        expect_point(view_rotation(up) * p, view_rotation(pitched) * p);
    }
}

// --up z --yaw spins a Z-up model about its own vertical axis: its +z stays
// straight up under every yaw, and the yaw turns its x and y about it.
TEST(UpTurn, YawSpinsAboutTheModelsUpAxis) {
    for (const double yaw : {30.0, 90.0, 200.0}) {
        SCOPED_TRACE(yaw);
        JobSettings s = sized(33, 21, 1.25);
        s.up = UpAxis::Z;
        s.yaw = degrees_to_radians(yaw);
        const Matrix4 r = view_rotation(s);
        const Vec3 up = r * Vec3(0, 0, 1);
        EXPECT_NEAR(up.x, 0, 1e-15);
        EXPECT_NEAR(up.y, 1, 1e-15);
        EXPECT_NEAR(up.z, 0, 1e-15);
        const Vec3 x = r * Vec3(1, 0, 0);  // in the horizontal plane, turned by the yaw
        EXPECT_NEAR(x.x, std::cos(s.yaw), 1e-15);
        EXPECT_NEAR(x.y, 0, 1e-15);
        EXPECT_NEAR(x.z, -std::sin(s.yaw), 1e-15);
    }
}

// An off-centre, lopsided model: its box (10..14, 0..3, 0..9) is centred at
// (12, 1.5, 4.5), far from the origin it would orbit.
Mesh lopsided() {
    Mesh model;
    auto v = [](double x, double y, double z) { return Vertex(Point3(x, y, z), Vec3(), Point2()); };
    model.add_face(Face(v(10, 0, 0), v(14, 1, 0), v(10, 3, 9), nullptr));
    return model;
}

JobSettings turntable(bool fit) {
    JobSettings s;
    s.img_width = 80;
    s.img_height = 60;
    s.size_factor = 0.9;
    s.fit = fit;
    s.views = 6;
    s.yaw_degrees = 15;
    s.yaw = degrees_to_radians(15);
    s.pitch = -0.3;
    return s;
}

TEST(ViewTransforms, FitSpinsTheModelInPlaceAtOneScale) {
    const Mesh model = lopsided();
    const std::vector<Matrix4> t = view_transforms(turntable(true), model);
    ASSERT_EQ(t.size(), 6u);
    const Point3 centre(12, 1.5, 4.5);
    for (const Matrix4& m : t) {
        // The box's centre on the middle of the canvas's sample span, and
        // the same scale (the length of a unit vector along y) in every view.
        EXPECT_NEAR((m * centre).x, (80 - 1.0 / 3) / 2, 1e-9);
        EXPECT_NEAR((m * centre).y, (60 - 1.0 / 3) / 2, 1e-9);
        EXPECT_DOUBLE_EQ((m * Vec3(0, 1, 0)).magnitude(), (t[0] * Vec3(0, 1, 0)).magnitude());
    }
    // Every view's corners lie within the canvas's sample span.
    for (const Matrix4& m : t) {
        for (const Vertex& c : model.face(0).vertices) {
            const Point3 p = m * c.point;
            EXPECT_GE(p.x, -1e-9);
            EXPECT_LE(p.x, 80 - 1.0 / 3 + 1e-9);
            EXPECT_GE(p.y, -1e-9);
            EXPECT_LE(p.y, 60 - 1.0 / 3 + 1e-9);
        }
    }
}

TEST(ViewTransforms, WithoutFitTheBoxCentreStaysWhereViewZeroPutsIt) {
    const Mesh model = lopsided();
    const JobSettings s = turntable(false);
    const std::vector<Matrix4> t = view_transforms(s, model);
    const Point3 centre(12, 1.5, 4.5);
    const Point3 at = model_transform(s) * centre;  // where a single view puts it
    for (std::size_t k = 0; k < t.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR((t[k] * centre).x, at.x, 1e-9);
        EXPECT_NEAR((t[k] * centre).y, at.y, 1e-9);
        // Turned about the centre: a corner keeps its distance from it.
        const Point3 corner(10, 0, 0);
        EXPECT_NEAR(((t[k] * corner) - (t[k] * centre)).magnitude(),
                    ((t[0] * corner) - (t[0] * centre)).magnitude(), 1e-9);
    }
    // View 0 places every point as the single view does.
    for (const Vertex& c : model.face(0).vertices) {
        EXPECT_NEAR((t[0] * c.point).x, (model_transform(s) * c.point).x, 1e-9);
        EXPECT_NEAR((t[0] * c.point).y, (model_transform(s) * c.point).y, 1e-9);
    }
}

// The bundled knot lies far from its origin, in millimetres: a 36-view
// turntable keeps its box centre within a pixel of the canvas's centre.
TEST(ViewTransforms, BundledKnotSpinsInPlace) {
    ReadOptions options;
    options.missing_materials = MissingMaterialPolicy::DRAW_DEFAULT;
    const Mesh knot = read_model(std::string(TESSILON_SOURCE_DIR) + "/examples/knot.obj", options);
    JobSettings s = turntable(true);
    s.img_width = 320;
    s.img_height = 240;
    s.size_factor = 0.33;
    s.views = 36;
    const Point3 centre = box_centre(knot);
    ASSERT_GT(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z, 1.0);
    for (const Matrix4& m : view_transforms(s, knot)) {
        EXPECT_NEAR((m * centre).x, 160, 1.0);
        EXPECT_NEAR((m * centre).y, 120, 1.0);
    }
}

TEST(ViewTransforms, WithoutFitEachViewIsTheSingleViewAtItsYaw) {
    Mesh model;
    JobSettings s;
    s.img_width = 33;
    s.img_height = 21;
    s.size_factor = 0.3;
    s.views = 3;
    s.yaw_degrees = 10;
    s.yaw = degrees_to_radians(10);
    s.pitch = 0.4;
    const std::vector<Matrix4> t = view_transforms(s, model);
    for (int k = 0; k < 3; ++k) {
        JobSettings single = s;
        single.yaw = degrees_to_radians(10 + 120 * k);
        const Matrix4 expected = model_transform(single);
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                EXPECT_EQ(t[static_cast<std::size_t>(k)].e[c][r], expected.e[c][r]) << k;
            }
        }
    }
}

}  // namespace
