// Zero-filled memory for large buffers: the canvas, the renderer's per-pixel
// buffers and the model reader's records.
//
// Fresh memory costs more than filling it: each 4 KB page is faulted in and
// cleared by the kernel, about 3 ms a megabyte on a virtual machine, while a
// 2 MB huge page takes one fault. But when the system has no free 2 MB
// blocks the kernel stalls such a fault while it compacts memory, for seconds
// on a busy machine. Huge pages are therefore asked for only while the
// system's free 2 MB blocks cover twice the request.
#pragma once

#include <cstddef>

namespace page_memory {

// The whole pages inside a block, where advice to the kernel may go: a
// partial page at either end is left out (bytes 0 when none is whole).
struct Pages {
    void* first;
    std::size_t bytes;
};
Pages whole_pages(void* block, std::size_t bytes);

// Asks for huge pages for the whole 2 MB pages inside the block while the
// system has free 2 MB blocks to spare for the bytes after the first
// `advised` (which were asked for before); returns whether it asked. Only a
// hint, that the system may decline.
bool advise_huge(void* block, std::size_t bytes, std::size_t advised = 0);

// An owned block of zero bytes: small ones from the allocator, large ones
// straight from the system with huge pages where they come without a stall.
// Throws std::bad_alloc when no memory is left.
class Block {
public:
    Block() = default;
    // Room for `count` elements of `size` bytes each.
    Block(std::size_t count, std::size_t size);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    ~Block();

    void* data() const { return start; }

private:
    void* start = nullptr;
    std::size_t mapped_bytes = 0;  // 0: from the allocator (or empty)
};

}  // namespace page_memory
