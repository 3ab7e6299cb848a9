// The model reader line by line: every message of its failure table, the
// corner forms, index resolution, fan splitting, the keyword rule, comments,
// line ends and material libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::expect_logic_error;
using testsupport::temp_path;
using testsupport::write_file;

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes the model, and the libraries beside it, into this test's scratch
// directory and reads the model with that directory (ending in '/') as the
// search directory.
Mesh read_obj(const std::string& text, const Files& libraries = {}) {
    // The directory string already ends in '/', so names are appended to it directly, both here
    // and by the reader. The libraries go to disk before the model is read because the reader has
    // to find them when it reaches the mtllib line.
    const std::string dir = temp_path("");
    for (const auto& [name, contents] : libraries) {
        write_file(dir + name, contents);
    }
    write_file(dir + "model.obj", text);
    std::ifstream in(dir + "model.obj");
    return Mesh::from_objfile(in, dir);
}

// The two definitions of "red" differ in Kd (1 against 0.5), so a test can tell from the diffuse
// colour which library a face's material came from. The name "a#b" is defined but cannot be
// selected, because a usemtl name is cut at '#' and "a" is looked up instead. The Ns line of
// bad.mtl shows that an error inside a library reaches the caller of the model reader.
const Files libraries = {
    {"lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\nnewmtl a#b\n"},
    {"lib2.mtl", "newmtl red\nKd 0.5 0 0\n"},
    {"bad.mtl", "newmtl a\nNs x\n"},
};

// Exactly three points, so 1 to 3 and -1 to -3 are the valid indices, and 4, 99 and -4 in the
// failure table are out of range. Changing the count would change what those cases test.
const std::string three_points = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Compares exactly, without a tolerance. Negative zero compares equal to zero here, so a test that
// cares about the sign of a zero has to check it separately.
void expect_point(const Point3& p, double x, double y, double z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // A std::string because some models contain NUL bytes. Those are built with an explicit
    // length, since a bare literal would end at its first NUL: the mtllib line is 15 bytes and
    // "usemtl red" with its NUL and line break is 12, giving the 27 passed. Editing such a literal
    // means recounting it. The UTF-16 literals are split before the digit 1 so that the compiler
    // does not join it to the preceding \0 as one octal escape.
    std::string text;
    std::string message;  // "$DIR" stands for the search directory
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it, the struct would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Several cases fix the order of the checks as well as the message. "f 99" has too few corners for
// a triangle, yet its index is still range checked. "f 1 2 99 1-2" reports the third corner's
// range error, not the fourth's syntax error, so corners are resolved one by one from the left.
// "1/5/5" reports the texcoord before the normal. 4294967299 is 2^32 + 3: cut to 32 bits it would
// turn into the valid index 3, so it must be refused as an overflow.
const FailureCase failure_cases[] = {
    {"VWithTwoNumbers", "v 1 2\n", "parse error: v has bad fields"},
    {"VWithAWord", "v 1 two 3\n", "parse error: v has bad fields"},
    {"VWithCommas", "v 1,2,3\n", "parse error: v has bad fields"},
    {"VWithIncompleteExponent", "v 1 2 3e\n", "parse error: v has bad fields"},
    {"VOverflowing", "v 1 2 1e400\n", "parse error: v has bad fields"},
    {"VWithInfinity", "v 1 2 inf\n", "parse error: v has bad fields"},
    {"VFollowedBySpaceOnly", "v \n", "parse error: v has bad fields"},
    {"VCutShortByAComment", "v 1 2 #3\n", "parse error: v has bad fields"},
    {"VWithAStrayCarriageReturn", "v\r\r\n", "parse error: v has bad fields"},
    {"VOnALastLineWithoutBreak", "v 1 2", "parse error: v has bad fields"},
    {"VnWithTwoNumbers", "vn 0 1\n", "parse error: vn has bad fields"},
    {"VnFollowedBySpaceOnly", "vn \t\n", "parse error: vn has bad fields"},
    {"VtWithOneNumber", "vt 0.5\n", "parse error: vt has bad fields"},
    {"VtWithALonePoint", "vt . 1\n", "parse error: vt has bad fields"},
    {"CornerBeginningWithSlash", three_points + "f /1 2 3\n",
     "parse error: vertex has bad point index"},
    {"CornerBeginningWithALetter", three_points + "f 1 x 3\n",
     "parse error: vertex has bad point index"},
    {"CornerWithALoneSign", three_points + "f 1 2 -\n", "parse error: vertex has bad point index"},
    {"PointIndexOverflowingInt", three_points + "f 1 2 4294967299\n",
     "parse error: vertex has bad point index"},
    {"PointIndexFollowedByDash", three_points + "f 1-2 2 3\n",
     "parse error: vertex point index not followed by '/'"},
    {"PointIndexFollowedByPoint", three_points + "f 1 2.5 3\n",
     "parse error: vertex point index not followed by '/'"},
    {"TexcoordIndexFollowedByDash", three_points + "f 1/2-3 2 3\n",
     "parse error: vertex texcoord index not followed by '/'"},
    {"EmptyTexcoordPlaceFollowedByLetter", three_points + "f 1/x 2 3\n",
     "parse error: vertex texcoord index not followed by '/'"},
    {"FailedTexcoordReadKeepsItsSign", three_points + "f 1/-x 2 3\n",
     "parse error: vertex texcoord index not followed by '/'"},
    {"PointIndexBeyondCount", three_points + "f 1 2 4\n",
     "parse error: vertex point index out of range"},
    {"NegativePointIndexBeyondCount", three_points + "f -4 1 2\n",
     "parse error: vertex point index out of range"},
    {"PointIndexBeforeAnyV", "f -1 -1 -1\n" + three_points,
     "parse error: vertex point index out of range"},
    {"OutOfRangeOnALineWithOneCorner", three_points + "f 99\n",
     "parse error: vertex point index out of range"},
    {"OutOfRangeBeforeALaterCornersSyntaxError", three_points + "f 1 2 99 1-2\n",
     "parse error: vertex point index out of range"},
    {"TexcoordIndexWithoutVt", three_points + "f 1/1 2 3\n",
     "parse error: vertex texcoord index out of range"},
    {"NegativeTexcoordIndexBeyondCount", three_points + "vt 0 0\nf 1/-2 2 3\n",
     "parse error: vertex texcoord index out of range"},
    {"TexcoordCheckedBeforeNormal", three_points + "f 1/5/5 2 3\n",
     "parse error: vertex texcoord index out of range"},
    {"NormalIndexWithoutVn", three_points + "f 1//1 2 3\n",
     "parse error: vertex normal index out of range"},
    {"NegativeNormalIndexBeyondCount", three_points + "vn 0 0 1\nf 1//-2 2 3\n",
     "parse error: vertex normal index out of range"},
    {"MtllibFollowedBySpaceOnly", "mtllib \n", "parse error: expected filename after 'mtllib'"},
    {"MtllibFollowedByComment", "mtllib #lib.mtl\n",
     "parse error: expected filename after 'mtllib'"},
    {"MtllibMissing", "mtllib missing.mtl\n", "failed to open mtl file $DIRmissing.mtl"},
    {"MtllibErrorInsideLibrary", "mtllib bad.mtl\n", "parse error: Ns has bad field"},
    {"UsemtlFollowedBySpaceOnly", "mtllib lib.mtl\nusemtl \t\n",
     "parse error: expected mtl name after 'usemtl'"},
    {"UsemtlUnknownName", "mtllib lib.mtl\nusemtl blue\n",
     "parse error: no material with specified name"},
    {"UsemtlNamesAreCaseSensitive", "mtllib lib.mtl\nusemtl Red\n",
     "parse error: no material with specified name"},
    {"UsemtlBeforeMtllib", "usemtl red\nmtllib lib.mtl\n",
     "parse error: no material with specified name"},
    {"UsemtlNameCutAtHash", "mtllib lib.mtl\nusemtl a#b\n",
     "parse error: no material with specified name"},
    {"UsemtlNameWithNul", std::string("mtllib lib.mtl\nusemtl red\0\n", 27),
     "parse error: no material with specified name"},
    {"OnlyTheFirstLibraryNameOnALineIsRead", "mtllib lib2.mtl lib.mtl\nusemtl green\n",
     "parse error: no material with specified name"},
    {"UnsupportedLine", three_points + "l 1 2\n", "parse error: unsupported function 'l'"},
    {"UnsupportedUpperCaseV", "V 1 2 3\n", "parse error: unsupported function 'V'"},
    {"UnsupportedUpperCaseF", "F 1 2 3\n", "parse error: unsupported function 'F'"},
    {"UnsupportedMixedCaseUsemtl", "Usemtl red\n", "parse error: unsupported function 'Usemtl'"},
    {"UnsupportedKeywordFollowedBySpace", "vp \n", "parse error: unsupported function 'vp'"},
    // Bytes of the file that a message quotes: control bytes and bytes that
    // are no part of valid UTF-8 are shown escaped, valid UTF-8 as it stands.
    {"UnsupportedKeywordWithControlCharacter", "v\x01 1 2 3\n",
     "parse error: unsupported function 'v\\x01'"},
    {"UnsupportedKeywordWithNul", std::string("ab\0c 1\n", 7),
     "parse error: unsupported function 'ab\\x00c'"},
    {"UnsupportedKeywordWithInvalidUtf8", "x\xff\xc3\x28\xe2\x82 1\n",
     "parse error: unsupported function 'x\\xff\\xc3(\\xe2\\x82'"},
    {"UnsupportedKeywordWithDelete", "\x7f 1\n", "parse error: unsupported function '\\x7f'"},
    {"UnsupportedKeywordInOtherScripts", "\xce\xbb\xf0\x9f\x98\x80 1\n",
     "parse error: unsupported function '\xce\xbb\xf0\x9f\x98\x80'"},
    {"UnsupportedKeywordWithOverlongAndSurrogate", "\xc0\xaf\xed\xa0\x80 1\n",
     "parse error: unsupported function '\\xc0\\xaf\\xed\\xa0\\x80'"},
    {"MtllibMissingNameWithControlByte", "mtllib a\x1b.mtl\n",
     "failed to open mtl file $DIRa\\x1b.mtl"},
    {"Utf16LittleEndian",
     std::string("\xff\xfev\0 \0"
                 "1\0\n\0",
                 10),
     "parse error: the file is UTF-16 text (it starts with a UTF-16 byte-order mark); only "
     "UTF-8 and ASCII are read"},
    {"Utf16BigEndian",
     std::string("\xfe\xff\0v\0 \0"
                 "1\0\n",
                 10),
     "parse error: the file is UTF-16 text (it starts with a UTF-16 byte-order mark); only "
     "UTF-8 and ASCII are read"},
    {"Utf8ByteOrderMarkBeforeAStatement", "\xef\xbb\xbfv 1 2 3\n",
     "parse error: unsupported function '\xef\xbb\xbfv'"},
};

class ObjFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ObjFailure, ThrowsItsMessage) {
    // Works on a copy because the parameter is const and the directory is known only once the test
    // runs, while the table is built before that. One replacement is enough, as no message holds
    // "$DIR" twice; 4 is the length of that marker.
    std::string message = GetParam().message;
    const std::size_t at = message.find("$DIR");
    if (at != std::string::npos) {
        message.replace(at, 4, temp_path(""));
    }
    // The lambda needs no capture: GetParam is a static member and the libraries are at namespace
    // scope. Each case gets the whole library set on disk, so a "no material" message comes from
    // the model's own statements, not from an absent file.
    expect_logic_error([] { read_obj(GetParam().text, libraries); }, message);
}

INSTANTIATE_TEST_SUITE_P(Models, ObjFailure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& i) {
                             return std::string(i.param.name);
                         });

// Lines that are passed over: blank, comments, a keyword alone at the very end
// of its line (whatever the keyword), and statements without effect. Each is
// followed by one triangle to show that reading goes on.
struct IgnoredCase {
    const char* name;
    // Held without its line break, which the test appends. A line ending in '\r' therefore reaches
    // the reader as a CRLF line.
    std::string line;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

// Read this beside the failure table, because a single blank can decide the outcome: "v" directly
// at the line end is passed over, while "v" followed by a space is a statement with bad fields. In
// the same way "Usemtl" alone is ignored but "Usemtl red" is unsupported. For f even the blank is
// harmless, since fewer than three corners simply give no triangle. "v 1 2 3 4 5" does add a
// fourth point, which leaves the indices 1 to 3 of the following face untouched.
const IgnoredCase ignored_cases[] = {
    {"EmptyLine", ""},
    {"BlankLine", " \t\v\f"},
    {"CommentLine", "# v 1 2"},
    {"CommentAfterBlanks", "   #f 1 2 3"},
    {"VAlone", "v"},
    {"VAloneAfterIndent", "\t v"},
    {"VAloneWithCrlf", "v\r"},
    {"VAloneBeforeAComment", "v# 1 2 3"},
    {"FAlone", "f"},
    {"VnAlone", "vn"},
    {"UsemtlAlone", "usemtl"},
    {"UsemtlAloneBeforeAComment", "usemtl#red"},
    {"MtllibAlone", "mtllib"},
    {"UnknownKeywordAlone", "l"},
    {"UpperCaseKeywordAlone", "Usemtl"},
    {"FFollowedBySpaceOnly", "f "},
    {"FWithTwoCorners", "f 1 2"},
    {"ObjectName", "o the object"},
    {"SmoothingGroup", "s off"},
    {"GroupNames", "g a b c"},
    {"VWithExtraFields", "v 1 2 3 4 5"},
};

class ObjIgnored : public testing::TestWithParam<IgnoredCase> {};

TEST_P(ObjIgnored, AddsNothingAndReadingGoesOn) {
    // The tested line stands between the points and the face, so a reader that stopped or threw
    // there would not deliver the triangle. A count of exactly one also shows that the line made
    // no face of its own, which matters for "f 1 2".
    const Mesh m = read_obj(three_points + GetParam().line + "\nf 1 2 3\n");
    ASSERT_EQ(m.faces.size(), 1U);
    expect_point(m.face(0).vertices[2].point, 0, 1, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ObjIgnored, testing::ValuesIn(ignored_cases),
                         [](const testing::TestParamInfo<IgnoredCase>& i) {
                             return std::string(i.param.name);
                         });

// Corner forms: the first corner of "f <corner> 1 1" against these records.
const std::string records =
    "v 1 2 3\nv 4 5 6\nv 7 8 9\n"
    "vt 0.1 0.2\nvt 0.3 0.4\n"
    "vn 1 0 0\nvn 0 1 0\nvn 0 0 1\nvn 2 2 2\n";
// These arrays repeat the records above with a zero value put in front, so that a 1-based file
// index is also the array position. Both have to be changed together. Exact comparison works for
// values such as 0.1 because the text and the C++ literal round to the same double.
const Point3 points[] = {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
const Point2 texcoords[] = {{0, 0}, {0.1, 0.2}, {0.3, 0.4}};
const Vec3 normals[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 2}};

// The records hold 3 points, 2 texcoords and 4 normals. As the counts differ, a negative index
// resolved against the wrong list gives a wrong value or an error: -1/-1/-1 must become 3, 2 and
// 4.
struct CornerCase {
    const char* name;
    std::string corner;
    int point;  // position in the arrays above; 0 is the zero value
    // Position 0 is expected alike for an index that is absent, unreadable, too large for an int
    // or written as 0.
    int texcoord;
    int normal;
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

// A texcoord or normal that cannot be read is more forgiving than a point index, which throws. In
// "2/-/3" the failed texcoord read uses up the '-', the next character is the expected '/', and
// normal 3 is still read. In "2/1/x9" the normal fails, stays zero, and the rest of the corner is
// skipped. "2/99999999999/3" overflows at the texcoord, which becomes zero, and reading continues
// with the normal.
const CornerCase corner_cases[] = {
    {"PointOnly", "2", 2, 0, 0},
    {"PointSlash", "2/", 2, 0, 0},
    {"PointTexcoord", "2/1", 2, 1, 0},
    {"PointTexcoordSlash", "2/1/", 2, 1, 0},
    {"PointTexcoordNormal", "2/1/3", 2, 1, 3},
    {"PointNormal", "2//3", 2, 0, 3},
    {"PointSlashSlash", "2//", 2, 0, 0},
    {"TextAfterNormalIgnored", "2/1/3x", 2, 1, 3},
    {"SlashAfterNormalIgnored", "2/1/3/4", 2, 1, 3},
    {"UnreadableNormalIsZeroAndRestIgnored", "2/1/x9", 2, 1, 0},
    {"SlashWhereNormalShouldBe", "2/1//", 2, 1, 0},
    {"FailedTexcoordReadConsumesItsSign", "2/-/3", 2, 0, 3},
    {"OverflowingTexcoordIsZero", "2/99999999999/3", 2, 0, 3},
    {"OverflowingNormalIsZero", "2/1/-99999999999", 2, 1, 0},
    {"PlusSigns", "+2/+1/+3", 2, 1, 3},
    {"LeadingZeros", "002/01/0003", 2, 1, 3},
    {"NegativeIndicesCountFromTheLatest", "-1/-1/-1", 3, 2, 4},
    {"NegativeIndicesDownToTheFirst", "-3/-2/-4", 1, 1, 1},
    {"ZeroIndicesGiveZeroValues", "0/0/0", 0, 0, 0},
    {"ZeroPointAlone", "0", 0, 0, 0},
    {"LastValidIndices", "3/2/4", 3, 2, 4},
};

class ObjCorner : public testing::TestWithParam<CornerCase> {};

TEST_P(ObjCorner, ResolvesToItsRecords) {
    const CornerCase& c = GetParam();
    // The two plain corners after the tested one only complete the triangle; without them the line
    // would give no face to look at.
    const Mesh m = read_obj(records + "f " + c.corner + " 1 1\n");
    ASSERT_EQ(m.faces.size(), 1U);
    const Vertex& v = m.face(0).vertices[0];
    const Point3& p = points[c.point];
    expect_point(v.point, p.x, p.y, p.z);
    EXPECT_EQ(v.texcoord.x, texcoords[c.texcoord].x);
    EXPECT_EQ(v.texcoord.y, texcoords[c.texcoord].y);
    EXPECT_EQ(v.normal.x, normals[c.normal].x);
    EXPECT_EQ(v.normal.y, normals[c.normal].y);
    EXPECT_EQ(v.normal.z, normals[c.normal].z);
}

INSTANTIATE_TEST_SUITE_P(Corners, ObjCorner, testing::ValuesIn(corner_cases),
                         [](const testing::TestParamInfo<CornerCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(ObjIndices, NegativeIndexIsResolvedWhenItsLineIsRead) {
    // Each point's x equals its 1-based index, so x tells which record was chosen. At the first
    // face two points exist and -1 means point 2; at the second there are three, so -1 means point
    // 3 and -3 means point 1. Resolving the indices at the end of the file would give 3 for the
    // first corner of both faces.
    const Mesh m = read_obj("v 1 0 0\nv 2 0 0\nf -1 -2 -1\nv 3 0 0\nf -1 -2 -3\n");
    ASSERT_EQ(m.faces.size(), 2U);
    EXPECT_EQ(m.face(0).vertices[0].point.x, 2);
    EXPECT_EQ(m.face(0).vertices[1].point.x, 1);
    EXPECT_EQ(m.face(1).vertices[0].point.x, 3);
    EXPECT_EQ(m.face(1).vertices[2].point.x, 1);
}

TEST(ObjIndices, CornersAreCopiesOfTheRecords) {
    // All three corners name the same records, which also shows that a face without area is kept.
    // The normal has length 5, so a reader that normalised it would give 0.6 and 0.8 instead of 3
    // and 4.
    const Mesh m = read_obj("v 1 2 3\nvn 3 4 0\nvt 5 6\nf 1/1/1 1/1/1 1/1/1\n");
    ASSERT_EQ(m.faces.size(), 1U);
    const Vertex& v = m.face(0).vertices[1];
    expect_point(v.point, 1, 2, 3);
    EXPECT_EQ(v.normal.x, 3);  // not normalised
    EXPECT_EQ(v.normal.y, 4);
    EXPECT_EQ(v.texcoord.x, 5);
    EXPECT_EQ(v.texcoord.y, 6);
}

TEST(ObjNumbers, FollowStreamExtraction) {
    // The second line covers underflow (1e-400 becomes 0), negative zero, and "0x10", which is
    // read as 0 up to the x. In the third line "1e1e1" gives 10. What is left of those last two
    // numbers, "x10" and "e1", is passed over like extra fields, which works only because they
    // stand last on their lines.
    const Mesh m = read_obj("v +.5 5. -1E+1\nv 1e-400 -0 0x10\nv 007.25e1 1.5 1e1e1\nf 1 2 3\n");
    ASSERT_EQ(m.faces.size(), 1U);
    expect_point(m.face(0).vertices[0].point, 0.5, 5, -10);
    expect_point(m.face(0).vertices[1].point, 0, 0, 0);
    // Needed on its own because -0 == 0 holds, so the point comparison above cannot see a lost
    // sign.
    EXPECT_TRUE(std::signbit(m.face(0).vertices[1].point.y));
    expect_point(m.face(0).vertices[2].point, 72.5, 1.5, 10);
}

// Plain decimals on either side of 15 digits, where the reader's short way
// for the usual lines ends, with the separators and line ends it takes and
// those it leaves to the full reading: every record reads as the stream
// extraction reads the number.
TEST(ObjNumbers, DecimalsOnEitherSideOfFifteenDigitsReadAsStreamExtraction) {
    // "123456789012345" and "12345678.9012345" have 15 digits, "1234567890123456" has 16.
    // "9007199254740993" is 2^53 + 1, which no double can hold, so it has to round to
    // 9007199254740992. "-0.000000" and "-.5" check that a sign survives when no other digit
    // stands before the point.
    const char* const numbers[] = {"0.1",
                                   "4.35",
                                   "-0.000000",
                                   "-.5",
                                   "5.",
                                   "0.00000000000001",
                                   "0.000000000000001",
                                   "123456789012345",
                                   "1234567890123456",
                                   "9007199254740993",
                                   "999999999999999.9",
                                   "12345678.9012345",
                                   "2.2250738585072014",
                                   "-7"};
    // %k stands for the keyword and each %n for the number. A vt line also gets three numbers, of
    // which the third is an extra field.
    const char* const layouts[] = {"%k %n %n %n\n", "%k\t%n\t %n %n\r\n", "%k %n %n %n # c\n",
                                   "%k %n\v%n %n\n"};
    for (const char* number : numbers) {
        double expected = 0;
        std::istringstream in(number);
        // The reference value must not depend on the global locale, which could expect another
        // decimal separator.
        in.imbue(std::locale::classic());
        in >> expected;
        for (const char* layout : layouts) {
            std::string text;
            for (const char* keyword : {"v", "vt", "vn"}) {
                std::string line = layout;
                line.replace(line.find("%k"), 2, keyword);
                // Each pass replaces the first marker still left. The loop ends because no number
                // contains "%n" itself.
                for (std::size_t at = line.find("%n"); at != std::string::npos;
                     at = line.find("%n")) {
                    line.replace(at, 2, number);
                }
                text += line;
            }
            text += "f 1/1/1 1/1/1 1/1/1\n";
            SCOPED_TRACE(text);
            const Mesh m = read_obj(text);
            ASSERT_EQ(m.faces.size(), 1U);
            const Vertex& v = m.face(0).vertices[2];
            for (const double got : {v.point.x, v.point.y, v.point.z, v.texcoord.x, v.texcoord.y,
                                     v.normal.x, v.normal.y, v.normal.z}) {
                // Compares the bytes, not the values, so that -0 against 0 fails. A difference in
                // the last bit fails too.
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << number << ": " << got;
            }
        }
    }
}

TEST(ObjFaces, PolygonsSplitIntoAFanAroundTheFirstCorner) {
    // Point i has x = i - 1, so the expected triangles can be written as x values.
    const std::string five = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\n";
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::vector<double>> triangles;  // point x of each corner
    };
    // A line of n corners gives n - 2 triangles, each starting with the line's first corner: "f 1
    // 2 3 4" becomes 1 2 3 and 1 3 4. The pentagon is listed backwards so that the shared corner
    // is the line's first one, x = 4, and cannot be confused with the lowest index.
    const Case cases[] = {
        {"Triangle", "f 1 2 3", {{0, 1, 2}}},
        {"Quad", "f 1 2 3 4", {{0, 1, 2}, {0, 2, 3}}},
        {"Pentagon", "f 5 4 3 2 1", {{4, 3, 2}, {4, 2, 1}, {4, 1, 0}}},
        {"TwoCorners", "f 1 2", {}},
        {"NoCorners", "f \t", {}},
        {"TrailingComment", "f 1 2 3 # 4", {{0, 1, 2}}},
        {"TabsAndCrlf", "f\t1\t2\t3\t4\r", {{0, 1, 2}, {0, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh m = read_obj(five + c.line + "\n");
        // Has to be an ASSERT, as the loops below index the faces by the expected count.
        ASSERT_EQ(m.faces.size(), c.triangles.size());
        for (std::size_t f = 0; f < c.triangles.size(); ++f) {
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(m.face(f).vertices[k].point.x, c.triangles[f][k]);
            }
        }
    }
}

TEST(ObjFaces, ErrorLaterOnTheLineAddsNoTriangle) {
    const std::string dir = temp_path("");
    // The first four corners are good and would already make two triangles; the fifth, "1-1", is
    // malformed. The exception leaves from_objfile, so the caller receives no mesh at all, not a
    // partial one.
    write_file(dir + "model.obj", three_points + "f 1 2 3 1 1-1\n");
    std::ifstream in(dir + "model.obj");
    expect_logic_error([&] { Mesh::from_objfile(in, dir); },
                       "parse error: vertex point index not followed by '/'");
}

TEST(ObjLines, LastLineWithoutLineBreakIsRead) {
    EXPECT_EQ(read_obj(three_points + "f 1 2 3").faces.size(), 1U);
    // A lone '\r' at the very end still counts as part of the line end, although no '\n' follows
    // it.
    EXPECT_EQ(read_obj(three_points + "f 1 2 3\r").faces.size(), 1U);
    EXPECT_EQ(read_obj(three_points + "f 1 2 3\n").faces.size(), 1U);
}

TEST(ObjLines, CrlfReadsAsLf) {
    // Includes a library and a material name, since a '\r' left on either would make the reader
    // look for a file or a material that does not exist and throw.
    const std::string text =
        "mtllib lib.mtl\nv 1 2 3\nv 4 5 6\nv 7 8 9\nvn 0 0 1\n"
        "usemtl red\nf 1//1 2//1 3//1\n";
    std::string crlf;
    for (char ch : text) {
        crlf += ch == '\n' ? "\r\n" : std::string(1, ch);
    }
    const Mesh lf = read_obj(text, libraries);
    const Mesh cr = read_obj(crlf, libraries);
    ASSERT_EQ(cr.faces.size(), 1U);
    ASSERT_EQ(lf.faces.size(), 1U);
    expect_point(cr.face(0).vertices[2].point, 7, 8, 9);
    EXPECT_EQ(cr.face(0).vertices[2].normal.z, 1);
    ASSERT_NE(cr.faces[0].material, nullptr);
    EXPECT_EQ(cr.faces[0].material->diffuse.r, 1);
}

TEST(ObjLines, EmptyModelGivesAnEmptyMesh) {
    EXPECT_EQ(read_obj("").faces.size(), 0u);
    EXPECT_EQ(read_obj(three_points + "vn 0 0 1\n").faces.size(), 0u);
}

// A read failure is not reported by an exception. A caller that must tell an unreadable model from
// an empty one has to check bad() on the stream after the call.
TEST(ObjStream, DirectoryAsModelGivesAnEmptyMeshAndABadStream) {
    const std::string dir = temp_path("model-dir.obj");
    std::filesystem::create_directories(dir);
    std::ifstream in(dir);
    // Opening a directory succeeds on the platform this test expects and only reading from it
    // fails. Where the open itself fails, the test stops here.
    ASSERT_TRUE(in.is_open());
    Mesh m;
    EXPECT_NO_THROW(m = Mesh::from_objfile(in, ""));
    EXPECT_EQ(m.faces.size(), 0u);
    EXPECT_TRUE(in.bad());
}

TEST(ObjStream, EndOfInputLeavesTheStreamNotBad) {
    const std::string path = temp_path("model.obj");
    write_file(path, three_points + "f 1 2 3\n");
    std::ifstream in(path);
    // The empty search directory does not matter, because this model has no mtllib line.
    EXPECT_EQ(Mesh::from_objfile(in, "").faces.size(), 1U);
    EXPECT_FALSE(in.bad());
    EXPECT_TRUE(in.eof());
}

TEST(ObjMaterials, FacesBeforeTheFirstUsemtlHaveNone) {
    // Reading a library selects nothing by itself: the first face follows the mtllib line and
    // still has a null material.
    const Mesh m =
        read_obj("mtllib lib.mtl\n" + three_points + "f 1 2 3\nusemtl red\nf 1 2 3\n", libraries);
    ASSERT_EQ(m.faces.size(), 2U);
    EXPECT_EQ(m.faces[0].material, nullptr);
    ASSERT_NE(m.faces[1].material, nullptr);
    EXPECT_EQ(m.faces[1].material->diffuse.r, 1);
}

TEST(ObjMaterials, UsemtlSelectsOneObjectPerDefinition) {
    // Compares pointers, so equal colours would not be enough: selecting "red" again must give the
    // same object as before. The last usemtl also shows that '#' ends the name even without a
    // blank before it.
    const Mesh m = read_obj("mtllib lib.mtl\n" + three_points +
                                "usemtl red\nf 1 2 3\nusemtl green\nf 1 2 3\n"
                                "usemtl red#comment\nf 1 2 3\n",
                            libraries);
    ASSERT_EQ(m.faces.size(), 3U);
    EXPECT_EQ(m.faces[0].material, m.faces[2].material);
    EXPECT_NE(m.faces[0].material, m.faces[1].material);
    EXPECT_EQ(m.faces[1].material->diffuse.g, 1);
}

// A later library's definition wins for later "usemtl" lines only; the
// selected material stays selected, and faces keep what they were given.
TEST(ObjMaterials, LaterDefinitionWinsFromTheNextUsemtl) {
    // The red component of the four faces runs 1, 1, 0.5, 1. Reading lib2.mtl does not affect the
    // second face, as "red" is not selected again until after it. The materials are followed
    // through the faces after reading has ended, so they have to outlive the reader.
    const Mesh m = read_obj("mtllib lib.mtl\n" + three_points +
                                "usemtl red\nf 1 2 3\nmtllib lib2.mtl\nf 1 2 3\n"
                                "usemtl red\nf 1 2 3\nmtllib lib.mtl\nusemtl red\nf 1 2 3\n",
                            libraries);
    ASSERT_EQ(m.faces.size(), 4U);
    EXPECT_EQ(m.faces[0].material, m.faces[1].material);
    EXPECT_NE(m.faces[1].material, m.faces[2].material);
    EXPECT_EQ(m.faces[1].material->diffuse.r, 1);
    EXPECT_EQ(m.faces[2].material->diffuse.r, 0.5);
    // The same library read again makes new objects with the same values.
    EXPECT_NE(m.faces[3].material, m.faces[0].material);
    EXPECT_EQ(m.faces[3].material->diffuse.r, 1);
}

TEST(ObjMaterials, LibraryPathIsSearchDirectoryFollowedDirectlyByTheName) {
    // Each library defines a differently named material, so a usemtl line succeeds only if the
    // intended file was opened; a wrong one would throw.
    const std::string dir = temp_path("");
    write_file(dir + "prefix_lib.mtl", "newmtl p\n");
    write_file(dir + "sub/lib.mtl", "newmtl s\n");
    write_file(dir + "lib.mtl", "newmtl d\n");
    struct Case {
        const char* name;
        std::string search_dir;
        std::string model;
    };
    // The path is plain concatenation: "prefix_" and "lib.mtl" give prefix_lib.mtl, so callers
    // must supply the '/' themselves. The last case puts the directory into the mtllib name, which
    // works only while that path has no blank or '#', since either would end the name.
    const Case cases[] = {
        {"NoSeparatorAdded", dir + "prefix_", "mtllib lib.mtl\nusemtl p\n"},
        {"NameWithDirectories", dir, "mtllib sub/lib.mtl\nusemtl s\n"},
        {"NameWithDotSlash", dir, "mtllib ./lib.mtl\nusemtl d\n"},
        {"EmptySearchDirectory", "", "mtllib " + dir + "lib.mtl\nusemtl d\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "model.obj", c.model + three_points + "f 1 2 3\n");
        std::ifstream in(dir + "model.obj");
        const Mesh m = Mesh::from_objfile(in, c.search_dir);
        ASSERT_EQ(m.faces.size(), 1U);
        EXPECT_NE(m.faces[0].material, nullptr);
    }
    write_file(dir + "model.obj", "mtllib lib.mtl\n");
    std::ifstream in(dir + "model.obj");
    // The model holds just the mtllib line, so the failure comes from opening the library, and the
    // message must show the joined path.
    expect_logic_error([&] { Mesh::from_objfile(in, dir + "nowhere/"); },
                       "failed to open mtl file " + dir + "nowhere/lib.mtl");
}

}  // namespace
