// The store of materials that readers create. Materials live there, at fixed
// addresses, until the process ends (or until a test releases them): faces
// point to them, and compare materials by those addresses, so a reader makes
// each material it defines once and hands out that pointer.
#pragma once

#include "Mesh/Mesh.h"

// Creates a copy of `material` in the store; the pointer stays valid, and
// tells this material from every other one, until release_read_materials.
// Safe to call from several threads at once.
const Material* store_material(const Material& material);

// Frees every material created so far; every pointer that a reader returned
// dangles afterwards. The program never calls it: it is for tests and fuzz
// targets that read many inputs in one process.
void release_read_materials();
