#include "Render/SampleLoop.h"

#include <atomic>

namespace sample_loop {

namespace {

Path widest() {
#if defined(TESSILON_AVX2_PATH)
    __builtin_cpu_init();                  // may run before the library's own start-up code
    if (__builtin_cpu_supports("avx2")) {  // also checks the system saves the wide registers
        return Path::AVX2;
    }
#endif
#if defined(__SSE2__)
    return Path::SSE2;
#else
    return Path::SCALAR;
#endif
}

// Set on first use, so that no start-up order matters.
std::atomic<Path>& chosen() {
    static std::atomic<Path> path{widest()};
    return path;
}

}  // namespace

bool supported(Path path) {
    switch (path) {
        case Path::SCALAR:
            return true;
        case Path::SSE2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case Path::AVX2:
            return widest() == Path::AVX2;
    }
    return false;
}

Path active() { return chosen().load(std::memory_order_relaxed); }

bool force(Path path) {
    if (!supported(path)) {
        return false;
    }
    chosen().store(path, std::memory_order_relaxed);
    return true;
}

void reset() { chosen().store(widest(), std::memory_order_relaxed); }

const char* name(Path path) {
    switch (path) {
        case Path::SCALAR:
            return "scalar";
        case Path::SSE2:
            return "SSE2";
        case Path::AVX2:
            return "AVX2";
    }
    return "?";
}

}  // namespace sample_loop
