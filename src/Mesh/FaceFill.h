// Filling a model's face list while other threads fault in its fresh pages
// just ahead of the fill: every reader's last step. Fresh memory costs more
// than writing it, and the faces take far more of it than the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "Mesh/Mesh.h"

// Room for `count` faces in all, refused as bad_alloc (out of memory) when
// they could never fit, in huge pages where the kernel has them to spare.
void reserve_faces(Mesh& mesh, std::uint64_t count);

// Appends the faces that fill() makes, at most `count` of them, on this
// thread while up to `threads` - 1 others fault in the fresh pages of the
// face list ahead of it, never more than a few tens of megabytes ahead, so
// that the list does not take its memory much sooner than it is written.
// fill() tells how far it has come through `reached` now and then (every few
// thousand faces). The faces are those of fill() alone, for every thread
// count; lists of a few megabytes are filled alone.
class FaceFill {
public:
    static void run(Mesh& mesh, std::uint64_t count, int threads,
                    const std::function<void(FaceFill&)>& fill);

    // The fill has appended the faces in the list so far.
    void reached();

private:
    FaceFill(Mesh& mesh_, std::size_t first_byte, std::size_t end_byte);

    void fault_ahead();  // a helper's work, until the fill is done
    void finish();       // the fill has ended (also by an exception)

    static constexpr std::size_t chunk = std::size_t{1} << 21;
    static constexpr std::size_t lead = std::size_t{1} << 25;

    Mesh& mesh;
    char* storage;    // the list's first byte
    std::size_t end;  // bytes of the whole list
    std::atomic<std::size_t> next;
    std::atomic<std::size_t> written;
    std::size_t next_report;
};
