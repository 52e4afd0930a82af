/*
 * Checks the short texts shown beside laser settings: estimated time, power, speed, power mode and
 * the place where a preset is saved. Each function turns a number or a name, in some cases
 * together with a laser, into a finished phrase. The cases sit close to the rounding limits and
 * include values that are not finite, since the phrase has to stay readable for those too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserSettingsText.h"

using namespace quarn;

namespace {

// Seconds are rounded before the unit is chosen, so 59.5 becomes "1 min" and not "60 s". In the
// same way 3599.4 stays at 59 min 59 s, while 3599.5 reaches the hour. Below half a second, and
// for negative, NaN or infinite times, the text is "Under 1 s".
TEST(LaserSettingsText, TimeRoundsToWholeSecondsThenMinutes) {
    struct Case {
        double seconds;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.49, "Under 1 s for this toolpath"}, Case{-3, "Under 1 s for this toolpath"},
                          Case{nan, "Under 1 s for this toolpath"}, Case{inf, "Under 1 s for this toolpath"},
                          Case{0.5, "About 1 s for this toolpath"}, Case{42, "About 42 s for this toolpath"},
                          Case{59.49, "About 59 s for this toolpath"}, Case{59.5, "About 1 min for this toolpath"},
                          Case{120, "About 2 min for this toolpath"}, Case{150, "About 2 min 30 s for this toolpath"},
                          Case{3599.4, "About 59 min 59 s for this toolpath"},
                          Case{3599.5, "About 1 h 00 min for this toolpath"},
                          Case{3720, "About 1 h 02 min for this toolpath"},
                          // The hours count whole minutes of the unrounded time: 7199 s is 119.98 min.
                          Case{7199, "About 2 h 00 min for this toolpath"},
                          Case{36000 + 59 * 60 + 29, "About 10 h 59 min for this toolpath"}}) {
        EXPECT_EQ(LaserSettingsText::time(c.seconds), c.text) << c.seconds;
    }
}

// The power share is held to 0..1 and multiplied by the laser's largest S value: 0.5 of 255 is
// 127.5, shown as S128. NaN counts as 0. Watts appear just when the rating is above zero, so a
// missing rating and a rating of 0 read the same.
TEST(LaserSettingsText, PowerCaptionInSWordsAndWatts) {
    LaserMachine plain = LaserMachine::generic();
    LaserMachine tenWatts = plain;
    tenWatts.ratedWatts = 10;
    LaserMachine zeroWatts = plain;
    zeroWatts.ratedWatts = 0;
    LaserMachine marlin = LaserMachine::marlinLaser();
    marlin.ratedWatts = 5.5;
    struct Case {
        double power;
        // The cases point at the local machines above, which avoids copying them and lets several
        // cases share one laser.
        const LaserMachine* machine;
        const char* text;
    };
    for (const Case& c : {Case{0.5, &plain, "S500 of S1000"}, Case{0.5, &tenWatts, "S500 of S1000 \u00b7 \u2248 5.0 W"},
                          Case{0.5, &zeroWatts, "S500 of S1000"}, Case{1.4, &plain, "S1000 of S1000"},
                          Case{1.4, &tenWatts, "S1000 of S1000 \u00b7 \u2248 10.0 W"},
                          Case{-0.1, &tenWatts, "S0 of S1000 \u00b7 \u2248 0.0 W"},
                          Case{std::numeric_limits<double>::quiet_NaN(), &plain, "S0 of S1000"},
                          // 0.0005 × 1000 is a half: away from zero.
                          Case{0.0005, &plain, "S1 of S1000"},
                          Case{0.5, &marlin, "S128 of S255 \u00b7 \u2248 2.8 W"}}) {
        EXPECT_EQ(LaserSettingsText::powerCaption(c.power, *c.machine), c.text) << c.power;
    }
}

// Divides by 60 and keeps one decimal, dropping it when it is zero. At the lower end 3 mm/min is
// 0.05 and shows as 0.1, while 2 mm/min shows as 0. Negative speeds keep their sign and are not
// clamped.
TEST(LaserSettingsText, SpeedCaptionInMillimetresPerSecond) {
    struct Case {
        double mmPerMin;
        const char* text;
    };
    for (const Case& c : {Case{1500, "= 25 mm/s"}, Case{1000, "= 16.7 mm/s"}, Case{0, "= 0 mm/s"},
                          Case{3, "= 0.1 mm/s"}, Case{2, "= 0 mm/s"}, Case{6006, "= 100.1 mm/s"},
                          Case{-1000, "= -16.7 mm/s"}}) {
        EXPECT_EQ(LaserSettingsText::speedCaption(c.mmPerMin), c.text) << c.mmPerMin;
    }
}

TEST(LaserSettingsText, PowerModeLabelsFollowTheLaserForItsOwnSetting) {
    using PM = LaserParameters::PowerMode;
    LaserMachine dynamicLaser = LaserMachine::generic();
    LaserMachine constantLaser = LaserMachine::marlinLaser();
    // The labels below depend on these two presets differing. If a preset's flag changed, the test
    // would stop here instead of failing with a puzzling label.
    ASSERT_TRUE(dynamicLaser.dynamicPower);
    ASSERT_FALSE(constantLaser.dynamicPower);
    EXPECT_EQ(LaserSettingsText::powerModeLabel(PM::laser, dynamicLaser), "Laser's setting (Dynamic M4)");
    EXPECT_EQ(LaserSettingsText::powerModeLabel(PM::laser, constantLaser), "Laser's setting (Constant M3)");
    // An explicit mode has the same label on both lasers; the machine matters just for the mode
    // that defers to it.
    for (const LaserMachine* m : {&dynamicLaser, &constantLaser}) {
        EXPECT_EQ(LaserSettingsText::powerModeLabel(PM::constant, *m), "Constant (M3)");
        EXPECT_EQ(LaserSettingsText::powerModeLabel(PM::dynamic, *m), "Dynamic (M4)");
    }
}

// Spaces and tabs are removed at the ends, while those around an inner slash stay. A name that is
// empty after trimming becomes "My Materials".
TEST(LaserSettingsText, SavedNamesTheTrimmedFolder) {
    EXPECT_EQ(LaserSettingsText::saved("  "), "Saved in Laser / My Materials");
    EXPECT_EQ(LaserSettingsText::saved(""), "Saved in Laser / My Materials");
    EXPECT_EQ(LaserSettingsText::saved("\t Plywood \t"), "Saved in Laser / Plywood");
    EXPECT_EQ(LaserSettingsText::saved(" Plywood / 3 mm "), "Saved in Laser / Plywood / 3 mm");
    // This one is a C string, so its characters are compared and not its address.
    EXPECT_STREQ(LaserSettingsText::savePreset, "Save as preset\u2026");
}

} // namespace
