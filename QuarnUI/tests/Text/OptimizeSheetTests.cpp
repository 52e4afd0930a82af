/*
 * Checks the vector clean-up sheet through its model and its widgets. The model takes defaults
 * from the job's units and the bit from the tool library, and turns the step switches into run
 * options in which 0 means that a step is off. The widget test clicks through two runs on a line
 * broken by a small gap and compares the report with the paths left in the project.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/optimize/OptimizeSheet.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::testBit;
using testing::TextHarness;

struct OptimizeSheetTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();

    void SetUp() override {
        m.document().mutate("Units", [](Project& p) { p.job.units = Units::millimeters; });
    }

    // Two open strokes 0.05 mm apart, end to end.
    void addBrokenLine() {
        // The gap of 0.05 mm is below the default join distance of 0.1 mm, so a run joins the two
        // strokes exactly when the join step is on.
        m.editing().addPaths({VectorPath(Uuid::random(), {{10, 10}, {50, 10}}, false),
                    VectorPath(Uuid::random(), {{50.05, 10}, {90, 10}}, false)},
                   false);
    }
};

TEST_F(OptimizeSheetTest, ScopeLineCountsTheSelectionOrEveryVector) {
    std::vector<VectorPath> paths;
    for (int k = 0; k < 12; ++k)
        paths.push_back(VectorPath(Uuid::random(), {{10.0 * k, 0}, {10.0 * k + 5, 0}, {10.0 * k, 5}}, true));
    const Uuid first = paths.front().id;
    m.editing().addPaths(paths, false);
    // The selection is cleared explicitly, because an empty selection is what makes the sheet work
    // on all vectors.
    m.editing().setSelection({});
    EXPECT_EQ(OptimizeSheetModel(m.stores(), m.document(), m.editing()).scopeLine(), "Cleans up all 12 vectors.");
    m.editing().setSelection({first});
    // A new model is built for each check, so the line reflects the selection at that moment. The
    // wording keeps the plural even for one vector.
    EXPECT_EQ(OptimizeSheetModel(m.stores(), m.document(), m.editing()).scopeLine(), "Cleans up 1 selected vectors.");
}

TEST_F(OptimizeSheetTest, DefaultsFollowTheJobsUnits) {
    struct Case {
        Units units;
        double simplify, join, small; // in the job's units
    };
    // Each unit has its own round defaults, not a conversion of the other: 0.002 in is 0.0508 mm,
    // not 0.05. The options are held in millimetres, hence the conversion back before comparing.
    for (const Case c : {Case{Units::millimeters, 0.05, 0.1, 0.5}, Case{Units::inches, 0.002, 0.005, 0.02}}) {
        m.document().mutate("Units", [&](Project& p) { p.job.units = c.units; });
        const OptimizeSheetModel s(m.stores(), m.document(), m.editing());
        EXPECT_NEAR(c.units.fromMM(s.options.simplifyTolerance), c.simplify, 1e-12);
        EXPECT_NEAR(c.units.fromMM(s.options.joinGap), c.join, 1e-12);
        EXPECT_NEAR(c.units.fromMM(s.options.minShapeSize), c.small, 1e-12);
        EXPECT_EQ(s.options.bitDiameter, 0);
    }
    // The loop ended with inches, so the field has to show 0.002 and not the millimetre value
    // stored in the options.
    OptimizeSheet sheet(m.stores(), m.document(), m.editing());
    sheet.show();
    auto* field = sheet.findChild<QWidget*>("optimize.simplifyTolerance")->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().toDouble(), 0.002);
}

TEST_F(OptimizeSheetTest, TheBitListLeavesOutVBitsAndLasersAndTheFirstEndMillIsChosen) {
    const Tool laser = Tool::laser("Diode", "Laser", 10, 1000, 0.2);
    const Tool vbit = testBit("V 60", ToolType::vBit, 12);
    const Tool ball = testBit("Ball 3", ToolType::ballNose, 3);
    const Tool big = testBit("End mill 12", ToolType::endMill, 12);
    const Tool small = testBit("End mill 6", ToolType::endMill, 6);
    // The order is deliberate: the ball nose comes before both end mills and the larger end mill
    // before the smaller, so picking the first usable bit or the first one in the list would give
    // a different result.
    m.stores().toolLibrary().setTools({laser, vbit, ball, big, small});
    OptimizeSheetModel s(m.stores(), m.document(), m.editing());
    EXPECT_EQ(s.bitID, big.id) << "library order, not the display order";
    std::vector<std::string> titles;
    for (const auto& e : s.bits()) titles.push_back(e.title);
    // The list puts 6 before 12, which a plain character comparison of the titles would reverse.
    EXPECT_EQ(titles, (std::vector<std::string>{"Ball 3 (3.00 mm)", "End mill 6 (6.00 mm)", "End mill 12 (12.00 mm)"}));

    s.simplify = s.join = s.removeSmall = false;
    s.fitBit = true;
    EXPECT_EQ(s.runOptions().bitDiameter, 12);
    // Replaces the library after the bit was chosen. The model looks the bit up again when the
    // options are built, so a stale id gives a diameter of 0 and not the old 12.
    m.stores().toolLibrary().setTools({laser, vbit});
    EXPECT_EQ(s.runOptions().bitDiameter, 0) << "a bit gone from the library sends 0";

    // With vectors present, the refusals below can only come from the steps: first the bit step
    // has no bit to use, then no step is left on at all.
    addBrokenLine();
    OptimizeSheetModel none(m.stores(), m.document(), m.editing());
    none.simplify = none.join = none.removeSmall = false;
    none.fitBit = true;
    EXPECT_FALSE(none.bitID);
    EXPECT_FALSE(none.canRun());
    none.fitBit = false;
    EXPECT_FALSE(none.canRun());
}

TEST_F(OptimizeSheetTest, ASwitchedOffStepSendsZeroAndKeepsItsValue) {
    addBrokenLine();
    OptimizeSheet sheet(m.stores(), m.document(), m.editing());
    sheet.show();
    EXPECT_EQ(sheet.width(), 460);
    // Switching the step off changes only what is sent to the run. The distance of 0.1 stays in
    // the options, so it is back when the box is ticked again.
    sheet.findChild<QCheckBox*>("optimize.join")->click();
    EXPECT_EQ(sheet.state().runOptions().joinGap, 0);
    EXPECT_EQ(sheet.state().options.joinGap, 0.1);
    // The other steps are still on, so the run is allowed. It must leave the gap open and still
    // produce a report.
    sheet.runButton()->click();
    ASSERT_TRUE(sheet.state().report);
    EXPECT_EQ(sheet.state().report->gapsJoined, 0);
    EXPECT_EQ(m.document().project().paths.size(), 2u);
    // After a run there is nothing left to cancel, so the button that closes the sheet changes its
    // text.
    EXPECT_EQ(sheet.cancelButton()->text(), "Done");
    EXPECT_TRUE(sheet.summaryLabel()->isVisible());
    EXPECT_TRUE(sheet.summaryLabel()->text().contains("→"));

    sheet.findChild<QCheckBox*>("optimize.join")->click();
    // Counted after the first run, so the difference covers only the second one, which must be a
    // single undo step that brings both strokes back.
    const std::size_t steps = m.document().undoStack().size();
    sheet.runButton()->click();
    EXPECT_EQ(sheet.state().report->gapsJoined, 1);
    EXPECT_EQ(m.document().project().paths.size(), 1u);
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    m.document().undo();
    EXPECT_EQ(m.document().project().paths.size(), 2u);
}

} // namespace
} // namespace quarn
