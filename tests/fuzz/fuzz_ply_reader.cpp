// libFuzzer's entry for ply_reader_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::ply_reader(data, size);
}
