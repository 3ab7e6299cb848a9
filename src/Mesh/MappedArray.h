// Growable arrays for the model reader's large records, and the memory
// advice for them and the face list. A model of millions of triangles fills
// hundreds of megabytes; a vector that grows by copying writes each of those
// pages twice and holds old and new blocks at once. These arrays take their
// memory straight from the system and grow it in place (on Linux the kernel
// moves the page mappings, not the bytes), so every page is written once.
//
// Fresh memory costs more than anything else the reader does: each page is
// faulted in and cleared by the kernel. Large blocks ask for huge pages as
// the canvas does (Image/PageMemory.h), where they come without a stall.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "Image/PageMemory.h"

namespace mapped {

using page_memory::advise_huge;

// Faults in the pages of the block ahead of its first writes, so that another
// thread can take that cost while the block is filled; pages already there
// keep their bytes. Only a hint, that the system may decline.
void populate(void* block, std::size_t bytes);

// Gives the whole pages inside the first `bytes` from `block`, in a mapping
// of their own, back to the system; they read as zeros afterwards.
void release_front(void* block, std::size_t bytes);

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
        if (n > max_size()) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes > capacity_bytes) {
            grow(bytes);
        }
        count = n;
    }

    // Gives the whole pages that hold only records before the `n`th back to
    // the system, for the caller that reads the array once from the front:
    // those records must not be read again. Their bytes are then free for
    // the process's next fresh memory.
    void release_front(std::size_t n) { release_bytes(0, n * sizeof(T)); }

    // The same for the whole pages inside bytes [first, last) of the array.
    void release_bytes(std::size_t first, std::size_t last) {
        last = std::min(last, count * sizeof(T));
        if (capacity_bytes >= mapped_from && first < last) {
            mapped::release_front(static_cast<char*>(block) + first, last - first);
        }
    }

    // Empties the array but keeps its memory.
    void clear() { count = 0; }

    void push_back(const T& value) {
        resize_for_overwrite(count + 1);
        data()[count - 1] = value;
    }

private:
    static constexpr std::size_t page = 4096;
    static constexpr std::size_t large_block = std::size_t{1} << 22;
    static constexpr std::size_t max_size() { return (std::size_t{1} << 46) / sizeof(T); }

    // At least double, so that growing stays cheap however it is asked for.
    void grow(std::size_t bytes) {
        std::size_t wanted = capacity_bytes < page ? page : capacity_bytes * 2;
        while (wanted < bytes) {
            wanted *= 2;
        }
        block = reallocate(block, capacity_bytes, wanted);
        // The whole block gets the same advice, so that it stays one mapping
        // that can grow in place.
        if (wanted >= large_block && (huge || capacity_bytes < large_block)) {
            huge = advise_huge(block, wanted, huge ? capacity_bytes : 0);
        }
        capacity_bytes = wanted;
    }

    // Small blocks come from malloc; from a megabyte on, from the system.
    static constexpr std::size_t mapped_from = std::size_t{1} << 20;

    static void* reallocate(void* old_block, std::size_t old_bytes, std::size_t bytes) {
#ifdef __linux__
        if (bytes >= mapped_from) {
            if (old_bytes >= mapped_from) {
                void* const moved = mremap(old_block, old_bytes, bytes, MREMAP_MAYMOVE);
                if (moved != MAP_FAILED) {
                    return moved;
                }
            }
            void* const b =
                mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (b == MAP_FAILED) {
                throw std::bad_alloc();
            }
            if (old_block != nullptr) {  // from malloc, or a mapping that could not grow
                std::memcpy(b, old_block, old_bytes);
                release(old_block, old_bytes);
            }
            return b;
        }
#endif
        void* const b = std::realloc(old_block, bytes);
        if (b == nullptr) {
            throw std::bad_alloc();
        }
        return b;
    }

    static void release(void* b, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
        if (bytes >= mapped_from) {
            munmap(b, bytes);
            return;
        }
#endif
        std::free(b);
    }

    void* block = nullptr;
    std::size_t count = 0;
    std::size_t capacity_bytes = 0;
    bool huge = false;  // the block was advised to take huge pages
};

}  // namespace mapped
