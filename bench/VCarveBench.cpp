// A V-carved sign of 300 letters (10 rows of 30, 20 mm tall, on a 600 x 400 mm
// board) with a 60° 12.7 mm bit: with no flat depth, with a flat depth of 3,
// and with a flat depth of 3 cleared by a 6 mm end mill first; then the inlay
// plug of the same sign. Each run reports its time split into field, centre
// lines, carving and floor clearing, the field cell the budget gives, moves,
// contour-cache hits and the worst cancellation latency.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "VCarveSign.h"

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "Turns.h"

using namespace quarn;
using Clock = std::chrono::steady_clock;

namespace {

// The runs follow one another as the generations of one batch do, reusing
// each other's freed grid blocks.
const quarn::BulkBlockCache::Use batch;

using bench::Loop;
using bench::Sign;
using bench::sign;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The V-carve's own steps timed one by one, as the strategy runs them.
void breakdown(benchmark::State& state, const Sign& s) {
    const auto context = std::make_shared<GenerationContext>();
    GenerationContext::run(context, [&] {
        const ToolpathSpec& spec = s.vcarve;
        const double tanHalf = spec.tool.vTan();
        auto t = Clock::now();
        const auto field = VCarveStrategy::cachedField(s.loops, ToolpathGenerator::fieldResolution());
        state.counters["fieldSeconds"] = since(t);
        state.counters["fieldCell"] = field->cellSize();
        t = Clock::now();
        const auto axis = field->medialAxis(VCarveStrategy::axisMinAngle, 0.0);
        std::vector<std::vector<double>> dist;
        for (const auto& line : axis) {
            dist.emplace_back();
            for (const Vec2 p : line) dist.back().push_back(field->exactDistance(p));
        }
        state.counters["centreLineSeconds"] = since(t);

        const double D = field->maxValue();
        const double flat = VCarveStrategy::flatDepth(spec);
        double dMax = D;
        if (s.clearance) dMax = std::min(tanHalf * flat + s.clearance->tool.diameter / 2 + 0.1 + spec.vStepover, D);
        DistanceField::ContourCache contours(field);
        MoveBuilder builder(5, 1);
        double carving = 0, floor = 0, requests = 0, previous = 0;
        const auto limits = VCarveStrategy::passLimits(spec, D);
        for (std::size_t i = 0; i < limits.size(); ++i) {
            const double L = limits[i];
            t = Clock::now();
            VCarveStrategy::carveRuns(
                builder, VCarveStrategy::axisPaths(axis, dist, tanHalf, previous * tanHalf, L * tanHalf, L), *field,
                tanHalf);
            carving += since(t);
            if (dMax > L * tanHalf + 1e-6) {
                const bool last = i + 1 == limits.size();
                const double step = last ? spec.vStepover : std::max(spec.vStepover, spec.tool.stepdown * tanHalf);
                requests += std::ceil((dMax - L * tanHalf) / step);
                t = Clock::now();
                VCarveStrategy::clearFloor(builder, contours, L * tanHalf, L, step, dMax, false);
                floor += since(t);
            }
            previous = L;
        }
        state.counters["carvingSeconds"] = carving;
        state.counters["floorSeconds"] = floor;
        // Levels asked for beyond those computed: the later passes' reuse.
        state.counters["contourHits"] = std::max(0.0, requests - static_cast<double>(contours.count()));
    });
}

// Spins from the cancel until the generation gives up: in a profile, the
// other threads' samples taken while this one is on the stack name what ran
// without looking at the flag.
[[gnu::noinline]] void waitingForTheCancel(const std::atomic<bool>& finished) {
    while (!finished.load()) {
    }
}

// Cancels some milliseconds into a generation and reports the longest time
// until it gives up; each moment's latency goes to its own counter.
double worstCancelLatency(benchmark::State& state, const Sign& s, const ToolpathSpec& spec) {
    double worst = 0;
    for (const int ms : {20, 150, 400, 900, 1600}) {
        auto context = std::make_shared<GenerationContext>();
        Clock::time_point ended;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            try {
                ToolpathGenerator::generate(spec, s.project, ToolpathRegistry::shared(), context);
            } catch (const Error&) {
            }
            ended = Clock::now();
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const auto cancelled = Clock::now();
        context->cancel();
        waitingForTheCancel(finished);
        worker.join();
        const double latency = ended > cancelled ? std::chrono::duration<double, std::milli>(ended - cancelled).count() : 0;
        state.counters["cancelAt" + std::to_string(ms) + "Ms"] = latency;
        worst = std::max(worst, latency);
    }
    return worst;
}

// Every move's kind and position, so a change of result shows between builds.
std::uint64_t movesHash(const MoveList& moves, std::uint64_t h = 1469598103934665603ull) {
    const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const Move& m : moves) {
        mix(static_cast<std::uint64_t>(m.kind));
        mix(std::bit_cast<std::uint64_t>(m.to.x));
        mix(std::bit_cast<std::uint64_t>(m.to.y));
        mix(std::bit_cast<std::uint64_t>(m.to.z));
    }
    return h;
}

void run(benchmark::State& state, double flat, bool clear, const std::string& kind) {
    const Sign s = sign(flat, clear, kind);
    std::size_t moves = 0;
    std::uint64_t hash = 0;
    for (auto _ : state) {
        const auto context = std::make_shared<GenerationContext>();
        if (s.clearance) {
            const auto t = Clock::now();
            const auto cleared = ToolpathGenerator::generate(*s.clearance, s.project, ToolpathRegistry::shared(), context);
            moves += cleared.moves.size();
            hash = movesHash(cleared.moves);
            state.counters["clearanceSeconds"] = since(t);
        }
        const auto r = ToolpathGenerator::generate(s.vcarve, s.project, ToolpathRegistry::shared(), context);
        moves += r.moves.size();
        hash = movesHash(r.moves, hash ? hash : 1469598103934665603ull);
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.SetLabel(fmt::format("hash={:016x}", hash));
    if (kind == "vcarve") breakdown(state, s);
    state.counters["cancelLatencyMs"] = worstCancelLatency(state, s, s.vcarve);
}

void signNoFlatDepth(benchmark::State& state) { run(state, 0, false, "vcarve"); }
void signFlatDepth3(benchmark::State& state) { run(state, 3, false, "vcarve"); }
void signFlatDepth3Cleared(benchmark::State& state) { run(state, 3, true, "vcarve"); }
void signInlayPlug(benchmark::State& state) { run(state, 0, false, "vcarve-inlay"); }

BENCHMARK(signNoFlatDepth)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(signFlatDepth3)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(signFlatDepth3Cleared)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(signInlayPlug)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
