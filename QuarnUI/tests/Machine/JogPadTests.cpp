// The jog pad, its step picker and feed row.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"

namespace quarn {
namespace {

using machinetest::MachineHost;
using Strings = std::vector<std::string>;

// Value and result are both in the units passed in, not in millimetres.
TEST(JogStepPicker, NearestIsByRatio) {
    struct Case {
        double value;
        Units units;
        double nearest;
    };
    // Ratio and distance disagree for 5 mm: 1 is closer by distance (4 against 5), but 10 is only
    // 2 times away and 1 is 5 times, so 10 wins. In the same way 10 / 25.4, about 0.39 in, goes to
    // 1 (2.5 times) and not to 0.1 (3.9 times). Zero and negative values have no ratio and take
    // the smallest step.
    const std::vector<Case> cases{{3, Units::millimeters, 1},      {5, Units::millimeters, 10},
                                  {2.5, Units::millimeters, 1},    {30, Units::millimeters, 50},
                                  {0, Units::millimeters, 0.1},    {-1, Units::millimeters, 0.1},
                                  {0, Units::inches, 0.005},       {-1, Units::inches, 0.005},
                                  {0.03, Units::inches, 0.05},     {10 / 25.4, Units::inches, 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(JogStepPicker::nearest(c.value, c.units), c.nearest) << c.value;
}

TEST(JogStepPicker, ListsAscendingAndSnapsOnShowingAndOnUnits) {
    // The 1 is in millimetres: about 0.039 in, whose nearest step is 0.05 in, so mm() answers 1.27
    // and not the 1 it was given.
    JogStepPicker inches("Step", 1, Units::inches);
    QStringList shown;
    for (int k = 0; k < inches.count(); ++k) shown << inches.itemText(k);
    EXPECT_EQ(shown, (QStringList{"0.005 in", "0.01 in", "0.05 in", "0.1 in", "1 in"}));
    EXPECT_EQ(inches.currentText(), QString("0.05 in"));
    EXPECT_DOUBLE_EQ(inches.mm(), 1.27);

    JogStepPicker mm("Step", 5, Units::millimeters);
    EXPECT_EQ(mm.currentText(), QString("10 mm"));
    EXPECT_DOUBLE_EQ(mm.mm(), 10);
    std::vector<double> told;
    // Connected after the constructor has moved 5 to 10, so only the change of units can be heard.
    QObject::connect(&mm, &JogStepPicker::mmChanged, [&](double v) { told.push_back(v); });
    // 10 mm is about 0.39 in, which snaps to 1 in. The stored step therefore grows to 25.4 mm, and
    // listeners are told once.
    mm.setUnits(Units::inches);
    EXPECT_DOUBLE_EQ(mm.mm(), 25.4);
    EXPECT_EQ(told, std::vector<double>{25.4});
}

TEST(JogFeedRow, ShowsInDisplayUnitsAndStoresMillimetres) {
    // One decimal is kept and a trailing .0 is dropped: 0.04 rounds to 0.0, and 1.2 mm is 0.047
    // in, so both read "0".
    EXPECT_EQ(JogFeedRow::shown(0.04, Units::millimeters), QString("0"));
    EXPECT_EQ(JogFeedRow::shown(1.2, Units::inches), QString("0"));
    // 1000 / 25.4 is 39.37. The expected text goes through QLocale, so the test also passes where
    // the decimal sign is a comma.
    EXPECT_EQ(JogFeedRow::shown(1000, Units::inches), QLocale().toString(39.4, 'f', 1));
    QWidget window;
    auto* row = new JogFeedRow("Feed", 1000, Units::inches, &window);
    window.show();
    testing::settle();
    EXPECT_EQ(row->field()->text(), QLocale().toString(39.4, 'f', 1));
    testing::typeInto(row->field(), "40");
    // 40 in × 25.4 = 1016 mm.
    EXPECT_DOUBLE_EQ(row->mmPerMin(), 1016);
    auto* tiny = new JogFeedRow("Feed", 0.04, Units::millimeters, &window);
    // A child made after its window was shown stays hidden until it is shown itself.
    tiny->show();
    EXPECT_EQ(tiny->field()->text(), QString("0"));
}

TEST(JogPad, ArrowsZColumnAndCentre) {
    MachineHost host;
    host.connectIdentified();
    int centred = 0;
    // The steps are 1 for X and Y and 0.5 for Z at a feed of 800, as the recorded presses below
    // repeat.
    auto* pad = new JogPad(*host.object, 1, 0.5, 800, true, "Go to the origin", [&] { ++centred; });
    host.layout->addWidget(pad, 0, Qt::AlignLeft | Qt::AlignTop);
    host.showActive();
    auto* right = pad->arrow(1, 0, 0);
    auto* zUp = pad->arrow(0, 0, 1);
    auto* zDown = pad->arrow(0, 0, -1);
    auto* up = pad->arrow(0, 1, 0);
    ASSERT_TRUE(right && zUp && zDown && up);
    // QRect::right() is the last column inside the rectangle, so one more is taken off to get the
    // true gap of 6 pixels.
    EXPECT_EQ(zUp->geometry().left() - right->geometry().right() - 1, 6);
    EXPECT_EQ(zUp->geometry().top(), up->geometry().top());
    EXPECT_EQ(zDown->geometry().top(), pad->arrow(0, -1, 0)->geometry().top());
    EXPECT_EQ(zUp->accessibleName(), QString("Jog Z up"));
    QTest::mouseClick(zUp, Qt::LeftButton, {}, {5, 5});
    QTest::mouseClick(right, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(host.jogs(), (Strings{"press Z+ 0.5 800", "release Z+ release", "press X+ 1 800", "release X+ release"}));
    QTest::mouseClick(pad->centerButton(), Qt::LeftButton);
    EXPECT_EQ(centred, 1);
    EXPECT_EQ(pad->centerButton()->toolTip(), QString("Go to the origin"));
    testing::saveScreenshot(*host.window, "jog-pad");
    pad->setJogEnabled(false);
    EXPECT_FALSE(pad->centerButton()->isEnabled());
    QTest::mouseClick(right, Qt::LeftButton, {}, {5, 5});
    // Still the four entries from before: a click on a disabled pad adds neither a press nor a
    // release.
    EXPECT_EQ(host.jogs().size(), 4u);

    // Without a Z step the pad has just the four flat arrows, and asking for a Z arrow gives null.
    JogPad flat(*host.object, 1, std::nullopt, 800, true, "Origin", [] {});
    EXPECT_EQ(flat.arrows().size(), 4u);
    EXPECT_FALSE(flat.arrow(0, 0, 1));
}

} // namespace
} // namespace quarn
