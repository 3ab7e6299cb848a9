#include "Render/GeometryPass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "Base/WorkerPool.h"

namespace geometry_pass {

namespace {

// A corner normal, negated when the transform turns it away from the eye. A
// transformed z of exactly 0 or not-a-number leaves it as it is.
Vec3 toward_eye(const Vec3& n, const Matrix4& transform) {
    if (dot(eye, transform * n) < 0.0) {
        return -n;
    }
    return n;
}

bool culled(double s, CullMode cullmode) {
    // Strict tests: an edge-on face (s = 0) and a not-a-number s are drawn.
    switch (cullmode) {
        case CULL_FRONT:
            return s > 0.0;  // counter-clockwise on screen
        case CULL_BACK:
            return s < 0.0;  // clockwise on screen
        case CULL_NONE:
            break;
    }
    return false;
}

}  // namespace

bool keeps_w_one(const Matrix4& transform) {
    const auto& e = transform.e;
    return e[0][3] == 0.0 && e[1][3] == 0.0 && e[2][3] == 0.0 && e[3][3] == 1.0;
}

Point3 screen_point(const Matrix4& transform, bool w_one, const Point3& p) {
    if (!w_one || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        return transform * p;
    }
    // operator* with its w of exactly 1, and x / 1 is x.
    const auto& e = transform.e;
    return {((e[0][0] * p.x + e[1][0] * p.y) + e[2][0] * p.z) + e[3][0] * 1.0,
            ((e[0][1] * p.x + e[1][1] * p.y) + e[2][1] * p.z) + e[3][1] * 1.0,
            ((e[0][2] * p.x + e[1][2] * p.y) + e[2][2] * p.z) + e[3][2] * 1.0};
}

ScreenPoints::ScreenPoints(const Mesh& mesh, const Matrix4& transform, int threads) {
    const std::size_t count = mesh.points.size();
    points.resize_for_overwrite(count);
    const bool w_one = keeps_w_one(transform);
    constexpr std::int64_t chunk = 65536;  // points a task
    const auto chunks = static_cast<std::int64_t>((count + chunk - 1) / chunk);
    worker_pool::for_each(chunks, threads, [&](std::int64_t c) {
        const auto begin = static_cast<std::size_t>(c * chunk);
        const std::size_t end = std::min(count, begin + chunk);
        for (std::size_t i = begin; i < end; ++i) {
            points[i] = screen_point(transform, w_one, mesh.points[i]);
        }
    });
}

bool place_corners(const ScreenPoints& screen, const MeshFace& face, CullMode cullmode, Point3& p1,
                   Point3& p2, Point3& p3) {
    p1 = screen.corner(face, 0);
    p2 = screen.corner(face, 1);
    p3 = screen.corner(face, 2);
    // The screen winding, taken as the full 3-D product against the eye.
    const double s = dot(cross(p2 - p1, p3 - p1), eye);
    return !culled(s, cullmode);
}

bool place_face(const ScreenPoints& screen, const MeshFace& face, CullMode cullmode,
                PlacedFace& placed) {
    if (!place_corners(screen, face, cullmode, placed.p1, placed.p2, placed.p3)) {
        return false;
    }
    placed.source = &face;
    placed.material = face.material;
    placed.covers_pixels = rasterizer::prepare_triangle(Point2(placed.p1), Point2(placed.p2),
                                                        Point2(placed.p3), placed.triangle);
    return true;
}

void place_texcoords(const Mesh& mesh, const MeshFace& face, PlacedFace& placed) {
    placed.t1 = mesh.texcoord(face, 0);
    placed.t2 = mesh.texcoord(face, 1);
    placed.t3 = mesh.texcoord(face, 2);
    placed.one_texcoord = placed.t1 == placed.t2 && placed.t2 == placed.t3;
}

void place_colours(const Mesh& mesh, std::size_t i, PlacedFace& placed) {
    placed.c1 = mesh.colour(i, 0);
    placed.c2 = mesh.colour(i, 1);
    placed.c3 = mesh.colour(i, 2);
    const auto same = [](const Color& a, const Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    };
    placed.one_colour = same(placed.c1, placed.c2) && same(placed.c2, placed.c3);
}

double nearest_depth(double z1, double z2, double z3) {
    const double largest = std::max({std::fabs(z1), std::fabs(z2), std::fabs(z3)});
    if (!(largest <= 0x1p1000)) {  // also not-a-number
        return -std::numeric_limits<double>::infinity();
    }
    return std::min({z1, z2, z3}) - (largest * 0x1p-40 + 0x1p-1000);
}

namespace {

// A face's corner normals, each turned toward the eye (still in model space).
struct CornerNormals {
    Vec3 n1, n2, n3;
};

CornerNormals corner_normals(const Mesh& mesh, const MeshFace& face, const Matrix4& transform) {
    return {toward_eye(mesh.normal(face, 0), transform),
            toward_eye(mesh.normal(face, 1), transform),
            toward_eye(mesh.normal(face, 2), transform)};
}

// A sample's unit normal from the face's corner normals and the sample's
// weights: (n1 * a.x + n2 * a.y) + n3 * a.z, turned by the transform,
// normalized.
Vec3 sample_normal(const CornerNormals& face, const Vec3& a, const Matrix4& transform) {
    const Vec3 normal = (face.n1 * a.x + face.n2 * a.y) + face.n3 * a.z;
    return (transform * normal).normalize();
}

#if defined(__SSE2__)
// sample_normal for two samples of the face at once, whose weights are
// a1[0..1], a2[0..1] and a3[0..1]: every step the same IEEE operation on both.
void sample_normals(const CornerNormals& face, const Matrix4& transform, const double* a1,
                    const double* a2, const double* a3, Vec3& normal_a, Vec3& normal_b) {
    const __m128d ax = _mm_loadu_pd(a1);
    const __m128d ay = _mm_loadu_pd(a2);
    const __m128d az = _mm_loadu_pd(a3);
    auto mul = [](double k, __m128d v) { return _mm_mul_pd(_mm_set1_pd(k), v); };
    // (n1 * a.x + n2 * a.y) + n3 * a.z, one coordinate at a time.
    auto corner_mix = [&](double n1, double n2, double n3) {
        return _mm_add_pd(_mm_add_pd(mul(n1, ax), mul(n2, ay)), mul(n3, az));
    };
    const __m128d nx = corner_mix(face.n1.x, face.n2.x, face.n3.x);
    const __m128d ny = corner_mix(face.n1.y, face.n2.y, face.n3.y);
    const __m128d nz = corner_mix(face.n1.z, face.n2.z, face.n3.z);
    // The transform of a direction: its fourth column times 0 included.
    const auto& e = transform.e;
    auto turned = [&](int r) {
        return _mm_add_pd(
            _mm_add_pd(_mm_add_pd(mul(e[0][r], nx), mul(e[1][r], ny)), mul(e[2][r], nz)),
            _mm_set1_pd(e[3][r] * 0.0));
    };
    const __m128d tx = turned(0);
    const __m128d ty = turned(1);
    const __m128d tz = turned(2);
    // normalize(): times the reciprocal of the magnitude.
    const __m128d length = _mm_sqrt_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(tx, tx), _mm_mul_pd(ty, ty)), _mm_mul_pd(tz, tz)));
    const __m128d inverse = _mm_div_pd(_mm_set1_pd(1.0), length);
    double ux[2];
    double uy[2];
    double uz[2];
    _mm_storeu_pd(ux, _mm_mul_pd(tx, inverse));
    _mm_storeu_pd(uy, _mm_mul_pd(ty, inverse));
    _mm_storeu_pd(uz, _mm_mul_pd(tz, inverse));
    normal_a = Vec3(ux[0], uy[0], uz[0]);
    normal_b = Vec3(ux[1], uy[1], uz[1]);
}
#endif

#if defined(TESSILON_AVX2_PATH)
// Lanes [0, lanes) of four set, for masked loads.
TESSILON_AVX2 inline __m256i first_lanes(int lanes) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(lanes), _mm256_set_epi64x(3, 2, 1, 0));
}

// Bits [0, lanes) of four set.
inline int lane_bits(int lanes) { return (1 << lanes) - 1; }

// The first `lanes` doubles at p, the other lanes 0; nothing past them is read.
TESSILON_AVX2 inline __m256d load_lanes(const double* p, int lanes) {
    return lanes == 4 ? _mm256_loadu_pd(p) : _mm256_maskload_pd(p, first_lanes(lanes));
}

TESSILON_AVX2 inline __m256d times(double k, __m256d v) {
    return _mm256_mul_pd(_mm256_set1_pd(k), v);
}

// (k1 * a1 + k2 * a2) + k3 * a3, lane by lane.
TESSILON_AVX2 inline __m256d mix(double k1, double k2, double k3, __m256d a1, __m256d a2,
                                 __m256d a3) {
    return _mm256_add_pd(_mm256_add_pd(times(k1, a1), times(k2, a2)), times(k3, a3));
}

// sample_normals for four samples, whose weights are lanes of a1, a2 and a3:
// their unit normals in x, y and z.
TESSILON_AVX2 inline void sample_normals_quad(const CornerNormals& face, const Matrix4& transform,
                                              __m256d a1, __m256d a2, __m256d a3, __m256d& x,
                                              __m256d& y, __m256d& z) {
    const __m256d nx = mix(face.n1.x, face.n2.x, face.n3.x, a1, a2, a3);
    const __m256d ny = mix(face.n1.y, face.n2.y, face.n3.y, a1, a2, a3);
    const __m256d nz = mix(face.n1.z, face.n2.z, face.n3.z, a1, a2, a3);
    const auto& e = transform.e;
    const __m256d tx =
        _mm256_add_pd(mix(e[0][0], e[1][0], e[2][0], nx, ny, nz), _mm256_set1_pd(e[3][0] * 0.0));
    const __m256d ty =
        _mm256_add_pd(mix(e[0][1], e[1][1], e[2][1], nx, ny, nz), _mm256_set1_pd(e[3][1] * 0.0));
    const __m256d tz =
        _mm256_add_pd(mix(e[0][2], e[1][2], e[2][2], nx, ny, nz), _mm256_set1_pd(e[3][2] * 0.0));
    const __m256d length = _mm256_sqrt_pd(_mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(tx, tx), _mm256_mul_pd(ty, ty)), _mm256_mul_pd(tz, tz)));
    const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), length);
    x = _mm256_mul_pd(tx, inverse);
    y = _mm256_mul_pd(ty, inverse);
    z = _mm256_mul_pd(tz, inverse);
}
#endif

// Writes a face's samples that win the depth test: smaller is nearer, equal
// depth lets the later face win, a not-a-number depth never wins.
//
// A won sample gets its depth and material at once, its normal (the square
// root and the division that dominate a sample's cost) a little later: the
// writer keeps the weights of a few dozen won samples and works out their
// normals together, as many at a time as the path's width, in a loop of
// their own. Each normal is the one worked out at once would be, bit for
// bit; working them out apart from the depth tests lets the divisions of
// many samples overlap instead of each waiting on the test before it. The
// face's samples are distinct, and flush() runs before the next face is
// drawn, so no normal lands after a later face's.
class SampleWriter {
public:
    SampleWriter(const Mesh& mesh_, const PlacedFace& face_, const Matrix4& transform_,
                 SampleTarget& target_, sample_loop::Path path_)
        : face(face_),
          target(target_),
          z1(face.p1.z),
          z2(face.p2.z),
          z3(face.p3.z),
          nearest(nearest_depth(z1, z2, z3)),
          depth_rows(target.depth.width > 0 && target.depth.height > 0 ? &target.depth(0, 0)
                                                                       : nullptr),
          first_row(target.y0),
          width(target.depth.width),
          mesh(mesh_),
          transform(transform_),
          path(path_) {}
    SampleWriter(const SampleWriter&) = delete;
    SampleWriter& operator=(const SampleWriter&) = delete;

    // Whether a sample stored there is nearer than any of the face's.
    bool hidden(int x, int y) const { return *stored_at(x, y) < nearest; }

    bool both_hidden(int x, int y) const {
#if defined(__SSE2__)
        const __m128d stored = _mm_loadu_pd(stored_at(x, y));
        return _mm_movemask_pd(_mm_cmplt_pd(stored, _mm_set1_pd(nearest))) == 3;
#else
        return hidden(x, y) && hidden(x + 1, y);
#endif
    }

    // Returns whether the sample was written.
    bool operator()(int x, int y, const Vec3& a) {
        const double depth = z1 * a.x + z2 * a.y + z3 * a.z;
        double& stored = *stored_at(x, y);
        if (!(depth <= stored)) {
            return false;
        }
        stored = depth;
        won(x, y - target.y0, a);
        return true;
    }

#if defined(__SSE2__)
    // Two neighbours of a row: every step above, the same IEEE operations in
    // the same order, on both at once.
    // Returns which of the two samples were written: bit 0 for x, bit 1 for
    // x + 1.
    int operator()(int x, int y, const Vec3& a, const Vec3& b) {
        const __m128d ax = _mm_set_pd(b.x, a.x);
        const __m128d ay = _mm_set_pd(b.y, a.y);
        const __m128d az = _mm_set_pd(b.z, a.z);
        auto mul = [](double k, __m128d v) { return _mm_mul_pd(_mm_set1_pd(k), v); };
        const __m128d depth = _mm_add_pd(_mm_add_pd(mul(z1, ax), mul(z2, ay)), mul(z3, az));
        double* stored = stored_at(x, y);
        const int wins = _mm_movemask_pd(_mm_cmple_pd(depth, _mm_loadu_pd(stored)));
        if (wins == 0) {
            return 0;
        }
        double d[2];
        _mm_storeu_pd(d, depth);
        const int row = y - target.y0;
        if ((wins & 1) != 0) {
            stored[0] = d[0];
            won(x, row, a);
        }
        if ((wins & 2) != 0) {
            stored[1] = d[1];
            won(x + 1, row, b);
        }
        return wins;
    }
#endif

#if defined(TESSILON_AVX2_PATH)
    // Whether samples x to x + lanes - 1 of row y are all hidden.
    TESSILON_AVX2 bool hidden(int x, int y, int lanes) const {
        const __m256d stored = load_lanes(stored_at(x, y), lanes);
        const __m256d near = _mm256_cmp_pd(stored, _mm256_set1_pd(nearest), _CMP_LT_OQ);
        return (_mm256_movemask_pd(near) & lane_bits(lanes)) == lane_bits(lanes);
    }

    // Samples x to x + lanes - 1 of row y, with the weights in the first
    // lanes of `w`: every step of the one-sample test, on four at once.
    // Returns which were written: bit k for x + k.
    TESSILON_AVX2 int operator()(int x, int y, int lanes, const rasterizer::Weights4& w) {
        const __m256d depth = mix(z1, z2, z3, w.w1, w.w2, w.w3);
        double* stored = stored_at(x, y);
        const __m256d nearer = _mm256_cmp_pd(depth, load_lanes(stored, lanes), _CMP_LE_OQ);
        const int wins = _mm256_movemask_pd(nearer) & lane_bits(lanes);
        if (wins == 0) {
            return 0;
        }
        if (wins == 15) {
            _mm256_storeu_pd(stored, depth);
        } else {  // lane by lane: a masked store is slow on some processors
            double d[4];
            _mm256_storeu_pd(d, depth);
            for (int k = 0; k < 4; ++k) {
                if ((wins & (1 << k)) != 0) {
                    stored[k] = d[k];
                }
            }
        }
        won_quad(x, y - target.y0, wins, w);
        return wins;
    }
#endif

    // Writes the normals still waiting.
    void flush() {
        if (waiting == 0) {
            return;
        }
        if (!corners_known) {
            corners = corner_normals(mesh, *face.source, transform);
            corners_known = true;
        }
#if defined(TESSILON_AVX2_PATH)
        if (path == sample_loop::Path::AVX2) {
            flush_quads();
            waiting = 0;
            return;
        }
#endif
#if defined(__SSE2__)
        if (path == sample_loop::Path::SSE2) {
            flush_pairs();
            waiting = 0;
            return;
        }
#endif
        flush_from(0);
        waiting = 0;
    }

    const PlacedFace& face;
    SampleTarget& target;

private:
    // The stored depth of sample (x, y) of the grid.
    double* stored_at(int x, int y) const {
        return depth_rows + (static_cast<std::ptrdiff_t>(y - first_row) * width + x);
    }

    void won(int x, int row, const Vec3& a) {
        target.material(x, row) = face.material;
        normal_at[waiting] = &target.normal(x, row);
        weight1[waiting] = a.x;
        weight2[waiting] = a.y;
        weight3[waiting] = a.z;
        if (++waiting >= batch) {
            flush();
        }
    }

    // The normals from the k-th waiting on, one at a time.
    void flush_from(int k) {
        for (; k < waiting; ++k) {
            *normal_at[k] =
                sample_normal(corners, Vec3(weight1[k], weight2[k], weight3[k]), transform);
        }
    }

#if defined(__SSE2__)
    // The normals from the k-th waiting on, two at a time.
    void flush_pairs(int k = 0) {
        for (; k + 1 < waiting; k += 2) {
            sample_normals(corners, transform, weight1 + k, weight2 + k, weight3 + k, *normal_at[k],
                           *normal_at[k + 1]);
        }
        flush_from(k);
    }
#endif

#if defined(TESSILON_AVX2_PATH)
    // The samples of four lanes that won (bit k of `wins` for lane k).
    TESSILON_AVX2 void won_quad(int x, int row, int wins, const rasterizer::Weights4& w) {
        const Material* material = face.material;
        if (wins == 15) {  // all four: their weights stored as they are
            _mm256_storeu_pd(weight1 + waiting, w.w1);
            _mm256_storeu_pd(weight2 + waiting, w.w2);
            _mm256_storeu_pd(weight3 + waiting, w.w3);
            for (int k = 0; k < 4; ++k) {
                target.material(x + k, row) = material;
                normal_at[waiting + k] = &target.normal(x + k, row);
            }
            waiting += 4;
            if (waiting >= batch) {
                flush();
            }
            return;
        }
        const rasterizer::WeightLanes columns(w);
        for (int k = 0; k < 4; ++k) {
            if ((wins & (1 << k)) != 0) {
                won(x + k, row, columns[k]);
            }
        }
    }

    TESSILON_AVX2 void flush_quads() {
        // Copies of their own, which the normals' stores cannot change.
        const CornerNormals c = corners;
        const Matrix4 m = transform;
        int k = 0;
        for (; k + 2 < waiting; k += 4) {                // three or more left
            const int lanes = std::min(4, waiting - k);  // an unused lane reads 0 and is dropped
            __m256d x;
            __m256d y;
            __m256d z;
            sample_normals_quad(c, m, load_lanes(weight1 + k, lanes),
                                load_lanes(weight2 + k, lanes), load_lanes(weight3 + k, lanes), x,
                                y, z);
            double ux[4];
            double uy[4];
            double uz[4];
            _mm256_storeu_pd(ux, x);
            _mm256_storeu_pd(uy, y);
            _mm256_storeu_pd(uz, z);
            for (int j = 0; j < lanes; ++j) {
                *normal_at[k + j] = Vec3(ux[j], uy[j], uz[j]);
            }
        }
        flush_pairs(k);  // one or two left, as wide groups would cost twice (walk_triangle_quads)
    }
#endif

    // Normals wait until this many samples have won; a group of four that
    // wins whole may go up to three past it.
    static constexpr int batch = 32;
    static constexpr int capacity = batch + 3;
    // The face's constants and the depth buffer's place, kept by value: the
    // sample loop reads them for every pair of samples.
    double z1, z2, z3;   // corner depths
    double nearest;      // a stored depth nearer than this hides the face (nearest_depth)
    double* depth_rows;  // the depth buffer's row 0, which holds the grid's row first_row
    int first_row;
    std::ptrdiff_t width;
    const Mesh& mesh;
    const Matrix4& transform;
    sample_loop::Path path;  // how flush() works out the normals
    CornerNormals corners;
    bool corners_known = false;
    int waiting = 0;
    Vec3* normal_at[capacity];
    double weight1[capacity];  // the waiting samples' weights of the three corners
    double weight2[capacity];
    double weight3[capacity];
};

// A SampleWriter that also keeps each written sample's texture coordinates
// and colour, as the target asks, mixed from the corners' with the sample's
// weights: exact for this view, which keeps straight lines straight and
// ratios along them.
template <bool Texcoords, bool Colours>
struct KeepingSampleWriter {
    SampleWriter& plain;

    bool hidden(int x, int y) const { return plain.hidden(x, y); }
    bool both_hidden(int x, int y) const { return plain.both_hidden(x, y); }

    void operator()(int x, int y, const Vec3& a) const {
        if (plain(x, y, a)) {
            keep(x, y, a);
        }
    }

#if defined(__SSE2__)
    void operator()(int x, int y, const Vec3& a, const Vec3& b) const {
        const int wins = plain(x, y, a, b);
        if ((wins & 1) != 0) {
            keep(x, y, a);
        }
        if ((wins & 2) != 0) {
            keep(x + 1, y, b);
        }
    }
#endif

#if defined(TESSILON_AVX2_PATH)
    TESSILON_AVX2 bool hidden(int x, int y, int lanes) const { return plain.hidden(x, y, lanes); }

    TESSILON_AVX2 void operator()(int x, int y, int lanes, const rasterizer::Weights4& w) const {
        const int wins = plain(x, y, lanes, w);
        if (wins == 0) {
            return;
        }
        const rasterizer::WeightLanes columns(w);
        for (int k = 0; k < 4; ++k) {
            if ((wins & (1 << k)) != 0) {
                keep(x + k, y, columns[k]);
            }
        }
    }
#endif

    // A face whose corners share their coordinates (colour) has them everywhere.
    void keep(int x, int y, const Vec3& a) const {
        const PlacedFace& f = plain.face;
        if constexpr (Texcoords) {
            (*plain.target.texcoord)(x, y - plain.target.y0) =
                f.one_texcoord ? f.t1
                               : Point2((f.t1.x * a.x + f.t2.x * a.y) + f.t3.x * a.z,
                                        (f.t1.y * a.x + f.t2.y * a.y) + f.t3.y * a.z);
        }
        if constexpr (Colours) {
            (*plain.target.colour)(x, y - plain.target.y0) =
                f.one_colour ? f.c1
                             : Color((f.c1.r * a.x + f.c2.r * a.y) + f.c3.r * a.z,
                                     (f.c1.g * a.x + f.c2.g * a.y) + f.c3.g * a.z,
                                     (f.c1.b * a.x + f.c2.b * a.y) + f.c3.b * a.z);
        }
    }
};

// The writer's walk over the face's samples, Columns at a time. Inlined into
// each caller, so that a caller compiled for AVX2 has all of the walk
// compiled for it, its writer held in registers.
template <int Columns, typename Writer>
[[gnu::always_inline]] inline void walk_samples(const rasterizer::Triangle& t,
                                                const rasterizer::ClipRect& clip, Writer&& writer) {
#if defined(TESSILON_AVX2_PATH)
    if constexpr (Columns == 4) {
        rasterizer::walk_triangle_quads(t, clip, writer);
        return;
    }
#endif
    if constexpr (Columns != 4) {
        rasterizer::walk_triangle<Columns>(t, clip, writer);
    }
}

// draw_face on the path that works out Columns samples at once.
template <int Columns>
[[gnu::always_inline]] inline void draw_samples(const Mesh& mesh, const PlacedFace& face,
                                                const Matrix4& transform, SampleTarget& target,
                                                const rasterizer::ClipRect& clip,
                                                sample_loop::Path path) {
    SampleWriter writer(mesh, face, transform, target, path);
    const rasterizer::Triangle& t = face.triangle;
    if (target.colour != nullptr) {
        if (target.texcoord != nullptr) {
            walk_samples<Columns>(t, clip, KeepingSampleWriter<true, true>{writer});
        } else {
            walk_samples<Columns>(t, clip, KeepingSampleWriter<false, true>{writer});
        }
    } else if (target.texcoord != nullptr) {
        walk_samples<Columns>(t, clip, KeepingSampleWriter<true, false>{writer});
    } else {
        walk_samples<Columns>(t, clip, writer);
    }
    writer.flush();
}

void draw_samples_one(const Mesh& mesh, const PlacedFace& face, const Matrix4& transform,
                      SampleTarget& target, const rasterizer::ClipRect& clip) {
    draw_samples<1>(mesh, face, transform, target, clip, sample_loop::Path::SCALAR);
}

#if defined(TESSILON_AVX2_PATH)
TESSILON_AVX2 void draw_samples_four(const Mesh& mesh, const PlacedFace& face,
                                     const Matrix4& transform, SampleTarget& target,
                                     const rasterizer::ClipRect& clip) {
    draw_samples<4>(mesh, face, transform, target, clip, sample_loop::Path::AVX2);
}
#endif

}  // namespace

void draw_face(const Mesh& mesh, const PlacedFace& face, const Matrix4& transform,
               SampleTarget& target, int x0, int x1) {
    if (!face.covers_pixels) {
        return;
    }
    const rasterizer::ClipRect clip{x0, target.y0, x1 < 0 ? target.depth.width : x1, target.y1};
    const sample_loop::Path path = sample_loop::active();
#if defined(TESSILON_AVX2_PATH)
    if (path == sample_loop::Path::AVX2) {
        draw_samples_four(mesh, face, transform, target, clip);
        return;
    }
#endif
    if (path == sample_loop::Path::SCALAR) {
        draw_samples_one(mesh, face, transform, target, clip);
        return;
    }
    draw_samples<2>(mesh, face, transform, target, clip, sample_loop::Path::SSE2);
}

void clear_samples(Array2D<double>& depth, Array2D<Vec3>& normal,
                   Array2D<const Material*>& material) {
    depth.clear(std::numeric_limits<double>::infinity());
    normal.clear(Vec3(0.0, 0.0, 0.0));
    material.clear(nullptr);
}

void draw_faces(const Mesh& mesh, const std::size_t* order, std::size_t count,
                const Matrix4& transform, CullMode cullmode, SampleTarget& target) {
    const ScreenPoints screen(mesh, transform);
    PlacedFace placed;
    for (std::size_t k = 0; k < count; ++k) {  // in order: depth ties go to the later face
        const std::size_t i = order != nullptr ? order[k] : k;
        const MeshFace& face = mesh.faces[i];
        if (place_face(screen, face, cullmode, placed)) {
            if (target.texcoord != nullptr) {
                place_texcoords(mesh, face, placed);
            }
            if (target.colour != nullptr) {
                place_colours(mesh, i, placed);
            }
            draw_face(mesh, placed, transform, target);
        }
    }
}

}  // namespace geometry_pass

void render_core(const Mesh& mesh, const Matrix4& transform, Array2D<double>& depth_buffer,
                 Array2D<Vec3>& normal_buffer, Array2D<const Material*>& material_buffer,
                 CullMode cullmode) {
    geometry_pass::clear_samples(depth_buffer, normal_buffer, material_buffer);
    geometry_pass::SampleTarget target{depth_buffer,        normal_buffer, material_buffer, 0,
                                       depth_buffer.height, nullptr};
    geometry_pass::draw_faces(mesh, nullptr, mesh.faces.size(), transform, cullmode, target);
}
