// Where the materials that readers create live. Faces point to materials and
// compare them by those addresses, so a reader makes each material it
// defines once, in a store, and hands out that pointer; the store keeps
// every material at its address until the store itself goes.
#pragma once

#include <deque>
#include <mutex>

#include "Mesh/Mesh.h"

class MaterialStore {
public:
    MaterialStore() = default;
    MaterialStore(const MaterialStore&) = delete;
    MaterialStore& operator=(const MaterialStore&) = delete;

    // Creates a copy of `material` in the store; the pointer stays valid,
    // and tells this material from every other one, while the store lives
    // (or until release). Safe to call from several threads at once.
    const Material* add(const Material& material);

    // Frees every material created so far; every pointer handed out dangles
    // afterwards.
    void release();

private:
    std::deque<Material> materials;  // a deque never moves its elements as it grows
    std::mutex guard;
};

// The store of the process, for readers not given one of their own; it lives
// until the process ends.
MaterialStore& process_materials();

// process_materials().add(material).
const Material* store_material(const Material& material);

// process_materials().release(): for tests and fuzz targets that read many
// inputs in one process.
void release_read_materials();
