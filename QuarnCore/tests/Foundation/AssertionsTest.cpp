#include <gtest/gtest.h>

#include <cassert>

// Every test runs in the sanitizer build, so an assertion compiled out there is
// never checked anywhere.
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_ASSERTION_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_ASSERTION_TEST_SANITIZED 1
#endif
#endif

namespace {

[[maybe_unused]] bool assertionFires() {
    bool fired = false;
    // assert() has no side effect when compiled out, so the flag stays false.
    assert((fired = true));
    return fired;
}

} // namespace

TEST(BuildChecks, SanitizerBuildRunsAssertions) {
#if defined(QUARN_ASSERTION_TEST_SANITIZED)
    EXPECT_TRUE(assertionFires()) << "the sanitizer build compiles assertions out (NDEBUG)";
#else
    GTEST_SKIP() << "not the sanitizer build";
#endif
}
