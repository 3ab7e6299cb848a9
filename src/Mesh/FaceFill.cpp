#include "Mesh/FaceFill.h"

#include <algorithm>
#include <limits>
#include <new>

#include "Image/PageMemory.h"
#include "Image/WorkerPool.h"

void reserve_faces(Mesh& mesh, std::uint64_t count) {
    if (count > std::numeric_limits<std::size_t>::max()) {
        throw std::bad_alloc();
    }
    const std::size_t size = mesh.faces.size();
    if (count > size) {
        mesh.faces.resize_for_overwrite(static_cast<std::size_t>(count));  // bad_alloc when too many
        mesh.faces.resize_for_overwrite(size);
    }
}

FaceFill::FaceFill(Mesh& mesh_, std::size_t first_byte, std::size_t end_byte)
    : mesh(mesh_),
      storage(reinterpret_cast<char*>(mesh_.faces.data())),
      end(end_byte),
      next(first_byte),
      written(first_byte),
      next_report(first_byte) {}

void FaceFill::run(Mesh& mesh, std::uint64_t count, int threads,
                   const std::function<void(FaceFill&)>& fill) {
    const std::size_t first = mesh.faces.size();
    reserve_faces(mesh, first + count);
    FaceFill state(mesh, first * sizeof(MeshFace), (first + count) * sizeof(MeshFace));
    const bool alone = count * sizeof(MeshFace) < (std::size_t{1} << 23);
    const int helpers = alone ? 0 : std::max(threads, 1) - 1;
    // Item 0, always taken first, fills, so that no helper waits for a fill
    // that has not begun.
    worker_pool::for_each(1 + helpers, 1 + helpers, [&](std::int64_t item) {
        if (item != 0) {
            state.fault_ahead();
            return;
        }
        struct Finish {
            FaceFill& f;
            ~Finish() { f.finish(); }
        } ended{state};
        fill(state);
    });
}

void FaceFill::reached() {
    const std::size_t n = mesh.faces.size() * sizeof(MeshFace);
    if (n >= next_report) {
        next_report = n + chunk;
        written.store(n);
        written.notify_all();
    }
}

// The helpers take the list's 2 MB chunks in turn from the front, wait
// while a chunk lies more than `lead` ahead of the fill, and fault in those
// that the fill has not yet written over.
void FaceFill::fault_ahead() {
    for (std::size_t from = next.fetch_add(chunk); from < end; from = next.fetch_add(chunk)) {
        std::size_t at = written.load();
        while (from > at + lead) {
            written.wait(at);
            at = written.load();
        }
        if (from + chunk > at) {
            page_memory::populate(storage + from, std::min(chunk, end - from));
        }
    }
}

void FaceFill::finish() {
    written.store(end);
    written.notify_all();
}
