// Smooth corner normals for models that bring none: each corner takes the
// angle-weighted mean of the normals of the faces that meet at its position.
//
// Faces meet where their corners have exactly equal coordinates; nothing is
// welded by distance. Only faces whose normal lies within 60 degrees of the
// corner's own face take part, so creases sharper than that stay sharp (a
// cube keeps its flat sides). A face whose normal is zero or not finite
// (collinear corners, infinite coordinates) neither gives nor takes: its
// corners keep the normals they had. The result does not depend on the
// number of threads: every sum runs over the faces in list order.
#pragma once

#include "Mesh/Mesh.h"

// Replaces the normal of every corner of every face that has a plane, on
// `threads` threads (the same result for any number).
void smooth_normals(Mesh& mesh, int threads = 1);
