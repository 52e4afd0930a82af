#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/CopyOnWrite.h"

using quarn::CopyOnWrite;

namespace {

TEST(CopyOnWrite, CopiesShareUntilOneIsWritten) {
    CopyOnWrite<std::vector<int>> a(std::vector<int>{1, 2, 3});
    CopyOnWrite<std::vector<int>> b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    b.mutate().push_back(4);
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(*a, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*b, (std::vector<int>{1, 2, 3, 4}));
    // A sole owner writes in place.
    const int* before = b->data();
    b.mutate()[0] = 9;
    EXPECT_EQ(b->data(), before);
}

TEST(CopyOnWrite, DefaultIsEmptyAndEqualityComparesValues) {
    CopyOnWrite<std::vector<int>> empty;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty, CopyOnWrite<std::vector<int>>(std::vector<int>{}));
    EXPECT_EQ(CopyOnWrite<std::vector<int>>(std::vector<int>{5}), CopyOnWrite<std::vector<int>>(std::vector<int>{5}));
    EXPECT_NE(CopyOnWrite<std::vector<int>>(std::vector<int>{5}), empty);
    // Shared storage is equal without looking, even for a value unequal to itself.
    CopyOnWrite<double> nan(NAN);
    CopyOnWrite<double> same = nan;
    EXPECT_EQ(nan, same);
    EXPECT_NE(nan, CopyOnWrite<double>(NAN));
}

} // namespace
