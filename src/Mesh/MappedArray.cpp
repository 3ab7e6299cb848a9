#include "Mesh/MappedArray.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace mapped {

namespace {

constexpr std::uintptr_t page = 4096;
constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;

// Bytes in free blocks of 2 MB or more, from the kernel's free lists by block
// order ("Node 0, zone Normal" and a count for each order from 4 KB up).
std::int64_t free_huge_bytes() {
    std::ifstream info("/proc/buddyinfo");
    std::int64_t bytes = 0;
    for (std::string line; std::getline(info, line);) {
        const std::size_t zone = line.find("zone");
        if (zone == std::string::npos) {
            continue;
        }
        std::istringstream counts(line.substr(zone + 4));
        std::string name;
        counts >> name;
        std::int64_t count = 0;
        for (int order = 0; counts >> count; ++order) {
            if (order >= 9) {
                bytes += count * (std::int64_t{4096} << order);
            }
        }
    }
    return bytes;
}

}  // namespace

bool advise_huge([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes,
                 [[maybe_unused]] std::size_t advised) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Half of what was free when first asked, for the whole process.
    static std::atomic<std::int64_t> budget{free_huge_bytes() / 2};
    // Whole pages only, but all of them: advice on part of a mapping splits
    // it, and a split mapping cannot grow in place.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (last <= first || last - first < huge_page) {
        return false;
    }
    const auto wanted = static_cast<std::int64_t>(bytes - std::min(bytes, advised));
    if (budget.fetch_sub(wanted) < wanted && advised == 0) {
        budget.fetch_add(wanted);
        return false;
    }
    return madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}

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
