// Which sample loop the geometry pass runs: the scalar reference, two
// columns at a time (SSE2) or four (AVX2). Every path does the same IEEE
// operations in the same order on the same inputs, lane by lane, so each
// gives the same bytes; the widest one the processor runs is chosen once,
// when first asked for. Tests force each path in turn.
#pragma once

// The four-column path: x86-64 under g++ or clang, whose target attribute
// compiles single functions for AVX2 while the rest of the program keeps
// the baseline instruction set. Only functions marked TESSILON_AVX2 may
// hold AVX instructions, and they run only after the processor check.
#if defined(__x86_64__) && defined(__GNUC__)
#define TESSILON_AVX2_PATH 1
#define TESSILON_AVX2 [[gnu::target("avx2")]]
#endif

namespace sample_loop {

enum class Path { SCALAR, SSE2, AVX2 };

// Whether this build and this processor can run the path.
bool supported(Path path);

// The path the geometry pass takes.
Path active();

// Makes the geometry pass take `path` from now on, or the processor's
// widest again after reset(); returns false (changing nothing) for a path
// that is not supported. For tests: set it while no frame is drawn.
bool force(Path path);
void reset();

const char* name(Path path);

}  // namespace sample_loop
