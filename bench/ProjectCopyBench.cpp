// Undo keeps whole-project snapshots, so a copy of the document plus one edit
// must stay cheap, and many snapshots must share what they did not change.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "QuarnCore/Project/Project.h"
#include "Turns.h"

namespace {

// Live heap bytes of the whole program, so the snapshot benchmark can report
// what the snapshots themselves hold.
std::atomic<std::int64_t> liveBytes{0};

} // namespace

void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!p) throw std::bad_alloc();
    *p = n;
    liveBytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
    return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* q) noexcept {
    if (!q) return;
    auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
    liveBytes.fetch_sub(static_cast<std::int64_t>(*p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace {

using namespace quarn;

Project largeProject(int paths, int pointsEach) {
    std::vector<VectorPath> list;
    list.reserve(static_cast<std::size_t>(paths));
    for (int i = 0; i < paths; ++i) {
        std::vector<Vec2> pts;
        pts.reserve(static_cast<std::size_t>(pointsEach));
        for (int k = 0; k < pointsEach; ++k) {
            const double a = 2 * std::numbers::pi * k / pointsEach;
            pts.emplace_back(i % 100 * 30 + 10 * std::cos(a), i / 100 * 30 + 10 * std::sin(a));
        }
        list.emplace_back(Uuid::random(), std::move(pts), true);
    }
    return Project(Project::defaultJob(), std::move(list));
}

void nudge(Project& p, std::size_t index) {
    p.paths.mutableAt(index).modifyPoints([](std::vector<Vec2>& pts) { pts[0].x += 0.5; });
}

// Copy the document, move one path, and compare the copy with the original,
// as one edit of the application does.
void copyAndEditOnePath(benchmark::State& state) {
    const Project base = largeProject(static_cast<int>(state.range(0)), 100);
    std::size_t k = 0;
    for (auto _ : state) {
        Project copy = base;
        nudge(copy, k++ % base.paths->size());
        benchmark::DoNotOptimize(copy == base);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(copyAndEditOnePath)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A copy that nobody writes costs the reference counts of its lists.
void copyOnly(benchmark::State& state) {
    const Project base = largeProject(static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        Project copy = base;
        benchmark::DoNotOptimize(copy.paths->size());
    }
}
BENCHMARK(copyOnly)->Arg(10'000);

// 200 undo snapshots, each one path different from the one before.
void twoHundredSnapshots(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = liveBytes.load();
        std::vector<Project> snapshots;
        snapshots.reserve(200);
        snapshots.push_back(largeProject(static_cast<int>(state.range(0)), 100));
        const std::int64_t one = liveBytes.load() - before;
        state.ResumeTiming();
        for (std::size_t i = 1; i < 200; ++i) {
            snapshots.push_back(snapshots.back());
            nudge(snapshots.back(), i * 37 % snapshots.back().paths->size());
        }
        state.PauseTiming();
        const std::int64_t all = liveBytes.load() - before;
        state.counters["oneProjectMB"] = double(one) / 1e6;
        state.counters["snapshotsMB"] = double(all) / 1e6;
        state.counters["perSnapshotKB"] = double(all - one) / 199 / 1e3;
        snapshots.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(twoHundredSnapshots)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
