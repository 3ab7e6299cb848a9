// libFuzzer's entry for gltf_reader_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::gltf_reader(data, size);
}
