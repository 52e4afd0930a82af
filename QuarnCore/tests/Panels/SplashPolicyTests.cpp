/*
 * Checks how environment variables choose the splash mode. A known QUARN_SPLASH word decides
 * first, in upper or lower case; failing that, the presence of a QUARN_ variable other than the
 * appearance setting skips the splash, and otherwise it shows.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Panels/SplashPolicy.h"

namespace quarn {
namespace {

using SplashPolicy::Mode;

TEST(SplashPolicy, ModeFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        Mode expected;
    };
    // QUARNISH lacks the underscore after QUARN, so it does not count as a hook. The leading space
    // in " yes" is not trimmed, which makes it an unknown word.
    const Case cases[] = {
        {{}, Mode::show},
        {{{"HOME", "/home/a"}, {"QUARNISH", "1"}}, Mode::show},
        {{{"QUARN_OPEN", "/tmp/a.quarn"}}, Mode::skip},
        {{{"QUARN_OPEN", ""}}, Mode::skip},
        // A user's setting, not a launch hook.
        {{{"QUARN_APPEARANCE", "dark"}}, Mode::show},
        {{{"QUARN_SPLASH", "hold"}}, Mode::hold},
        {{{"QUARN_SPLASH", "HOLD"}, {"QUARN_OPEN", "x"}}, Mode::hold},
        {{{"QUARN_SPLASH", "YES"}, {"QUARN_OPEN", "x"}}, Mode::show},
        {{{"QUARN_SPLASH", "1"}}, Mode::show},
        {{{"QUARN_SPLASH", "show"}}, Mode::show},
        {{{"QUARN_SPLASH", "off"}}, Mode::skip},
        {{{"QUARN_SPLASH", "False"}}, Mode::skip},
        // An unknown word falls through, and the key itself is a QUARN_ variable.
        {{{"QUARN_SPLASH", "maybe"}}, Mode::skip},
        {{{"QUARN_SPLASH", " yes"}}, Mode::skip},
    };
    for (const Case& c : cases) {
        // Lists the row's variables, so that a failure tells which case broke.
        std::string where;
        for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
        EXPECT_EQ(SplashPolicy::mode(c.env), c.expected) << where;
    }
}

} // namespace
} // namespace quarn
