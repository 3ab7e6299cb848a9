// Memory for the model reader's large arrays. A model of a million triangles
// fills hundreds of megabytes, and taking that memory from the system in 4 KB
// pages costs more time than reading the text: large blocks are therefore
// aligned to 2 MB and marked for huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace hugepages {

constexpr std::size_t huge_page = std::size_t{1} << 21;
constexpr std::size_t large_block = 2 * huge_page;  // smaller blocks are left to malloc

// Only a hint: nothing changes when the system declines.
inline void advise([[maybe_unused]] const void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

// A std::vector allocator that gives large blocks huge pages.
template <typename T>
struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>())) {
            throw std::bad_array_new_length();
        }
        if (bytes < large_block) {
            return std::allocator<T>().allocate(n);
        }
        void* block = ::operator new(bytes, std::align_val_t(huge_page));
        advise(block, bytes);
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t n) {
        if (n * sizeof(T) < large_block) {
            std::allocator<T>().deallocate(block, n);
        } else {
            ::operator delete(block, std::align_val_t(huge_page));
        }
    }

    friend bool operator==(const Allocator&, const Allocator&) { return true; }
};

}  // namespace hugepages
