// Text scanning shared by the OBJ and MTL readers. One block reader takes a
// stream's text in large blocks of whole lines; the OBJ reader cuts its blocks
// into pieces for its threads, while the MTL reader takes them one line at a
// time through the line scanner. Fields and numbers are read from a line the
// way the standard formatted extraction reads them in the "C" locale, without
// allocating.
#pragma once

#include <cstddef>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace textscan {

// The "C" locale's whitespace: space, \t, \n, \v, \f and \r.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// The file's bytes as a message quotes them: valid UTF-8 as it stands, but
// control bytes (below 0x20, and 0x7f) and bytes that are no part of valid
// UTF-8 as \x and two lower-case hex digits, so that a message is never cut
// at a NUL nor carries raw binary.
std::string printable(std::string_view text);

// A line ends at a line feed; one carriage return directly before it, or at
// the very end of a last line that has no line feed, belongs to the line
// break. Takes the line that starts at `p` from text that ends at `end`: its
// text without the break, and `p` moved to the start of the next line.
inline std::string_view take_line(const char*& p, const char* end) {
    const char* const first = p;
    const void* lf = std::memchr(first, '\n', static_cast<std::size_t>(end - first));
    const char* last = lf != nullptr ? static_cast<const char*>(lf) : end;
    p = lf != nullptr ? last + 1 : end;
    if (last != first && last[-1] == '\r') {
        --last;
    }
    return {first, static_cast<std::size_t>(last - first)};
}

// Hands out a stream's text in blocks of whole lines, each block as large as
// the buffer allows: every block but the input's last ends with a line feed,
// and a line longer than the buffer makes the buffer larger. At the end of
// the input the stream gets its eof and fail flags, as after reading it with
// getline. A failure to read the stream sets its bad flag and ends the blocks
// without an error once the whole lines before it are handed out; the
// unfinished line is dropped. The flags are set by the call that finds no
// more blocks.
class BlockReader {
public:
    explicit BlockReader(std::istream& in_, std::size_t block_size);

    // The next block, valid until the following call; false at the end, when
    // the buffer is given back.
    bool next_block(std::string_view& block);

private:
    void fill();
    void release();

    std::istream& in;
    std::size_t capacity;
    std::unique_ptr<char[]> buffer;
    std::size_t filled = 0;  // bytes read into the buffer
    std::size_t handed = 0;  // of those, the block handed out last
    bool at_end = false;     // the stream has no more bytes, or failed
    bool failed = false;     // reading the stream failed
    bool finished = false;   // the flags are set: no more blocks
};

// Hands out the lines of a stream one at a time, as take_line cuts them from
// the block reader's blocks. A last line without a line feed is handed out
// like any other.
class LineScanner {
public:
    static constexpr std::size_t default_block_size = std::size_t{1} << 22;

    explicit LineScanner(std::istream& in_, std::size_t block_size = default_block_size)
        : blocks(in_, block_size) {}

    // The next line, valid until the following call; false at the end.
    bool next_line(std::string_view& line);

private:
    BlockReader blocks;
    const char* p = nullptr;  // the rest of the current block
    const char* end = nullptr;
};

}  // namespace textscan
