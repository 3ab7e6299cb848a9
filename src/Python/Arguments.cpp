/*
 * Turns Python keyword options into command-line words and has read_command_line judge them, so a
 * rejected option surfaces as a ValueError. option_words builds the flags and their values,
 * passing each value through value_word; read_settings then places such words after the model and
 * the positional words. Nothing is kept between calls.
 */
#include "Python/Arguments.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

namespace py = pybind11;

namespace python_options {

namespace {

// Flags about the program's files and report, and why a call that returns
// its pictures refuses them.
constexpr std::pair<std::string_view, std::string_view> refused_flags[] = {
    {"--output", "the pictures are returned as arrays"},
    {"--format", "the pictures are returned as arrays"},
    {"--timings", "nothing is reported"},
};

std::string flag_of(const std::string& keyword) {
    std::string flag = "--" + keyword;
    std::replace(flag.begin() + 2, flag.end(), '_', '-');
    return flag;
}

bool is_flag(const std::string& flag) {
    const std::vector<std::string> names = flag_names();
    return std::find(names.begin(), names.end(), flag) != names.end();
}

}  // namespace

std::string value_word(const py::handle& value) {
    const std::string word =
        py::isinstance<py::str>(value) ? value.cast<std::string>() : std::string(py::str(value));
    if (word.find('\0') != std::string::npos) {  // a command line's words end at one
        throw py::value_error("an option's value holds a NUL character");
    }
    return word;
}

std::vector<std::string> option_words(const py::kwargs& options) {
    std::vector<std::string> words;
    for (const auto& [key, value] : options) {
        const std::string flag = flag_of(key.cast<std::string>());
        // Checked before the value is looked at, so output=False raises just as output="x.png"
        // does.
        for (const auto& [refused, why] : refused_flags) {
            if (flag == refused) {
                throw py::value_error(flag + " has no use here: " + std::string(why));
            }
        }
        // Bools are tested first: in the last branch True would become the flag followed by the
        // word "True". False adds nothing for a known flag, but a misspelt name still goes in, so
        // that the reader can reject it.
        if (py::isinstance<py::bool_>(value)) {
            if (value.cast<bool>() || !is_flag(flag)) {  // an unknown name is refused either way
                words.push_back(flag);
            }
        } else if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
            // An empty tuple or list leaves the flag with no values after it.
            words.push_back(flag);
            for (const py::handle item : value) {
                words.push_back(value_word(item));
            }
        } else {
            words.push_back(flag);
            words.push_back(value_word(value));
        }
    }
    return words;
}

JobSettings read_settings(const std::string& model, const std::vector<std::string>& positional,
                          const std::vector<std::string>& words) {
    std::vector<std::string> line{"tessilon", model};
    line.insert(line.end(), positional.begin(), positional.end());
    line.insert(line.end(), {"--format", "png"});
    line.insert(line.end(), words.begin(), words.end());
    // The pointers refer to the strings inside line, so line must be complete before this loop and
    // outlive the read_command_line call; a later insert could move the strings.
    std::vector<const char*> argv;
    for (const std::string& word : line) {
        argv.push_back(word.c_str());
    }
    auto outcome = read_command_line(static_cast<int>(argv.size()), argv.data());
    if (const auto* rejection = std::get_if<Rejection>(&outcome)) {
        // Only the first line of the rejection reaches Python.
        throw py::value_error(rejection->lines.front());
    }
    return std::get<JobSettings>(std::move(outcome));
}

}  // namespace python_options
