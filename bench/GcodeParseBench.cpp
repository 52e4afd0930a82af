// Reading a long program back into motion: lines per second.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "QuarnCore/Simulation/GcodeMotion.h"
#include "Turns.h"

namespace {

// Lines up to the closing M5 and M30, which come on top.
constexpr int lineCount = 1'000'000;

// A router program as a post writes it: a header, then passes of short cuts
// with the occasional arc, rapid, dwell and comment.
std::string program() {
    std::string text;
    text.reserve(static_cast<std::size_t>(lineCount) * 28);
    auto out = std::back_inserter(text);
    fmt::format_to(out, "(Tavren benchmark)\nG90 G21 G17\nM3 S18000\nG4 P2\n");
    // The header above is four lines, and each turn of the loop writes exactly one, so the count
    // stays true only if every case keeps to a single line.
    int written = 4;
    double x = 0, y = 0;
    for (int i = 0; written < lineCount; ++i, ++written) {
        switch (i % 50) {
        case 0: fmt::format_to(out, "G0 Z5.000\n"); break;
        case 1: fmt::format_to(out, "G0 X{:.3f} Y{:.3f}\n", x, y); break;
        case 2: fmt::format_to(out, "G1 Z-1.000 F300.0\n"); break;
        case 3: fmt::format_to(out, "(pass {})\n", i / 50); break;
        // A half circle: the centre is 2.5 to the right of the start and the end 5. x moves on
        // only after the line is written, so the next cut starts at the arc's end.
        case 20: fmt::format_to(out, "G2 X{:.3f} Y{:.3f} I2.500 J0.000 F1200.0\n", x + 5, y); x += 5; break;
        case 30: fmt::format_to(out, "G3 X{:.3f} Y{:.3f} R2.500\n", x - 5, y); x -= 5; break;
        case 40: fmt::format_to(out, "G4 P0.5\n"); break;
        default:
            // Wraps the cut back into a 300 by 200 area: x = 299.6 becomes 0.331.
            x = std::fmod(x + 0.731, 300);
            y = std::fmod(y + 0.417, 200);
            fmt::format_to(out, "G1 X{:.3f} Y{:.3f} F1200.0\n", x, y);
        }
    }
    text += "M5\nM30\n";
    return text;
}

void BM_ParseMillionLines(benchmark::State& state) {
    const std::string text = program();
    quarn::GcodeMotion::Start start;
    start.rapidRate = 5000;
    // Equal to the S18000 in the program's header.
    start.maxPower = 18000;
    std::size_t segments = 0;
    for (auto _ : state) {
        const auto segs = quarn::GcodeMotion::parse(text, start);
        segments = segs.size();
        benchmark::DoNotOptimize(segs.data());
    }
    // The two added lines are M5 and M30, giving 1,000,002 per iteration.
    state.SetItemsProcessed(state.iterations() * (lineCount + 2));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_ParseMillionLines)->Unit(benchmark::kMillisecond);

} // namespace
