/*
 * Checks the array sheet at two levels: ArraySheetModel for the numbers, and the ArraySheet widget
 * for its steppers, buttons and headline. The fixture draws and selects a known square, beginArray
 * turns that selection into a draft, and the draft is handed to the model or the sheet. While a
 * sheet is open it works through a preview that adds no undo step; committing stores the array as
 * one step, and Escape drops the preview. The later tests cover editing an array that already
 * exists and the question asked before an array's source is deleted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/arrays/ArraySheet.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Arrays.h"

namespace quarn {
namespace {

using testing::TextHarness;

// A 20 mm square centred on (100, 100) on the 600 × 400 material.
struct ArraySheetTest : ::testing::Test {
    TextHarness h;
    // Refers into h, so h has to be declared first: members are built in the order they are
    // declared.
    AppModel& m = h.m();
    Uuid square;

    // Leaves the square selected, because beginArray makes its draft from the selection. These
    // edits go through the document too, so tests compare steps() with a count they took
    // themselves and not with zero.
    void SetUp() override {
        m.document().mutate("Material", [](Project& p) {
            p.job.width = 600;
            p.job.height = 400;
        });
        VectorPath p(Uuid::random(), {{90, 90}, {110, 90}, {110, 110}, {90, 110}}, true);
        square = p.id;
        m.editing().addPaths({p}, true);
        m.editing().setSelection({square});
    }
    // At start angle 0 the source stands to the right of the circle's centre, so radius 50 puts
    // the centre at (100 - 50, 100) = (50, 100). beginArray has to come first, as it supplies the
    // draft that is dereferenced here.
    Arrays::ArrayDraft circleDraft() {
        m.arrays().beginArray();
        Arrays::ArrayDraft d = *m.arrays().arrayDraft();
        d.settings.layout = ArrayLayoutKind::circle;
        d.settings.radius = 50;
        d.settings.startAngle = 0;
        return d;
    }
    std::size_t steps() const { return m.document().undoStack().size(); }
};

// Shown values are the circle's centre less the job's origin point. The centre is (50, 100); with
// the origin at the top right (600, 400) it reads (-550, -300), and with the origin in the middle
// (300, 200) it reads (-250, -100).
TEST_F(ArraySheetTest, CentreFieldsMeasureFromTheJobsOrigin) {
    struct Case {
        XYOrigin origin;
        Vec2 shown;
    };
    for (const Case c : {Case{XYOrigin::bottomLeft, {50, 100}}, Case{XYOrigin::topRight, {-550, -300}},
                         Case{XYOrigin::center, {-250, -100}}}) {
        m.document().mutate("Origin", [&](Project& p) { p.job.xyOrigin = c.origin; });
        ArraySheetModel s(m.arrays(), m.document(), circleDraft());
        EXPECT_EQ(s.sourceCentre(), (Vec2{100, 100}));
        EXPECT_NEAR(s.shownCentre().x, c.shown.x, 1e-9) << c.origin.rawValue();
        EXPECT_NEAR(s.shownCentre().y, c.shown.y, 1e-9) << c.origin.rawValue();
        // Moving the centre along one field keeps the other and the sources.
        s.setCentreX(c.shown.x - 30);
        EXPECT_NEAR(s.shownCentre().x, c.shown.x - 30, 1e-6);
        EXPECT_NEAR(s.shownCentre().y, c.shown.y, 1e-6);
        EXPECT_NEAR(s.settings().radius, 80, 1e-9);
    }
}

TEST_F(ArraySheetTest, CircleEntriesAreHeldAndBadNumbersKeepTheOldValue) {
    ArraySheetModel s(m.arrays(), m.document(), circleDraft());
    // The material's centre is (300, 200) and the source lies at (-200, -100) from it. That gives
    // a radius of √(200² + 100²) = 223.607 and an angle of -153.435 degrees.
    s.centreOnMaterial();
    EXPECT_NEAR(s.settings().radius, 223.60679775, 1e-6);
    EXPECT_NEAR(s.settings().startAngle, -153.434949, 1e-6);
    // Angle 0 puts the centre level with the source, so the x field alone can bring the two
    // together on the next line. That would be a radius of zero, with no direction left for the
    // start angle.
    s.setStartAngle(0);
    s.setCentreX(s.sourceCentre().x); // the centre onto the sources: nothing changes
    EXPECT_NEAR(s.settings().radius, 223.60679775, 1e-6);
    EXPECT_EQ(s.settings().startAngle, 0);

    // At 90 degrees the source is straight above the centre, so the centre lies one radius below
    // it; at 180 degrees the source is on the left and the centre one radius to its right.
    s.setStartAngle(90);
    EXPECT_EQ(s.circleCentre(), (Vec2{100, 100 - s.settings().radius}));
    s.setStartAngle(180);
    EXPECT_EQ(s.circleCentre(), (Vec2{100 + s.settings().radius, 100}));

    struct Case {
        double typed;
        double radius;
    };
    // The order of the cases matters because they share one model. Zero and negative entries are
    // raised to 0.01, then 12.5 is stored, and NaN and infinity must leave that 12.5 in place.
    for (const Case c : {Case{0, 0.01}, Case{-4, 0.01}, Case{0.01, 0.01}, Case{12.5, 12.5}, Case{NAN, 12.5},
                         Case{INFINITY, 12.5}}) {
        s.setRadius(c.typed);
        EXPECT_EQ(s.settings().radius, c.radius) << c.typed;
    }
    // The angle is still 180 from the check above. A finite number can be refused as well: 1e7 is
    // turned down, while -1e6 below is kept just as typed and not brought back within one turn.
    for (const double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e7, 9e20}) {
        s.setStartAngle(bad);
        EXPECT_EQ(s.settings().startAngle, 180) << bad;
    }
    s.setStartAngle(-1e6);
    EXPECT_EQ(s.settings().startAngle, -1e6);
}

TEST_F(ArraySheetTest, TheSheetAt420By560StepsWithinItsRangesAndCreatesOneStep) {
    m.arrays().beginArray();
    ArraySheet sheet(m.arrays(), m.document(), *m.arrays().arrayDraft());
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(420, 560));
    EXPECT_EQ(sheet.commitButton()->text(), "Create");
    EXPECT_TRUE(m.arrays().arrayPreview()) << "the preview shows as the sheet appears";
    struct Range {
        // The layout number is the position in layoutButtons(): 0 offers rows and columns, 1
        // offers a count, and 2, used further down, offers the stop setting.
        const char* name;
        int layout;
        int lower;
        int upper;
    };
    for (const Range r : {Range{"array.rows", 0, 1, 100}, Range{"array.columns", 0, 1, 100},
                          Range{"array.count", 1, 2, 360}}) {
        sheet.layoutButtons()[static_cast<std::size_t>(r.layout)]->click();
        // Pending events run before the lookup, so that rows the sheet puts off building are there
        // to be found.
        QCoreApplication::processEvents();
        auto* row = sheet.findChild<StepperRow*>(r.name);
        ASSERT_TRUE(row) << r.name;
        EXPECT_EQ(row->stepper()->minimum(), r.lower) << r.name;
        EXPECT_EQ(row->stepper()->maximum(), r.upper) << r.name;
    }
    sheet.layoutButtons()[2]->click();
    QCoreApplication::processEvents();
    sheet.findChild<QAbstractButton*>("array.stop")->click();
    QCoreApplication::processEvents();
    auto* stopAt = sheet.findChild<StepperRow*>("array.stopAt");
    ASSERT_TRUE(stopAt);
    EXPECT_EQ(stopAt->stepper()->minimum(), 1);
    EXPECT_EQ(stopAt->stepper()->maximum(), 10000);
    EXPECT_GE(sheet.state().settings().maxCopies, 1);

    sheet.layoutButtons()[0]->click();
    QCoreApplication::processEvents();
    auto* rows = sheet.findChild<StepperRow*>("array.rows");
    // Three rows of the default three columns are 9 places, and the headline counts the original
    // as one of them.
    rows->stepper()->setValue(3);
    EXPECT_EQ(sheet.cardHeadline()->text(), "9 copies");
    const std::size_t before = steps();
    sheet.commitButton()->click();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(m.document().undoStack().back().label, "Array");
    EXPECT_EQ(m.document().project().arrays->size(), 1u);
    EXPECT_FALSE(m.arrays().arrayPreview());

    // The selected square now belongs to an array, so beginArray gives a draft for changing that
    // array, and the sheet's title, button and undo label change with it.
    m.arrays().beginArray();
    ASSERT_TRUE(m.arrays().arrayDraft());
    ArraySheet edit(m.arrays(), m.document(), *m.arrays().arrayDraft());
    EXPECT_EQ(edit.windowTitle(), "Edit Array");
    EXPECT_EQ(edit.commitButton()->text(), "Done");
    edit.show();
    // The stored array has three rows, so two columns make 6.
    edit.findChild<StepperRow*>("array.columns")->stepper()->setValue(2);
    EXPECT_EQ(edit.cardHeadline()->text(), "6 copies");
    edit.commitButton()->click();
    EXPECT_EQ(m.document().undoStack().back().label, "Edit Array");
}

TEST_F(ArraySheetTest, EscapeLeavesNoPreviewAndNoStep) {
    m.arrays().beginArray();
    const std::size_t before = steps();
    {
        ArraySheet sheet(m.arrays(), m.document(), *m.arrays().arrayDraft());
        sheet.show();
        sheet.findChild<StepperRow*>("array.rows")->stepper()->setValue(5);
        EXPECT_TRUE(m.arrays().arrayPreview());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
    }
    EXPECT_FALSE(m.arrays().arrayPreview());
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(m.document().project().arrays->empty());
}

// The draft is built by hand around an id that no path has, which leaves the sheet without a
// single source to copy.
TEST_F(ArraySheetTest, NothingToArrayHoldsCreate) {
    Arrays::ArrayDraft draft;
    draft.id = Uuid::random();
    draft.arrayID = Uuid::random();
    draft.sourceIDs = {Uuid::random()}; // not in the project
    ArraySheet sheet(m.arrays(), m.document(), draft);
    EXPECT_EQ(sheet.cardHeadline()->text(), "Nothing here can be arrayed.");
    EXPECT_FALSE(sheet.commitButton()->isEnabled());
    EXPECT_EQ(ArraySheetModel::cornerOrder(),
              (std::vector<ArrayCorner>{ArrayCorner::bottomLeft, ArrayCorner::bottomRight, ArrayCorner::topLeft,
                                        ArrayCorner::topRight}));
}

// Editing a live array whose list the document shares: the first preview
// must already count the new settings.
TEST_F(ArraySheetTest, AnEditsFirstPreviewCountsItsNewSettings) {
    m.arrays().beginArray();
    Arrays::ArrayDraft made = *m.arrays().arrayDraft();
    made.settings.rows = 3;
    made.settings.columns = 3;
    m.arrays().commitArray(made);
    m.arrays().beginArray();
    Arrays::ArrayDraft edit = *m.arrays().arrayDraft();
    // The commit leaves the source selected, so this second draft is for the array just made and
    // not for a new one.
    ASSERT_FALSE(edit.isNew);
    edit.settings.columns = 2;
    const auto first = m.arrays().previewArray(edit);
    ASSERT_TRUE(first);
    // Three rows by the new two columns are 6; counting with the stored settings would give 9.
    EXPECT_EQ(first->layout, 6);
    EXPECT_EQ(first->made, 6);
    EXPECT_EQ(m.document().project().arrays->front().settings.columns, 3) << "the document's own array is untouched";
}

// The number leaves out the original, and only exactly 1 takes the singular, so 0 reads as a
// plural.
TEST(ArrayDeleteMessage, CountsCopiesInTheRightNumber) {
    struct Case {
        std::int64_t copies;
        const char* text;
    };
    for (const Case c : {Case{1, "The original and its 1 copy are deleted."},
                         Case{3, "The original and its 3 copies are deleted."},
                         Case{0, "The original and its 0 copies are deleted."}})
        EXPECT_EQ(arrayDeleteMessage(c.copies).toStdString(), c.text);
}

// The default layout has two rows of three, which is the original and 5 copies. Deleting the
// source does not remove it but leaves a pending request, which the alert's buttons then settle.
TEST_F(ArraySheetTest, DeletingTheSourceAsksAndOnlyDeleteDeletes) {
    m.arrays().beginArray();
    ArraySheetModel s(m.arrays(), m.document(), *m.arrays().arrayDraft());
    s.commit();
    const Project made = m.document().project();
    const std::size_t before = steps();
    // Cancel and Escape must end alike: the request is gone, while the design, the undo steps and
    // the selection are as before. That also leaves the square selected for the real delete after
    // the loop.
    for (const bool escape : {false, true}) {
        m.editing().setSelection({square});
        m.editing().deleteSelection(std::nullopt, false);
        ASSERT_TRUE(m.editing().pendingArrayDelete());
        EXPECT_EQ(m.editing().pendingArrayDelete()->copies, 5);
        QMessageBox* box = makeArrayDeleteAlert(m.editing(), *m.editing().pendingArrayDelete(), nullptr);
        EXPECT_EQ(box->informativeText(), "The original and its 5 copies are deleted.");
        box->show();
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::Cancel)->click();
        EXPECT_FALSE(m.editing().pendingArrayDelete());
        EXPECT_EQ(m.document().project(), made);
        EXPECT_EQ(steps(), before);
        EXPECT_EQ(m.editing().selection(), DesignHost::IDSet{square});
        // The alert was made without a parent, so the test owns it and has to delete it.
        delete box;
    }
    m.editing().deleteSelection(std::nullopt, false);
    QMessageBox* box = makeArrayDeleteAlert(m.editing(), *m.editing().pendingArrayDelete(), nullptr);
    box->show();
    box->findChild<QPushButton*>("arrayDelete.delete")->click();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(m.document().project().arrays->empty());
    EXPECT_TRUE(m.document().project().paths->empty());
    m.document().undo();
    // The change log is taken out on both sides because it may differ after a delete and an undo,
    // even when the design is the same.
    EXPECT_EQ(m.document().project().withoutChangeLog(), made.withoutChangeLog()) << "sources, array and copies are back";
    delete box;
}

} // namespace
} // namespace quarn
