/*
 * Checks how much the burned surface varies in height, whether that exceeds the laser's focus
 * depth, and the texts that report it. The recognizers are run on the strings built by their
 * matching functions, so a change of wording has to keep both in step.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserFocus.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Move.h"

using namespace quarn;

namespace {

TEST(LaserFocus, ReliefRangeCountsOnlyFeedsWithoutADwell) {
    const std::vector<Move> travel{{MoveKind::rapid, {0, 0, 5}}, {MoveKind::plunge, {0, 0, -3}},
                                   {MoveKind::rapid, {9, 9, 20}}};
    EXPECT_EQ(LaserFocus::reliefRange(travel), 0);
    EXPECT_EQ(LaserFocus::reliefRange({}), 0);

    std::vector<Move> moves = travel;
    moves.push_back({MoveKind::feed, {1, 0, -1.5}});
    EXPECT_EQ(LaserFocus::reliefRange(moves), 0); // one height
    moves.push_back({MoveKind::feed, {2, 0, 2.7}});
    // Counting this dot would stretch the range to 2.7 + 10 = 12.7. Without it the heights run
    // from -1.5 to 2.7, which gives 4.2.
    moves.push_back({MoveKind::feed, {3, 0, -10}, 0.5f, std::nullopt, 200.0}); // a dot, not a surface
    moves.push_back({MoveKind::feed, {4, 0, 0.5}});
    EXPECT_DOUBLE_EQ(LaserFocus::reliefRange(moves), 4.2);
}

TEST(LaserFocus, OutOfFocusOnlyWithoutAZAxisAndBeyondTheDepth) {
    LaserMachine laser = LaserMachine::generic();
    laser.focusDepth = 3;
    EXPECT_TRUE(LaserFocus::outOfFocus(4.2, laser));
    EXPECT_FALSE(LaserFocus::outOfFocus(3, laser));
    // A tiny excess from rounding must not raise a warning: 1e-10 over the depth is tolerated,
    // 1e-8 is not.
    EXPECT_FALSE(LaserFocus::outOfFocus(3 + 1e-10, laser));
    EXPECT_TRUE(LaserFocus::outOfFocus(3 + 1e-8, laser));
    EXPECT_FALSE(LaserFocus::outOfFocus(0, laser));
    laser.hasZAxis = true;
    EXPECT_FALSE(LaserFocus::outOfFocus(4.2, laser));
}

TEST(LaserFocus, WarningTextInTheJobUnitsAndItsRecognition) {
    const std::string mm = LaserFocus::warning(4.2, 3, Units::millimeters);
    EXPECT_EQ(mm, "The surface varies 4.2 mm under this toolpath, but the laser stays sharp over 3 mm. Burn it in "
                  "parts at different heights, raise Focus depth in Zided Evureru if the lens allows it, or use a "
                  "laser with a Z axis.");
    // Both lengths are passed in millimeters whatever the job units, and only the text converts:
    // 12.7 / 25.4 = 0.5 and 5.08 / 25.4 = 0.2.
    EXPECT_EQ(LaserFocus::warning(12.7, 5.08, Units::inches),
              "The surface varies 0.5 in under this toolpath, but the laser stays sharp over 0.2 in. Burn it in "
              "parts at different heights, raise Focus depth in Zided Evureru if the lens allows it, or use a "
              "laser with a Z axis.");
    EXPECT_TRUE(LaserFocus::isFocusWarning(mm));
    EXPECT_FALSE(LaserFocus::isFocusWarning("the surface varies 4.2 mm"));
    // Having the phrase somewhere in the text is not enough. Here it follows a prefix, and the
    // line above has it in lower case and without the rest.
    EXPECT_FALSE(LaserFocus::isFocusWarning("Note: The surface varies"));
}

TEST(LaserFocus, CarveFirstNotesFollowTheZZero) {
    JobSetup top;
    top.zOrigin = ZOrigin::materialTop;
    JobSetup bed;
    bed.zOrigin = ZOrigin::machineBed;
    EXPECT_EQ(LaserFocus::carveFirstNote(top), "Burn after the router files, same XY zero, Z zero at the material top");
    EXPECT_EQ(LaserFocus::carveFirstNote(bed), "Burn after the router files, same XY zero, Z zero on the machine bed");
    EXPECT_EQ(LaserFocus::zZero(top), "Z zero at the material top");
    EXPECT_EQ(LaserFocus::zZero(bed), "Z zero on the machine bed");
    EXPECT_TRUE(LaserFocus::isCarveFirstNote(LaserFocus::carveFirstNote(top)));
    EXPECT_TRUE(LaserFocus::isCarveFirstNote(LaserFocus::carveFirstNote(bed)));
    // Recognition needs the complete note: the shared beginning without its Z zero ending is
    // refused, and so is a full note with one extra character.
    EXPECT_FALSE(LaserFocus::isCarveFirstNote("Burn after the router files, same XY zero"));
    EXPECT_FALSE(LaserFocus::isCarveFirstNote(LaserFocus::carveFirstNote(top) + "."));
    ASSERT_EQ(LaserFocus::presets.size(), 2u);
    // Presets are read by index here, so reordering them breaks these checks.
    EXPECT_EQ(LaserFocus::presets[1].label, "CO2, 2\u2033 lens");
    EXPECT_EQ(LaserFocus::presets[1].mm, 5.0);
}

} // namespace
