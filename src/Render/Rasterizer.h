// Scan conversion of one triangle, shared by `rasterize_triangle` and the
// geometry pass.
//
// The walk works row by row: each row's span comes from the three edges
// between the rounded vertices, evaluated at that row alone, so a caller can
// clip the rows and columns to its buffer and still get, for every pixel
// inside the buffer, exactly what an unclipped walk over the whole triangle
// gives. No scratch memory is needed.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Geometry/Geometry.h"
#include "Render/SampleLoop.h"

#if defined(TESSILON_AVX2_PATH)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rasterizer {

// Columns [x0, x1) and rows [y0, y1) that a walk visits; wide enough to hold
// the whole int range.
struct ClipRect {
    std::int64_t x0;
    std::int64_t y0;
    std::int64_t x1;
    std::int64_t y1;
};

// std::round, bit for bit (halves away from zero, the sign of a zero kept),
// without the library call: below 2^52 a double's fraction is exactly x
// minus its truncation; from 2^52 on every double is a whole number.
inline double round_half_away(double x) {
    constexpr double whole_from = 4503599627370496.0;  // 2^52
    if (!(std::fabs(x) < whole_from)) {
        return x;  // whole already, infinite or not-a-number
    }
    const auto t = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero
    const double fraction = x - t;
    if (fraction >= 0.5) {
        return t + 1.0;
    }
    if (fraction <= -0.5) {
        return t - 1.0;
    }
    return std::copysign(t, x);
}

// Inside (-2^40, 2^40) a span's ends lie within rounding errors far below
// half a column of the rounded corner columns; bounds worked out from
// coordinates beyond it allow every column.
constexpr double exact_range = 1099511627776.0;  // 2^40

// The columns [first, last] of a width-wide grid that a walk of the triangle
// with these corners can visit, or false (first and last untouched) when it
// visits none. Spans lie between the rounded corner columns, up to rounding
// errors far below half a column while coordinates stay inside 2^40; beyond
// that every column is allowed.
inline bool column_bounds(const Point2& p1, const Point2& p2, const Point2& p3, int width,
                          int& first, int& last) {
    const double x1 = round_half_away(p1.x);
    const double x2 = round_half_away(p2.x);
    const double x3 = round_half_away(p3.x);
    const double min_x = std::min({x1, x2, x3});
    const double max_x = std::max({x1, x2, x3});
    if (!(min_x > -exact_range && max_x < exact_range)) {  // also not-a-number
        first = 0;
        last = width - 1;
        return width > 0;
    }
    if (max_x < 0.0 || min_x > static_cast<double>(width - 1)) {
        return false;
    }
    first = static_cast<int>(std::max(min_x, 0.0));
    last = static_cast<int>(std::min(max_x, static_cast<double>(width - 1)));
    return true;
}

// One edge between rounded end points a and b, with a.y <= b.y. An edge whose
// ends round into the same row adds nothing to any row.
struct Edge {
    double ax = 0.0;
    double ay = 0.0;
    double by = 0.0;
    double slope = 0.0;
    bool spans_rows = false;
};

inline Edge make_edge(const Point2& a, const Point2& b) {
    Edge e;
    e.ax = round_half_away(a.x);  // halves away from zero
    e.ay = round_half_away(a.y);
    e.by = round_half_away(b.y);
    e.spans_rows = e.ay != e.by;
    if (e.spans_rows) {
        const double bx = round_half_away(b.x);
        e.slope = (bx - e.ax) / (e.by - e.ay);
    }
    return e;
}

// A triangle ready to walk. The weights come from the points as given
// (unsorted, unrounded); coverage comes from the rounded, y-sorted points.
struct Triangle {
    Point2 p1, p2, p3;
    Vec2 p2_p1, p3_p1;  // p2 - p1 and p3 - p1
    double den2 = 0.0;  // cross(p2 - p1, p3 - p1)
    double den3 = 0.0;  // cross(p3 - p1, p2 - p1)
    Edge edges[3];
    double min_y = 0.0;  // first and last row, rounded
    double max_y = 0.0;
};

// A triangle with an infinite or not-a-number coordinate covers nothing.
inline bool finite_corners(const Point2& p1, const Point2& p2, const Point2& p3) {
    return std::isfinite(p1.x) && std::isfinite(p1.y) && std::isfinite(p2.x) &&
           std::isfinite(p2.y) && std::isfinite(p3.x) && std::isfinite(p3.y);
}

// Fills `t` and returns true, or returns false when the triangle covers no
// pixel at all: a coordinate is infinite or not-a-number, or two vertices are
// equal.
inline bool prepare_triangle(const Point2& p1, const Point2& p2, const Point2& p3, Triangle& t) {
    if (!finite_corners(p1, p2, p3) || p1 == p2 || p2 == p3 || p1 == p3) {
        return false;
    }
    // Sort by y with three compare-and-swaps; equal y keep their order.
    Point2 s1 = p1;
    Point2 s2 = p2;
    Point2 s3 = p3;
    if (s1.y > s2.y) {
        std::swap(s1, s2);
    }
    if (s2.y > s3.y) {
        std::swap(s2, s3);
    }
    if (s1.y > s2.y) {
        std::swap(s1, s2);
    }
    t.p1 = p1;
    t.p2 = p2;
    t.p3 = p3;
    t.p2_p1 = p2 - p1;
    t.p3_p1 = p3 - p1;
    t.den2 = cross(t.p2_p1, t.p3_p1);
    t.den3 = cross(t.p3_p1, t.p2_p1);
    t.edges[0] = make_edge(s1, s2);
    t.edges[1] = make_edge(s2, s3);
    t.edges[2] = make_edge(s1, s3);
    t.min_y = round_half_away(s1.y);
    t.max_y = round_half_away(s3.y);
    return true;
}

// Weights of p1, p2, p3 (in x, y, z) at the pixel point (x, y): barycentric
// coordinates, clamped into [0, 1] so that pixels covered only through
// rounding get valid weights instead of extrapolated ones.
inline Vec3 pixel_weights(const Triangle& t, double x, double y) {
    const Vec2 d = Point2(x, y) - t.p1;
    double p2x = cross(d, t.p3_p1) / t.den2;
    double p3x = cross(d, t.p2_p1) / t.den3;
    // Not-a-number weights (collinear vertices) fail every test and pass.
    if (p2x < 0.0) {
        p2x = 0.0;
    }
    if (p2x > 1.0) {
        p2x = 1.0;
    }
    if (p3x < 0.0) {
        p3x = 0.0;
    }
    if (p3x > 1.0) {
        p3x = 1.0;
    }
    double p1x = 1.0 - p2x - p3x;
    if (p1x < 0.0) {  // split the deficit in equal halves
        p2x = p2x + p1x / 2.0;
        p3x = p3x + p1x / 2.0;
        p1x = 0.0;
    }
    return {p1x, p2x, p3x};
}

// pixel_weights at (x, y) and (x + 1, y). Every step is the same IEEE
// operation on both columns at once (where the processor has two-wide
// double vectors), so each result is bit for bit what pixel_weights gives:
// the two divisions of both columns then run side by side.
inline void pixel_weights_pair(const Triangle& t, double x, double y, Vec3& left, Vec3& right) {
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d dx = _mm_sub_pd(_mm_set_pd(x + 1.0, x), _mm_set1_pd(t.p1.x));
    const double dy = y - t.p1.y;
    // cross(d, v) = d.x * v.y - d.y * v.x
    const __m128d cross3 =
        _mm_sub_pd(_mm_mul_pd(dx, _mm_set1_pd(t.p3_p1.y)), _mm_set1_pd(dy * t.p3_p1.x));
    const __m128d cross2 =
        _mm_sub_pd(_mm_mul_pd(dx, _mm_set1_pd(t.p2_p1.y)), _mm_set1_pd(dy * t.p2_p1.x));
    __m128d p2x = _mm_div_pd(cross3, _mm_set1_pd(t.den2));
    __m128d p3x = _mm_div_pd(cross2, _mm_set1_pd(t.den3));
    // max(0, w) is "w < 0 ? 0 : w" and min(1, w) is "1 < w ? 1 : w": the
    // second operand comes back for not-a-number and for equal values.
    p2x = _mm_min_pd(one, _mm_max_pd(zero, p2x));
    p3x = _mm_min_pd(one, _mm_max_pd(zero, p3x));
    __m128d p1x = _mm_sub_pd(_mm_sub_pd(one, p2x), p3x);
    const __m128d deficit = _mm_cmplt_pd(p1x, zero);
    // Halving by a multiplication: 0.5 is a power of two, so the product is
    // the quotient by 2, bit for bit, and costs no division.
    const __m128d half = _mm_mul_pd(p1x, _mm_set1_pd(0.5));
    p2x = _mm_or_pd(_mm_and_pd(deficit, _mm_add_pd(p2x, half)), _mm_andnot_pd(deficit, p2x));
    p3x = _mm_or_pd(_mm_and_pd(deficit, _mm_add_pd(p3x, half)), _mm_andnot_pd(deficit, p3x));
    p1x = _mm_andnot_pd(deficit, p1x);
    double w1[2];
    double w2[2];
    double w3[2];
    _mm_storeu_pd(w1, p1x);
    _mm_storeu_pd(w2, p2x);
    _mm_storeu_pd(w3, p3x);
    left = Vec3(w1[0], w2[0], w3[0]);
    right = Vec3(w1[1], w2[1], w3[1]);
#else
    left = pixel_weights(t, x, y);
    right = pixel_weights(t, x + 1.0, y);
#endif
}

// A visitor that can tell, from what it holds alone, that a pixel's call
// would change nothing whatever the pixel's weights: hidden(x, y) for one
// pixel, both_hidden(x, y) for (x, y) and (x + 1, y).
template <typename OnPixel>
concept HidesPixels = requires(const OnPixel& v, int x, int y) {
    { v.hidden(x, y) } -> std::convertible_to<bool>;
    { v.both_hidden(x, y) } -> std::convertible_to<bool>;
};

// The rows [first, last] of the triangle inside the clip, or false when there
// are none.
inline bool clipped_rows(const Triangle& t, const ClipRect& clip, std::int64_t& first,
                         std::int64_t& last) {
    // Clamp as doubles first: the rounded rows may lie far outside any int.
    const double first_row = std::max(t.min_y, static_cast<double>(clip.y0));
    const double last_row = std::min(t.max_y, static_cast<double>(clip.y1 - 1));
    if (!(first_row <= last_row)) {
        return false;
    }
    first = static_cast<std::int64_t>(first_row);
    last = static_cast<std::int64_t>(last_row);
    return true;
}

// The covered columns [first, last] of the row inside the clip, or false
// when there are none: both ends of the span where the edges cross the row
// are covered; a row no edge crosses stays empty.
inline bool row_span(const Triangle& t, const ClipRect& clip, double row, std::int64_t& first,
                     std::int64_t& last) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double min_x = inf;
    double max_x = -inf;
    for (const Edge& e : t.edges) {
        if (e.spans_rows && e.ay <= row && row <= e.by) {
            const double x = e.ax + (row - e.ay) * e.slope;
            if (x < min_x) {
                min_x = x;
            }
            if (x > max_x) {
                max_x = x;
            }
        }
    }
    const double first_col = std::max(round_half_away(min_x), static_cast<double>(clip.x0));
    const double last_col = std::min(round_half_away(max_x), static_cast<double>(clip.x1 - 1));
    if (!(first_col <= last_col)) {
        return false;
    }
    first = static_cast<std::int64_t>(first_col);
    last = static_cast<std::int64_t>(last_col);
    return true;
}

// Columns [x, x_end] of row y for walk_triangle, two at a time: pairs, and
// an odd last column on the pair's path with one lane unused.
template <typename OnPixel>
[[gnu::always_inline]] inline void walk_row_pairs(const Triangle& t, std::int64_t x,
                                                  std::int64_t x_end, std::int64_t y,
                                                  OnPixel& on_pixel) {
    constexpr bool hides = HidesPixels<OnPixel>;
    const auto row = static_cast<double>(y);
    for (; x < x_end; x += 2) {
        if constexpr (hides) {
            if (on_pixel.both_hidden(static_cast<int>(x), static_cast<int>(y))) {
                continue;
            }
        }
        Vec3 left;
        Vec3 right;
        pixel_weights_pair(t, static_cast<double>(x), row, left, right);
        if constexpr (std::is_invocable_v<OnPixel&, int, int, const Vec3&, const Vec3&>) {
            on_pixel(static_cast<int>(x), static_cast<int>(y), left, right);
        } else {
            on_pixel(static_cast<int>(x), static_cast<int>(y), left);
            on_pixel(static_cast<int>(x + 1), static_cast<int>(y), right);
        }
    }
    if constexpr (hides) {
        if (x == x_end && on_pixel.hidden(static_cast<int>(x), static_cast<int>(y))) {
            return;
        }
    }
    if (x == x_end) {
        Vec3 last;
        Vec3 unused;
        pixel_weights_pair(t, static_cast<double>(x), row, last, unused);
        on_pixel(static_cast<int>(x), static_cast<int>(y), last);
    }
}

// Calls on_pixel(x, y, weights) for every covered pixel inside `clip`, in
// rows of increasing y and within a row in increasing x. A visitor that can
// also be called as on_pixel(x, y, weights, next_weights) gets each pair of
// neighbouring pixels (x, y) and (x + 1, y) of a row in one call instead.
// A visitor that HidesPixels is not called for the pixels it says are
// hidden, and their weights are not worked out; a pair of which one is
// hidden is still handed over whole.
//
// Columns is how many columns' weights are worked out at once: 2, through
// pixel_weights_pair (a row's odd last column with one lane unused), or 1,
// through pixel_weights alone, the scalar reference of the wider paths,
// which calls on_pixel(x, y, weights) only.
template <int Columns = 2, typename OnPixel>
void walk_triangle(const Triangle& triangle, const ClipRect& clip, OnPixel&& on_pixel) {
    static_assert(Columns == 1 || Columns == 2);
    constexpr bool hides = HidesPixels<std::remove_reference_t<OnPixel>>;
    // A copy of its own: the visitor's stores cannot change it, so its values
    // stay in registers instead of being loaded again for every pixel.
    const Triangle t = triangle;
    std::int64_t y = 0;
    std::int64_t y_end = 0;
    if (!clipped_rows(t, clip, y, y_end)) {
        return;
    }
    for (; y <= y_end; ++y) {
        const auto row = static_cast<double>(y);
        std::int64_t x = 0;
        std::int64_t x_end = 0;
        if (!row_span(t, clip, row, x, x_end)) {
            continue;
        }
        if constexpr (Columns == 1) {
            for (; x <= x_end; ++x) {
                if constexpr (hides) {
                    if (on_pixel.hidden(static_cast<int>(x), static_cast<int>(y))) {
                        continue;
                    }
                }
                on_pixel(static_cast<int>(x), static_cast<int>(y),
                         pixel_weights(t, static_cast<double>(x), row));
            }
            continue;
        }
        walk_row_pairs(t, x, x_end, y, on_pixel);
    }
}

#if defined(TESSILON_AVX2_PATH)
// The weights of four neighbouring columns of a row, x to x + 3: lane k of
// w1, w2 and w3 holds column x + k's weights of p1, p2 and p3.
struct Weights4 {
    __m256d w1, w2, w3;
};

// The lanes of a Weights4, one column at a time.
struct WeightLanes {
    double w1[4], w2[4], w3[4];

    TESSILON_AVX2 explicit WeightLanes(const Weights4& w) {
        _mm256_storeu_pd(w1, w.w1);
        _mm256_storeu_pd(w2, w.w2);
        _mm256_storeu_pd(w3, w.w3);
    }

    Vec3 operator[](int k) const { return {w1[k], w2[k], w3[k]}; }
};

// pixel_weights at (x, y) to (x + 3, y), each step the same IEEE operation
// on all four columns at once, as in pixel_weights_pair.
TESSILON_AVX2 inline Weights4 pixel_weights_quad(const Triangle& t, double x, double y) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d columns = _mm256_set_pd(x + 3.0, x + 2.0, x + 1.0, x);
    const __m256d dx = _mm256_sub_pd(columns, _mm256_set1_pd(t.p1.x));
    const double dy = y - t.p1.y;
    // cross(d, v) = d.x * v.y - d.y * v.x
    const __m256d cross3 =
        _mm256_sub_pd(_mm256_mul_pd(dx, _mm256_set1_pd(t.p3_p1.y)), _mm256_set1_pd(dy * t.p3_p1.x));
    const __m256d cross2 =
        _mm256_sub_pd(_mm256_mul_pd(dx, _mm256_set1_pd(t.p2_p1.y)), _mm256_set1_pd(dy * t.p2_p1.x));
    __m256d p2x = _mm256_div_pd(cross3, _mm256_set1_pd(t.den2));
    __m256d p3x = _mm256_div_pd(cross2, _mm256_set1_pd(t.den3));
    // The clamps and the deficit's halves as in pixel_weights_pair.
    p2x = _mm256_min_pd(one, _mm256_max_pd(zero, p2x));
    p3x = _mm256_min_pd(one, _mm256_max_pd(zero, p3x));
    __m256d p1x = _mm256_sub_pd(_mm256_sub_pd(one, p2x), p3x);
    const __m256d deficit = _mm256_cmp_pd(p1x, zero, _CMP_LT_OQ);
    const __m256d half = _mm256_mul_pd(p1x, _mm256_set1_pd(0.5));
    p2x = _mm256_blendv_pd(p2x, _mm256_add_pd(p2x, half), deficit);
    p3x = _mm256_blendv_pd(p3x, _mm256_add_pd(p3x, half), deficit);
    p1x = _mm256_andnot_pd(deficit, p1x);
    return {p1x, p2x, p3x};
}

// walk_triangle four columns at a time, for a visitor of walk_triangle's
// pairs that also has hidden(x, y, lanes) and on_quad(x, y, lanes,
// weights): columns x to x + lanes - 1 of row y, with 3 or 4 lanes (the
// fourth of a row's last three is worked out and ignored). Groups the
// visitor says are hidden are skipped without their weights. A row's last
// one or two columns go as in walk_triangle: a group of four costs twice a
// pair on processors that split wide operations in two, which rows of one
// or two samples, common on fine meshes, would pay for nothing. Only for a
// processor with AVX2 (sample_loop::supported).
template <typename OnQuad>
TESSILON_AVX2 void walk_triangle_quads(const Triangle& triangle, const ClipRect& clip,
                                       OnQuad&& on_quad) {
    const Triangle t = triangle;  // in registers, as in walk_triangle
    std::int64_t y = 0;
    std::int64_t y_end = 0;
    if (!clipped_rows(t, clip, y, y_end)) {
        return;
    }
    for (; y <= y_end; ++y) {
        const auto row = static_cast<double>(y);
        std::int64_t x = 0;
        std::int64_t x_end = 0;
        if (!row_span(t, clip, row, x, x_end)) {
            continue;
        }
        for (; x + 2 <= x_end; x += 4) {  // three or more columns left
            const auto lanes = static_cast<int>(std::min<std::int64_t>(4, x_end - x + 1));
            if (on_quad.hidden(static_cast<int>(x), static_cast<int>(y), lanes)) {
                continue;
            }
            on_quad(static_cast<int>(x), static_cast<int>(y), lanes,
                    pixel_weights_quad(t, static_cast<double>(x), row));
        }
        walk_row_pairs(t, x, x_end, y, on_quad);
    }
}
#endif

}  // namespace rasterizer
