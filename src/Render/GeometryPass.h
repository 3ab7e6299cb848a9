// The per-face steps of the geometry pass, shared by `render_core` and the
// band routine of supersampling and the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Base/PageMemory.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Render/Rasterizer.h"
#include "Render/Render.h"

namespace geometry_pass {

// Rows [y0, y1) of a sample grid as wide as the buffers; buffer row 0 holds
// grid row y0, so a band of rows can live in buffers of the band's height.
struct SampleTarget {
    Array2D<double>& depth;
    Array2D<Vec3>& normal;
    Array2D<const Material*>& material;
    int y0;
    int y1;
    // The texture coordinates of the drawn samples, when textures are drawn.
    Array2D<Point2>* texcoord = nullptr;
    // Their colours, when the mesh's colours are drawn.
    Array2D<Color>* colour = nullptr;
};

// A face under the transform, ready to draw: its screen-space corners and
// its scan-conversion setup. Its corner normals are looked up only once one
// of its samples wins (many faces of a model never win one).
struct PlacedFace {
    const MeshFace* source = nullptr;
    Point3 p1, p2, p3;
    const Material* material = nullptr;
    Point2 t1, t2, t3;          // texture coordinates, set only where the target keeps them
    bool one_texcoord = false;  // all three corners have the same texture coordinates
    Color c1, c2, c3;           // corner colours, set only where the target keeps them
    bool one_colour = false;    // all three corners have the same colour
    rasterizer::Triangle triangle;
    bool covers_pixels = false;  // false: no finite, non-degenerate triangle
};

// The mesh's points under one transform, each worked out once and read by
// every face corner that shares it: exactly `transform * point`. Where the
// transform's last row is (0, 0, 0, 1), w is exactly 1 for a finite point
// (every other term is a zero) and the divide by it is left out; a point
// that is not finite still takes the full product, whose w is not-a-number.
struct ScreenPoints {
    page_memory::Array<Point3> points;

    ScreenPoints(const Mesh& mesh, const Matrix4& transform, int threads = 1);

    const Point3& corner(const MeshFace& face, int k) const {
        return points[face.corners[k].point];
    }
};

// `transform * p`, bit for bit; `w_one` says the transform's last row is
// (0, 0, 0, 1) (keeps_w_one).
Point3 screen_point(const Matrix4& transform, bool w_one, const Point3& p);
bool keeps_w_one(const Matrix4& transform);

// The face's corners under the transform the points were placed with;
// returns false when the cull mode skips the face.
bool place_corners(const ScreenPoints& screen, const MeshFace& face, CullMode cullmode, Point3& p1,
                   Point3& p2, Point3& p3);

// Copies the face's texture coordinates into `placed`, for targets that keep
// them.
void place_texcoords(const Mesh& mesh, const MeshFace& face, PlacedFace& placed);

// Copies the corner colours of face i into `placed`, for targets that keep
// them.
void place_colours(const Mesh& mesh, std::size_t i, PlacedFace& placed);

// Returns false when the cull mode skips the face; otherwise fills `placed`.
bool place_face(const ScreenPoints& screen, const MeshFace& face, CullMode cullmode,
                PlacedFace& placed);

// A depth that no sample of a face with these corner depths comes out
// nearer than, whatever its weights; minus infinity when a corner depth is
// not finite or near the end of the doubles.
//
// A sample's weights from the scan conversion lie in [0, 1] and sum to 1,
// each up to a few units in the last place, so its depth
// (z1 * a + z2 * b) + z3 * c, rounding included, is at least the nearest
// corner depth less a few dozen units in the last place of the largest
// corner depth. The margin taken, 2^-40 of that depth, is over a hundred
// times more, and 2^-1000 more covers products that lose digits below the
// normal range. A stored depth nearer than this wins against every sample
// of the face, so the face's weights there need not be worked out.
double nearest_depth(double z1, double z2, double z3);

// Depth-tests the face's covered pixels inside the target's rows and the
// columns [x0, x1) (all of the target's when x1 is -1) and writes the
// winners. The face was placed from `mesh` under `transform`.
void draw_face(const Mesh& mesh, const PlacedFace& face, const Matrix4& transform,
               SampleTarget& target, int x0 = 0, int x1 = -1);

// Clears every element of the three buffers to "nothing drawn".
void clear_samples(Array2D<double>& depth, Array2D<Vec3>& normal,
                   Array2D<const Material*>& material);

// Places and draws the faces into the target in order, mesh.faces[order[0]]
// to mesh.faces[order[count - 1]], or, when `order` is null, the first
// `count` faces of the mesh. The caller clears the buffers first.
void draw_faces(const Mesh& mesh, const std::size_t* order, std::size_t count,
                const Matrix4& transform, CullMode cullmode, SampleTarget& target);

}  // namespace geometry_pass
