// Many views: the numbered file names, the yaw of each view and the sheet's
// cells.
#include <gtest/gtest.h>

#include <string>

#include "App/Views.h"

namespace {

TEST(Views, NumberedFileNames) {
    struct Case {
        const char* path;
        int k;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {"render.bmp", 0, 8, "render_0.bmp"},
        {"render.bmp", 7, 8, "render_7.bmp"},
        {"out/knot.png", 0, 36, "out/knot_00.png"},
        {"out/knot.png", 35, 36, "out/knot_35.png"},
        {"spin.tga", 5, 11, "spin_05.tga"},  // n - 1 = 10 has two digits
        {"spin.tga", 5, 10, "spin_5.tga"},
        {"a.b.c.bmp", 1, 2, "a.b.c_1.bmp"},          // only the last suffix
        {"picture", 3, 4, "picture_3"},              // no suffix
        {"out.d/picture", 3, 4, "out.d/picture_3"},  // a dot in a directory is no suffix
        {"out.d/.hidden", 1, 2, "out.d/_1.hidden"},  // the name is all suffix
        {"one.bmp", 0, 1, "one_0.bmp"},
        {"many.bmp", 359, 360, "many_359.bmp"},
        {"many.bmp", 9, 360, "many_009.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.k));
        EXPECT_EQ(view_path(c.path, c.k, c.n), c.expected);
    }
}

TEST(Views, EachViewTurnsByItsShareOfAFullTurn) {
    EXPECT_EQ(view_yaw_degrees(10.0, 0, 8), 10.0);  // view 0 is the single view
    EXPECT_EQ(view_yaw_degrees(10.0, 1, 8), 55.0);
    EXPECT_EQ(view_yaw_degrees(-30.0, 7, 8), 285.0);
    EXPECT_EQ(view_yaw_degrees(0.0, 1, 7), 360.0 / 7);
}

TEST(Views, SheetCellsInReadingOrderFromTheTopLeft) {
    // Five views on three columns: two rows, the last cell of the second row
    // unused. Row 0 of a picture is its bottom.
    const SheetLayout layout(5, 3, 2, 1);
    EXPECT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.width(), 6);
    EXPECT_EQ(layout.height(), 2);
    Image sheet(6, 2);
    sheet.clear(Color(9, 9, 9));
    for (int k = 0; k < 5; ++k) {
        Image cell(2, 1);
        cell.set(0, 0, Color(k, 0, 0));
        cell.set(1, 0, Color(k, 1, 0));
        layout.place(sheet, cell, k);
    }
    const int expected[2][3] = {{0, 1, 2}, {3, 4, -1}};  // top row first; -1 unused
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", x " << x);
            const int k = expected[row][x / 2];
            EXPECT_TRUE(sheet(x, 1 - row) ==
                        pixel_bytes(k < 0 ? Color(9, 9, 9) : Color(k, x % 2, 0)));
        }
    }
}

}  // namespace
