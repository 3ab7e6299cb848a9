/*
 * Appends copies of materials to a deque under a lock; the free functions forward to one
 * process-wide store, built on first use.
 */
#include "Mesh/MaterialStore.h"

const Material* MaterialStore::add(const Material& material) {
    const std::lock_guard<std::mutex> lock(guard);
    // Equal materials are not merged: adding one twice gives two addresses.
    return &materials.emplace_back(material);
}

void MaterialStore::release() {
    const std::lock_guard<std::mutex> lock(guard);
    std::deque<Material>().swap(materials);  // gives the memory back too
}

MaterialStore& process_materials() {
    static MaterialStore kept;
    return kept;
}

const Material* store_material(const Material& material) {
    return process_materials().add(material);
}

void release_read_materials() { process_materials().release(); }
