// Many jobs in one process: a file of jobs, one a line, each written as the
// program's own arguments. The process's threads serve every job, and a
// job that names the model of the job before it, with the same reading
// flags, draws the model already read (LastModel).
#pragma once

#include <istream>
#include <string>
#include <vector>

// The flag that runs a file of jobs; it stands alone after the program's name.
constexpr const char* batch_flag = "--batch";

// A line's words under shell-like quoting: blanks (spaces and tabs)
// separate words; '...' keeps everything inside as it is; "..." keeps
// everything but a backslash before ", \, $ or `, which stands for that
// character; outside quotes a backslash stands for the character after it.
// Nothing is expanded ($, ~, *). Returns "" and sets `words`, or the reason
// the line cannot be read.
std::string split_job_line(const std::string& line, std::vector<std::string>& words);

// Runs the jobs of `jobs`, one a line, numbered by their line; blank lines
// and lines whose first non-blank character is '#' are passed over. Each job
// ends in one line on standard error, "job N: written 'a.png'" or "job N:
// failed: <why>", after its warnings (each led by "job N: "); its progress
// lines are not shown. A failed job does not stop the others. Returns 0 when
// every job succeeded, 1 otherwise.
int run_batch(std::istream& jobs, const std::string& program_name);

// The command line `program --batch FILE` (`-` for standard input): the
// jobs' exit status, or 1 with a message when the file cannot be read or
// the command line is not that.
int run_batch_command(int argc, const char* const* argv);
