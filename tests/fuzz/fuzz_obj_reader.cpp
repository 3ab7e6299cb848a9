// libFuzzer's entry for obj_reader_entry.cpp.
#include "FuzzEntries.h"

// libFuzzer calls this once before any input, so obj_reader finds its folder and lib.mtl ready.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzentry::obj_reader_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::obj_reader(data, size);
}
