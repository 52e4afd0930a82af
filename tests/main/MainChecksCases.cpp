// The cases check-test-main.sh runs through the test main, one filter at a time.
#include <gtest/gtest.h>

TEST(TestMainCase, Passes) { SUCCEED(); }

TEST(TestMainCase, SkipsAsAllowed) { GTEST_SKIP() << "no screen here"; }

TEST(TestMainCase, SkipsUnlisted) { GTEST_SKIP() << "nobody listed this"; }

TEST(TestMainCase, SkipsInItsEntry) { GTEST_SKIP() << "the bus is missing"; }

TEST(TestMainCase, SkipsByPatternHere) { GTEST_SKIP() << "no vector kernel"; }
