// The manual page (docs/tessilon.1), the bash completion
// (scripts/completion/tessilon) and the help text against the command line: every flag the
// program accepts has its own entry in the manual's OPTIONS and a row in the
// completion's table, with as many values as the program reads, and neither
// lists a flag the program does not accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "App/CommandLine.h"
#include "App/Help.h"
#include "support/TestSupport.h"

namespace {

using FlagValues = std::map<std::string, int>;  // spelling -> number of values

std::string source_file(const std::string& relative) {
    const std::string text =
        testsupport::read_file(std::string(TESSILON_SOURCE_DIR) + "/" + relative);
    EXPECT_FALSE(text.empty()) << relative << " is missing or empty";
    return text;
}

// Turns a man(7) line into plain text: font changes (\fB, \fI, \fR, \fP)
// dropped, "\-" a hyphen.
std::string plain(const std::string& roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == 'f') {
            i += 2;  // and the font's letter
        } else if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
            text += '-';
            ++i;
        } else {
            text += roff[i];
        }
    }
    return text;
}

// A tag's spellings ("-o," and "--output") and the number of its other
// words, the values ("file"; "front|back|none" is one).
void add_tag(const std::string& tag, FlagValues& flags) {
    std::istringstream words(tag);
    std::vector<std::string> spellings;
    int values = 0;
    for (std::string word; words >> word;) {
        if (word.back() == ',') {
            word.pop_back();
        }
        if (word.front() == '-') {
            spellings.push_back(word);
        } else {
            ++values;
        }
    }
    for (const std::string& spelling : spellings) {
        flags[spelling] = values;
    }
}

// The entries of the OPTIONS section: each .TP's tag line names one or more
// spellings, then the flag's values ("-o, --output file"; "--cull
// front|back|none" has one value).
FlagValues manual_options(const std::string& manual) {
    FlagValues options;
    std::istringstream in(manual);
    bool in_options = false;
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) {
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (tag_next) {
            add_tag(plain(line), options);
        }
        tag_next = line == ".TP";
    }
    return options;
}

// The rows "[spelling]=count" of the completion's table `values_of=( ... )`.
FlagValues completion_table(const std::string& script) {
    FlagValues table;
    std::istringstream in(script);
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        const std::size_t open = line.find_first_not_of(' ');
        if (line.find("values_of=(") != std::string::npos) {
            in_table = true;
        } else if (in_table && open != std::string::npos && line[open] == '[') {
            const std::size_t close = line.find("]=", open);
            table[line.substr(open + 1, close - open - 1)] = std::stoi(line.substr(close + 2));
        } else if (in_table) {
            break;  // the table's closing parenthesis
        }
    }
    return table;
}

// The flag lines of the help: "  -o, --output <file>   what it does", the
// spellings and the values up to the first gap of two spaces.
FlagValues help_flags(const std::vector<std::string>& help) {
    FlagValues flags;
    for (const std::string& line : help) {
        if (line.rfind("  -", 0) != 0) {
            continue;
        }
        add_tag(line.substr(2, line.find("  ", 2) - 2), flags);
    }
    return flags;
}

std::vector<std::string> names(const FlagValues& flags) {
    std::vector<std::string> out;
    for (const auto& [name, count] : flags) {
        out.push_back(name);
    }
    return out;
}

std::vector<std::string> accepted_flags() {
    std::vector<std::string> all = flag_names();
    std::sort(all.begin(), all.end());
    return all;
}

std::variant<JobSettings, Rejection, Information> read_with(const std::string& flag, int values) {
    // A TGA output, so that every switch is accepted alone (--transparent needs alpha).
    std::vector<std::string> args{"tessilon", "m.obj", "8", "8", "1", "-o", "m.tga", flag};
    args.insert(args.end(), static_cast<std::size_t>(values), "0");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(args.size()), argv.data());
}

// The program reads exactly `values` values after `flag`: one fewer is
// rejected for want of values, and with all of them present any rejection
// is about what they say, not about their number.
void expect_program_reads(const std::string& flag, int values) {
    SCOPED_TRACE(flag + " with " + std::to_string(values) + " values");
    const auto enough = read_with(flag, values);
    if (values == 0) {
        EXPECT_TRUE(std::holds_alternative<JobSettings>(enough));
        return;
    }
    const auto short_by_one = read_with(flag, values - 1);
    ASSERT_TRUE(std::holds_alternative<Rejection>(short_by_one));
    const std::vector<std::string> missing = std::get<Rejection>(short_by_one).lines;
    if (const auto* rejection = std::get_if<Rejection>(&enough)) {
        EXPECT_NE(rejection->lines, missing);
    }
}

TEST(Manual, OptionsHaveAnEntryForEveryFlagTheProgramAccepts) {
    const FlagValues options = manual_options(source_file("docs/tessilon.1"));
    EXPECT_EQ(names(options), accepted_flags())
        << "the manual's OPTIONS entries, then the program's flags";
    for (const auto& [flag, values] : options) {
        expect_program_reads(flag, values);
    }
}

TEST(Completion, TableHasARowForEveryFlagTheProgramAccepts) {
    const FlagValues table = completion_table(source_file("scripts/completion/tessilon"));
    EXPECT_EQ(names(table), accepted_flags()) << "the completion's rows, then the program's flags";
    for (const auto& [flag, values] : table) {
        expect_program_reads(flag, values);
    }
}

TEST(Help, ListsEveryFlagTheProgramAcceptsWithItsValues) {
    const std::vector<std::string> help = help_text("t");
    const FlagValues flags = help_flags(help);
    EXPECT_EQ(names(flags), accepted_flags()) << "the help's flags, then the program's";
    for (const auto& [flag, values] : flags) {
        expect_program_reads(flag, values);
    }
    // Three examples, each with --auto; the lines fit a wide terminal.
    const auto examples = std::find(help.begin(), help.end(), "Examples:");
    ASSERT_LE(examples + 4, help.end());
    for (auto line = examples + 1; line != examples + 4; ++line) {
        EXPECT_EQ(line->rfind("  tessilon ", 0), 0u) << *line;
        EXPECT_NE(line->find(" --auto"), std::string::npos) << *line;
    }
    for (const std::string& line : help) {
        EXPECT_LE(line.size(), 100u) << line;
    }
}

// The readings above must not count a flag that is only mentioned: in the
// text of another entry or in another section.
TEST(Manual, OnlyTagLinesOfOptionsCountAsEntries) {
    const std::string manual = R"(.SH DESCRIPTION
.TP
\fB\-\-described\fR
.SH OPTIONS
.TP
\fB\-o\fR, \fB\-\-output\fR \fIfile\fR
Unlike \fB\-\-mentioned\fR.
.TP
\fB\-\-cull\fR \fBfront\fR|\fBback\fR|\fBnone\fR
.TP
\fB\-\-light\-angle\fR \fIx y z\fR
.TP
\fB\-\-fit\fR
.SH EXAMPLES
.TP
\fB\-\-example\fR
)";
    const FlagValues expected{
        {"-o", 1}, {"--output", 1}, {"--cull", 1}, {"--light-angle", 3}, {"--fit", 0}};
    EXPECT_EQ(manual_options(manual), expected);
}

TEST(Completion, OnlyRowsOfTheTableCount) {
    const std::string script = R"(    case $prev in --other) ;; esac
    local -A values_of=(
        [-o]=1
        [--light-angle]=3
        [--fit]=0
    )
    [--after]=2
)";
    const FlagValues expected{{"-o", 1}, {"--light-angle", 3}, {"--fit", 0}};
    EXPECT_EQ(completion_table(script), expected);
}

}  // namespace
