// Text scanning shared by the OBJ and MTL readers: lines handed out from large
// blocks of the stream, and fields and numbers read from a line the way the
// standard formatted extraction reads them in the "C" locale, without
// allocating.
#pragma once

#include <cstddef>
#include <istream>
#include <limits>
#include <memory>
#include <string_view>

namespace textscan {

// The "C" locale's whitespace: space, \t, \n, \v, \f and \r.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The unread rest of one line.
struct Cursor {
    const char* p;
    const char* end;

    explicit Cursor(std::string_view text) : p(text.data()), end(text.data() + text.size()) {}
    bool at_end() const { return p == end; }
};

inline void skip_space(Cursor& c) {
    while (c.p != c.end && is_space(*c.p)) {
        ++c.p;
    }
}

// The next whitespace-delimited field, as `stream >> string` takes it; empty
// when only whitespace is left.
inline std::string_view next_field(Cursor& c) {
    skip_space(c);
    const char* const first = c.p;
    while (c.p != c.end && !is_space(*c.p)) {
        ++c.p;
    }
    return {first, static_cast<std::size_t>(c.p - first)};
}

// Reads a double as `stream >> value` does: leading whitespace is skipped,
// then the longest run of an optional sign, digits with at most one '.', and
// once a digit has been seen an 'e' or 'E' with an optional sign and digits.
// That run is consumed even when it is no number ("1e", ".", "-"); a number
// that overflows to infinity cannot be read, one that underflows reads as its
// correctly rounded value. Returns false when no number could be read.
bool read_double(Cursor& c, double& value);

// Reads an int as `stream >> value` does, without skipping whitespace: an
// optional sign and decimal digits, all of them consumed even when the value
// does not fit. Returns false when there is no digit or the value does not fit.
inline bool read_int(Cursor& c, int& value) {
    constexpr long long int_max = std::numeric_limits<int>::max();
    const char* s = c.p;
    bool negative = false;
    if (s != c.end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    const char* const digits = s;
    long long magnitude = 0;
    for (; s != c.end && is_digit(*s); ++s) {
        if (magnitude <= int_max + 1) {  // beyond that it only has to stay too large
            magnitude = magnitude * 10 + (*s - '0');
        }
    }
    c.p = s;
    if (s == digits || magnitude > int_max + (negative ? 1 : 0)) {
        return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// Hands out the lines of a stream one at a time, read from the stream's buffer
// in large blocks. A line ends at a line feed; one carriage return directly
// before it, or at the very end of a last line that has no line feed, belongs
// to the line break. A last line without a line feed is handed out like any
// other. At the end of the input the stream gets its eof and fail flags, as
// after reading it with getline. A failure to read the stream sets its bad
// flag and ends the lines without an error; the unfinished line is dropped.
class LineScanner {
public:
    static constexpr std::size_t default_block_size = std::size_t{1} << 22;

    explicit LineScanner(std::istream& in_, std::size_t block_size = default_block_size);

    // The next line, valid until the following call; false at the end.
    bool next_line(std::string_view& line);

private:
    bool fill();  // false once the stream failed

    std::istream& in;
    std::size_t capacity;
    std::unique_ptr<char[]> buffer;
    std::size_t begin = 0;    // start of the first line not yet handed out
    std::size_t scanned = 0;  // bytes after `begin` known to hold no line feed
    std::size_t end = 0;      // end of the bytes read so far
    bool at_end = false;      // the stream has no more bytes
};

}  // namespace textscan
