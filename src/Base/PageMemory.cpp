#include "Base/PageMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    constexpr std::uintptr_t mask = page - 1;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + mask) & ~mask;
    const std::uintptr_t last = (start + bytes) & ~mask;
    return {reinterpret_cast<void*>(first), last > first ? last - first : 0};
}

bool advise_huge([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes,
                 [[maybe_unused]] std::size_t advised) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Whole pages only, but all of them: advice on part of a mapping splits
    // it, and a split mapping cannot grow in place.
    const Pages pages = whole_pages(block, bytes);
    if (pages.bytes < huge_page) {
        return false;
    }
    // Half of what was free when first asked, for the whole process; a run
    // of small blocks never asks.
    static std::atomic<std::int64_t> budget{free_huge_bytes() / 2};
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

void populate([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Pages already there are left as they are, so that the block may be
    // written meanwhile; without the kernel's help nothing is done.
    const Pages pages = whole_pages(block, bytes);
    if (pages.bytes > 0) {
        madvise(pages.first, pages.bytes, MADV_POPULATE_WRITE);
    }
#endif
}

void give_back([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
    const Pages pages = whole_pages(block, bytes);
    if (pages.bytes > 0) {
        madvise(pages.first, pages.bytes, MADV_DONTNEED);
    }
#endif
}

void* acquire(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= mapped_from) {
        void* const block =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
        advise_huge(block, bytes);
        return block;
    }
#endif
    void* const block = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* resize(void* block, std::size_t old_bytes, std::size_t bytes) {
#ifdef __linux__
    if (bytes >= mapped_from) {
        if (old_bytes >= mapped_from) {
            void* const moved = mremap(block, old_bytes, bytes, MREMAP_MAYMOVE);
            if (moved != MAP_FAILED) {
                return moved;
            }
        }
        void* const fresh =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) {
            throw std::bad_alloc();
        }
        if (block != nullptr) {  // from malloc, or a mapping that could not grow
            std::memcpy(fresh, block, std::min(old_bytes, bytes));
            release(block, old_bytes);
        }
        return fresh;
    }
    if (old_bytes >= mapped_from) {  // shrinking a mapping into the allocator
        void* const small = std::malloc(std::max<std::size_t>(bytes, 1));
        if (small == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(small, block, bytes);
        release(block, old_bytes);
        return small;
    }
#endif
    void* const grown = std::realloc(block, std::max<std::size_t>(bytes, 1));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    return grown;
}

void release(void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
    if (bytes >= mapped_from) {
        munmap(block, bytes);
        return;
    }
#endif
    std::free(block);
}

Block::Block(std::size_t count, std::size_t size)
    : start(acquire(bytes_of(count, size))), bytes(count * size) {}

}  // namespace page_memory
