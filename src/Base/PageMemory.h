// The program's one memory policy for large buffers: the canvas, the
// renderer's per-pixel buffers and band lists, and the model reader's
// records. One allocator, one threshold, one huge-page rule, one way to give
// memory back.
//
// Fresh memory costs more than filling it: each 4 KB page is faulted in and
// cleared by the kernel, about 3 ms a megabyte on a virtual machine, while a
// 2 MB huge page takes one fault. But when the system has no free 2 MB
// blocks the kernel stalls such a fault while it compacts memory, for seconds
// on a busy machine. Huge pages are therefore asked for only while the
// system's free 2 MB blocks cover twice the request.
//
// Blocks of 64 KB or more come straight from the system as mappings of their
// own: they start as zero pages that nobody clears twice (the C allocator
// clears a reused block for calloc, and reuses more the larger its blocks
// were), grow in place (the kernel moves the page mappings, not the bytes)
// and can give pages back one by one. Smaller blocks come from the C
// allocator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace page_memory {

constexpr std::size_t page = 4096;
constexpr std::size_t huge_page = std::size_t{1} << 21;

// Blocks from this size on are mappings of their own.
constexpr std::size_t mapped_from = std::size_t{1} << 16;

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

// Faults in the pages of the block ahead of its first writes, so that another
// thread can take that cost while the block is filled; pages already there
// keep their bytes. Only a hint, that the system may decline.
void populate(void* block, std::size_t bytes);

// Gives the whole pages inside the block back to the system; they read as
// zeros afterwards. Only for blocks of `mapped_from` bytes or more.
void give_back(void* block, std::size_t bytes);

// The allocator. `acquire` returns `bytes` zero bytes; `resize` keeps the
// first min(old_bytes, bytes) bytes and leaves the rest undefined; `release`
// takes a block with the size it was last given. Both throw std::bad_alloc
// when no memory is left.
void* acquire(std::size_t bytes);
void* resize(void* block, std::size_t old_bytes, std::size_t bytes);
void release(void* block, std::size_t bytes);

// Bytes of `count` elements of `size` bytes; std::bad_alloc when the product
// does not fit.
inline std::size_t bytes_of(std::size_t count, std::size_t size) {
    constexpr std::size_t most = std::size_t{1} << 46;  // more than any machine maps
    if (size != 0 && count > most / size) {
        throw std::bad_alloc();
    }
    return count * size;
}

// An owned block of zero bytes, with huge pages where they come without a
// stall.
class Block {
public:
    Block() = default;
    // Room for `count` elements of `size` bytes each.
    Block(std::size_t count, std::size_t size);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept
        : start(std::exchange(other.start, nullptr)), bytes(std::exchange(other.bytes, 0)) {}
    Block& operator=(Block&& other) noexcept {
        std::swap(start, other.start);
        std::swap(bytes, other.bytes);
        return *this;
    }
    ~Block() { release(start, bytes); }

    void* data() const { return start; }

private:
    void* start = nullptr;
    std::size_t bytes = 0;
};

// A growable array of plain records that writes each of its pages once: a
// vector that grows by copying writes its pages twice and holds the old and
// the new block at once, which for hundreds of megabytes of records costs
// more than reading them.
template <typename T>
class Array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    Array(Array&& other) noexcept
        : block(std::exchange(other.block, nullptr)),
          count(std::exchange(other.count, 0)),
          capacity_bytes(std::exchange(other.capacity_bytes, 0)),
          huge(std::exchange(other.huge, false)) {}
    Array& operator=(Array&& other) noexcept {
        std::swap(block, other.block);
        std::swap(count, other.count);
        std::swap(capacity_bytes, other.capacity_bytes);
        std::swap(huge, other.huge);
        return *this;
    }
    ~Array() { release(block, capacity_bytes); }

    std::size_t size() const { return count; }
    T* data() { return static_cast<T*>(block); }
    const T* data() const { return static_cast<const T*>(block); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    // Makes the array `n` records long; records past the old end are left
    // for the caller to write.
    void resize_for_overwrite(std::size_t n) {
        reserve(n);
        count = n;
    }

    // Room for `n` records without growing again; bad_alloc when they could
    // never fit.
    void reserve(std::size_t n) {
        const std::size_t bytes = bytes_of(n, sizeof(T));
        if (bytes > capacity_bytes) {
            grow(bytes);
        }
    }

    // Gives the whole pages that hold only records before the `n`th back to
    // the system, for the caller that reads the array once from the front:
    // those records must not be read again.
    void release_front(std::size_t n) { release_bytes(0, n * sizeof(T)); }

    // The same for the whole pages inside bytes [first, last) of the array.
    void release_bytes(std::size_t first, std::size_t last) {
        last = std::min(last, count * sizeof(T));
        if (capacity_bytes >= mapped_from && first < last) {
            give_back(static_cast<char*>(block) + first, last - first);
        }
    }

    // Empties the array but keeps its memory.
    void clear() { count = 0; }

    void push_back(const T& value) {
        resize_for_overwrite(count + 1);
        data()[count - 1] = value;
    }

private:
    // At least double, so that growing stays cheap however it is asked for.
    void grow(std::size_t bytes) {
        std::size_t wanted = std::max(capacity_bytes * 2, page);
        while (wanted < bytes) {
            wanted *= 2;
        }
        block = resize(block, capacity_bytes, wanted);
        // The whole block gets the same advice, so that it stays one mapping
        // that can grow in place.
        if (wanted >= 2 * huge_page && (huge || capacity_bytes < 2 * huge_page)) {
            huge = advise_huge(block, wanted, huge ? capacity_bytes : 0);
        }
        capacity_bytes = wanted;
    }

    void* block = nullptr;
    std::size_t count = 0;
    std::size_t capacity_bytes = 0;
    bool huge = false;  // the block was advised to take huge pages
};

}  // namespace page_memory
