// Batch lines from arbitrary bytes: a line (up to its first newline) is split
// into words or refused with a reason. Words quoted back, each in single
// quotes, must split into the same words, and the words then go through the
// command line's reader as a job's arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "App/Batch.h"
#include "App/CommandLine.h"
#include "FuzzEntries.h"

int fuzzentry::job_line(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\n'));  // the batch reads line by line
    std::vector<std::string> words;
    if (!split_job_line(line, words).empty()) {
        return 0;
    }
    std::string quoted;
    for (const std::string& word : words) {
        quoted += "'";
        for (const char c : word) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        quoted += "' ";
    }
    std::vector<std::string> again;
    if (!split_job_line(quoted, again).empty() || again != words) {
        std::abort();  // quoting is not read back as written
    }
    std::vector<const char*> argv{"tessilon"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    const auto outcome = read_command_line(static_cast<int>(argv.size()), argv.data());
    if (const auto* rejection = std::get_if<Rejection>(&outcome)) {
        if (rejection->lines.empty()) {
            std::abort();
        }
    }
    return 0;
}
