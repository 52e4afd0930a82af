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

namespace {

// A range replaced in place must read as the same range replaced in a plain
// vector, keep full chunks (so a later push and index still land right) and
// share the chunks before it.
TEST(CowList, ReplacingARangeReadsAsAVectorsEraseAndInsert) {
    struct Case {
        int size;
        std::size_t first, last;
        int with;
    };
    const Case cases[] = {
        {200, 130, 140, 10}, {200, 130, 140, 3}, {200, 130, 140, 90}, {200, 0, 200, 0}, {200, 0, 0, 5},
        {200, 200, 200, 70}, {200, 64, 128, 64}, {200, 63, 65, 1},   {64, 10, 64, 0},   {0, 0, 0, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " [" << c.first << ", " << c.last << ") with " << c.with);
        const CowList<int> original(upTo(c.size));
        std::vector<int> values(static_cast<std::size_t>(c.with));
        std::iota(values.begin(), values.end(), 1000);
        std::vector<int> expected = upTo(c.size);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.first),
                       expected.begin() + static_cast<std::ptrdiff_t>(c.last));
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.first), values.begin(), values.end());

        CowList<int> list = original;
        list.replace(c.first, c.last, values);
        EXPECT_EQ(list.vector(), expected);
        EXPECT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << i;
        constexpr std::size_t chunk = CowList<int>::chunkSize;
        if (c.first >= chunk) {
            EXPECT_EQ(&list[0], &original[0]);
        }
        // As many values as elements: the chunks after the range keep their storage too.
        if (values.size() == c.last - c.first && c.size > 0 &&
            (c.last + chunk - 1) / chunk < (std::size_t(c.size) + chunk - 1) / chunk) {
            EXPECT_EQ(&list[std::size_t(c.size) - 1], &original[std::size_t(c.size) - 1]);
        }
        EXPECT_EQ(original.vector(), upTo(c.size));
        // Moved out of a vector that keeps its room for the next values.
        CowList<int> moved = original;
        std::vector<int> room = values;
        room.reserve(room.size() + 100);
        const std::size_t capacity = room.capacity();
        moved.replaceFrom(c.first, c.last, room);
        EXPECT_EQ(moved.vector(), expected);
        EXPECT_EQ(room.capacity(), capacity);
        list.push_back(-7);
        expected.push_back(-7);
        EXPECT_EQ(list.vector(), expected);
        EXPECT_EQ(list.back(), -7);
    }
    CowList<int> list(upTo(10));
    EXPECT_THROW(list.replace(4, 11, {}), std::out_of_range);
    EXPECT_THROW(list.replace(5, 4, {}), std::out_of_range);
}

} // namespace
