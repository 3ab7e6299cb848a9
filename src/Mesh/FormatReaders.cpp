// What the readers of the other formats share.
#include "Mesh/FormatReaders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

#include "Image/PageMemory.h"
#include "Image/WorkerPool.h"

namespace formats {

// Measures by seeking to the end and back, so the caller's position is kept: at byte 80 of 84 the
// answer is 4. The largest 64-bit number stands for a stream that cannot tell its position, and
// callers must test for it before using it as a size.
std::uint64_t bytes_left(std::istream& file) {
    const std::istream::pos_type here = file.tellg();
    if (here == std::istream::pos_type(-1)) {
        return std::numeric_limits<std::uint64_t>::max();  // cannot tell: no limit from here
    }
    file.seekg(0, std::ios::end);
    const std::istream::pos_type end = file.tellg();
    file.seekg(here);
    return end >= here ? static_cast<std::uint64_t>(end - here) : 0;
}

std::string read_rest(std::istream& file) {
    const std::uint64_t size = bytes_left(file);
    std::string text;
    if (size != std::numeric_limits<std::uint64_t>::max()) {
        text.resize(static_cast<std::size_t>(size));
        file.read(text.data(), static_cast<std::streamsize>(size));
        // Cut to what was really read, so that a short read leaves no zero bytes at the end.
        text.resize(static_cast<std::size_t>(file.gcount()));
        return text;
    }
    // Without a known size the text grows as it is read; stream buffer iterators keep white space.
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return text;
}

FileBytes::FileBytes(std::istream& file, const std::string& path) {
    // A mapping starts at the file's first byte, so it is used only when the stream stands there
    // too; otherwise the two ways would give different bytes.
    const int fd =
        path.empty() || file.tellg() != 0 ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // mmap refuses a length of zero, and the size of a pipe or device does not tell its contents;
    // those go through the stream.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* at =
            mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            mapped = at;
            mapped_bytes = static_cast<std::size_t>(st.st_size);
            madvise(mapped, mapped_bytes, MADV_WILLNEED);
        }
    }
    // The mapping outlives the descriptor, so it can be closed here on every path.
    if (fd >= 0) {
        close(fd);
    }
    // The view points into the mapping or into `copy`, and is valid only as long as this object.
    // When mapped, the stream has not been moved.
    if (mapped != nullptr) {
        bytes = std::string_view(static_cast<const char*>(mapped), mapped_bytes);
    } else {
        copy = read_rest(file);
        bytes = copy;
    }
}

FileBytes::~FileBytes() {
    if (mapped != nullptr) {
        munmap(mapped, mapped_bytes);
    }
}

// `count` is the total, including the faces already in the list. The advice follows the
// reservation because only then is the block's address settled.
void reserve_faces(Mesh& mesh, std::uint64_t count) {
    if (count > mesh.faces.max_size()) {
        throw std::bad_alloc();  // not vector's length_error, which is a logic_error
    }
    mesh.faces.reserve(static_cast<std::size_t>(count));
    // Huge pages where they come without a stall, as for the OBJ reader's faces.
    page_memory::advise_huge(mesh.faces.data(), mesh.faces.capacity() * sizeof(Face));
}

// Fill must append at most `count` faces: one more could make the list move while helpers still
// work on its old block.
void FaceFill::run(Mesh& mesh, std::uint64_t count, int threads,
                   const std::function<void(FaceFill&)>& fill) {
    const std::size_t first = mesh.faces.size();
    reserve_faces(mesh, first + count);
    FaceFill state(mesh);
    state.written = first;
    const std::size_t end = first + static_cast<std::size_t>(count);
    const bool alone = (end - first) * sizeof(Face) < (std::size_t{1} << 23);  // a few MB
    // With 4 threads there are 3 helpers; a thread count of zero or less means none.
    const int helpers = alone ? 0 : std::max(threads, 1) - 1;
    // Item 0, always taken first, fills; no helper waits for it.
    worker_pool::for_each(1 + helpers, 1 + helpers, [&](std::int64_t item) {
        if (item != 0) {
            state.fault_ahead(first, end);
            return;
        }
        // The destructor sets the flag even when fill throws, so helpers take no more chunks for a
        // fill that has ended.
        struct Done {
            std::atomic<bool>& d;
            ~Done() { d.store(true); }
        } filled{state.done};
        fill(state);
    });
}

// The helpers take the list's 2 MB chunks in turn, from the front, past
// those that the fill has already written.
void FaceFill::fault_ahead(std::size_t first, std::size_t end) {
    constexpr std::size_t chunk = std::size_t{1} << 21;
    char* const storage = reinterpret_cast<char*>(mesh.faces.data());
    const std::size_t last = end * sizeof(Face);
    // fetch_add gives each chunk to one helper only, counted from the first new face.
    for (std::size_t from = first * sizeof(Face) + next.fetch_add(chunk);
         from < last && !done.load(); from = first * sizeof(Face) + next.fetch_add(chunk)) {
        // A chunk is skipped once the fill is past its end. The count only guides this choice, so
        // relaxed order is enough.
        if (from + chunk > written.load(std::memory_order_relaxed) * sizeof(Face)) {
            // The last chunk is cut at the list's end: of 5 MB, the third chunk starts at 4 MB and
            // takes 1 MB.
            page_memory::populate(storage + from, std::min(chunk, last - from));
        }
    }
}

}  // namespace formats
