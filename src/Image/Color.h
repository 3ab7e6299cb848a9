// Colour values: three double channels, nominally 0 to 1. Nothing keeps them
// in range; only `clamp`, applied when a picture is written, does.
#pragma once

struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;

    Color() = default;
    Color(double r_, double g_, double b_) : r(r_), g(g_), b(b_) {}

    // Each channel limited to [0, 1]; not-a-number fails both tests and
    // passes through unchanged.
    Color clamp() const { return {clamp_channel(r), clamp_channel(g), clamp_channel(b)}; }

private:
    static double clamp_channel(double c) {
        if (c > 1.0) {
            return 1.0;
        }
        if (c < 0.0) {
            return 0.0;
        }
        return c;
    }
};

inline Color operator+(const Color& a, const Color& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Color operator-(const Color& a, const Color& b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
// Channel-wise product: filters one colour through another.
inline Color operator*(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Color operator*(const Color& a, double f) { return {a.r * f, a.g * f, a.b * f}; }
inline Color operator*(double f, const Color& a) { return a * f; }

// Linear blend from a (f = 0) to b (f = 1); f is not limited.
inline Color mix(const Color& a, const Color& b, double f) {
    return {a.r * (1.0 - f) + b.r * f, a.g * (1.0 - f) + b.g * f, a.b * (1.0 - f) + b.b * f};
}
