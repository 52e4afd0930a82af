#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"

namespace quarn::bench {

// The moves of a zig-zag clearing from x0 to x1, y0 to y1 at `step` mm and
// `feed` mm/min, at whatever depth the program stands.
inline std::string zigZagMoves(double x0, double x1, double y0, double y1, double step, double feed) {
    std::string text;
    bool right = true;
    for (double y = y0; y <= y1 + 0.01; y += step) {
        char line[96];
        std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f F%.0f\nG1 Y%.3f\n", right ? x1 : x0, y, feed, y + step);
        text += line;
        right = !right;
    }
    return text;
}

// The process's peak resident memory so far, in MB.
inline double peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peak resident memory of what `f` does alone, in MB: the kernel's
// high-water mark is reset first (Linux 4.0 and later).
inline double peakMemoryOfMB(auto&& f) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    f();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The memory resident now, in MB.
inline double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The system's one-minute load average, or -1 when it cannot be read.
inline double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// CPU seconds the calling thread has used: unlike wall time, not stretched by
// other programs on a loaded machine.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds the whole process has used, all threads together.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The workers a bench asks for, held to the processors this machine lets it
// use: more would only take turns on the same cores and flatter nothing. Says
// so once for each count it holds back; 0 or less asks for every processor.
inline int workers(int asked) {
    const int processors = std::max(1, ComputeBudget::activeProcessors());
    if (asked <= 0) return processors;
    if (asked <= processors) return asked;
    static std::mutex lock;
    static std::set<int> said;
    const std::lock_guard guard(lock);
    if (said.insert(asked).second)
        std::fprintf(stderr, "asked for %d workers, but this machine lets it use %d processor%s: running %d\n",
                     asked, processors, processors == 1 ? "" : "s", processors);
    return processors;
}

// A generation context limited to `workers` threads and `cells` field cells.
inline std::shared_ptr<GenerationContext> contextFor(int workers, std::int64_t cells) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = bench::workers(workers);
    budget.maxFieldCells = cells;
    return std::make_shared<GenerationContext>(budget);
}

// The application's own budget with its workers held to the processors this
// process may use: on one or two processors the application asks for two.
inline std::shared_ptr<GenerationContext> defaultContext() {
    return contextFor(ComputeBudget::mac().parallelWorkers, ComputeBudget::mac().maxFieldCells);
}

// Keeps each run's time per iteration, so that a program can print the ratios
// of runs taken in the same process at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Runs the benchmarks the command line selects through `reporter`; false when
// the command line holds arguments it does not know.
inline bool runReported(int& argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace quarn::bench
