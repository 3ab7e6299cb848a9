// Smooth corner normals for models that bring none: each corner takes the
// angle-weighted mean of the normals of the faces that meet at its position.
//
// Faces meet where their corners have exactly equal coordinates; nothing is
// welded by distance. Only faces whose normal lies within 60 degrees of the
// corner's own face take part (or a smaller angle, given as its cosine), so
// creases sharper than that stay sharp (a cube keeps its flat sides). A face whose normal is zero
// or not finite (collinear corners, infinite coordinates) neither gives nor takes: its corners keep
// the normals they had. The result does not depend on the number of threads: every sum runs over
// the faces in list order.
#pragma once

#include "Mesh/Mesh.h"

// The cosine of the widest angle between two faces that smooth_normals joins.
constexpr double smooth_join_cos = 0.5;  // 60 degrees

// Replaces the normal of every corner of every face that has a plane, on
// `threads` threads (the same result for any number), joining the faces
// whose normals' dot product is at least `join_cos`.
void smooth_normals(Mesh& mesh, int threads = 1, double join_cos = smooth_join_cos);

// Smooths the normals of a mesh that smooth_normals gave a normal per corner
// further, `rounds` times: each corner takes the mean of the corner normals
// of every face around its position, leaving out those more than the join
// angle from its own, so that shading follows a noisy scan's shape rather
// than its grain while folds sharper than the join angle stay. Corners of
// faces without a plane keep theirs. The same result for any number of
// threads.
void relax_normals(Mesh& mesh, int rounds, int threads = 1, double join_cos = smooth_join_cos);
