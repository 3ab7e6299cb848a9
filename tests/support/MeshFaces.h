// A mesh's faces by value, in order: for tests that look at whole faces.
#pragma once

#include <cstddef>
#include <vector>

#include "Mesh/Mesh.h"

inline std::vector<Face> faces_of(const Mesh& mesh) {
    std::vector<Face> faces;
    faces.reserve(mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        faces.push_back(mesh.face(i));
    }
    return faces;
}
