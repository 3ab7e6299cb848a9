// Command lines from arbitrary bytes: the input is split at each NUL into the
// arguments after the program's name. The reader either accepts the line or
// returns the lines it would print; the render job's pure helpers then run on
// whatever it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "App/CommandLine.h"
#include "App/RenderJob.h"
#include "FuzzEntries.h"

int fuzzentry::command_line(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"tessilon"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) {
        args.push_back(current);
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);  // as the system passes it

    const auto outcome = read_command_line(static_cast<int>(args.size()), argv.data());
    if (const auto* rejection = std::get_if<Rejection>(&outcome)) {
        if (rejection->lines.empty()) {
            std::abort();  // a rejection always says something
        }
        return 0;
    }
    if (const auto* information = std::get_if<Information>(&outcome)) {
        if (information->lines.empty()) {
            std::abort();  // --help and --version always print something
        }
        return 0;
    }
    const JobSettings& settings = std::get<JobSettings>(outcome);
    if (settings.img_width < 1 || settings.img_width > max_image_side || settings.img_height < 1 ||
        settings.img_height > max_image_side) {
        std::abort();  // accepted sides are what the writers can store
    }
    const Matrix4 transform = model_transform(settings);
    static_cast<void>(transform);
    static_cast<void>(job_peak_bytes(settings));
    static_cast<void>(get_suffix(settings.output_path));
    return 0;
}
