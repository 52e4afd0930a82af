#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Cow.h"

using quarn::Cow;

namespace {

TEST(Cow, CopiesShareUntilWritten) {
    Cow<std::vector<int>> a(std::vector<int>{1, 2, 3});
    Cow<std::vector<int>> b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    b.mutate().push_back(4);
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a->size(), 3u);
    EXPECT_EQ(b->size(), 4u);
    // A sole holder writes in place.
    const int* before = b->data();
    b.mutate()[0] = 9;
    EXPECT_EQ(b->data(), before);
}

TEST(Cow, EqualityByIdentityThenContents) {
    Cow<std::string> a(std::string("x"));
    Cow<std::string> b(std::string("x"));
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a, b);
    b.mutate().push_back('y');
    EXPECT_NE(a, b);
    Cow<std::string> empty1, empty2;
    EXPECT_TRUE(empty1.sharesStorageWith(empty2));
    empty1.mutate().push_back('z');
    EXPECT_EQ(*empty2, "");
}

} // namespace
