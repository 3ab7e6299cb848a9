// The general importer's isolation and its answers: work run in a child
// process comes back, or its crash, failure or overrun becomes one line; the
// child's answer is read with every length checked, as a file is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Formats/FormatReaders.h"
#include "Mesh/MaterialStore.h"
#include "support/TestSupport.h"

namespace {

using testsupport::expect_logic_error;

// The answer is 1 MiB plus three bytes. A parent that waited for the child to exit before reading
// would hang, since the child blocks on a full pipe; the added "end" shows that the tail arrives
// too.
TEST(RunIsolated, ReturnsWhatTheChildReturns) {
    const std::string big(1 << 20, 'x');  // more than a pipe holds at once
    EXPECT_EQ(formats::run_isolated([&] { return big + "end"; }, 60), big + "end");
}

TEST(RunIsolated, TurnsWhatGoesWrongInTheChildIntoOneLine) {
    // The seconds are the limit given to run_isolated: 60 leaves the crashes and the throw ample
    // time, so that only the last case can run into its limit.
    const struct {
        const char* name;
        std::function<std::string()> work;
        int seconds;
        std::string error;
    } cases[] = {
        {"Aborts",
         [] {
             // SIGABRT is the signal 6 of the expected line. The return after it is never reached
             // and only gives the lambda its std::string result.
             std::abort();
             return std::string();
         },
         60, "the general importer crashed on the file (signal 6)"},
        {"Faults",
         [] {
             std::signal(SIGSEGV, SIG_DFL);  // as without a sanitizer's handler
             std::raise(SIGSEGV);
             return std::string();
         },
         60, "the general importer crashed on the file (signal 11)"},
        {"Throws", []() -> std::string { throw std::runtime_error("no"); }, 60,
         "the general importer failed on the file"},
        {"RunsTooLong",
         [] {
             // Far beyond the limit of 1 s, so the work cannot finish first.
             sleep(30);
             return std::string();
         },
         1, "the general importer took longer than 1 s on the file and was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_logic_error([&] { formats::run_isolated(c.work, c.seconds); }, c.error);
    }
}

// Appends the value's bytes in the machine's own order, without padding. The argument's type sets
// the width, so callers spell it out: std::uint32_t{0} adds four bytes, a double eight. T must be
// trivially copyable.
template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

std::string material(double r, double g, double b, bool stand_in) {
    std::string out;
    put(out, r);
    put(out, g);
    put(out, b);
    put(out, std::uint8_t{stand_in});
    put(out, std::uint32_t{0});  // no texture
    return out;
}

// One triangle of material `m`: corners (0,0,0), (1,0,0), (0,1,0), with the
// normal (0,0,2) at each when `normals`.
std::string triangle(std::uint32_t m, bool normals) {
    // The record is 197 bytes whatever `normals` says: 4 for the material, 1 for the flag, 72 for
    // points, 72 for normals and 48 for texture coordinates.
    std::string out;
    put(out, m);
    put(out, std::uint8_t{normals});
    for (const double v : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}) {
        put(out, v);
    }
    // Without normals the zeros are still written, so that the texture coordinates keep their
    // place.
    for (int k = 0; k < 3; ++k) {
        for (const double v : {0.0, 0.0, normals ? 2.0 : 0.0}) {
            put(out, v);
        }
    }
    for (const double v : {0.0, 0.0, 1.0, 0.0, 0.0, 1.0}) {  // texture coordinates
        put(out, v);
    }
    return out;
}

std::string scene(const std::vector<std::string>& materials, std::uint64_t count,
                  const std::string& triangles) {
    // `count` is written as given, not derived from `triangles`, so a case can announce more than
    // it sends.
    std::string out = "TSIM";
    put(out, static_cast<std::uint32_t>(materials.size()));
    for (const std::string& m : materials) {
        out += m;
    }
    put(out, count);
    return out + triangles;
}

const formats::ReadContext context{
    "", "", Material::shared_default(), [](const std::string&) {}, nullptr, {}};

TEST(ImportedAnswer, ReadsMaterialsNormalsAndTheStandIn) {
    const std::string answer = scene({material(0.75, 0.5, 0.25, false), material(1, 1, 1, true)}, 2,
                                     triangle(0, true) + triangle(1, false));
    const Mesh mesh = formats::read_imported(answer, context);
    ASSERT_EQ(mesh.faces.size(), 2u);
    // The first normal keeps its length of 2, so it is neither rescaled nor recomputed. The second
    // triangle sends zeros with its flag off, and gets (1,0,0) x (0,1,0) = (0,0,1).
    const Face first = mesh.face(0), second = mesh.face(1);
    EXPECT_EQ(first.material->diffuse.r, 0.75);
    EXPECT_EQ(first.material->diffuse.b, 0.25);
    EXPECT_EQ(first.vertices[1].point.x, 1.0);
    EXPECT_EQ(first.vertices[2].normal.z, 2.0);  // as given
    EXPECT_EQ(second.material, Material::shared_default());
    EXPECT_EQ(second.vertices[0].normal.z, 1.0);  // its own, from the corner order
    release_read_materials();
}

TEST(ImportedAnswer, RefusesWhatDoesNotAddUp) {
    std::string refused = "TSER";
    // The announced length of the refusal's text. Of "bad\x1b[2Jfile" nine bytes reach to "fi",
    // the escape byte counting as one though the message spells it as four characters; "bad" alone
    // falls six short.
    put(refused, std::uint32_t{9});
    const std::string good = scene({material(1, 0, 0, false)}, 1, triangle(0, true));
    // Each answer breaks one rule. With one material sent, index 1 is the first out of range; the
    // huge count has no material bytes behind it.
    const struct {
        const char* name;
        std::string answer;
        std::string error;
    } cases[] = {
        {"Empty", "", "the general importer's answer is cut short"},
        {"Unknown", "TSXX", "the general importer's answer is not a scene"},
        {"Refused", refused + "bad\x1b[2Jfile",
         "the general importer cannot read the file: "
         "bad\\x1b[2Jfi"},
        {"RefusalCutShort", refused + "bad", "the general importer's answer is cut short"},
        {"TriangleCutShort", good.substr(0, good.size() - 1),
         "the general importer's answer is cut short"},
        {"MoreTrianglesThanSent", scene({material(1, 0, 0, false)}, 2, triangle(0, true)),
         "the general importer's answer is cut short"},
        {"HugeMaterialCount", scene({}, 0, "").substr(0, 4) + std::string("\xff\xff\xff\xff", 4),
         "the general importer's answer is cut short"},
        {"MaterialBeyondThoseSent", scene({material(1, 0, 0, false)}, 1, triangle(1, true)),
         "the general importer's answer names a material it does not have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_logic_error([&] { formats::read_imported(c.answer, context); }, c.error);
    }
    release_read_materials();
}

}  // namespace
