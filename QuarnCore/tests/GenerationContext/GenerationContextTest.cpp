/*
 * Covers what surrounds one generation: the budget derived from the processor count, the context
 * bound to the running thread with its cancellation and progress, the process-wide slot for an
 * accelerated sweep, the cache key, and the priority of shared workers. A context carries its
 * budget and field cache, and code finds it through the current binding or else gets a shared
 * default. The tests therefore check that each binding is undone, and the slot test empties the
 * slot again.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "QuarnCore/GenerationContext/ComputeBackends.h"
#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"

using namespace quarn;

namespace {

// One processor count with the limits expected for it. The rows fit one worker per processor and
// one generation per two processors, neither below 2: three processors give 3 workers and 2
// generations.
struct PresetCase {
    int processors;
    int concurrent;
    int workers;
};

class MacPreset : public testing::TestWithParam<PresetCase> {};

TEST_P(MacPreset, FollowsProcessorCount) {
    const PresetCase c = GetParam();
    const ComputeBudget b = ComputeBudget::macFor(c.processors);
    EXPECT_EQ(b.maxConcurrentGenerations, c.concurrent) << "P=" << c.processors;
    EXPECT_EQ(b.parallelWorkers, c.workers) << "P=" << c.processors;
    EXPECT_EQ(b.maxFieldCells, 9'000'000);
    EXPECT_EQ(ComputeBudget::ipadFor(c.processors).parallelWorkers, c.workers);
    // Here the two presets part: with 16 processors the Mac one allows 8 generations at once and
    // this one stays at 2.
    EXPECT_EQ(ComputeBudget::ipadFor(c.processors).maxConcurrentGenerations, 2);
}

INSTANTIATE_TEST_SUITE_P(Processors, MacPreset,
                         testing::Values(PresetCase{1, 2, 2}, PresetCase{2, 2, 2}, PresetCase{3, 2, 3},
                                         PresetCase{4, 2, 4}, PresetCase{16, 8, 16}));

TEST(ComputeBudget, ReducedMacOnEightProcessors) {
    // Values stand in the order of the struct's fields, so a field added or moved there changes
    // what this line means. The first is half of 9,000,000.
    const ComputeBudget expected{4'500'000, 1'500'000, 8'000'000, 1, 4, false, true, true};
    EXPECT_EQ(ComputeBudget::macFor(8).reduced(), expected);
}

TEST(ComputeBudget, ReducedRoundsWorkersAndCells) {
    struct Case {
        int workers;
        int reducedWorkers;
    };
    // Workers are halved, rounding down, but not below 2: 17 gives 8, 3 would give 1 and becomes
    // 2, and 1 is even raised to 2.
    for (const Case c : {Case{1, 2}, Case{3, 2}, Case{4, 2}, Case{10, 5}, Case{17, 8}}) {
        ComputeBudget b = ComputeBudget::macFor(8);
        b.parallelWorkers = c.workers;
        EXPECT_EQ(b.reduced().parallelWorkers, c.reducedWorkers) << "workers " << c.workers;
    }
    ComputeBudget b = ComputeBudget::macFor(8);
    // An odd count shows the rounding: half of 9,000,001 becomes 4,500,000.
    b.maxFieldCells = 9'000'001;
    b.useGPU = false;
    const ComputeBudget once = b.reduced();
    EXPECT_EQ(once.maxFieldCells, 4'500'000);
    EXPECT_FALSE(once.useGPU) << "the GPU choice is kept";
    // Reducing again halves the cells again, while the single generation stays at 1 and does not
    // reach 0.
    const ComputeBudget twice = once.reduced();
    EXPECT_EQ(twice.maxFieldCells, 2'250'000);
    EXPECT_EQ(twice.maxSimulationCells, 750'000);
    EXPECT_EQ(twice.maxConcurrentGenerations, 1);
}

TEST(ComputeBudget, EqualityCoversEveryField) {
    const ComputeBudget base = ComputeBudget::macFor(8);
    // Each copy differs from the base in one field, so a field left out of the comparison fails
    // under its own index. A new field needs a copy of its own here.
    std::vector<ComputeBudget> variants(8, base);
    variants[0].maxFieldCells += 1;
    variants[1].maxSimulationCells += 1;
    variants[2].maxLaserImageCells += 1;
    variants[3].maxConcurrentGenerations += 1;
    variants[4].parallelWorkers += 1;
    variants[5].suggestClearance = !base.suggestClearance;
    variants[6].preferFastPreview = !base.preferFastPreview;
    variants[7].useGPU = !base.useGPU;
    for (std::size_t i = 0; i < variants.size(); ++i) EXPECT_NE(variants[i], base) << "field " << i;
    EXPECT_EQ(ComputeBudget::defaultBudget(), ComputeBudget::mac());
    EXPECT_EQ(ComputeBudget::mac(), ComputeBudget::macFor(ComputeBudget::activeProcessors()));
}

TEST(GenerationContext, DefaultContextIsSharedAndUsesMac) {
    const auto a = GenerationContext::current();
    const auto b = GenerationContext::current();
    ASSERT_TRUE(a);
    // This compares pointers: both calls must return the same object, not two with equal budgets.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->budget(), ComputeBudget::mac());
    EXPECT_EQ(a->fieldCache()->capacity(), 2);
}

TEST(GenerationContext, RunBindsNestsAndRestores) {
    const auto outer = std::make_shared<GenerationContext>(ComputeBudget::ipadFor(4));
    const auto inner = std::make_shared<GenerationContext>(ComputeBudget::macFor(4).reduced());
    // Taken before any binding, to show later that leaving the outermost run leads back to the
    // same default.
    const auto fallback = GenerationContext::current();

    const int result = GenerationContext::run(outer, [&] {
        EXPECT_EQ(GenerationContext::current(), outer);
        GenerationContext::run(inner, [&] { EXPECT_EQ(GenerationContext::current(), inner); });
        // The inner run must put back the binding it found, not clear it.
        EXPECT_EQ(GenerationContext::current(), outer);
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(GenerationContext::current(), fallback);

    // An error of the body passes through unchanged and the binding is undone.
    EXPECT_THROW(GenerationContext::run(outer, []() -> int { throw std::out_of_range("body"); }),
                 std::out_of_range);
    EXPECT_EQ(GenerationContext::current(), fallback);
}

TEST(GenerationContext, OtherThreadsDoNotSeeTheBinding) {
    const auto ctx = std::make_shared<GenerationContext>(ComputeBudget::ipadFor(4));
    // The binding belongs to the thread that made it. A thread started inside the body gets the
    // default context, so work handed to another thread has to take its context along.
    std::shared_ptr<GenerationContext> seenByWorker;
    GenerationContext::run(ctx, [&] {
        std::thread worker([&] { seenByWorker = GenerationContext::current(); });
        worker.join();
    });
    EXPECT_NE(seenByWorker, ctx);
    EXPECT_EQ(seenByWorker->budget(), ComputeBudget::mac());
}

TEST(GenerationContext, CancellationIsStickyAndThrows) {
    GenerationContext ctx;
    EXPECT_FALSE(ctx.isCancelled());
    EXPECT_NO_THROW(ctx.checkCancelled());
    ctx.cancel();
    // A second cancel changes nothing.
    ctx.cancel();
    EXPECT_TRUE(ctx.isCancelled());
    EXPECT_THROW(ctx.checkCancelled(), CancellationError);
    try {
        // Caught as the base class on purpose: code that handles Error in general also receives
        // cancellations, with this text.
        ctx.checkCancelled();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The operation was cancelled.");
    }
}

TEST(GenerationContext, ProgressReachesTheCurrentHandlerInOrder) {
    GenerationContext ctx;
    ctx.progress(0.1, "nobody listens");  // no handler: nothing happens

    std::vector<std::pair<double, std::string>> first, second;
    ctx.onProgress([&](double f, const std::string& label) { first.emplace_back(f, label); });
    ctx.progress(0.25, "seed");
    ctx.progress(-3, "unclamped");
    ctx.progress(0.25, "seed");  // repeated reports are not folded
    // Installing a handler replaces the one before, which gets no further reports; the new one is
    // not told of earlier ones.
    ctx.onProgress([&](double f, const std::string& label) { second.emplace_back(f, label); });
    ctx.progress(0.5, "sweep");

    const std::vector<std::pair<double, std::string>> expectedFirst{{0.25, "seed"}, {-3, "unclamped"}, {0.25, "seed"}};
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(second, (std::vector<std::pair<double, std::string>>{{0.5, "sweep"}}));
}

TEST(GenerationContext, HandlerMayReportAndReinstallWithoutDeadlock) {
    GenerationContext ctx;
    std::vector<std::string> labels;
    // The handler calls back into its own context, so no plain lock may be held while it runs. It
    // also replaces itself while two of its calls are still active, so the running handler has to
    // outlive its replacement.
    ctx.onProgress([&](double, const std::string& label) {
        labels.push_back(label);
        if (label == "outer") ctx.progress(1, "nested");
        if (label == "nested") ctx.onProgress([&](double, const std::string& l) { labels.push_back("new " + l); });
    });
    ctx.progress(0, "outer");
    ctx.progress(0, "after");
    // "outer" reports "nested" from within, and that call installs the new handler, which then
    // receives "after".
    EXPECT_EQ(labels, (std::vector<std::string>{"outer", "nested", "new after"}));
}

class RecordingSweep : public StockSweepBackend {
public:
    bool sweep(const StockSamples&, const ProfileTable&, const ProfileTable&, std::vector<float>&, int, int,
               float) override {
        return true;
    }
};

TEST(ComputeBackends, SlotHoldsTheLatestRegistration) {
    // This expects an empty slot at the start, so a test that registers a backend in this program
    // has to remove it again.
    EXPECT_FALSE(ComputeBackends::isAccelerated());
    EXPECT_EQ(ComputeBackends::stockSweep(), nullptr);

    const auto first = std::make_shared<RecordingSweep>();
    const auto second = std::make_shared<RecordingSweep>();
    ComputeBackends::registerStockSweep(first);
    EXPECT_TRUE(ComputeBackends::isAccelerated());
    ComputeBackends::registerStockSweep(second);
    EXPECT_EQ(ComputeBackends::stockSweep(), second);

    // Registering null empties the slot, which also restores the state other tests start from.
    ComputeBackends::registerStockSweep(nullptr);
    EXPECT_FALSE(ComputeBackends::isAccelerated());
    EXPECT_EQ(ComputeBackends::stockSweep(), nullptr);
}

TEST(FieldCacheKey, ZeroSignAndNaN) {
    // The two zeros compare equal but differ in their bits, so a key built from raw bits would
    // miss the cache for the same shape. Equal keys must have equal hashes as well.
    const FieldCache::Loops a{{{0.0, 1}, {2, 0.0}, {2, 2}}};
    const FieldCache::Loops b{{{-0.0, 1}, {2, -0.0}, {2, 2}}};
    EXPECT_EQ(FieldCache::key(a, 1, 0.5, 100), FieldCache::key(b, 1, 0.5, 100));
    EXPECT_EQ(FieldCache::key(a, 0.0, 0.5, 100).hash(), FieldCache::key(a, -0.0, 0.5, 100).hash());
    EXPECT_EQ(FieldCache::key(a, 0.0, 0.5, 100), FieldCache::key(a, -0.0, 0.5, 100));

    const FieldCache::Key withNaN = FieldCache::key(a, NAN, 0.5, 100);
    // NaN equals nothing, so such a key cannot be found again, and the inequality holds even
    // against itself.
    EXPECT_NE(withNaN, withNaN);

    // The digest follows the geometry, its order and the loop structure.
    const FieldCache::Loops reversed{{{2, 2}, {2, 0.0}, {0.0, 1}}};
    // The same three points in the same order, but cut into two loops: a digest of the points
    // alone could not tell them apart.
    const FieldCache::Loops split{{{0.0, 1}, {2, 0.0}}, {{2, 2}}};
    EXPECT_NE(FieldCache::loopDigest(a), FieldCache::loopDigest(reversed));
    EXPECT_NE(FieldCache::loopDigest(a), FieldCache::loopDigest(split));
    EXPECT_NE(FieldCache::key(a, 1, 0.5, 100), FieldCache::key(a, 1, 0.5, 101));
}

} // namespace

namespace quarn {
namespace {

// A generation lowered below the window hands its loops to TBB's shared
// workers: they run them no more urgently than it does.
TEST(WorkerArena, ItsWorkersRunNoMoreUrgentlyThanItsMaker) {
    // Below the test's own level, whatever `nice` it was started under.
    const int lowered = std::min(19, std::max(7, ThreadPriority::currentNice() + 2));
    // One slot for each index. An index is run by one thread, so the slots need no lock, and they
    // are read only after the join.
    std::vector<std::pair<std::thread::id, int>> ran(400);
    std::thread::id maker;
    std::atomic<bool> joined{false};
    // A thread of its own, because an unprivileged thread on Linux generally cannot raise its
    // priority again, and the tests that follow would stay lowered.
    std::thread([&] {
        // The target is at least 7, two above the present level beyond that, and at most 19: from
        // 0 it is 7, from 10 it is 12, from 18 it is 19.
        ThreadPriority::lowerCurrentThreadTo(lowered);
        maker = std::this_thread::get_id();
        WorkerArena arena(4);
        EXPECT_EQ(arena.workerNice(), lowered);
        // After ten seconds the maker stops waiting and runs the loop alone, so a machine without
        // a free worker does not hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ran.size(), 1), [&](const auto& r) {
                for (std::size_t i = r.begin(); i != r.end(); ++i) {
                    // The maker holds its tasks until a worker has come: on
                    // two loaded cores the one worker may take a while to wake.
                    if (std::this_thread::get_id() != maker) joined = true;
                    while (!joined && std::chrono::steady_clock::now() < giveUp)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // A short pause for each index, 80 milliseconds over all 400, leaves work for
                    // the workers to take.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ran[i] = {std::this_thread::get_id(), ThreadPriority::currentNice()};
                }
            });
        });
    }).join();
    bool workers = false;
    for (const auto& [thread, nice] : ran) {
        workers = workers || thread != maker;
        // A higher nice value means less urgent, so "at least" is the right direction.
        EXPECT_GE(nice, lowered);
    }
    // If the maker ran every index, the checks above held without showing anything about workers,
    // so the test reports a skip instead of a pass.
    if (!workers) GTEST_SKIP() << "no worker joined the arena on this machine";
}

} // namespace
} // namespace quarn
