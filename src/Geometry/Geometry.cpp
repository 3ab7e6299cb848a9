/*
 * Prints vectors and points, and builds and combines 4x4 matrices. The factories list their values
 * row by row as on paper, and the sixteen-value constructor rearranges them into column-first
 * storage. The arithmetic operators and the matrix product instead pass a per-element formula to
 * one helper, which fills a column-first array and hands it to the array constructor. Each
 * operation returns a new matrix and leaves its operands unchanged.
 */
#include "Geometry/Geometry.h"

std::ostream& operator<<(std::ostream& os, const Vec2& v) {
    return os << '<' << v.x << ',' << v.y << '>';
}

std::ostream& operator<<(std::ostream& os, const Vec3& v) {
    return os << '<' << v.x << ',' << v.y << ',' << v.z << '>';
}

std::ostream& operator<<(std::ostream& os, const Point2& p) {
    return os << '(' << p.x << ',' << p.y << ')';
}

std::ostream& operator<<(std::ostream& os, const Point3& p) {
    return os << '(' << p.x << ',' << p.y << ',' << p.z << ')' << std::endl;
}

Matrix4::Matrix4(const double (&values)[4][4]) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            e[c][r] = values[c][r];
        }
    }
}

// Each inner brace gathers one column from every fourth argument. In a translation, t.x is the
// fourth argument, e41, and so lands in e[3][0]: column 3, row 0.
Matrix4::Matrix4(double e11, double e21, double e31, double e41,  //
                 double e12, double e22, double e32, double e42,  //
                 double e13, double e23, double e33, double e43,  //
                 double e14, double e24, double e34, double e44)
    : e{{e11, e12, e13, e14}, {e21, e22, e23, e24}, {e31, e32, e33, e34}, {e41, e42, e43, e44}} {}

// Set by a constructor that is not constexpr, so static initialisers in other source files must
// not count on it being ready.
const Matrix4 Matrix4::identity(1, 0, 0, 0,  //
                                0, 1, 0, 0,  //
                                0, 0, 1, 0,  //
                                0, 0, 0, 1);

// The offsets sit in the column that multiplies the fourth coordinate, so points move and
// directions do not.
Matrix4 Matrix4::translation(const Vec3& t) {
    return Matrix4(1, 0, 0, t.x,  //
                   0, 1, 0, t.y,  //
                   0, 0, 1, t.z,  //
                   0, 0, 0, 1);
}

Matrix4 Matrix4::scaling(const Vec3& v) {
    return Matrix4(v.x, 0, 0, 0,  //
                   0, v.y, 0, 0,  //
                   0, 0, v.z, 0,  //
                   0, 0, 0, 1);
}

// Axis-angle formula, counter-clockwise when the axis points at the viewer. A quarter turn about
// (0, 0, 1) has c near 0, s = 1 and t = 1, so (1, 0, 0) goes to about (0, 1, 0).
Matrix4 Matrix4::rotation(double angle, const Vec3& axis) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double x = axis.x;
    const double y = axis.y;
    const double z = axis.z;
    return Matrix4(x * x * t + c, x * y * t - z * s, x * z * t + y * s, 0,  //
                   x * y * t + z * s, y * y * t + c, y * z * t - x * s, 0,  //
                   x * z * t - y * s, y * z * t + x * s, z * z * t + c, 0,  //
                   0, 0, 0, 1);
}

Matrix4 Matrix4::transpose() const {
    double v[4][4];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            v[c][r] = e[r][c];
        }
    }
    return Matrix4(v);
}

namespace {

// Builds a matrix whose element (column c, row r) is op(c, r).
template <typename Op>
Matrix4 elementwise(Op op) {
    double v[4][4];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            v[c][r] = op(c, r);
        }
    }
    return Matrix4(v);
}

}  // namespace

Matrix4 operator+(const Matrix4& a, const Matrix4& b) {
    return elementwise([&](int c, int r) { return a.e[c][r] + b.e[c][r]; });
}

Matrix4 operator-(const Matrix4& a, const Matrix4& b) {
    return elementwise([&](int c, int r) { return a.e[c][r] - b.e[c][r]; });
}

// Flips signs rather than subtracting from zero, so a 0 element becomes -0.
Matrix4 operator-(const Matrix4& a) {
    return elementwise([&](int c, int r) { return -a.e[c][r]; });
}

Matrix4 operator*(const Matrix4& a, double f) {
    return elementwise([&](int c, int r) { return a.e[c][r] * f; });
}

Matrix4 operator*(double f, const Matrix4& a) { return a * f; }

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    // Row r, column c: the sum over k of a(r, k) * b(k, c), k increasing.
    return elementwise([&](int c, int r) {
        // The parentheses fix the order of the additions, as regrouping could change the rounding.
        // For translation times scaling, column 3, row 0 comes out as t.x; with the operands
        // swapped it is v.x * t.x.
        return ((a.e[0][r] * b.e[c][0] + a.e[1][r] * b.e[c][1]) + a.e[2][r] * b.e[c][2]) +
               a.e[3][r] * b.e[c][3];
    });
}
