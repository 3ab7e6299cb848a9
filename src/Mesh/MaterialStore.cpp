// The material store: one deque behind a lock, for the whole process. A
// deque never moves its elements when it grows at the back, so the addresses
// it hands out stay valid.
#include "Mesh/MaterialStore.h"

#include <deque>
#include <mutex>

namespace {

struct Store {
    std::deque<Material> materials;
    std::mutex guard;
};

Store& store() {
    static Store kept;
    return kept;
}

}  // namespace

const Material* store_material(const Material& material) {
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.guard);
    return &s.materials.emplace_back(material);
}

void release_read_materials() {
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.guard);
    std::deque<Material>().swap(s.materials);  // gives the memory back too
}
