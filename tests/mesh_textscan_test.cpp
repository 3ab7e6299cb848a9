// The readers' scanner against the standard library it stands in for: numbers
// against `istream >> double` and `>> int`, lines against getline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Formats/TextScan.h"
#include "support/TestSupport.h"

namespace {

using textscan::Cursor;

// One reader's outcome, so that a stream and the scanner can be compared field by field. An int
// result is carried in the double as well, and consumed is an offset in bytes from the start of
// the text, blanks skipped in front included.
struct Extraction {
    bool ok;
    double value;
    std::size_t consumed;
};

// Comparing bit patterns tells -0 from 0, which == would call equal, and catches a result that is
// one unit off in its last place.
std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// What `stream >> double` makes of the text, and how far it reads.
Extraction stream_double(const std::string& text) {
    std::istringstream in(text);
    double v = 0.0;
    in >> v;
    // The verdict is taken before clear() wipes it. The clear is needed because tellg() gives -1
    // on a failed stream, and a number that runs to the end of the text leaves eofbit set, which
    // makes tellg() fail too.
    const bool ok = !in.fail();
    in.clear();
    return {ok, v, static_cast<std::size_t>(in.tellg())};
}

Extraction scanned_double(const std::string& text) {
    Cursor c(text);
    double v = 0.0;
    const bool ok = textscan::read_double(c, v);
    // The cursor's pointer moves through the text itself, so its distance from data() is the count
    // that tellg() gives for the stream.
    return {ok, v, static_cast<std::size_t>(c.p - text.data())};
}

// `stream >> int` without skipping whitespace, as a corner's indices are read.
Extraction stream_int(const std::string& text) {
    std::istringstream in(text);
    int v = 0;
    in >> std::noskipws >> v;
    // With noskipws a leading blank makes the extraction fail, so " 1" is no index here, whereas
    // stream_double reads past blanks.
    const bool ok = !in.fail();
    in.clear();
    // Every 32-bit int fits a double's 53-bit significand, so the cast loses nothing and the
    // comparison of bits stays exact.
    return {ok, static_cast<double>(v), static_cast<std::size_t>(in.tellg())};
}

Extraction scanned_int(const std::string& text) {
    Cursor c(text);
    int v = 0;
    const bool ok = textscan::read_int(c, v);
    return {ok, static_cast<double>(v), static_cast<std::size_t>(c.p - text.data())};
}

void expect_same_extraction(const std::string& text, const Extraction& expected,
                            const Extraction& actual) {
    SCOPED_TRACE("text \"" + text + "\"");
    // Success and length are compared even when both readers fail, because the caller goes on from
    // wherever the cursor was left. The value counts only when both succeed: a failed extraction
    // may store something, such as the largest number on overflow.
    EXPECT_EQ(actual.ok, expected.ok);
    EXPECT_EQ(actual.consumed, expected.consumed);
    if (expected.ok && actual.ok) {
        EXPECT_EQ(bits(actual.value), bits(expected.value))
            << "expected " << expected.value << ", got " << actual.value;
    }
}

// Cases at the edges of the grammar and of the range. 1.7976931348623157e308 is the largest
// double, while ...159e308 lies past the rounding limit and overflows. 2.4703282292062327e-324 is
// just under half the smallest subnormal and rounds to 0, and ...328e-324 just over it rounds up
// to 4.9e-324. 9007199254740993 is 2^53 + 1, a tie that goes to the even 9007199254740992.
const char* const number_texts[] = {"0",
                                    "-0",
                                    "+0",
                                    "1",
                                    "-1",
                                    "+1.5",
                                    "1.",
                                    ".5",
                                    "-.5",
                                    "+.5e1",
                                    "5.e3",
                                    "0005",
                                    "00.25",
                                    "1e5",
                                    "1E5",
                                    "1e+5",
                                    "1e-5",
                                    "1e",
                                    "1e+",
                                    "1e-",
                                    "1E",
                                    ".",
                                    "-",
                                    "+",
                                    "-.",
                                    "+-1",
                                    ".e1",
                                    "e5",
                                    "1e5e3",
                                    "1.2.3",
                                    "1e5.5",
                                    "1..2",
                                    "0x10",
                                    "0X1p3",
                                    "inf",
                                    "-inf",
                                    "nan",
                                    "infinity",
                                    "1e400",
                                    "-1e400",
                                    "1e308",
                                    "1.7976931348623157e308",
                                    "1.7976931348623159e308",
                                    "1e-400",
                                    "-1e-400",
                                    "4.9e-324",
                                    "2.4703282292062327e-324",
                                    "2.4703282292062328e-324",
                                    "1e-310",
                                    "2.2250738585072011e-308",
                                    "2.2250738585072014e-308",
                                    "0e999999",
                                    "1e0000000000000000000005",
                                    "123456789012345678901234567890",
                                    "0.1000000000000000055511151231257827021181583404541015625",
                                    "9007199254740993",
                                    "   \t\r\n\v\f42",
                                    "  ",
                                    "",
                                    "12abc",
                                    "3#comment",
                                    "7,8",
                                    "1-2",
                                    "0.30000000000000004441",
                                    "1e-07",
                                    "-1e22",
                                    "1e23",
                                    "8.98846567431158e307"};

TEST(TextScanReadDouble, AcceptsAndConsumesWhatStreamExtractionDoes) {
    for (const char* t : number_texts) {
        const std::string text(t);
        expect_same_extraction(text, stream_double(text), scanned_double(text));
    }
}

// Random short texts over the characters that numbers are made of, and random
// doubles written in varied notation.
TEST(TextScanReadDouble, MatchesStreamExtractionOnRandomTexts) {
    // The seed is fixed, so a text that fails comes up again on the next run.
    std::mt19937_64 rng(20261215);
    // The digits 0 to 5 stand here twice, which makes 16 of the 23 characters digits: enough for
    // many texts to be numbers, while the rest break off at a stray sign, point, exponent or x.
    const std::string alphabet = "0123456789012345.eE+-x ";
    // The distribution includes both of its ends, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(rng); n > 0; --n) {
            text += alphabet[pick(rng)];
        }
        expect_same_extraction(text, stream_double(text), scanned_double(text));
    }
    std::uniform_int_distribution<int> precision(1, 25);
    std::uniform_int_distribution<int> style(0, 2);
    for (int i = 0; i < 20000; ++i) {
        double v = 0.0;
        // Random bits taken as a double spread evenly over the exponents, so very large and very
        // small magnitudes turn up as often as everyday ones.
        const std::uint64_t b = rng();
        std::memcpy(&v, &b, sizeof v);
        // Infinities and NaNs print as words, which number_texts covers.
        if (std::isnan(v) || std::isinf(v)) {
            continue;
        }
        std::ostringstream os;
        os.precision(precision(rng));
        if (style(rng) == 0) {
            os << std::scientific;
        } else if (style(rng) == 1 && std::fabs(v) < 1e30 && std::fabs(v) > 1e-30) {
            // Fixed notation is kept to magnitudes between 1e-30 and 1e30. At 1e300 it would write
            // some 300 digits, and below 1e-30 even the highest precision drawn, 25 places, would
            // leave nothing but zeros.
            os << std::fixed;
        }
        // A low precision writes a rounded number, not v. That does no harm, since both readers
        // are given the text and v is not compared with either.
        os << v;
        const std::string text = os.str();
        expect_same_extraction(text, stream_double(text), scanned_double(text));
    }
}

// Short decimal numbers around the limits of exact conversion: 15 and more
// significant digits, powers of ten up to 1e22 and beyond, and long runs of
// zeros before and after the point.
TEST(TextScanReadDouble, MatchesStreamExtractionNearTheLimitsOfExactConversion) {
    std::mt19937_64 rng(15);
    std::uniform_int_distribution<int> digit_count(1, 18);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> zeros(0, 25);
    for (int i = 0; i < 50000; ++i) {
        std::string digits;
        for (int n = digit_count(rng); n > 0; --n) {
            digits += static_cast<char>('0' + digit(rng));
        }
        std::string text;
        // The four forms take turns, 12500 texts each.
        switch (i % 4) {
            case 0:
                text = digits + "e" + std::to_string(exponent(rng));
                break;
            case 1:
                // Up to 25 zeros before the first significant digit: three zeros and the digits 42
                // give -0.00042. A reader that counted these zeros as significant digits, or
                // scaled by too large a power of ten, would show here.
                text = "-0." + std::string(static_cast<std::size_t>(zeros(rng)), '0') + digits;
                break;
            case 2:
                // The zeros here enlarge the integer part instead: 42 and three zeros give
                // 42000.5, and 18 digits with 25 zeros give 43 digits before the point.
                text = digits + std::string(static_cast<std::size_t>(zeros(rng)), '0') + ".5";
                break;
            default: {
                // At least one digit was drawn, so the remainder is defined and smaller than the
                // length, and a digit always follows the point. For the digits 12345 a draw of 7
                // gives 2, hence 12.345E and an exponent; a draw of 0 or 5 puts the point first.
                const std::size_t point = static_cast<std::size_t>(digit(rng)) % digits.size();
                text = digits.substr(0, point) + "." + digits.substr(point) + "E" +
                       std::to_string(exponent(rng));
            }
        }
        expect_same_extraction(text, stream_double(text), scanned_double(text));
    }
}

// What the short-form reader makes of `text` followed by `after`: read where
// the text has more than a word's margin after it, and again where it ends
// right after `after`, which reads it a byte at a time.
struct ShortReading {
    bool ok;
    double value;
    std::size_t consumed;
};

ShortReading short_number(const std::string& text, bool margin) {
    // The filler is no blank, so a text without an ending of its own runs straight into an x when
    // there is a margin, and stops at the end pointer when there is none. The two readings of one
    // text may therefore differ in whether they are accepted.
    const std::string padded = margin ? text + std::string(64, 'x') : text;
    const char* p = padded.data();
    double v = 0.0;
    // The end pointer takes in the 64 filler bytes when there are any. The reader takes p by
    // reference, and p moves only if the number is accepted.
    const bool ok =
        textscan::read_short_number(p, padded.data() + text.size() + (margin ? 64 : 0), v);
    return {ok, v, static_cast<std::size_t>(p - padded.data())};
}

// Where the short form accepts a number, it must be what read_double reads
// from the same text, to the bit and to the same end; it may decline any
// form, which the reader then reads through read_double itself.
void expect_short_number_as_read_double(const std::string& text) {
    // The reference is read from the text without filler, so a short reading that ran on into the
    // padding would show as a larger count.
    const Extraction full = scanned_double(text);
    for (const bool margin : {true, false}) {
        SCOPED_TRACE("text \"" + text + (margin ? "\" with a margin" : "\" at the end"));
        const ShortReading reading = short_number(text, margin);
        if (!reading.ok) {
            // Declining must leave the pointer where it was, or the fallback to read_double would
            // start in the middle of the number.
            EXPECT_EQ(reading.consumed, 0U);
            continue;
        }
        // The short form may be stricter than read_double but not more lenient: a text that
        // read_double rejects must be declined.
        ASSERT_TRUE(full.ok);
        EXPECT_EQ(bits(reading.value), bits(full.value))
            << "expected " << full.value << ", got " << reading.value;
        EXPECT_EQ(reading.consumed, full.consumed);
    }
}

// The short form ends at a blank or a line break; the rest decline it.
const char* const short_number_ends[] = {" ", "\t", "\n", "\r\n", "\r", "", "x", "#", "/", "\v"};

TEST(TextScanReadShortNumber, ReadsTheSameDoubleAsReadDoubleOrDeclines) {
    // These lie on both sides of round digit counts: 8 and 9 digits before or after the point, and
    // 15 and 16 in all, as 12345678.1234567 has 8 + 7 = 15. Any integer of 15 digits is exact in a
    // double, but not every one of 16, so longer numbers can't simply be built from their digits
    // and scaled.
    const char* const short_forms[] = {"0.000000",
                                       "-0.000000",
                                       "1.350000",
                                       "-0.123456",
                                       "123456789012345",
                                       "1234567890123456",
                                       "12345678.1234567",
                                       "1234567.12345678",
                                       "0.00000000000001",
                                       "0.000000000000001",
                                       "000000000000001.5",
                                       "99999999",
                                       "99999999.9",
                                       "100000000.5",
                                       "0.1",
                                       "0.3",
                                       "5.",
                                       "-5.",
                                       "-0",
                                       "17",
                                       "9007199254740993",
                                       "0.12345678",
                                       "0.123456789",
                                       "12345678",
                                       "123456789",
                                       "1.7976931348623157",
                                       "4.9406564584124654",
                                       "2.2250738585072014",
                                       "8.9884656743115795"};
    for (const char* end : short_number_ends) {
        for (const char* t : number_texts) {
            expect_short_number_as_read_double(std::string(t) + end);
        }
        for (const char* t : short_forms) {
            // Leading blanks count as consumed in both readers, so a short reader that skipped
            // them without counting would fail here.
            expect_short_number_as_read_double(std::string(" \t") + t + end);
        }
    }
}

// The forms that nearly every model is written in are read the short way,
// near the end of the text as well as with a margin.
TEST(TextScanReadShortNumber, AcceptsTheCommonForms) {
    const char* const common[] = {"1.350000 ", "-0.123456\n", "0 ", "-12.5\r\n", "1e5 "};
    for (const char* t : common) {
        for (const bool margin : {true, false}) {
            SCOPED_TRACE(std::string("text \"") + t + (margin ? "\" with a margin" : "\""));
            // The exponent form is the one that has to be declined; for the others a refusal is a
            // failure. The comparison with read_double can't see this, because a reader that
            // declined everything would pass it.
            EXPECT_EQ(short_number(t, margin).ok, std::string(t) != "1e5 ");
        }
    }
}

// Random digit strings of every length up to 18, with a point anywhere, a
// sign, leading zeros and every ending.
TEST(TextScanReadShortNumber, MatchesReadDoubleOnRandomDecimals) {
    std::mt19937_64 rng(20261218);
    std::uniform_int_distribution<int> digit_count(1, 18);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<std::size_t> end(0, std::size(short_number_ends) - 1);
    for (int i = 0; i < 100000; ++i) {
        std::string digits;
        for (int n = digit_count(rng); n > 0; --n) {
            digits += static_cast<char>('0' + digit(rng));
        }
        // For n digits the draw runs from 0 to n + 1. With 123, a 0 gives .123, a 3 gives 123.
        // with the point last, and a 4, being past the length, gives 123 without a point.
        const std::size_t point = rng() % (digits.size() + 2);
        std::string text = rng() % 3 == 0 ? "-" : "";
        text +=
            point > digits.size() ? digits : digits.substr(0, point) + "." + digits.substr(point);
        expect_short_number_as_read_double(text + short_number_ends[end(rng)]);
    }
}

// Short indices against read_int: one to nine digits and an optional '-'.
TEST(TextScanReadShortIndex, ReadsTheSameIndexAsReadIntOrDeclines) {
    // The list straddles nine digits, the longest run that can't overflow an int: 999999999 fits,
    // while ten digits may not. It also holds a sign alone, two signs, a plus and an empty text,
    // for which declining is enough.
    const char* const texts[] = {"1",          "-1",         "0",          "-0",        "12345678",
                                 "123456789",  "1234567890", "-123456789", "999999999", "007",
                                 "+5",         "--5",        "-",          "",          "1/2/3",
                                 "2147483647", "x",          "12345678/",  "123456789 "};
    std::mt19937_64 rng(7);
    std::vector<std::string> cases(std::begin(texts), std::end(texts));
    for (int i = 0; i < 20000; ++i) {
        std::string text = rng() % 4 == 0 ? "-" : "";
        // From 0 to 11 digits, so some texts are a lone sign or ending and others are too long for
        // the short form.
        for (std::uint64_t n = rng() % 12; n > 0; --n) {
            text += static_cast<char>('0' + rng() % 10);
        }
        cases.push_back(text + (rng() % 2 == 0 ? "/" : " "));
    }
    for (const std::string& text : cases) {
        for (const bool margin : {true, false}) {
            SCOPED_TRACE("text \"" + text + (margin ? "\" with a margin" : "\" at the end"));
            const std::string padded = margin ? text + std::string(64, 'x') : text;
            const char* p = padded.data();
            int value = 0;
            const bool ok = textscan::read_short_index(p, padded.data() + padded.size(), value);
            const Extraction full = scanned_int(text);
            if (!ok) {
                // As with the short numbers, a declined index leaves the pointer in place for
                // read_int to start from.
                EXPECT_EQ(p, padded.data());
                continue;
            }
            // Accepting is allowed only where read_int accepts too, and then the value and the end
            // must both agree.
            ASSERT_TRUE(full.ok);
            EXPECT_EQ(value, static_cast<int>(full.value));
            EXPECT_EQ(static_cast<std::size_t>(p - padded.data()), full.consumed);
        }
    }
}

TEST(TextScanReadInt, AcceptsAndConsumesWhatStreamExtractionDoes) {
    // The limits of int and the first value beyond each, then values too large even for 64 bits,
    // such as 9223372036854775808, which is 2^63. An overflow has to fail and still consume what
    // the stream consumes. In 1.5 and 1e3 the integer ends at the first character that is no
    // digit.
    const char* const texts[] = {"0",
                                 "-0",
                                 "+0",
                                 "7",
                                 "-7",
                                 "+7",
                                 "007",
                                 "12/3",
                                 "-/",
                                 "+",
                                 "-",
                                 "",
                                 "/",
                                 "x1",
                                 "0x10",
                                 "2147483647",
                                 "2147483648",
                                 "-2147483648",
                                 "-2147483649",
                                 "99999999999999999999",
                                 "-99999999999999999999",
                                 "9223372036854775808",
                                 "1.5",
                                 " 1",
                                 "1 ",
                                 "1e3"};
    for (const char* t : texts) {
        const std::string text(t);
        expect_same_extraction(text, stream_int(text), scanned_int(text));
    }
}

TEST(TextScanReadInt, MatchesStreamExtractionOnRandomTexts) {
    std::mt19937_64 rng(7);
    // The 9 stands here four times among 17 characters, and texts run to 14 characters, so long
    // runs of large digits push some values past the range of int.
    const std::string alphabet = "0123456789999+-/x";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(rng); n > 0; --n) {
            text += alphabet[pick(rng)];
        }
        expect_same_extraction(text, stream_int(text), scanned_int(text));
    }
}

TEST(TextScanNextField, SplitsAtCLocaleWhitespaceOnly) {
    // The NUL is appended as a char because a literal would end at it. Neither it nor the control
    // byte after the a is whitespace, so both must stay inside their fields, while vertical tab,
    // form feed and carriage return separate fields.
    const std::string text = std::string(" \t a\x01b\v\fc\rd ") + '\0' + "e\n";
    Cursor c(text);
    std::vector<std::string> fields;
    // An empty field is the sign that none are left, so the loop needs no other test for the end.
    for (std::string_view f = textscan::next_field(c); !f.empty(); f = textscan::next_field(c)) {
        fields.emplace_back(f);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"a\x01b", "c", "d", std::string(1, '\0') + "e"}));
    // The search for a further field must also have consumed the trailing line break.
    EXPECT_TRUE(c.at_end());
}

// The lines getline gives, with one carriage return dropped from the end of
// each (the one before the line feed, or the last byte of the input).
std::vector<std::string> getline_lines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Only one return is dropped: a\r\r\n gives a\r. The test for an empty line comes first
        // because back() on an empty string is undefined.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> scanned_lines(std::istream& in, std::size_t block_size) {
    textscan::LineScanner scanner(in, block_size);
    std::vector<std::string> lines;
    std::string_view line;
    while (scanner.next_line(line)) {
        // Each view is copied before the next call, so the result doesn't depend on how long the
        // scanner keeps the bytes behind it.
        lines.emplace_back(line);
    }
    return lines;
}

// Empty input, lone breaks, returns at the end and in the middle of a line, and last lines without
// a break. The text with a NUL gives its length, 3 + 1 + 6 + 1 = 11, or it would end at the NUL.
// The 300 w's make a line that is longer than every block size but the largest.
const std::string texts[] = {
    "",
    "\n",
    "a",
    "a\r",
    "a\r\r\n",
    "\r\n\r\n",
    "one\ntwo\r\nthree",
    "one\ntwo\r\nthree\r",
    "x\ry\rz\n\n\nlast line without a break",
    std::string("nul\0inside\n", 11),
    std::string(300, 'w') + "\n" + std::string(5, 'v'),
};

// Sizes of a few bytes put block ends at many places, between a return and its line feed among
// them; the last, 4 MiB, is larger than any of the texts.
const std::size_t block_sizes[] = {1, 2, 3, 7, 64, std::size_t{1} << 22};

// The OBJ reader cuts each block into pieces at line breaks: a block that
// ended inside a line would split that line between two pieces.
TEST(TextScanBlockReader, BlocksAreWholeLinesThatMakeUpTheText) {
    for (const std::string& text : texts) {
        for (const std::size_t block_size : block_sizes) {
            SCOPED_TRACE("text \"" + text.substr(0, 40) + "\", block " +
                         std::to_string(block_size));
            std::istringstream in(text);
            textscan::BlockReader blocks(in, block_size);
            std::vector<std::string> read;
            std::string_view block;
            while (blocks.next_block(block)) {
                // An empty text must give no block at all, not an empty one.
                EXPECT_FALSE(block.empty());
                read.emplace_back(block);
            }
            std::string joined;
            for (std::size_t i = 0; i < read.size(); ++i) {
                if (i + 1 < read.size()) {
                    // Only the last block may lack a line break, as the text itself may end
                    // without one.
                    EXPECT_EQ(read[i].back(), '\n');
                }
                joined += read[i];
            }
            EXPECT_EQ(joined, text);
            // The stream must end in the state a getline loop leaves: at its end and failed, but
            // not bad, which is kept for read errors.
            EXPECT_TRUE(in.eof() && in.fail() && !in.bad());
        }
    }
}

TEST(TextScanLineScanner, SplitsLikeGetlineAtEveryBlockSize) {
    for (const std::string& text : texts) {
        for (const std::size_t block : block_sizes) {
            SCOPED_TRACE("text \"" + text.substr(0, 40) + "\", block " + std::to_string(block));
            // Each side drains its own stream, so the flags checked below are those the scanner
            // set.
            std::istringstream expected_in(text);
            std::istringstream actual_in(text);
            EXPECT_EQ(scanned_lines(actual_in, block), getline_lines(expected_in));
            EXPECT_TRUE(actual_in.eof());
            EXPECT_TRUE(actual_in.fail());
            EXPECT_FALSE(actual_in.bad());
        }
    }
}

TEST(TextScanLineScanner, ReadsNothingFromAStreamThatIsNotGood) {
    // Opening a missing file sets failbit alone. The scanner must give no lines and must not turn
    // that into badbit, which would look like a read error.
    std::ifstream missing(testsupport::temp_path("does-not-exist.obj"));
    EXPECT_TRUE(scanned_lines(missing, 64).empty());
    EXPECT_FALSE(missing.bad());
}

// A stream buffer that fails with an exception after `good` bytes, as a file
// buffer does on an I/O error.
class FailingBuffer : public std::streambuf {
public:
    FailingBuffer(std::string text_, std::size_t good_) : text(std::move(text_)), good(good_) {}

protected:
    int_type underflow() override {
        // This test comes before the one for the end of the text, so with good equal to the text's
        // length all bytes are delivered and the next read throws instead of reporting the end.
        if (at >= good) {
            // An istream catches what its buffer throws and sets badbit, and passes the exception
            // on only if its exception mask asks for that.
            throw std::ios_base::failure("read error");
        }
        if (at >= text.size()) {
            return traits_type::eof();
        }
        current = text[at++];
        // The get area is one byte long, so each further byte calls underflow again and the
        // failure comes after exactly good bytes, however much the reader asks for at once.
        setg(&current, &current, &current + 1);
        // The conversion keeps a byte of 0xFF from being taken for the end of the file, which a
        // plain char could be where char is signed.
        return traits_type::to_int_type(current);
    }

private:
    std::string text;
    std::size_t good;
    std::size_t at = 0;
    // The get area points at this member, so it has to be a member and not a local of underflow.
    char current = 0;
};

// Lines that ended before the failing read are handed out, the unfinished one
// is dropped, and the stream is left bad without an exception, as with
// getline. A block read that fails loses the whole block, so at most a prefix
// of getline's lines comes out when the failure lies inside the text.
TEST(TextScanLineScanner, ReadErrorSetsBadAndEndsTheLinesLikeGetline) {
    const std::string text = "first\nsecond\r\nunfinished";
    // The last round, with good equal to the length, fails where the end of the file would have
    // been.
    for (std::size_t good = 0; good <= text.size(); ++good) {
        SCOPED_TRACE("fails after " + std::to_string(good) + " bytes");
        FailingBuffer expected_buffer(text, good);
        std::istream expected_in(&expected_buffer);
        const std::vector<std::string> expected = getline_lines(expected_in);
        // Shows that the buffer does bring about the error; without it the comparison below would
        // prove nothing.
        ASSERT_TRUE(expected_in.bad());

        FailingBuffer actual_buffer(text, good);
        std::istream actual_in(&actual_buffer);
        std::vector<std::string> actual;
        EXPECT_NO_THROW(actual = scanned_lines(actual_in, 4));
        EXPECT_TRUE(actual_in.bad());
        // This has to stop the test when it fails: std::equal is given no end for the expected
        // lines and would read past them if the scanner had returned more.
        ASSERT_LE(actual.size(), expected.size());
        EXPECT_TRUE(std::equal(actual.begin(), actual.end(), expected.begin()));
        // With good at 0 neither side has a line. At the full length, 24 bytes or six blocks of
        // four, every byte arrives before the failing read, so no finished line may be lost: both
        // give first and second, and drop the unfinished one.
        if (good == 0 || good == text.size()) {
            EXPECT_EQ(actual, expected);
        }
    }
}

TEST(TextScanLineScanner, DirectoryOpenedAsFileGivesNoLinesAndSetsBad) {
    const std::string dir = testsupport::temp_path("a-directory");
    std::filesystem::create_directories(dir);
    std::ifstream in(dir);
    // The test rests on a directory opening like a file and failing only when it is read; where
    // opening itself fails, it stops here.
    ASSERT_TRUE(in.is_open());
    std::vector<std::string> lines;
    // The default block size is used here, so the very first read of the usual size is the one
    // that fails.
    EXPECT_NO_THROW(lines = scanned_lines(in, textscan::LineScanner::default_block_size));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(in.bad());
}

}  // namespace
