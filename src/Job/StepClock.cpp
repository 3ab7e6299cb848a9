/*
 * Charges the time between laps to named steps. Each lap adds the span since the one before and
 * moves the mark, so no time is counted twice, while the report's total runs from construction to
 * the moment of asking and may exceed the steps' sum.
 */
#include "Job/StepClock.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string seconds(StepClock::Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

void StepClock::lap(const char* step) {
    const Clock::time_point now = Clock::now();
    auto spent =
        std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == step; });
    if (spent == steps.end()) {
        spent = steps.insert(steps.end(), {step, Clock::duration::zero()});
    }
    spent->second += now - last;
    last = now;
}

std::string StepClock::report(int threads) const {
    std::string report = "timings:";
    for (const auto& [step, spent] : steps) {
        // "timings:" has 8 characters, so a longer text already holds a step and needs a comma.
        report += std::string(report.size() > 8 ? "," : "") + " " + step + " " + seconds(spent);
    }
    return report + ", total " + seconds(Clock::now() - start) + " (s, " + std::to_string(threads) +
           " threads)";
}
