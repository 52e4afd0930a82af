/*
 * Shows that the cache drops the entry inserted first, whatever was used since, and that a field
 * is reused only when all arguments match. The tests count calls of the build function, which the
 * cache makes only on a miss.
 */
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/FieldCache.h"
#include "QuarnCore/Geometry/DistanceField.h"

using namespace quarn;

namespace {

// One loop of four corners, anticlockwise from the origin.
FieldCache::Loops squareOf(double side) { return {{{0, 0}, {side, 0}, {side, side}, {0, side}}}; }

// A cache driven through named keys, counting how often each field is built.
struct Harness {
    FieldCache cache{2};
    std::map<std::string, int> builds;

    FieldCache::FieldPtr get(const std::string& name, double side, double margin = 1) {
        // The name is not part of the key, only the label for counting, so a test must pair each
        // name with one side length.
        return cache.field(squareOf(side), margin, 0.5, 10'000, [&, name, side, margin] {
            ++builds[name];
            return std::make_shared<const DistanceField>(squareOf(side), margin, 0.5, 10'000);
        });
    }
};

TEST(FieldCache, EvictsInInsertionOrder) {
    Harness h;
    // Holding this pointer keeps the first field alive, so the one built later cannot have the
    // same address and the inequality below means something.
    const auto a = h.get("A", 1);
    EXPECT_EQ(h.get("A", 1), a) << "a hit returns the cached field";
    h.get("B", 2);
    h.get("C", 3);
    EXPECT_EQ(h.cache.count(), 2u);
    EXPECT_EQ(h.builds, (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"C", 1}}));

    // A was evicted: it is built again and pushes B out, leaving C and A.
    EXPECT_NE(h.get("A", 1), a);
    EXPECT_EQ(h.builds["A"], 2);
    h.get("C", 3);
    h.get("A", 1);
    EXPECT_EQ(h.builds["C"], 1);
    EXPECT_EQ(h.builds["A"], 2);
    // The line is C, A; B pushes out C and is built a second time.
    h.get("B", 2);
    EXPECT_EQ(h.builds["B"], 2);
}

TEST(FieldCache, HitsDoNotRefreshAnEntry) {
    Harness h;
    h.get("A", 1);
    h.get("B", 2);
    h.get("A", 1);  // hit: A stays the oldest
    h.get("C", 3);  // evicts A, not B
    h.get("B", 2);
    EXPECT_EQ(h.builds["B"], 1);
    h.get("A", 1);
    EXPECT_EQ(h.builds["A"], 2);
}

TEST(FieldCache, KeyCoversEveryArgument) {
    FieldCache cache(2);
    int builds = 0;
    // The field built is the same whatever the arguments, since only the key is under test.
    auto get = [&](const FieldCache::Loops& loops, double margin, double cell, std::int64_t limit) {
        return cache.field(loops, margin, cell, limit, [&] {
            ++builds;
            return std::make_shared<const DistanceField>(squareOf(1), 1, 0.5, 10'000);
        });
    };
    get(squareOf(1), 1, 0.5, 100);
    get(squareOf(1), 1, 0.5, 101);
    get(squareOf(1), 1, 0.5, 101);
    // Three calls, two builds: the limit of 101 was given twice.
    EXPECT_EQ(builds, 2);
    get(squareOf(1), 1, 0.25, 101);
    get(squareOf(1), 2, 0.25, 101);
    EXPECT_EQ(builds, 4);
    // A NaN margin never matches, not even itself.
    get(squareOf(1), NAN, 0.25, 101);
    get(squareOf(1), NAN, 0.25, 101);
    // Two equal calls with NaN add two builds.
    EXPECT_EQ(builds, 6);
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    get(squareOf(1), 2, 0.25, 101);
    EXPECT_EQ(builds, 7);
}

} // namespace
