#include "Formats/TextScan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace textscan {

namespace {

// strtod on a copy of the text, for the rare spans that from_chars reports as
// out of range: strtod gives underflow its correctly rounded value (zero or a
// subnormal) and overflow infinity, which the stream extraction rejects.
bool convert_with_strtod(const char* first, const char* last, double& value) {
    const std::string text(first, last);
    char* stop = nullptr;
    const double v = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size() || std::isinf(v)) {
        return false;
    }
    value = v;
    return true;
}

}  // namespace

bool read_double(Cursor& c, double& value) {
    skip_space(c);
    const char* const first = c.p;
    const char* s = first;
    const bool negative = s != c.end && *s == '-';
    if (s != c.end && (*s == '+' || *s == '-')) {
        ++s;
    }
    // While scanning, the digits are gathered for the common short number.
    std::uint64_t mantissa = 0;
    int significant = 0;  // digits in `mantissa`, leading zeros left out
    int scale = 0;        // power of ten that the digits after the point add
    bool seen_digit = false;
    bool seen_point = false;
    for (; s != c.end; ++s) {
        if (is_digit(*s)) {
            seen_digit = true;
            if (significant < 19 && scale > -100000) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
                significant += mantissa != 0 ? 1 : 0;
                scale -= seen_point ? 1 : 0;
            } else {
                significant = 20;  // too many digits for the short way
            }
        } else if (*s == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    int exponent = 0;
    bool exponent_complete = true;
    if (seen_digit && s != c.end && (*s == 'e' || *s == 'E')) {
        ++s;
        const bool exponent_negative = s != c.end && *s == '-';
        if (s != c.end && (*s == '+' || *s == '-')) {
            ++s;
        }
        const char* const exponent_digits = s;
        for (; s != c.end && is_digit(*s); ++s) {
            if (exponent < 100000) {
                exponent = exponent * 10 + (*s - '0');
            }
        }
        exponent_complete = s != exponent_digits;
        exponent = exponent_negative ? -exponent : exponent;
    }
    c.p = s;  // the extraction consumes what it accumulated, number or not
    if (!seen_digit || !exponent_complete) {
        return false;
    }

    // Up to 15 digits are exact in a double, and so are the powers of ten up
    // to 1e22: one multiplication or division then rounds correctly, giving
    // the same double as the full conversion.
    const auto& powers = detail::ten_to_double;
    const int power = scale + exponent;
    if (significant <= 15 && power >= -22 && power <= 22) {
        const auto m = static_cast<double>(mantissa);
        const double v = power < 0 ? m / powers[-power] : m * powers[power];
        value = negative ? -v : v;
        return true;
    }

    const char* const digits = *first == '+' ? first + 1 : first;  // from_chars takes no '+'
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(digits, s, v);
    if (r.ec != std::errc() || r.ptr != s) {
        return convert_with_strtod(first, s, value);
    }
    value = v;
    return true;
}

namespace detail {

// Near the end of the text, where a word cannot be read: the same forms, one
// byte at a time.
bool read_short_number_bytewise(const char*& p, const char* end, double& value) {
    const char* s = p;
    while (s != end && is_blank(*s)) {
        ++s;
    }
    const bool negative = s != end && *s == '-';
    s += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; s != end && is_digit(*s) && digits <= 15; ++s, ++digits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
    }
    if (s != end && *s == '.') {
        for (++s; s != end && is_digit(*s) && digits <= 15; ++s, ++digits, ++fraction) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
        }
    }
    if (digits == 0 || digits > 15 || s == end || !(is_blank(*s) || *s == '\n' || *s == '\r')) {
        return false;
    }
    const auto m = static_cast<double>(mantissa);
    const double v = fraction > 0 ? m / ten_to_double[fraction] : m;
    value = negative ? -v : v;
    p = s;
    return true;
}

bool read_short_index_bytewise(const char*& p, const char* end, int& value) {
    const char* s = p;
    const bool negative = s != end && *s == '-';
    s += negative ? 1 : 0;
    const char* const digits = s;
    int k = 0;
    for (; s != end && is_digit(*s) && s - digits < 9; ++s) {
        k = k * 10 + (*s - '0');
    }
    if (s == digits || (s != end && is_digit(*s))) {
        return false;
    }
    value = negative ? -k : k;
    p = s;
    return true;
}

}  // namespace detail

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at the start of
// `text`, or 0: no overlong forms, surrogates or code points past U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    // The second byte's range narrows after E0, ED, F0 and F4.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[i++];
            continue;
        }
        const std::size_t length = c >= 0x80 ? utf8_sequence(text.substr(i)) : 0;
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        ++i;
    }
    return out;
}

BlockReader::BlockReader(std::istream& in_, std::size_t block_size)
    : in(in_), capacity(block_size > 0 ? block_size : 1) {
    if (!in.good() || in.rdbuf() == nullptr) {
        in.setstate(std::ios::failbit);  // as a getline on a stream that is not good
        at_end = finished = true;
        return;
    }
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
}

bool BlockReader::next_block(std::string_view& block) {
    if (finished) {
        return false;
    }
    std::memmove(buffer.get(), buffer.get() + handed, filled - handed);  // the unfinished line
    filled -= handed;
    handed = 0;
    while (!at_end) {
        fill();
        std::size_t usable = filled;  // the whole rest at the end of the input
        if (!at_end || failed) {      // up to the last line feed
            while (usable > 0 && buffer[usable - 1] != '\n') {
                --usable;
            }
        }
        if (usable > 0) {
            handed = usable;
            block = {buffer.get(), usable};
            return true;
        }
        if (!at_end) {  // one line fills the whole block: grow it
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), filled);
            buffer = std::move(larger);
            capacity *= 2;
        }
    }
    in.setstate(failed ? std::ios::badbit : std::ios::eofbit | std::ios::failbit);
    release();
    return false;
}

void BlockReader::release() {
    buffer.reset();
    filled = handed = 0;
    at_end = finished = true;
}

// Reads until the buffer is full or the input ends.
void BlockReader::fill() {
    while (filled < capacity) {
        std::streamsize got = 0;
        try {
            got = in.rdbuf()->sgetn(buffer.get() + filled,
                                    static_cast<std::streamsize>(capacity - filled));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A file buffer throws when the file cannot be read (a directory,
            // an I/O error); getline would set the bad flag and stop.
            failed = at_end = true;
            return;
        }
        if (got <= 0) {
            at_end = true;
            return;
        }
        filled += static_cast<std::size_t>(got);
    }
}

bool LineScanner::next_line(std::string_view& line) {
    if (p == end) {
        std::string_view block;
        if (!blocks.next_block(block)) {
            return false;
        }
        p = block.data();
        end = p + block.size();
    }
    line = take_line(p, end);
    return true;
}

}  // namespace textscan
