// Text scanning shared by the OBJ and MTL readers. One block reader takes a
// stream's text in large blocks of whole lines; the OBJ reader cuts its blocks
// into pieces for its threads, while the MTL reader takes them one line at a
// time through the line scanner. Fields and numbers are read from a line the
// way the standard formatted extraction reads them in the "C" locale, without
// allocating.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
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

// The short form of a number that nearly every model writes its vectors in:
// after spaces and tabs, an optional '-' and one to 15 digits with at most
// one '.' among them, ended by a space, tab, line feed or carriage return.
// read_double reads such a number with one correctly rounded division by a
// power of ten (or a multiplication by one), and so is it read here, to the
// same double. Leaves `p` at the number's end and returns true; returns false
// for any other form, having moved nothing.
inline bool read_short_number(const char*& p, const char* end, double& value);

// A short index: an optional '-' and one to nine digits, not followed by a
// further digit. Leaves `p` after it; false for any other form.
inline bool read_short_index(const char*& p, const char* end, int& value);

namespace detail {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Exact powers of ten, as integers and as doubles.
inline constexpr std::uint64_t ten_to[] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000};
// Every power of ten a double holds exactly: up to 1e22.
inline constexpr double ten_to_double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reading eight bytes at a time needs this many readable bytes past a short
// number's first: its sign, 16 digits, its point, 16 more and a word read
// beyond them. Closer to the end the numbers are read a byte at a time.
constexpr std::ptrdiff_t word_margin = 48;

// How many digits lead the eight bytes from `s`, and their value. Less '0',
// a digit is a byte below 10, which adding 0x76 leaves below 0x80; a borrow
// or carry out of a byte that is no digit only reaches the bytes after it,
// which are shifted out.
inline int leading_digits(const char* s, std::uint64_t& value) {
    std::uint64_t word = 0;
    std::memcpy(&word, s, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);  // the first byte lowest, as below
    }
    const std::uint64_t digits = word - 0x3030303030303030;
    const std::uint64_t other = (digits | (digits + 0x7676767676767676)) & 0x8080808080808080;
    const int count = other == 0 ? 8 : std::countr_zero(other) >> 3;
    if (count == 0) {
        value = 0;
        return 0;
    }
    // The digits moved to the top bytes, zeros before them; then pairs,
    // fours and eights of digits joined, the earlier digit the higher.
    std::uint64_t d = digits << ((64 - 8 * count) & 63);
    d = ((d & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    d = ((d & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    value = ((d & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
    return count;
}

// A run of up to 16 digits from `s`, read eight at a time; returns its length
// (16: maybe more).
inline int digit_run(const char* s, std::uint64_t& value) {
    int count = leading_digits(s, value);
    if (count == 8) {
        std::uint64_t more = 0;
        const int further = leading_digits(s + 8, more);
        value = value * ten_to[further] + more;
        count += further;
    }
    return count;
}

bool read_short_number_bytewise(const char*& p, const char* end, double& value);
bool read_short_index_bytewise(const char*& p, const char* end, int& value);

}  // namespace detail

[[gnu::always_inline]] inline bool read_short_number(const char*& p, const char* end,
                                                     double& value) {
    const char* s = p;
    while (s != end && detail::is_blank(*s)) {
        ++s;
    }
    if (end - s < detail::word_margin) {
        return detail::read_short_number_bytewise(p, end, value);
    }
    const bool negative = *s == '-';
    s += negative ? 1 : 0;
    // The whole part is mostly a digit or two, cheaper read one at a time;
    // the fraction eight digits at a time.
    const char* const whole_start = s;
    std::uint64_t mantissa = 0;
    if (is_digit(s[0]) && !is_digit(s[1])) {  // the most common whole part
        mantissa = static_cast<unsigned>(*s++ - '0');
    }
    for (; is_digit(*s) && s - whole_start < 16; ++s) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    }
    const auto whole = static_cast<int>(s - whole_start);
    int fraction = 0;
    if (*s == '.') {
        ++s;
        std::uint64_t part = 0;
        fraction = detail::digit_run(s, part);
        s += fraction;
        mantissa = mantissa * detail::ten_to[fraction] + part;
    }
    const int digits = whole + fraction;
    if (digits == 0 || digits > 15 || !(detail::is_blank(*s) || *s == '\n' || *s == '\r')) {
        return false;
    }
    // Exact: below 2^53, and so as a signed integer, which converts in one step.
    const auto m = static_cast<double>(static_cast<std::int64_t>(mantissa));
    const double v = fraction > 0 ? m / detail::ten_to_double[fraction] : m;
    value = negative ? -v : v;
    p = s;
    return true;
}

namespace detail {

// A short index at `p`, with a word margin of bytes after it to read. Its
// few digits are read one at a time: measured, that beats joining them eight
// at a time, whose multiplications wait on each other.
[[gnu::always_inline]] inline bool index_in_margin(const char*& p, int& value) {
    const char* s = p;
    const bool negative = *s == '-';
    s += negative ? 1 : 0;
    std::uint32_t k = 0;
    int count = 0;
    for (; is_digit(*s); ++s) {
        if (++count > 9) {
            return false;
        }
        k = k * 10 + static_cast<unsigned>(*s - '0');
    }
    if (count == 0) {
        return false;
    }
    value = negative ? -static_cast<int>(k) : static_cast<int>(k);
    p = s;
    return true;
}

}  // namespace detail

inline bool read_short_index(const char*& p, const char* end, int& value) {
    if (end - p < detail::word_margin) {
        return detail::read_short_index_bytewise(p, end, value);
    }
    return detail::index_in_margin(p, value);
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
