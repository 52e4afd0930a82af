// Rendering a million moves on the GRBL millimetre post: the throughput of the
// text the writer produces, in bytes per second, and of the moves it reads.
// With arcs on, fitting dominates and the text shrinks, so moves/s is the
// fairer figure there; the straight run shows the writer alone.
//
// Beside each GRBL figure stands a floor: a bare std::to_chars loop writing the
// move lines of the straight output, checked to appear byte for byte in the
// render. Both write into memory of their own made fresh for the run, as a
// render's text is (the pages are first touched as the text is written), and
// free it untimed. Render and floor run in turns, seven times each, the side
// going first swapping every turn; "xFloor" is the ratio of their minima,
// beside the minima and medians of both; "hash" fingerprints the text so a
// change of output shows between runs. Long runs are fitted on all workers (as
// many as the application would use, held to the processors the process may
// run on); the one-worker figure shows the same render on a single thread.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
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
    auto& moves = tp.result.moves.edit();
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

JobSetup benchJob() {
    JobSetup job;
    job.name = "Bench";
    job.width = 300;
    job.height = 300;
    job.thickness = 18;
    job.safeZ = 5;
    return job;
}

// Room for any double at three decimals: given less, to_chars may take a slower path.
constexpr std::size_t floorRoom = 352;

// Millimetres with three decimals and no negative zero, as the GRBL post prints
// them, written at `at` (floorRoom bytes); returns the end.
char* floorNumber(char* at, double v) {
    char* const end = std::to_chars(at, at + floorRoom, v, std::chars_format::fixed, 3).ptr;
    if (end - at > 1 && at[0] == '-' && std::string_view(at + 1, end).find_first_not_of("0.") == std::string_view::npos) {
        std::memmove(at, at + 1, static_cast<std::size_t>(end - at - 1));
        return end - 1;
    }
    return end;
}

char* floorWord(char* at, std::string_view word) {
    std::memcpy(at, word.data(), word.size());
    return at + word.size();
}

// Bytes the floor may write for a toolpath.
std::size_t floorCapacity(const PostToolpath& tp) { return tp.result.moves.size() * 64 + floorRoom; }

// The move lines of the straight GRBL output, written by pointer into a fresh
// buffer of floorCapacity bytes: modal X/Y/Z, the feed once per change.
std::string_view floorText(const PostToolpath& tp, double safeZ, std::unique_ptr<char[]>& buffer) {
    buffer = std::make_unique_for_overwrite<char[]>(floorCapacity(tp));
    char* const start = buffer.get();
    char* out = start;
    char num[3][floorRoom], last[3][floorRoom];
    std::size_t lastSize[3] = {0, 0, 0};
    lastSize[2] = static_cast<std::size_t>(floorNumber(last[2], safeZ) - last[2]);
    double lastRate = -1;
    static constexpr std::string_view letters[3] = {" X", " Y", " Z"};
    for (const Move& m : tp.result.moves) {
        const double v[3] = {m.to.x, m.to.y, m.to.z};
        std::size_t size[3];
        bool write[3], any = false;
        for (int k = 0; k < 3; ++k) {
            size[k] = static_cast<std::size_t>(floorNumber(num[k], v[k]) - num[k]);
            write[k] = size[k] != lastSize[k] || std::memcmp(num[k], last[k], size[k]) != 0;
            any = any || write[k];
        }
        if (!any) continue;
        out = floorWord(out, m.kind == MoveKind::rapid ? "G0" : "G1");
        for (int k = 0; k < 3; ++k) {
            if (!write[k]) continue;
            out = floorWord(out, letters[k]);
            out = floorWord(out, std::string_view(num[k], size[k]));
            std::memcpy(last[k], num[k], lastSize[k] = size[k]);
        }
        if (m.kind != MoveKind::rapid) {
            const double rate = m.kind == MoveKind::plunge ? tp.result.tool.plungeRate : tp.result.tool.feedRate;
            if (rate != lastRate) {
                out = floorWord(out, " F");
                out = std::to_chars(out, out + floorRoom, rate, std::chars_format::fixed, 1).ptr;
                lastRate = rate;
            }
        }
        out = floorWord(out, "\r\n");
    }
    return {start, static_cast<std::size_t>(out - start)};
}

// The first line names the build (its commit and date), so it is left out of
// the hash: the fingerprint then holds from one build to the next.
std::uint64_t fnv1a(std::string_view text) {
    text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

double minOf(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void render(benchmark::State& state, const PostProcessor& post, bool withFloor) {
    const auto toolpaths = pocket();
    const JobSetup job = benchJob();
    const double loadBefore = bench::loadAverage();
    std::size_t bytes = 0;
    std::vector<double> renderSeconds, floorSeconds, renderCpu, floorCpu;
    std::uint64_t hash = 0;
    std::unique_ptr<char[]> floorBuffer;
    std::string_view floor;
    bool renderFirst = true;
    for (auto _ : state) {
        std::string text;
        floorBuffer.reset();
        const auto runRender = [&] {
            const double c0 = bench::processCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            text = post.render(job, toolpaths);
            renderSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            renderCpu.push_back(bench::processCpuSeconds() - c0);
        };
        const auto runFloor = [&] {
            if (!withFloor) return;
            const double c0 = bench::processCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            floor = floorText(toolpaths.front(), job.safeZ, floorBuffer);
            floorSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            floorCpu.push_back(bench::processCpuSeconds() - c0);
        };
        if (renderFirst) {
            runRender();
            runFloor();
        } else {
            runFloor();
            runRender();
        }
        renderFirst = !renderFirst;
        state.SetIterationTime(renderSeconds.back());
        bytes += text.size();
        hash = fnv1a(text);
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(floor.data());
    }
    state.counters["min_ms"] = 1e3 * minOf(renderSeconds);
    state.counters["median_ms"] = 1e3 * medianOf(renderSeconds);
    if (withFloor) {
        // The floor must write what the straight post writes, or its figure means nothing.
        const std::string straight = post.withArcs(false).render(job, toolpaths);
        if (straight.find(floor) == std::string::npos) state.SkipWithError("the floor's text differs from the post's");
        // Each render and its floor run in turns, so the ratio of the minima
        // compares the two at their least disturbed.
        state.counters["floorMin_ms"] = 1e3 * minOf(floorSeconds);
        state.counters["floorMedian_ms"] = 1e3 * medianOf(floorSeconds);
        state.counters["xFloor"] = minOf(renderSeconds) / minOf(floorSeconds);
        // CPU of all threads, which other programs on the machine stretch less.
        state.counters["cpuMin_ms"] = 1e3 * minOf(renderCpu);
        state.counters["floorCpuMin_ms"] = 1e3 * minOf(floorCpu);
    }
    state.counters["workers"] = GenerationContext::current()->budget().parallelWorkers;
    state.counters["loadBefore"] = loadBefore;
    state.counters["loadAfter"] = bench::loadAverage();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moveCount) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    char label[32];
    std::snprintf(label, sizeof label, "hash=%016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
}

// Every row runs on a generation context of its own, its workers held to the
// processors this process may use: the default budget asks for two even on one.
void renderOn(benchmark::State& state, const PostProcessor& post, bool withFloor, int workers) {
    GenerationContext::run(bench::contextFor(workers, ComputeBudget::mac().maxFieldCells),
                           [&] { render(state, post, withFloor); });
}
int allWorkers() { return ComputeBudget::mac().parallelWorkers; }

void renderGrblMillimetres(benchmark::State& state) { renderOn(state, PostProcessor::grblMM(), true, allWorkers()); }
BENCHMARK(renderGrblMillimetres)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Long runs are fitted on the generation's workers; the same render held to one and to two.
void renderGrblMillimetresOneWorker(benchmark::State& state) { renderOn(state, PostProcessor::grblMM(), true, 1); }
BENCHMARK(renderGrblMillimetresOneWorker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
void renderGrblMillimetresTwoWorkers(benchmark::State& state) { renderOn(state, PostProcessor::grblMM(), true, 2); }
BENCHMARK(renderGrblMillimetresTwoWorkers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void renderGrblMillimetresStraight(benchmark::State& state) {
    renderOn(state, PostProcessor::grblMM().withArcs(false), true, allWorkers());
}
BENCHMARK(renderGrblMillimetresStraight)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Custom posts with their own modal and numbering rules, beside the GRBL figure.
void renderMach3(benchmark::State& state) {
    renderOn(state, ControllerProfile::mach3().post(Units::millimeters), false, allWorkers());
}
BENCHMARK(renderMach3)->Unit(benchmark::kMillisecond)->UseManualTime();

void renderMassoNumbered(benchmark::State& state) {
    renderOn(state, ControllerProfile::masso().post(Units::millimeters), false, allWorkers());
}
BENCHMARK(renderMassoNumbered)->Unit(benchmark::kMillisecond)->UseManualTime();

// The post editor renders its sample preview again on every edit.
void renderCustomPostPreview(benchmark::State& state) {
    const PostProcessor post(CustomPost::mach3(Units::millimeters));
    for (auto _ : state) benchmark::DoNotOptimize(CustomPostSample::gcode(post));
}
BENCHMARK(renderCustomPostPreview)->Unit(benchmark::kMicrosecond);

} // namespace
