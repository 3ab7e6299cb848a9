// Double-precision vectors, points and 4x4 homogeneous matrices.
//
// Arithmetic is exact IEEE 754 double precision with no tolerances: sums of
// products add left to right, a vector is divided by multiplying with the
// rounded reciprocal, and zero divisors yield infinities or not-a-number
// without any report. The small operators are inline because the renderer's
// per-pixel loops call them.
#pragma once

#include <cmath>
#include <ostream>

struct Vec3;
struct Point3;

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    Vec2() = default;
    Vec2(double x_, double y_) : x(x_), y(y_) {}
    explicit Vec2(const Vec3& v);  // drops z

    double magnitude() const { return std::sqrt(x * x + y * y); }
    Vec2 normalize() const;
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;

    Point2() = default;
    Point2(double x_, double y_) : x(x_), y(y_) {}
    explicit Point2(const Point3& p);  // drops z
};

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vec3() = default;
    Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    double magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    Vec3 normalize() const;
};

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Point3() = default;
    Point3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
};

inline Vec2::Vec2(const Vec3& v) : x(v.x), y(v.y) {}
inline Point2::Point2(const Point3& p) : x(p.x), y(p.y) {}

// --- Vec2 ---
inline Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(const Vec2& a) { return {-a.x, -a.y}; }
inline Vec2 operator*(const Vec2& a, double f) { return {a.x * f, a.y * f}; }
inline Vec2 operator*(double f, const Vec2& a) { return a * f; }
inline Vec2 operator/(const Vec2& a, double f) { return a * (1.0 / f); }  // reciprocal first
inline double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// z of the spatial cross product: positive when b lies counter-clockwise from a.
inline double cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
inline Vec2 Vec2::normalize() const { return *this / magnitude(); }

// --- Vec3 ---
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
inline Vec3 operator*(double f, const Vec3& a) { return a * f; }
inline Vec3 operator/(const Vec3& a, double f) { return a * (1.0 / f); }  // reciprocal first
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}
inline Vec3 Vec3::normalize() const { return *this / magnitude(); }

// --- Points: point + vector = point, point - point = vector ---
inline Point2 operator+(const Point2& p, const Vec2& v) { return {p.x + v.x, p.y + v.y}; }
inline Point2 operator+(const Vec2& v, const Point2& p) { return p + v; }
inline Point2 operator-(const Point2& p, const Vec2& v) { return {p.x - v.x, p.y - v.y}; }
inline Vec2 operator-(const Point2& a, const Point2& b) { return {a.x - b.x, a.y - b.y}; }
inline bool operator==(const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }

inline Point3 operator+(const Point3& p, const Vec3& v) {
    return {p.x + v.x, p.y + v.y, p.z + v.z};
}
inline Point3 operator+(const Vec3& v, const Point3& p) { return p + v; }
inline Point3 operator-(const Point3& p, const Vec3& v) {
    return {p.x - v.x, p.y - v.y, p.z - v.z};
}
inline Vec3 operator-(const Point3& a, const Point3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Text forms for diagnostics: vectors in angle brackets, points in
// parentheses; only a Point3 ends its line (and flushes).
std::ostream& operator<<(std::ostream& os, const Vec2& v);
std::ostream& operator<<(std::ostream& os, const Vec3& v);
std::ostream& operator<<(std::ostream& os, const Point2& p);
std::ostream& operator<<(std::ostream& os, const Point3& p);

// A 4x4 matrix acting on column vectors to its right. Storage is column by
// column: the element in row r, column c is e[c][r].
struct Matrix4 {
    double e[4][4];

    explicit Matrix4(const double (&values)[4][4]);  // same column-first layout, copied as is
    // Sixteen values row by row, as the matrix reads on the page; eCR is
    // column C, row R, counted from 1.
    Matrix4(double e11, double e21, double e31, double e41,  //
            double e12, double e22, double e32, double e42,  //
            double e13, double e23, double e33, double e43,  //
            double e14, double e24, double e34, double e44);

    static const Matrix4 identity;

    static Matrix4 translation(const Vec3& t);
    static Matrix4 scaling(const Vec3& v);
    // Rotation by `angle` radians about `axis`, used exactly as passed: the
    // axis is not normalised, so callers pass a unit vector.
    static Matrix4 rotation(double angle, const Vec3& axis);

    Matrix4 transpose() const;
};

Matrix4 operator+(const Matrix4& a, const Matrix4& b);
Matrix4 operator-(const Matrix4& a, const Matrix4& b);
Matrix4 operator-(const Matrix4& a);
Matrix4 operator*(const Matrix4& a, double f);
Matrix4 operator*(double f, const Matrix4& a);
Matrix4 operator*(const Matrix4& a, const Matrix4& b);  // applies b first, then a

// A direction: fourth coordinate 0, so translation has no effect.
inline Vec3 operator*(const Matrix4& m, const Vec3& v) {
    const auto& e = m.e;
    return {((e[0][0] * v.x + e[1][0] * v.y) + e[2][0] * v.z) + e[3][0] * 0.0,
            ((e[0][1] * v.x + e[1][1] * v.y) + e[2][1] * v.z) + e[3][1] * 0.0,
            ((e[0][2] * v.x + e[1][2] * v.y) + e[2][2] * v.z) + e[3][2] * 0.0};
}

// A position: fourth coordinate 1, then the homogeneous divide, always
// performed (there is no guard for a zero w).
inline Point3 operator*(const Matrix4& m, const Point3& p) {
    const auto& e = m.e;
    const double w0 = ((e[0][0] * p.x + e[1][0] * p.y) + e[2][0] * p.z) + e[3][0] * 1.0;
    const double w1 = ((e[0][1] * p.x + e[1][1] * p.y) + e[2][1] * p.z) + e[3][1] * 1.0;
    const double w2 = ((e[0][2] * p.x + e[1][2] * p.y) + e[2][2] * p.z) + e[3][2] * 1.0;
    const double w3 = ((e[0][3] * p.x + e[1][3] * p.y) + e[2][3] * p.z) + e[3][3] * 1.0;
    return {w0 / w3, w1 / w3, w2 / w3};
}
