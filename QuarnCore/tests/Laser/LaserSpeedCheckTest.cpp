/*
 * Checks the warnings about speed: a pass faster than the laser can move, and scan lines whose
 * overscan is too short for the head to reach full speed. Both start from the speeds of the
 * individual passes, taken from the pass table when it is on and from the tool otherwise. The
 * results feed the message texts and the suggested corrections, which are also tested here.
 * Calculations stay in mm and mm/min, and inches enter through typed values, rounding and display.
 */
#include <gtest/gtest.h>

#include <limits>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserSpeedCheck.h"
#include "QuarnCore/Project/ToolpathSpec.h"

using namespace quarn;

namespace {

namespace SC = LaserSpeedCheck;

// Makes a laser toolpath with half power, the given feed rate and no stored parameters. Without a
// pass list the feed rate is its one pass speed.
ToolpathSpec speedCheckSpec(const std::string& kind, double feed) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.kind = kind;
    s.tool.type = ToolType::laser;
    s.tool.laserPower = 0.5;
    s.tool.feedRate = feed;
    return s;
}

// Stores the list even when the switch is off, which lets tests show that switched-off rows are
// ignored but kept.
void givePassList(ToolpathSpec& s, const std::string& list, bool on = true) {
    s.parameters.set("passTable", on);
    s.parameters.set("passList", list);
}

// A laser with a chosen top speed in mm/min and an acceleration in mm/s². No acceleration means it
// is unknown, in which case the edge check has nothing to calculate with.
LaserMachine laserAt(double top, std::optional<double> acceleration) {
    LaserMachine m = LaserMachine::generic();
    m.rapidRate = top;
    m.acceleration = acceleration;
    return m;
}

TEST(LaserSpeedCheck, TopSpeedIsExceededOnlyBeyondAMillionthOfAMillimetre) {
    ToolpathSpec s = speedCheckSpec("laser-cut", 1000);
    const LaserMachine m = laserAt(6000, std::nullopt);
    // Typed in by hand: the editor itself writes one decimal.
    givePassList(s, "0.5:3000;0.6:6000.000001");
    EXPECT_EQ(SC::topSpeedExceeded(s, m), std::nullopt);
    givePassList(s, "0.5:3000;0.6:6000.01");
    EXPECT_EQ(SC::topSpeedExceeded(s, m), 6000.0);
    EXPECT_NE(SC::tooFastMessage(m.name, 6000, Units::millimeters).find("(100 mm/s)"), std::string::npos);
    // A row at 0 runs at the tool's feed rate.
    givePassList(s, LaserParameters::passListText({{0.5, 0}, {0.6, 100}}));
    EXPECT_EQ(SC::passSpeeds(s), (std::vector<double>{1000, 100}));
    s.tool.feedRate = 7000;
    // The row at 0 follows the tool, so raising the tool to 7000 is enough to exceed the limit.
    // The result is the laser's top speed, not the speed that was asked for.
    EXPECT_EQ(SC::topSpeedExceeded(s, m), 6000.0);
    // The table switched off leaves the tool's rate alone in charge.
    givePassList(s, LaserParameters::passListText({{0.5, 9000}}), false);
    s.tool.feedRate = 5000;
    EXPECT_EQ(SC::passSpeeds(s), (std::vector<double>{5000}));
    EXPECT_EQ(SC::topSpeedExceeded(s, m), std::nullopt);
    // No known top speed, no warning.
    s.tool.feedRate = 1e6;
    EXPECT_EQ(SC::topSpeedExceeded(s, laserAt(0, std::nullopt)), std::nullopt);
}

// A blank name becomes "Your laser" and other names are trimmed, including the line feed. In an
// inch job the feed is converted, 5000 / 25.4 = 196.9 in/min, but the figure in brackets stays in
// mm/s.
TEST(LaserSpeedCheck, TooFastMessageNamesTheLaserAndItsTopSpeed) {
    EXPECT_EQ(SC::tooFastMessage("  ", 6000, Units::millimeters),
              "Your laser tops out at 6000 mm/min (100 mm/s). It will run at that speed, so the burn will be darker "
              "than these settings suggest. A good starting point is half the top speed.");
    EXPECT_EQ(SC::tooFastMessage(" Shop diode\n", 5000, Units::inches),
              "Shop diode tops out at 196.9 in/min (83.3 mm/s). It will run at that speed, so the burn will be "
              "darker than these settings suggest. A good starting point is half the top speed.");
    EXPECT_EQ(SC::useTopSpeed(6000, Units::millimeters), "Use 6000 mm/min");
}

TEST(LaserSpeedCheck, CapSpeedsLowersTheToolAndOnlyTheFasterRows) {
    ToolpathSpec s = speedCheckSpec("laser-cut", 4000);
    SC::capSpeeds(s, 3000);
    EXPECT_EQ(s.tool.feedRate, 3000);
    // Capping a toolpath without a pass list must not create one.
    EXPECT_FALSE(s.parameters.get("passList"));

    // With the table off its rows stay as they are, however fast.
    ToolpathSpec off = speedCheckSpec("laser-cut", 2000);
    givePassList(off, LaserParameters::passListText({{0.5, 9000}}), false);
    const ParameterValues before = off.parameters;
    SC::capSpeeds(off, 3000);
    EXPECT_EQ(off.parameters, before);
    EXPECT_EQ(off.tool.feedRate, 2000);

    // Rows at or below the cap: the stored text is left byte for byte.
    ToolpathSpec slow = speedCheckSpec("laser-cut", 2000);
    slow.parameters.set("passTable", true);
    slow.parameters.set("passList", " 0.50 : 3000.0 ;0.4:0 ");
    // Makes sure the untidy text really holds two rows. Otherwise it could stay unchanged below
    // simply because nothing in it was readable.
    ASSERT_EQ(LaserParameters::passRows(" 0.50 : 3000.0 ;0.4:0 ").size(), 2u);
    const ParameterValues slowBefore = slow.parameters;
    SC::capSpeeds(slow, 3000);
    EXPECT_EQ(slow.parameters, slowBefore);

    ToolpathSpec fast = speedCheckSpec("laser-cut", 2000);
    givePassList(fast, LaserParameters::passListText({{0.5, 3500}, {0.4, 0}, {0.3, 1000}}));
    // The wanted 3000 is below the laser's 6000, so it serves as the cap. The row at 3500 drops to
    // 3000, 1000 stays, and 0 stays 0 because it means the tool's rate. The tool at 2000 is
    // already slow enough.
    SC::apply(fast, 3000, Units::millimeters, 6000);
    EXPECT_EQ(LaserParameters::passRows(*fast.parameters.get("passList")->stringValue()),
              (std::vector<LaserParameters::Pass>{{0.5, 3000}, {0.4, 0}, {0.3, 1000}}));
    EXPECT_EQ(fast.tool.feedRate, 2000);
}

// Images scan, and so do fills unless their mode is "line" or "offsetFill". An unknown mode such
// as "spiral" counts as the default fill, and the mode is ignored for other kinds.
TEST(LaserSpeedCheck, ScanningToolpathsByKindAndFillMode) {
    struct Case {
        const char* kind;
        std::optional<const char*> mode;
        bool scans;
    };
    for (const Case& c : {Case{"laser-image", std::nullopt, true}, Case{"laser-fill", std::nullopt, true},
                          Case{"laser-fill", "fill", true}, Case{"laser-fill", "fillLine", true},
                          Case{"laser-fill", "line", false}, Case{"laser-fill", "offsetFill", false},
                          Case{"laser-fill", "spiral", true}, Case{"laser-cut", std::nullopt, false},
                          Case{"profile", "fill", false}}) {
        ToolpathSpec s = speedCheckSpec(c.kind, 3000);
        if (c.mode) s.parameters.set("mode", *c.mode);
        EXPECT_EQ(SC::scans(s), c.scans) << c.kind << " " << c.mode.value_or("-");
    }
    ToolpathSpec numbered = speedCheckSpec("laser-fill", 3000);
    // A number stored as the mode is not a usable word, so it is read as the default fill, which
    // scans.
    numbered.parameters.set("mode", 1.0);
    EXPECT_TRUE(SC::scans(numbered));
}

TEST(LaserSpeedCheck, RampDistanceAndSuggestedOverscan) {
    // The distance is v² / 2a with v in mm/s: 6000 mm/min is 100 mm/s, and 100² / (2 × 1000) gives
    // 5 mm. A speed of zero or a negative acceleration gives 0 instead of a meaningless distance.
    EXPECT_DOUBLE_EQ(SC::rampDistance(6000, 1000), 5);
    EXPECT_DOUBLE_EQ(SC::rampDistance(12000, 500), 40);
    EXPECT_EQ(SC::rampDistance(0, 1000), 0);
    EXPECT_EQ(SC::rampDistance(6000, -1), 0);
    struct Case {
        double needed, suggested;
    };
    // The suggestion goes up to the next half millimetre and stays within 0..20. A tiny excess
    // such as 3.0000000001 is taken as calculation noise, or it would add a needless half
    // millimetre.
    for (const Case& c : {Case{3.21, 3.5}, Case{3.0, 3.0}, Case{3.0000000001, 3.0}, Case{3.01, 3.5}, Case{0.1, 0.5},
                          Case{40, 20}, Case{-2, 0}}) {
        EXPECT_DOUBLE_EQ(SC::suggestedOverscan(c.needed), c.suggested) << c.needed;
    }
}

TEST(LaserSpeedCheck, EdgeCheckComparesTheOverscanWithTheRunUp) {
    const LaserMachine m = laserAt(20000, 1000.0);
    ToolpathSpec fill = speedCheckSpec("laser-fill", 6000);
    fill.parameters.set("overscan", 2.0);
    const auto check = SC::edgeCheck(fill, m);
    ASSERT_TRUE(check);
    // The values are the distance needed, the present overscan, the suggested one, and whether the
    // need is beyond the longest overscan. Here 6000 mm/min at 1000 mm/s² needs 5 mm against 2.
    EXPECT_EQ(*check, (SC::EdgeCheck{5, 2, 5, false}));
    EXPECT_EQ(SC::darkEdgesMessage(*check, Units::millimeters),
              "The head needs 5 mm to reach full speed, but the overscan is 2 mm.");
    EXPECT_EQ(SC::setOverscan(check->suggested, Units::millimeters), "Set overscan to 5 mm");

    // Beyond the longest overscan.
    ToolpathSpec image = speedCheckSpec("laser-image", 12000);
    const auto far = SC::edgeCheck(image, laserAt(20000, 500.0));
    ASSERT_TRUE(far);
    EXPECT_EQ(*far, (SC::EdgeCheck{40, 2, 20, true})); // the default overscan is 2 mm
    EXPECT_EQ(SC::darkEdgesMessage(*far, Units::millimeters),
              "The head needs 40 mm to reach full speed, but the overscan is 2 mm. That's more than the longest "
              "overscan (20 mm), so a slower speed will give more even edges.");

    // The fastest pass counts, held to the laser's top speed: 9000 is cut to 7200 (7.2 mm at 1000 mm/s²).
    ToolpathSpec passes = speedCheckSpec("laser-fill", 3000);
    givePassList(passes, LaserParameters::passListText({{0.5, 0}, {0.5, 9000}}));
    passes.parameters.set("overscan", 7.0);
    const auto capped = SC::edgeCheck(passes, laserAt(7200, 1000.0));
    ASSERT_TRUE(capped);
    // Compared with a tolerance because 7.2 comes out of a floating-point calculation. The
    // suggestion is the next half step, 7.5.
    EXPECT_NEAR(capped->needed, 7.2, 1e-9);
    EXPECT_DOUBLE_EQ(capped->overscan, 7);
    EXPECT_DOUBLE_EQ(capped->suggested, 7.5);
    EXPECT_FALSE(capped->beyondRange);

    // Enough overscan, no acceleration, a line fill or a cut: no check.
    fill.parameters.set("overscan", 5.0);
    // An overscan exactly equal to the need is enough, so 5 against 5 gives no warning.
    EXPECT_EQ(SC::edgeCheck(fill, m), std::nullopt);
    fill.parameters.set("overscan", 2.0);
    EXPECT_EQ(SC::edgeCheck(fill, laserAt(20000, std::nullopt)), std::nullopt);
    EXPECT_EQ(SC::edgeCheck(fill, laserAt(20000, 0.0)), std::nullopt);
    ToolpathSpec lines = fill;
    lines.parameters.set("mode", "line");
    EXPECT_EQ(SC::edgeCheck(lines, m), std::nullopt);
    ToolpathSpec unknownMode = fill;
    unknownMode.parameters.set("mode", "zigzag");
    EXPECT_TRUE(SC::edgeCheck(unknownMode, m));
    EXPECT_EQ(SC::edgeCheck(speedCheckSpec("laser-cut", 6000), m), std::nullopt);
}

TEST(LaserSpeedCheck, DarkEdgesMessageRoundsTheNeedUpInTheJobUnits) {
    // The need is rounded up, so the text does not name a distance that is too short: 3.21 becomes
    // 3.3. An exact 3.2 must remain 3.2 and not be pushed to 3.3 by its binary form.
    EXPECT_EQ(SC::darkEdgesMessage({3.21, 2, 3.5, false}, Units::millimeters),
              "The head needs 3.3 mm to reach full speed, but the overscan is 2 mm.");
    EXPECT_EQ(SC::darkEdgesMessage({3.2, 2, 3.5, false}, Units::millimeters),
              "The head needs 3.2 mm to reach full speed, but the overscan is 2 mm.");
    EXPECT_EQ(SC::darkEdgesMessage({25.4, 12.7, 20, true}, Units::inches),
              "The head needs 1 in to reach full speed, but the overscan is 0.5 in. That's more than the longest "
              "overscan (0.7874 in), so a slower speed will give more even edges.");
    EXPECT_EQ(SC::length(2.54, Units::inches), "0.1 in");
}

TEST(LaserSpeedCheck, RecommendedAndTypedSpeeds) {
    struct Recommended {
        double top;
        Units units;
        double speed;
    };
    // Half the top speed, rounded in the job's units: 47.5 mm/min becomes 50, and 98.4 in/min
    // becomes 98. Where rounding would give zero, as with 4 mm/min or 0.39 in/min, the plain half
    // is kept.
    for (const Recommended& c : {Recommended{5000, Units::millimeters, 2500}, Recommended{95, Units::millimeters, 50},
                                 Recommended{8, Units::millimeters, 4}, Recommended{5000, Units::inches, 98 * 25.4},
                                 Recommended{20, Units::inches, 10}}) {
        EXPECT_NEAR(SC::recommended(c.top, c.units), c.speed, 1e-9) << c.top;
    }
    struct Typed {
        double typed;
        Units units;
        double top, speed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Typed speeds are in the job's units and come back in mm/min, held between 1 and the top
    // speed. So 50 in/min gives 1270, 100 in/min is 2540 and stops at 2000, and zero or NaN gives
    // 1.
    for (const Typed& c : {Typed{0, Units::millimeters, 6000, 1}, Typed{nan, Units::millimeters, 6000, 1},
                           Typed{100, Units::inches, 2000, 2000}, Typed{50, Units::inches, 2000, 1270},
                           Typed{2500, Units::millimeters, 6000, 2500}, Typed{9000, Units::millimeters, 6000, 6000}}) {
        EXPECT_NEAR(SC::clamp(c.typed, c.units, c.top), c.speed, 1e-9) << c.typed;
    }
}

} // namespace
