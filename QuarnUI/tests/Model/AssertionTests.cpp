#include <gtest/gtest.h>

#include <QtGlobal>

// Qt's imported targets switch Q_ASSERT off outside Debug builds; the sanitizer
// build, where every test runs, keeps it on.
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_QT_ASSERTION_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_QT_ASSERTION_TEST_SANITIZED 1
#endif
#endif

namespace {

[[maybe_unused]] bool qtAssertionFires() {
    bool fired = false;
    Q_ASSERT((fired = true));
    return fired;
}

} // namespace

TEST(BuildChecks, SanitizerBuildRunsQtAssertions) {
#if defined(QUARN_QT_ASSERTION_TEST_SANITIZED)
    EXPECT_TRUE(qtAssertionFires()) << "the sanitizer build compiles Q_ASSERT out (QT_NO_DEBUG)";
#else
    GTEST_SKIP() << "not the sanitizer build";
#endif
}
