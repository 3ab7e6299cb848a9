// libFuzzer's entry for render_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::render(data, size);
}
