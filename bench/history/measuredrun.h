#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Runs a program to its end with its standard output captured, and measures
// it as the kernel counts it: wall time, processor time (user and system) and
// peak resident memory (wait4's rusage).
namespace BenchHistory {

struct MeasuredRun
{
    int exitCode = -1;
    std::string output;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

// `environment` entries ("NAME=value") are added to the benchmark's own.
// With `onOutput` the output goes there piece by piece instead of into
// MeasuredRun::output (lnav prints every line that passes).
// Throws std::runtime_error when the program cannot be started.
MeasuredRun runMeasured(const std::vector<std::string> &command,
                        const std::vector<std::string> &environment = {},
                        const std::function<void(std::string_view)> &onOutput = {});

} // namespace BenchHistory
