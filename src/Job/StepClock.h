// The --timings report: seconds spent in each step. Steps that come back (a
// render and a write per view) add up.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class StepClock {
public:
    using Clock = std::chrono::steady_clock;

    StepClock() : start(Clock::now()), last(start) {}

    // The time since the last lap goes to `step`.
    void lap(const char* step);

    // "timings: read 0.0012, render 0.0345, write 0.0010, total 0.0367 (s, 2 threads)".
    std::string report(int threads) const;

private:
    Clock::time_point start;
    Clock::time_point last;
    std::vector<std::pair<std::string, Clock::duration>> steps;  // in the order first met
};
