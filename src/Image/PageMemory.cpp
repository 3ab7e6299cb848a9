#include "Image/PageMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace page_memory {

namespace {

constexpr std::uintptr_t page = 4096;
constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;

// Blocks from this size on come straight from the system.
constexpr std::size_t mapped_from = std::size_t{1} << 21;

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

Pages whole_pages(void* block, std::size_t bytes) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    return {reinterpret_cast<void*>(first), last > first ? last - first : 0};
}

bool advise_huge([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes,
                 [[maybe_unused]] std::size_t advised) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Half of what was free when first asked, for the whole process.
    static std::atomic<std::int64_t> budget{free_huge_bytes() / 2};
    // Whole pages only, but all of them: advice on part of a mapping splits
    // it, and a split mapping cannot grow in place.
    const Pages pages = whole_pages(block, bytes);
    if (pages.bytes < huge_page) {
        return false;
    }
    const auto wanted = static_cast<std::int64_t>(bytes - std::min(bytes, advised));
    if (budget.fetch_sub(wanted) < wanted && advised == 0) {
        budget.fetch_add(wanted);
        return false;
    }
    return madvise(pages.first, pages.bytes, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}

Block::Block(std::size_t count, std::size_t size) {
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = count * size;
#ifdef __linux__
    if (bytes >= mapped_from) {
        void* mapped =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        start = mapped;
        mapped_bytes = bytes;
        advise_huge(start, bytes);
        return;
    }
#endif
    start = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (start == nullptr) {
        throw std::bad_alloc();
    }
}

Block::Block(Block&& other) noexcept
    : start(std::exchange(other.start, nullptr)),
      mapped_bytes(std::exchange(other.mapped_bytes, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
    std::swap(start, other.start);
    std::swap(mapped_bytes, other.mapped_bytes);
    return *this;
}

Block::~Block() {
#ifdef __linux__
    if (mapped_bytes != 0) {
        munmap(start, mapped_bytes);
        return;
    }
#endif
    std::free(start);
}

}  // namespace page_memory
