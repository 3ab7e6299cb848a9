// libFuzzer's entry for command_line_entry.cpp.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzentry::command_line(data, size);
}
