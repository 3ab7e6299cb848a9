// Keyword options as the command line's words: the command line's own reader
// then takes them, so that every option reads and fails as its flag does.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "App/CommandLine.h"

namespace python_options {

// The word a value stands for on a command line: a str as it is, any other
// value as Python's str() writes it (a float's shortest exact digits).
std::string value_word(const pybind11::handle& value);

// The words of keyword options, in their order: `yaw=35` is "--yaw 35",
// `light_angle=(1, -1, 1)` "--light-angle 1 -1 1", `auto=True` "--auto" and
// `auto=False` nothing. Underscores in a name stand for dashes. Throws
// ValueError for the flags about files and reports, which have no use when
// pictures are returned.
std::vector<std::string> option_words(const pybind11::kwargs& options);

// The settings of a command line naming `model`, with these positional
// words and flags, as the program reads them; the picture format is PNG's,
// whose pixels the arrays hold. Throws ValueError with the program's message
// when the command line is rejected.
JobSettings read_settings(const std::string& model, const std::vector<std::string>& positional,
                          const std::vector<std::string>& words);

}  // namespace python_options
