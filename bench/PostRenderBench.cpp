// Rendering a million moves on the GRBL millimetre post: the throughput of the
// text the writer produces, in bytes per second, and of the moves it reads.
// With arcs on, fitting dominates and the text shrinks, so moves/s is the
// fairer figure there; the straight run shows the writer alone.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/PostSamples.h"

using namespace quarn;

namespace {

constexpr int moveCount = 1'000'000;

// A pocket's zigzag: rows of short feeds with a small wobble, so that every
// line prints new X and Y and runs stay open to arc fitting.
std::vector<PostToolpath> pocket() {
    PostToolpath tp;
    tp.spec.name = "Pocket";
    tp.result.tool.name = "1/4 in End Mill";
    tp.result.tool.feedRate = 1000;
    tp.result.tool.plungeRate = 300;
    auto& moves = tp.result.moves;
    moves.reserve(moveCount);
    moves.emplace_back(MoveKind::rapid, Vec3{0, 0, 5});
    moves.emplace_back(MoveKind::plunge, Vec3{0, 0, -3});
    const int perRow = 1000;
    for (int k = 2; k < moveCount; ++k) {
        const int row = k / perRow, col = k % perRow;
        const double x = (row % 2 == 0 ? col : perRow - col) * 0.3;
        const double y = row * 0.5 + 0.01 * std::sin(col * 0.7);
        moves.emplace_back(MoveKind::feed, Vec3{x, y, -3});
    }
    return {tp};
}

void render(benchmark::State& state, const PostProcessor& post) {
    const auto toolpaths = pocket();
    JobSetup job;
    job.name = "Bench";
    job.width = 300;
    job.height = 300;
    job.thickness = 18;
    job.safeZ = 5;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = post.render(job, toolpaths);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moveCount) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void renderGrblMillimetres(benchmark::State& state) { render(state, PostProcessor::grblMM()); }
BENCHMARK(renderGrblMillimetres)->Unit(benchmark::kMillisecond);

void renderGrblMillimetresStraight(benchmark::State& state) { render(state, PostProcessor::grblMM().withArcs(false)); }
BENCHMARK(renderGrblMillimetresStraight)->Unit(benchmark::kMillisecond);

// Custom posts with their own modal and numbering rules, beside the GRBL figure.
void renderMach3(benchmark::State& state) { render(state, ControllerProfile::mach3().post(Units::millimeters)); }
BENCHMARK(renderMach3)->Unit(benchmark::kMillisecond);

void renderMassoNumbered(benchmark::State& state) { render(state, ControllerProfile::masso().post(Units::millimeters)); }
BENCHMARK(renderMassoNumbered)->Unit(benchmark::kMillisecond);

// The post editor renders its sample preview again on every edit.
void renderCustomPostPreview(benchmark::State& state) {
    const PostProcessor post(CustomPost::mach3(Units::millimeters));
    for (auto _ : state) benchmark::DoNotOptimize(CustomPostSample::gcode(post));
}
BENCHMARK(renderCustomPostPreview)->Unit(benchmark::kMicrosecond);

} // namespace
