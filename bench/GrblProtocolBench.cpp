// The Grbl protocol core: building a streamed program with its fingerprint and
// scanning its modal state (lines per second), the streamer's take and
// acknowledge, and reply parsing (nanoseconds per call).
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/GrblResponse.h"
#include "QuarnCore/Machine/GrblStreamer.h"
#include "Turns.h"

namespace {

// Two benchmarks share one generated program, while the streamer and the reply parsers work on
// small fixed inputs of their own. Each prepares its input before the timed loop, so only the
// calls inside the loop count. Results go through DoNotOptimize, which keeps the compiler from
// discarding work nobody reads.
constexpr int lineCount = 1'000'000;

std::string programText() {
    std::string text;
    text.reserve(static_cast<std::size_t>(lineCount) * 28);
    auto out = std::back_inserter(text);
    fmt::format_to(out, "(Toolpath: Pocket)\nG90 G21 G17\nM3 S18000\nG4 P2\n");
    // Counts the four header lines just written, so the loop stops at exactly lineCount; M5 and
    // M30 then come on top.
    int written = 4;
    double x = 0, y = 0;
    for (int i = 0; written < lineCount; ++i, ++written) {
        // A cycle of 50 lines: a lift, a rapid, a plunge, a comment, two arcs and 44 straight
        // cuts.
        switch (i % 50) {
        case 0:
            fmt::format_to(out, "G0 Z5.000\n");
            break;
        case 1:
            fmt::format_to(out, "G0 X{:.3f} Y{:.3f}\n", x, y);
            break;
        case 2:
            fmt::format_to(out, "G1 Z-1.000 F300.0\n");
            break;
        case 3:
            fmt::format_to(out, "(pass {})\n", i / 50);
            break;
        case 20:
            // A half circle: the centre lies 2.5 along X from the start and the end 5 along, so x
            // must move on by 5 to match.
            fmt::format_to(out, "G2 X{:.3f} Y{:.3f} I2.500 J0.000 F1200.0\n", x + 5, y);
            x += 5;
            break;
        case 30:
            fmt::format_to(out, "G3 X{:.3f} Y{:.3f} R2.500\n", x - 5, y);
            x -= 5;
            break;
        default:
            // Wraps the position to keep coordinates short: x at 299.500 goes to 300.231 and comes
            // out as 0.231.
            x = std::fmod(x + 0.731, 300);
            y = std::fmod(y + 0.417, 200);
            fmt::format_to(out, "G1 X{:.3f} Y{:.3f} F1200.0\n", x, y);
        }
    }
    text += "M5\nM30\n";
    return text;
}

// Built on the first call and kept, so later callers get the same string without paying for it
// again.
const std::string& text() {
    static const std::string t = programText();
    return t;
}

void StreamProgramWithFingerprint(benchmark::State& state) {
    const std::string& gcode = text();
    for (auto _ : state) {
        quarn::StreamProgram p = quarn::StreamProgram::imported(gcode);
        std::string fp = p.fingerprint();
        benchmark::DoNotOptimize(fp);
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(StreamProgramWithFingerprint)->Unit(benchmark::kMillisecond);

void ModalStateScan(benchmark::State& state) {
    const quarn::StreamProgram p = quarn::StreamProgram::imported(text());
    // The rate below uses the number of lines the import produced, not lineCount.
    const auto n = static_cast<long long>(p.lines.size());
    for (auto _ : state) {
        quarn::ModalState s = quarn::ModalState::scan(p.lines, n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ModalStateScan)->Unit(benchmark::kMillisecond);

// One line released and answered per iteration, with a full buffer of program lines.
void StreamerTakeAndAcknowledge(benchmark::State& state) {
    quarn::GrblStreamer s(127);
    std::vector<std::string> job(4096, "G1X123.456Y78.901F1200.0");
    s.load(job);
    long long chunk = 0;
    // Fills the buffer before timing, so the first acknowledge has a line to answer.
    s.take(chunk);
    for (auto _ : state) {
        ++chunk;
        benchmark::DoNotOptimize(s.acknowledge(chunk));
        // Reloads between acknowledge and take, so the take that follows has lines left however
        // many iterations run.
        if (s.jobCursor >= static_cast<int>(job.size())) {
            s.load(job);
            s.dropInFlight();
        }
        benchmark::DoNotOptimize(s.take(chunk));
    }
}
BENCHMARK(StreamerTakeAndAcknowledge);

void ParseOk(benchmark::State& state) {
    const std::string line = "ok";
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::GrblResponse::parse(line));
}
BENCHMARK(ParseOk);

void ParseStatusReport(benchmark::State& state) {
    const std::string line =
        "<Run|MPos:-123.456,-78.901,-5.250|Bf:15,128|FS:1200,18000|WCO:-200.000,-150.000,-20.000"
        "|Ov:100,100,100|Pn:XZ>";
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::GrblResponse::parse(line));
}
BENCHMARK(ParseStatusReport);

} // namespace
