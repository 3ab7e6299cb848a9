#include "Mesh/MappedArray.h"

namespace mapped {

void release_front([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#ifdef __linux__
    const page_memory::Pages pages = page_memory::whole_pages(block, bytes);
    if (pages.bytes > 0) {
        madvise(pages.first, pages.bytes, MADV_DONTNEED);
    }
#endif
}

void populate([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Pages already there are left as they are, so that the block may be
    // written meanwhile; without the kernel's help nothing is done.
    const page_memory::Pages pages = page_memory::whole_pages(block, bytes);
    if (pages.bytes > 0) {
        madvise(pages.first, pages.bytes, MADV_POPULATE_WRITE);
    }
#endif
}

}  // namespace mapped
