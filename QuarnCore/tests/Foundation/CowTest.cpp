#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Cow.h"

using quarn::Cow;

namespace {

TEST(Cow, CopiesShareUntilOneIsWritten) {
    Cow<std::vector<int>> a(std::vector<int>{1, 2, 3});
    Cow<std::vector<int>> b = a;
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

TEST(Cow, DefaultIsEmptyAndEqualityComparesValues) {
    Cow<std::vector<int>> empty;
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty, Cow<std::vector<int>>(std::vector<int>{}));
    EXPECT_EQ(Cow<std::vector<int>>(std::vector<int>{5}), Cow<std::vector<int>>(std::vector<int>{5}));
    EXPECT_NE(Cow<std::vector<int>>(std::vector<int>{5}), empty);
    // Shared storage is equal without looking, even for a value unequal to itself.
    Cow<double> nan(NAN);
    Cow<double> same = nan;
    EXPECT_EQ(nan, same);
    EXPECT_NE(nan, Cow<double>(NAN));
}

} // namespace
