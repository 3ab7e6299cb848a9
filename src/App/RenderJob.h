// The render job of the command line: the settings' model file in, picture
// files out, messages on standard error. The work itself is the job
// library's (Job/); this is the layer of files and messages around it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/CommandLine.h"
#include "Job/Messages.h"
#include "Job/Model.h"
#include "Job/Views.h"

// What a job tells besides its pictures: progress and warnings, each picture
// once it is at its path, and the --timings report.
class JobReport : public MessageSink {
public:
    virtual void written(const std::string& path) = 0;
    virtual void timings(const std::string& line) = 0;
};

// The model of the last job, kept for a next one that names the same file
// (unchanged on disk) with the same reading flags. One model is held at a
// time, and the old one is freed before another is read, so that a run of
// many jobs holds no more memory than its largest job.
class LastModel {
public:
    // The model at `path` read under `options`: the kept one, its reading's
    // warnings told again, or a fresh one.
    const Model& get(const std::string& path, const LoadOptions& options);

private:
    std::optional<Model> model;
    std::vector<std::string> warnings;  // what reading it told
    std::string key;                    // the path, its file's identity and the flags
};

// Runs the job, telling `report`, with the model from `models` when given.
// Returns "" once the pictures are written and reported, and otherwise the
// one line that says why the job failed. A picture replaces what was at its
// path only once every picture is complete (see SafeOutput).
std::string run_job(const JobSettings& settings, JobReport& report, LastModel* models = nullptr);

// Returns 0 once the pictures are written and reported; on failure prints
// one message on standard error and returns 1.
int run_render_job(const JobSettings& settings);
