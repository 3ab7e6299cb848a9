// The program's entry: read the command line, then run the render job.
#include "App/CommandLine.h"
#include "App/RenderJob.h"

int main(int argc, char** argv) {
    const JobSettings settings = parse_command_line(argc, argv);
    return run_render_job(settings);
}
