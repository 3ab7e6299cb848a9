// libFuzzer's entry for mtl_reader_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::mtl_reader(data, size);
}
