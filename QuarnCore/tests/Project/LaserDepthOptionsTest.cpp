/*
 * Checks how a layer's depth, set against the deepest layer, becomes either a laser power or a
 * number of passes, and how the two modes map to their stored names. The tests are independent and
 * work on plain values, so each expected number can be followed by hand.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/LaserDepthOptions.h"

using namespace quarn;

namespace {

TEST(LaserDepthOptions, PowerFollowsTheDepthShareWithinATenthAndFull) {
    // The share is depth over deepest, held between a tenth and one: 0/4 gives 0.1 x 0.8 = 0.08,
    // 2/4 gives 0.4, and 9/4 stops at the full 0.8. A deepest of 0 allows no division and yields
    // full power.
    EXPECT_DOUBLE_EQ(LaserDepthOptions::power(0, 4, 0.8), 0.08);
    EXPECT_DOUBLE_EQ(LaserDepthOptions::power(2, 4, 0.8), 0.4);
    EXPECT_DOUBLE_EQ(LaserDepthOptions::power(9, 4, 0.8), 0.8);
    EXPECT_DOUBLE_EQ(LaserDepthOptions::power(2, 0, 0.8), 0.8);
}

TEST(LaserDepthOptions, PassesRoundHalvesAwayFromZeroAndNeverDropBelowOne) {
    struct Case {
        double depth, deepest;
        std::int64_t passes, expected;
    };
    // 2 of 4 with 3 passes is 1.5, which rounds to 2, while 0.4 of 4 is 0.3 and is lifted to 1.
    // Without a positive deepest the passes come back unscaled, but still at least 1. The last
    // case would be about 3e300, beyond a 64-bit integer, so the result is capped at 1e12.
    for (const Case& c : {Case{2, 4, 3, 2}, Case{0.4, 4, 3, 1}, Case{4, 4, 0, 1}, Case{1, 4, 4, 1}, Case{2, 4, 4, 2},
                          Case{4, 4, 4, 4}, Case{0.5, 4, 4, 1}, Case{3, 0, 5, 5}, Case{3, -1, 0, 1},
                          Case{1e200, 1e-100, 3, 1000000000000}}) {
        EXPECT_EQ(LaserDepthOptions::passesFor(c.depth, c.deepest, c.passes), c.expected)
            << c.depth << " of " << c.deepest << " with " << c.passes;
    }
}

TEST(LaserDepthOptions, ModesByStoredName) {
    EXPECT_EQ(laserDepthModeFromRawValue("morePasses"), LaserDepthMode::morePasses);
    EXPECT_EQ(laserDepthModeFromRawValue("darker"), LaserDepthMode::darker);
    EXPECT_EQ(laserDepthModeFromRawValue("Darker"), std::nullopt);
    EXPECT_EQ(label(LaserDepthMode::morePasses), "More passes");
    EXPECT_EQ(rawValue(LaserDepthMode::morePasses), "morePasses");
    EXPECT_EQ(LaserDepthOptions{}.passes, 3);
}

} // namespace
