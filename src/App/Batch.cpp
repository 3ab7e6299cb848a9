/*
 * Runs a list of render jobs one after another and reports each on standard error. Each line that
 * is neither blank nor a comment is split into words, the words are laid out as an argument array,
 * and the ordinary command-line reader turns them into settings for run_job. A failure at any of
 * these steps is a non-empty string, which becomes the job's last line and makes the final status
 * 1. One LastModel is passed through the whole run, while the report and the words are made anew
 * for each job.
 */
#include "App/Batch.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <variant>

#include "App/CommandLine.h"
#include "App/RenderJob.h"

namespace {

// std::endl flushes, so a job's outcome can be seen before the next job starts.
void say(const std::string& line) { std::cerr << line << std::endl; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }  // '\r': CRLF lines

// A job's lines, each led by its number. Progress is left out: over many
// jobs it would bury the one line each job ends with. Warnings and timings
// are about that job's pictures and stay.
class NumberedReport final : public JobReport {
public:
    explicit NumberedReport(std::string lead_) : lead(std::move(lead_)) {}
    void progress(const std::string&) override {}
    void warning(const std::string& line) override { say(lead + line); }
    void written(const std::string& path) override { paths.push_back(path); }
    void timings(const std::string& line) override { say(lead + line); }

    // "written 'a.png'", or the first and last of several.
    std::string outcome() const {
        // Needs at least one written path, since front and back are undefined on an empty vector.
        // Three paths give the first, the last and "(3 pictures)".
        if (paths.size() == 1) {
            return "written '" + paths.front() + "'";
        }
        return "written '" + paths.front() + "' to '" + paths.back() + "' (" +
               std::to_string(paths.size()) + " pictures)";
    }

private:
    std::string lead;
    std::vector<std::string> paths;
};

// Runs one job's words; "" on success, or why it failed.
std::string run_words(const std::vector<std::string>& words, const std::string& program_name,
                      NumberedReport& report, LastModel& models) {
    // Four words and the program's name make an argc of at least 5. With that, read_command_line
    // returns neither its usage text nor the Information it keeps for an argc of 2, so the outcome
    // below is a Rejection or a JobSettings.
    if (words.size() < 4) {
        return "a job needs <model> <width> <height> <scale-factor>, then any flags";
    }
    // These pointers lead into program_name and words, which must stay unchanged while argv is in
    // use. The array has no closing null pointer, so it may be read only by its count.
    std::vector<const char*> argv{program_name.c_str()};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    auto outcome = read_command_line(static_cast<int>(argv.size()), argv.data());
    if (auto* rejection = std::get_if<Rejection>(&outcome)) {
        // With argc at 5 or more a rejection comes from reject, which gives exactly one line.
        return rejection->lines.front();
    }
    return run_job(std::get<JobSettings>(outcome), report, &models);
}

}  // namespace

std::string split_job_line(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool in_word = false;  // "" is a word, though empty
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (is_blank(c)) {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
            continue;
        }
        // Set before the quotes are looked at, so that '' still counts as a word. Pieces that
        // touch are joined: a'b c'd is the one word "ab cd".
        in_word = true;
        if (c == '\\') {
            if (++i == line.size()) {
                return "a backslash ends the line";
            }
            word += line[i];
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) {
                return "a single quote is not closed";
            }
            // With the opening quote at 4 and the closing one at 8, this appends the 3 characters
            // from 5 on. Leaving i on the closing quote lets the outer loop step past it.
            word.append(line, i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size()) {
                    return "a double quote is not closed";
                }
                if (line[i] == '"') {
                    break;
                }
                // A backslash before any other character is kept as it is. The length test comes
                // first, so the character after a closing backslash is never read.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                word += line[i];
            }
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it.
    if (in_word) {
        words.push_back(word);
    }
    return "";
}

int run_batch(std::istream& jobs, const std::string& program_name) {
    LastModel models;  // kept from one job to the next
    bool all_written = true;
    int number = 0;
    for (std::string line; std::getline(jobs, line);) {
        ++number;
        // The same blanks as is_blank; if the two sets differed, a line of blanks could be run as
        // a job without words. Looking for '#' before splitting lets a comment hold an unclosed
        // quote.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::string lead = "job " + std::to_string(number) + ": ";
        NumberedReport report(lead);
        std::vector<std::string> words;
        std::string failure = split_job_line(line, words);
        if (failure.empty()) {
            failure = run_words(words, program_name, report, models);
        }
        if (failure.empty()) {
            say(lead + report.outcome());
        } else {
            say(lead + "failed: " + failure);
            all_written = false;
        }
    }
    return all_written ? 0 : 1;
}

int run_batch_command(int argc, const char* const* argv) {
    if (argc < 3) {
        say("--batch needs an argument");
        return 1;
    }
    if (argc > 3) {
        say("--batch takes one file of jobs and nothing after it");
        return 1;
    }
    const std::string path = argv[2];
    if (path == "-") {
        return run_batch(std::cin, argv[0]);
    }
    std::error_code error;
    std::ifstream file;
    // On some systems a directory opens as a file and reads as empty, which would pass for a run
    // without failures. A missing path is not a directory either, and is caught by is_open below.
    if (!std::filesystem::is_directory(path, error)) {
        file.open(path);
    }
    if (!file.is_open()) {
        say("cannot open file \"" + path + "\"");
        return 1;
    }
    return run_batch(file, argv[0]);
}
