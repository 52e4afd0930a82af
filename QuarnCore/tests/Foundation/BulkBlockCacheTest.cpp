#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "ResidentMemory.h"

using namespace quarn;
using quarn::testing::residentKilobytes;
using quarn::testing::sanitizedAllocator;

namespace {

constexpr std::size_t unit = 64 * 1024;

void* block(std::size_t bytes) { return std::aligned_alloc(4096, bytes); }

TEST(BulkBlockCache, HandsBackOnlyAnExactSizeMostRecentFirst) {
    BulkBlockCache cache(16 * unit, 8);
    void* const a = block(2 * unit);
    void* const b = block(2 * unit);
    void* const c = block(3 * unit);
    cache.give(a, 2 * unit);
    cache.give(b, 2 * unit);
    cache.give(c, 3 * unit);
    EXPECT_EQ(cache.take(unit), nullptr);
    EXPECT_EQ(cache.take(2 * unit + 4096), nullptr);
    EXPECT_EQ(cache.take(2 * unit), b);
    EXPECT_EQ(cache.take(2 * unit), a);
    EXPECT_EQ(cache.take(2 * unit), nullptr);
    EXPECT_EQ(cache.keptBlocks(), 1u);
    EXPECT_EQ(cache.keptBytes(), 3 * unit);
    std::free(a);
    std::free(b);
}

// Beyond either limit the oldest blocks go first; a block larger than the byte
// limit is never kept and pushes nothing out.
TEST(BulkBlockCache, LimitsLetGoOfTheOldest) {
    struct Case {
        const char* name;
        std::size_t maxBytes, maxBlocks;
        std::vector<std::size_t> given; // in units, oldest first
        std::vector<bool> kept;
    };
    for (const Case& c : {Case{"BlockLimit", 100 * unit, 2, {1, 2, 3}, {false, true, true}},
                          Case{"ByteLimit", 4 * unit, 8, {2, 1, 1, 1}, {false, true, true, true}},
                          Case{"ByteLimitDropsSeveral", 5 * unit, 8, {1, 1, 2, 4}, {false, false, false, true}},
                          Case{"OversizedNotKept", 4 * unit, 8, {1, 2, 5}, {true, true, false}},
                          Case{"NoBlocksAllowed", 4 * unit, 0, {1}, {false}}}) {
        SCOPED_TRACE(c.name);
        BulkBlockCache cache(c.maxBytes, c.maxBlocks);
        // Sizes told apart by an extra page each, so a take names one block.
        std::vector<std::size_t> sizes;
        std::vector<void*> blocks;
        for (std::size_t k = 0; k < c.given.size(); ++k) {
            sizes.push_back(c.given[k] * unit + k * 4096);
            blocks.push_back(block(sizes.back()));
            cache.give(blocks.back(), sizes.back());
        }
        std::size_t keptBytes = 0, keptBlocks = 0;
        for (std::size_t k = 0; k < c.given.size(); ++k)
            if (c.kept[k]) {
                keptBytes += sizes[k];
                ++keptBlocks;
            }
        EXPECT_EQ(cache.keptBlocks(), keptBlocks);
        EXPECT_EQ(cache.keptBytes(), keptBytes);
        for (std::size_t k = 0; k < c.given.size(); ++k) {
            void* const got = cache.take(sizes[k]);
            EXPECT_EQ(got, c.kept[k] ? blocks[k] : nullptr) << "block " << k;
            std::free(got);
        }
    }
}

// A grid freed and made again reuses the block, and what is written to it
// afterwards is what is read back, although the block was handed to the
// kernel to reclaim at will while it waited.
TEST(BulkBlockCache, GridReusesAFreedBlockAndKeepsWhatIsWritten) {
    const BulkBlockCache::Use batch;
    const std::size_t n = 3 * BulkAllocator<std::uint32_t>::hugePage / sizeof(std::uint32_t) + 5;
    const std::uint32_t* firstData = nullptr;
    {
        BulkVector<std::uint32_t> first(n);
        std::iota(first.begin(), first.end(), 7u);
        firstData = first.data();
    }
    BulkVector<std::uint32_t> second(n);
    EXPECT_EQ(second.data(), firstData);
    std::iota(second.begin(), second.end(), 1000u);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) wrong += second[i] != 1000u + i;
    EXPECT_EQ(wrong, 0u);
}

// A cache that keeps blocks while in use keeps none with no use alive, and
// the end of the last use (copies and assignments count) lets go of them all.
TEST(BulkBlockCache, KeepsBlocksOnlyWhileInUse) {
    BulkBlockCache cache(16 * unit, 8, BulkBlockCache::Keeping::whileInUse);
    cache.give(block(unit), unit);
    EXPECT_EQ(cache.keptBlocks(), 0u) << "given with no use";
    std::optional<BulkBlockCache::Use> first(std::in_place, cache);
    cache.give(block(unit), unit);
    EXPECT_EQ(cache.keptBlocks(), 1u);
    std::optional<BulkBlockCache::Use> copy(*first);
    BulkBlockCache other(16 * unit, 8, BulkBlockCache::Keeping::whileInUse);
    BulkBlockCache::Use elsewhere(other);
    elsewhere = *first;  // now a use of `cache`, no longer of `other`
    EXPECT_EQ(other.uses(), 0u);
    EXPECT_EQ(cache.uses(), 3u);
    first.reset();
    cache.give(block(2 * unit), 2 * unit);
    EXPECT_EQ(cache.keptBlocks(), 2u) << "two uses still alive";
    copy.reset();
    EXPECT_EQ(cache.keptBlocks(), 2u);
    elsewhere = BulkBlockCache::Use(other);
    EXPECT_EQ(cache.uses(), 0u);
    EXPECT_EQ(cache.keptBlocks(), 0u);
    EXPECT_EQ(cache.keptBytes(), 0u);
    // A cache that always keeps is not emptied by uses that come and go.
    BulkBlockCache always(16 * unit, 8);
    { const BulkBlockCache::Use passing(always); }
    always.give(block(unit), unit);
    { const BulkBlockCache::Use passing(always); }
    EXPECT_EQ(always.keptBlocks(), 1u);
    always.clear();
}

// The shared cache's kept grids are handed to the kernel only lazily, so they
// stay resident until memory runs short: once the work ends they must really
// go back.
TEST(BulkBlockCache, TheSharedCacheHandsItsGridsBackWhenTheWorkEnds) {
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    const std::size_t n = (std::size_t{96} << 20) / sizeof(float);
    const long before = residentKilobytes();
    std::optional<BulkBlockCache::Use> work(std::in_place);
    {
        BulkVector<float> grid(n);
        std::fill(grid.begin(), grid.end(), 1.5f);
    }
    EXPECT_EQ(BulkBlockCache::shared().keptBlocks(), 1u);
    work.reset();
    EXPECT_EQ(BulkBlockCache::shared().keptBlocks(), 0u);
    EXPECT_LT(residentKilobytes() - before, 16 * 1024) << "kilobytes still resident after the work";
}

// Each thread keeps buffers between the contour levels it traces, at the
// size of the largest field it traced: once the work ends they go too, or a
// pool thread that traced one large pocket keeps that room for the session.
TEST(BulkBlockCache, EveryThreadsContourBuffersGoWhenTheWorkEnds) {
    if (sanitizedAllocator) GTEST_SKIP() << "resident memory is the sanitizer's here";
    // Squares of 2 mm at a 3 mm pitch over 250 mm: a level crosses nearly
    // every block of the field, each square with a ring of its own.
    DistanceField::Loops loops;
    for (int i = 0; i < 83; ++i)
        for (int j = 0; j < 83; ++j) {
            const double x = 3.0 * i, y = 3.0 * j;
            loops.push_back({{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}});
        }
    const DistanceField field(loops, 1.0, 0.1);
    const long before = residentKilobytes();

    constexpr int threads = 4;
    std::optional<BulkBlockCache::Use> work(std::in_place);
    std::latch traced(threads), finished(1);
    std::vector<std::thread> tracers;
    std::vector<std::size_t> rings(threads);
    for (int t = 0; t < threads; ++t)
        tracers.emplace_back([&, t] {
            rings[t] = field.contours(-0.3).size();
            traced.count_down();
            // Alive, as a pool's idle thread is.
            finished.wait();
        });
    traced.wait();
    const long tracing = residentKilobytes();
    work.reset();
    const long after = residentKilobytes();
    finished.count_down();
    for (std::thread& t : tracers) t.join();

    for (const std::size_t n : rings) EXPECT_EQ(n, 83u * 83u);
    EXPECT_GT(tracing - before, 32 * 1024) << "the tracers' buffers, in kilobytes";
    EXPECT_LT(after - before, 8 * 1024) << "kilobytes still resident after the work, of " << tracing - before
                                        << " while tracing";
}

// Room for at least the asked-for elements, the elements already there kept,
// whether the room is small enough for a plain reserve or spans huge pages.
TEST(BulkBuffer, ReserveInHugePagesKeepsElementsAndMakesRoom) {
    struct Record {
        double x, y, z;
        std::uint64_t tag;
    };
    for (const std::size_t extra : {std::size_t{10}, std::size_t{200'000}}) {
        SCOPED_TRACE(extra);
        std::vector<Record> v;
        for (std::uint64_t i = 0; i < 1000; ++i) v.push_back({1.0 * i, 2.0 * i, 3.0 * i, i});
        reserveInHugePages(v, extra);
        EXPECT_GE(v.capacity(), 1000 + extra);
        const Record* const room = v.data();
        for (std::uint64_t i = 0; i < extra; ++i) v.push_back({0, 0, 0, 1000 + i});
        EXPECT_EQ(v.data(), room) << "the room was too small";
        for (std::uint64_t i = 0; i < v.size(); ++i) {
            ASSERT_EQ(v[i].tag, i);
            if (i < 1000) {
                ASSERT_EQ(v[i].z, 3.0 * i);
            }
        }
    }
}

} // namespace
