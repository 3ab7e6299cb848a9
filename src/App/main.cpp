// The program's entry: a file of jobs under --batch; otherwise read the
// command line, then run the render job.
#include <string_view>

#include "App/Batch.h"
#include "App/CommandLine.h"
#include "App/RenderJob.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == batch_flag) {
        return run_batch_command(argc, argv);
    }
    const JobSettings settings = parse_command_line(argc, argv);
    return run_render_job(settings);
}
