// What `tessilon --help` and `tessilon --version` print on standard output.
// The help lists the rows of the flag table, grouped, each with its
// values, a line on what it does and its default.
#pragma once

#include <string>
#include <vector>

// The lines of the full help; the usage line begins with `program_name`.
std::vector<std::string> help_text(const std::string& program_name);

// The one line of --version.
std::string version_text();
