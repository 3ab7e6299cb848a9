// A fuzz entry's own folder for the files it hands to a reader by path.
#pragma once

#include <string>
#include <string_view>

namespace fuzzentry {

// Makes a fresh folder under $TMPDIR (or /tmp) named after `name`, removed
// with everything in it when the process exits; its path, with a trailing
// '/'.
std::string make_scratch_folder(const std::string& name);

// Writes `bytes` to the file at `path`, or aborts.
void write_file(const std::string& path, std::string_view bytes);

}  // namespace fuzzentry
