// A batch line's words under shell-like quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Batch.h"

namespace {

// Feeds lines to split_job_line and checks both of its results: the returned error text, empty on
// success, and the words it puts into its second argument. Each row holds one line with the words
// or the error expected for it, and the single test walks the table.
struct LineCase {
    const char* name;
    std::string line;
    std::vector<std::string> words;
    std::string error;  // "" when the line is read
};

TEST(SplitJobLine, WordsUnderShellQuoting) {
    const LineCase cases[] = {
        {"BlanksSeparate", "a b\tc", {"a", "b", "c"}, ""},
        {"BlanksAroundAndCarriageReturn", "  lead  trail \r", {"lead", "trail"}, ""},
        {"NothingAtAll", "", {}, ""},
        {"QuotesKeepBlanks", R"('a b' "c d")", {"a b", "c d"}, ""},
        {"EmptyQuotesAreWords", R"('' "" x)", {"", "", "x"}, ""},
        {"PartsJoinIntoOneWord", R"(a'b'"c"d\ e)", {"abcd e"}, ""},
        {"SingleQuotesKeepEverything", R"('\n "x" $HOME')", {R"(\n "x" $HOME)"}, ""},
        {"DoubleQuotesEscapeFourCharacters", R"("\" \\ \$ \` \n \'")", {R"(" \ $ ` \n \')"}, ""},
        {"BackslashOutsideQuotes", R"(a\ b \'c \"d \\)", {"a b", "'c", "\"d", "\\"}, ""},
        {"NothingExpanded", "~/m.obj $W * #x", {"~/m.obj", "$W", "*", "#x"}, ""},
        {"SingleQuoteOpen", "a 'b c", {}, "a single quote is not closed"},
        {"DoubleQuoteOpen", R"(a "b c)", {}, "a double quote is not closed"},
        {"DoubleQuoteEscapedAtEnd", R"("b\")", {}, "a double quote is not closed"},
        {"BackslashLast", R"(a b\)", {}, "a backslash ends the line"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so a line without words, expected as {}, passes only if
        // split_job_line drops what the vector held.
        std::vector<std::string> words{"left over"};
        EXPECT_EQ(split_job_line(c.line, words), c.error);
        // After an error the content of words is left unchecked.
        if (c.error.empty()) {
            EXPECT_EQ(words, c.words);
        }
    }
}

}  // namespace
