#include "Mesh/MappedArray.h"

#include <cstdint>

namespace mapped {

namespace {

constexpr std::uintptr_t page = 4096;

}  // namespace

void populate(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (last > first &&
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) {
        return;
    }
#endif
    // Without the kernel's help, one byte of each page is written; the block
    // holds no objects yet.
    auto* bytes_of = static_cast<volatile unsigned char*>(block);
    for (std::size_t i = 0; i < bytes; i += page) {
        bytes_of[i] = 0;
    }
}

}  // namespace mapped
