// Flattening throughput: points produced per second for curves made of many
// arcs and cubics, at the program's tolerance and at a fine one.

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Geometry/PathCurve.h"
#include "Turns.h"

namespace {

using namespace quarn;

// A closed wavy ring of n segments alternating bulge arcs and cubics, like an
// imported outline with many small curves.
PathCurve wavyRing(int n, double radius) {
    std::vector<PathSegment> segs;
    segs.reserve(static_cast<std::size_t>(n));
    // Point i of n on a circle whose radius swings by 10 % in seven waves, so radius 100 gives
    // points between 90 and 110 from the centre.
    const auto at = [&](int i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double r = radius * (1 + 0.1 * std::sin(7 * a));
        return Vec2(r * std::cos(a), r * std::sin(a));
    };
    for (int i = 1; i <= n; ++i) {
        const Vec2 from = at(i - 1);
        // The modulo brings the last segment back to at(0), so the ring closes exactly on its
        // start.
        const Vec2 to = at(i % n);
        if (i % 2) {
            // The pattern repeats every four segments: bulge 0.4, cubic, bulge -0.25, cubic.
            segs.push_back(PathSegment::arc(to, i % 4 == 1 ? 0.4 : -0.25));
        } else {
            // The control points lie on opposite sides of the chord, which makes an S shape. From
            // (0,0) to (6,0) they are (2,3) and (4,-3).
            const Vec2 d = to - from;
            const Vec2 nrm(-d.y, d.x);
            segs.push_back(PathSegment::cubic(from + d / 3 + nrm * 0.5, from + d * 2 / 3 - nrm * 0.5, to));
        }
    }
    return {at(0), std::move(segs)};
}

void flattenRing(benchmark::State& state) {
    const PathCurve ring = wavyRing(static_cast<int>(state.range(0)), 100);
    // The second argument is a switch, not a tolerance: 0 takes the program's own, anything else
    // 0.001.
    const double tolerance = state.range(1) == 0 ? curveTolerance : 0.001;
    std::size_t points = 0;
    for (auto _ : state) {
        const auto pts = ring.flattened(true, tolerance);
        points += pts.size();
        benchmark::DoNotOptimize(pts.data());
    }
    // kIsRate divides by the elapsed time of the whole run, so points must add up over the
    // iterations.
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(flattenRing)->Args({1000, 0})->Args({1000, 1})->Args({20000, 0})->Unit(benchmark::kMicrosecond);

void flattenCircles(benchmark::State& state) {
    std::vector<PathCurve> circles;
    // Radii run from 0.5 to 50.4, mixing circles that need few points with ones that need many.
    for (int i = 0; i < 500; ++i) circles.push_back(PathCurve::circle(Vec2(i, 0), 0.5 + i * 0.1));
    std::size_t points = 0;
    for (auto _ : state) {
        for (const auto& c : circles) {
            const auto pts = c.flattened(true);
            points += pts.size();
            benchmark::DoNotOptimize(pts.data());
        }
    }
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(flattenCircles)->Unit(benchmark::kMicrosecond);

void flattenSingleCubic(benchmark::State& state) {
    std::size_t points = 0;
    for (auto _ : state) {
        // One curve alone shows the cost per call, without a ring's other segments.
        const auto pts = flattenCubic({0, 0}, {0, 50}, {50, 50}, {50, 0}, curveTolerance);
        points += pts.size();
        benchmark::DoNotOptimize(pts.data());
    }
    state.counters["points"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(flattenSingleCubic);

} // namespace
