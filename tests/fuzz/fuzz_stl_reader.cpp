// libFuzzer's entry for stl_reader_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::stl_reader(data, size);
}
