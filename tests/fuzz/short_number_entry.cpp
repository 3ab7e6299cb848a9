// The OBJ reader's short forms of numbers and indices against the readers
// they stand in for: wherever the short form accepts the text, read_double
// (or read_int) must read it to the same bits and stop at the same byte. Each
// is tried with a word's margin of bytes after the text and without one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Formats/TextScan.h"
#include "FuzzEntries.h"

namespace {

void check_number(const std::string& text, const std::string& padded) {
    const char* p = padded.data();
    double value = 0.0;
    if (!textscan::read_short_number(p, padded.data() + padded.size(), value)) {
        if (p != padded.data()) {
            std::abort();  // a declined form must leave the text where it was
        }
        return;
    }
    textscan::Cursor full(text);
    double expected = 0.0;
    if (!textscan::read_double(full, expected) || full.p - text.data() != p - padded.data() ||
        std::memcmp(&value, &expected, sizeof value) != 0) {
        std::abort();
    }
}

void check_index(const std::string& text, const std::string& padded) {
    const char* p = padded.data();
    int value = 0;
    if (!textscan::read_short_index(p, padded.data() + padded.size(), value)) {
        if (p != padded.data()) {
            std::abort();
        }
        return;
    }
    textscan::Cursor full(text);
    int expected = 0;
    if (!textscan::read_int(full, expected) || full.p - text.data() != p - padded.data() ||
        value != expected) {
        std::abort();
    }
}

}  // namespace

int fuzzentry::short_number(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& padded : {text, text + std::string(64, '\n')}) {
        check_number(text, padded);
        check_index(text, padded);
    }
    return 0;
}
