#include <gtest/gtest.h>

#include <numeric>

#include "QuarnCore/Foundation/CowList.h"

using namespace quarn;

namespace {

std::vector<int> upTo(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(CowList, ReadsLikeAVectorAcrossChunkBoundaries) {
    for (int n : {0, 1, 63, 64, 65, 200}) {
        SCOPED_TRACE(n);
        CowList<int> list(upTo(n));
        EXPECT_EQ(list.size(), std::size_t(n));
        EXPECT_EQ(list.vector(), upTo(n));
        EXPECT_EQ(std::accumulate(list.begin(), list.end(), 0), n * (n - 1) / 2);
        list.push_back(n);
        EXPECT_EQ(list.back(), n);
        EXPECT_EQ(list.vector(), upTo(n + 1));
        list.pop_back();
        EXPECT_EQ(list.vector(), upTo(n));
        EXPECT_EQ(list, CowList<int>(upTo(n))); // equal contents, separate storage
    }
}

TEST(CowList, WritingOneElementLeavesTheCopyAndOtherChunksAlone) {
    const CowList<int> original(upTo(200));
    CowList<int> copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));
    copy.mutableAt(130) = -1;
    EXPECT_EQ(original[130], 130);
    EXPECT_EQ(copy[130], -1);
    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_NE(copy, original);
    // Untouched chunks are the very same storage.
    EXPECT_EQ(&copy[0], &original[0]);
    EXPECT_EQ(&copy[199], &original[199]);
    EXPECT_NE(&copy[129], &original[129]);

    copy.mutableAt(130) = 130;
    EXPECT_EQ(copy, original);
}

TEST(CowList, BulkEditsKeepWhatTheyDoNotTouch) {
    const CowList<int> original(upTo(200));
    CowList<int> copy = original;
    copy.modifyEach([](int& v) { return v == 5 ? (v = 50, true) : false; });
    EXPECT_EQ(copy[5], 50);
    EXPECT_EQ(&copy[100], &original[100]);

    CowList<int> untouched = original;
    EXPECT_EQ(untouched.eraseIf([](int v) { return v > 1000; }), 0u);
    EXPECT_TRUE(untouched.sharesStorageWith(original));
    EXPECT_EQ(untouched.eraseIf([](int v) { return v % 2 == 1; }), 100u);
    EXPECT_EQ(untouched.size(), 100u);
    EXPECT_EQ(untouched[99], 198);
    EXPECT_EQ(original.size(), 200u);
}

} // namespace
