// The clocks and summaries the benchmarks share. Every timed operation is
// read on two clocks: wall time, and the CPU time of the whole process (all
// threads, user and kernel, page faults included), which the other
// processes of a shared machine disturb far less.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace korvex::bench {

inline double ClockSeconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall time alone, for reads inside a loop (no system call).
inline double WallSeconds() {
    return ClockSeconds(CLOCK_MONOTONIC);
}

struct Stamp {
    double wall;
    double cpu;
};

inline Stamp Now() {
    return Stamp{WallSeconds(), ClockSeconds(CLOCK_PROCESS_CPUTIME_ID)};
}

// The durations of repeated runs of one operation, on both clocks.
struct Timings {
    std::vector<double> wall;
    std::vector<double> cpu;
    void Add(const Stamp& from, const Stamp& to) {
        wall.push_back(to.wall - from.wall);
        cpu.push_back(to.cpu - from.cpu);
    }
};

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace korvex::bench
