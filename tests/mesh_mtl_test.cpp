// The material library reader: accepted libraries and the materials they
// give, every message of the failure table, and the lifetime of materials.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "support/TestSupport.h"

namespace {

using testsupport::expect_logic_error;

// Feeds small material libraries to Material::from_mtlfile and checks the returned map of names to
// materials, or the message of the exception. Two tables drive most of it: accepted texts with the
// full materials they give, built from defaults and the with_ helpers, and failing texts with
// their messages. The remaining tests keep returned pointers across later reads, since materials
// must outlive the call that made them, and read from real file streams, including one whose reads
// fail.
std::map<std::string, const Material*> read_mtl(const std::string& text) {
    std::istringstream in(text);
    return Material::from_mtlfile(in);
}

// An expected material, with every value spelled out so that a value the reader should have left
// alone is checked as well.
struct NamedMaterial {
    std::string name;
    Color ambient;
    Color diffuse;
    Color specular;
    double shininess;
};

// The values every "newmtl" starts from.
NamedMaterial defaults(const std::string& name) {
    return {name, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0, 0, 0}, 100.0};
}

// Exact comparison is intended: a decimal in the text must give the same double as the same
// literal in the test.
void expect_color(const Color& actual, const Color& expected, const std::string& what) {
    EXPECT_EQ(actual.r, expected.r) << what;
    EXPECT_EQ(actual.g, expected.g) << what;
    EXPECT_EQ(actual.b, expected.b) << what;
}

// Equal sizes together with every expected name being found rule out surplus materials, provided
// the expected names are distinct. Order does not matter.
void expect_materials(const std::map<std::string, const Material*>& actual,
                      const std::vector<NamedMaterial>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const NamedMaterial& e : expected) {
        const auto found = actual.find(e.name);
        // An ASSERT, because the iterator is dereferenced right after.
        ASSERT_NE(found, actual.end()) << "no material named \"" << e.name << "\"";
        ASSERT_NE(found->second, nullptr);
        const Material& m = *found->second;
        expect_color(m.ambient, e.ambient, e.name + " ambient");
        expect_color(m.diffuse, e.diffuse, e.name + " diffuse");
        expect_color(m.specular, e.specular, e.name + " specular");
        EXPECT_EQ(m.shininess, e.shininess) << e.name << " shininess";
    }
}

struct AcceptedCase {
    const char* name;
    std::string text;
    std::vector<NamedMaterial> expected;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

// This helper and the three after it take the material by value and return the changed copy, so
// calls can be nested to set several values on top of defaults.
NamedMaterial with_ambient(NamedMaterial m, Color c) {
    m.ambient = c;
    return m;
}
NamedMaterial with_diffuse(NamedMaterial m, Color c) {
    m.diffuse = c;
    return m;
}
NamedMaterial with_specular(NamedMaterial m, Color c) {
    m.specular = c;
    return m;
}
NamedMaterial with_shininess(NamedMaterial m, double sh) {
    m.shininess = sh;
    return m;
}

// Some expectations need working out. "0x10" reads as 0 with "x10" left over, and 1e-400 is too
// small for a double and gives 0 instead of an error. A redefined name starts again from the
// defaults, so the second "a" has shininess 100 and not the 1 of the first. A '#' inside a name
// belongs to the name.
const AcceptedCase accepted_cases[] = {
    {"EmptyLibrary", "", {}},
    {"NoNewmtlGivesNoMaterial", "Ka 1 0 0\nKd 0 1 0\nNs 3\n# comment\n", {}},
    {"NewmtlAloneGetsDefaults", "newmtl a\n", {defaults("a")}},
    {"NothingCarriesOverToTheNextMaterial",
     "newmtl a\nKa 1 0 0\nnewmtl b\n",
     {with_ambient(defaults("a"), {1, 0, 0}), defaults("b")}},
    {"LinesBeforeTheFirstNewmtlReachNoMaterial",
     "Ka 1 1 1\nKd 1 1 1\nKs 1 1 1\nNs 5\nnewmtl a\n",
     {defaults("a")}},
    {"AllFourStatements",
     "newmtl a\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 12.5\n",
     {{"a", {0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}, 12.5}}},
    {"LaterDefinitionOfANameWins",
     "newmtl a\nNs 1\nnewmtl b\nnewmtl a\nKd 0 1 0\n",
     {with_diffuse(defaults("a"), {0, 1, 0}), defaults("b")}},
    {"LastLineOfEachKindWins",
     "newmtl a\nKd 1 0 0\nNs 3\nKd 0 0 1\nNs 4\n",
     {with_shininess(with_diffuse(defaults("a"), {0, 0, 1}), 4)}},
    {"FieldsAfterTheNeededOnesAreIgnored",
     "newmtl a b\nKa 1 0 0 0.5\nNs 10 20\n",
     {with_shininess(with_ambient(defaults("a"), {1, 0, 0}), 10)}},
    {"TextStuckToANumberIsLeftOver",
     "newmtl a\nNs 10#comment\nKs 1 2 3abc\n",
     {with_shininess(with_specular(defaults("a"), {1, 2, 3}), 10)}},
    {"ValuesAreNotClamped",
     "newmtl a\nKa -1 2.5 1e3\nNs -7\n",
     {with_shininess(with_ambient(defaults("a"), {-1, 2.5, 1000}), -7)}},
    {"NumberSyntax",
     "newmtl a\nKd +.5 5. -1e-1\nKs 00.25 1E+1 0x10\nNs 1e-400\n",
     {with_shininess(with_specular(with_diffuse(defaults("a"), {0.5, 5, -0.1}), {0.25, 10, 0}),
                     0)}},
    {"OtherKeywordsAndCasesArePassedOver",
     "newmtl a\nKA 9 9 9\nns x\nNEWMTL b\n# Ka 1 1 1\n#Ns\nillum 2\nd 0.5\n"
     "map_Kd -o 0.1 diffuse.jpg\nKt 0.1 0.2 0.3\n",
     {defaults("a")}},
    {"NamesAreCaseSensitive",
     "newmtl A\nnewmtl a\nNs 1\n",
     {defaults("A"), with_shininess(defaults("a"), 1)}},
    {"LastLineWithoutLineBreakIsRead", "newmtl a\nNs 7", {with_shininess(defaults("a"), 7)}},
    {"CrlfLineEnds",
     "newmtl a\r\nKd 0.25 0.5 1\r\nNs 7\r\n",
     {with_shininess(with_diffuse(defaults("a"), {0.25, 0.5, 1}), 7)}},
    {"TabsBlankLinesAndOtherWhitespace",
     "\n \t\n\vnewmtl\ta\f\n\tKd\t1\t0\t0\r\r\n",
     {with_diffuse(defaults("a"), {1, 0, 0})}},
    {"NameWithAHashAndHighBytes", "newmtl a#b\xe6\n", {defaults("a#b\xe6")}},
};

class MtlAccepted : public testing::TestWithParam<AcceptedCase> {};

// The map's pointers are still used after the stream inside read_mtl is gone, so the materials
// cannot depend on it.
TEST_P(MtlAccepted, GivesTheExpectedMaterials) {
    expect_materials(read_mtl(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Libraries, MtlAccepted, testing::ValuesIn(accepted_cases),
                         [](const testing::TestParamInfo<AcceptedCase>& i) {
                             return std::string(i.param.name);
                         });

struct FailureCase {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Ka, Kd and Ks report "fields" and Ns reports "field". Numbers that overflow, infinities and NaN
// count as bad fields, unlike the underflow accepted above. A bad line ahead of any newmtl fails
// too, although its values would reach no material.
const FailureCase failure_cases[] = {
    {"NewmtlAlone", "newmtl", "parse error: newmtl is missing name"},
    {"NewmtlAloneWithCrlf", "newmtl\r\n", "parse error: newmtl is missing name"},
    {"NewmtlWithSpacesOnly", "newmtl   \t\n", "parse error: newmtl is missing name"},
    {"NewmtlMissingNameAfterAMaterial", "newmtl a\nNs 1\nnewmtl \n",
     "parse error: newmtl is missing name"},
    {"KaAlone", "newmtl a\nKa\n", "parse error: Ka has bad fields"},
    {"KaWithTwoNumbers", "newmtl a\nKa 1 0\n", "parse error: Ka has bad fields"},
    {"KaWithCommas", "newmtl a\nKa 1,0,0\n", "parse error: Ka has bad fields"},
    {"KaBeforeAnyNewmtl", "Ka 1 0\nnewmtl a\n", "parse error: Ka has bad fields"},
    {"KdWithAWord", "newmtl a\nKd 1 zero 0\n", "parse error: Kd has bad fields"},
    {"KdWithIncompleteExponent", "newmtl a\nKd 1 1e 0\n", "parse error: Kd has bad fields"},
    {"KsWithTwoNumbers", "newmtl a\nKs 1 0\n", "parse error: Ks has bad fields"},
    {"KsWithInfinity", "newmtl a\nKs 1 inf 0\n", "parse error: Ks has bad fields"},
    {"NsAlone", "newmtl a\nNs\n", "parse error: Ns has bad field"},
    {"NsWithAWord", "newmtl a\nNs high\n", "parse error: Ns has bad field"},
    {"NsWithALonePoint", "newmtl a\nNs .\n", "parse error: Ns has bad field"},
    {"NsOverflowing", "newmtl a\nNs 1e400\n", "parse error: Ns has bad field"},
    {"NsNotANumber", "newmtl a\nNs nan\n", "parse error: Ns has bad field"},
    {"NsOnALastLineWithoutBreak", "newmtl a\nNs -", "parse error: Ns has bad field"},
};

class MtlFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(MtlFailure, ThrowsItsMessage) {
    // The returned map is dropped, as only the exception and its text matter here.
    expect_logic_error([] { read_mtl(GetParam().text); }, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Libraries, MtlFailure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<FailureCase>& i) {
                             return std::string(i.param.name);
                         });

// Faces compare materials by address: every committed definition is a new
// object, and no later reading moves or frees an earlier one.
TEST(MtlMaterials, StayAtTheirAddressesWhileMoreAreRead) {
    const auto first = read_mtl("newmtl a\nNs 1\n");
    const auto again = read_mtl("newmtl a\nNs 1\n");
    ASSERT_EQ(first.size(), 1U);
    // The two texts are identical, so this fails if equal definitions are ever merged into one
    // object.
    EXPECT_NE(first.at("a"), again.at("a"));

    std::string many;
    for (int i = 0; i < 5000; ++i) {
        many += "newmtl m" + std::to_string(i) + "\nNs " + std::to_string(i) + "\n";
    }
    // Ten thousand further definitions give the storage reason to grow. If growth moved the
    // materials, the pointer kept in first would dangle and the values read below would be wrong.
    const auto bulk = read_mtl(many);
    const auto more = read_mtl(many);
    EXPECT_EQ(first.at("a")->shininess, 1.0);
    // The first and last of the batch are checked through their own numbers: m0 was given Ns 0 and
    // m4999 was given Ns 4999.
    EXPECT_EQ(bulk.at("m0")->shininess, 0.0);
    EXPECT_EQ(bulk.at("m4999")->shininess, 4999.0);
    EXPECT_NE(bulk.at("m7"), more.at("m7"));
}

TEST(MtlMaterials, RedefinitionIsANewObject) {
    const auto mtls = read_mtl("newmtl a\nKd 1 0 0\nnewmtl a\nKd 0 1 0\n");
    // Both definitions share one entry, so only the later one can be reached through the map.
    ASSERT_EQ(mtls.size(), 1U);
    expect_color(mtls.at("a")->diffuse, {0, 1, 0}, "diffuse");
}

TEST(MtlFile, ReadsFromAFileStream) {
    const std::string path = testsupport::temp_path("lib.mtl");
    testsupport::write_file(path, "newmtl red\r\nKd 1 0 0\r\nnewmtl blue\r\nKd 0 0 1");
    std::ifstream in(path);
    expect_materials(Material::from_mtlfile(in), {with_diffuse(defaults("red"), {1, 0, 0}),
                                                  with_diffuse(defaults("blue"), {0, 0, 1})});
    // Reaching the end of the file may set the end and fail bits, but the bad bit is kept for real
    // read errors, which the next test provokes.
    EXPECT_FALSE(in.bad());
}

TEST(MtlFile, ReadErrorEndsTheReadingWithoutAnError) {
    const std::string dir = testsupport::temp_path("a-directory.mtl");
    // On Linux a directory can be opened for reading, but the first read from it fails. That gives
    // a read error without special hardware or a custom stream buffer.
    std::filesystem::create_directories(dir);
    std::ifstream in(dir);
    // Where directories cannot be opened, the test stops here, since the rest would not exercise a
    // failing read.
    ASSERT_TRUE(in.is_open());
    std::map<std::string, const Material*> mtls;
    EXPECT_NO_THROW(mtls = Material::from_mtlfile(in));
    EXPECT_TRUE(mtls.empty());
    // Shows that the reading ended because of the error and not at an ordinary end of file; a
    // caller who needs to know has to look at the stream.
    EXPECT_TRUE(in.bad());
}

}  // namespace
