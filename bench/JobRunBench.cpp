// Job run support on a 1,000,000-line program: building the time estimate,
// asking it, listing resume points and finding the stop line.
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "Turns.h"

namespace {

// Four benchmarks share one generated G-code program, which lines() builds once and hands out by
// reference. Each fetches it before its timing loop, so generating text stays out of the figures.
// Only the build benchmark constructs its object inside the loop, since that is the work it
// measures.
constexpr int lineCount = 1'000'000;

// Pocket-like passes: a retract, a plunge, then short cuts, per pass.
const std::vector<std::string>& lines() {
    static const std::vector<std::string> program = [] {
        std::vector<std::string> out;
        out.reserve(lineCount);
        out.push_back("G90 G21 G17");
        out.push_back("M3 S18000");
        double x = 0, y = 0;
        // The bound is the size of the output, not i, because two header lines are already in it;
        // the program thus ends at exactly lineCount lines.
        for (int i = 0; static_cast<int>(out.size()) < lineCount; ++i) {
            switch (i % 200) {
            case 0: out.push_back("G0 Z5.000"); break;
            case 1: out.push_back("G0 X0.000 Y0.000"); break;
            // The depth steps down by 1 a pass and starts over after ten: i = 402 is in pass 2 and
            // gives Z-3.000.
            case 2: out.push_back(fmt::format("G1 Z{:.3f} F300.0", -1.0 - (i / 200) % 10)); break;
            default:
                x = std::fmod(x + 0.731, 300);
                y = std::fmod(y + 0.417, 200);
                out.push_back(fmt::format("G1 X{:.3f} Y{:.3f} F1200.0", x, y));
            }
        }
        return out;
    }();
    return program;
}

void BM_EstimateBuild(benchmark::State& state) {
    const auto& l = lines();
    for (auto _ : state) {
        quarn::JobTimeEstimate e(l, 5000, std::nullopt, {});
        benchmark::DoNotOptimize(e.total());
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(l.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EstimateBuild)->Unit(benchmark::kMillisecond);

void BM_EstimateQueries(benchmark::State& state) {
    const quarn::JobTimeEstimate e(lines(), 5000, std::nullopt, {});
    std::int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.total());
        benchmark::DoNotOptimize(e.seconds(n));
        // 7919 shares no factor with 1,000,000, so the stride visits every index before repeating
        // one: 997794 is followed by 5713.
        n = (n + 7919) % lineCount;
    }
}
BENCHMARK(BM_EstimateQueries);

void BM_Boundaries(benchmark::State& state) {
    const quarn::StreamProgram p(lines(), {{quarn::ResumeMark::Kind::toolpath, 0, "Pocket", std::nullopt, std::nullopt}},
                                 std::nullopt);
    std::size_t marks = 0;
    for (auto _ : state) marks = quarn::ResumePoints::boundaries(p).size();
    state.counters["marks"] = static_cast<double>(marks);
}
BENCHMARK(BM_Boundaries)->Unit(benchmark::kMillisecond);

void BM_StopLine(benchmark::State& state) {
    const quarn::StreamProgram p(lines(), {}, std::nullopt);
    // A position that matches nothing: the whole window is searched after the scan.
    for (auto _ : state) {
        // The program's X and Y are never negative and its Z never exceeds 5, so this point is off
        // it on every axis.
        auto stop = quarn::ResumePoints::stopLine(p, 600'000, quarn::Vec3{-50, -50, 9}, 0);
        benchmark::DoNotOptimize(stop);
    }
}
BENCHMARK(BM_StopLine)->Unit(benchmark::kMicrosecond);

} // namespace
