/*
 * Checks the 3D model import sheet and its state model, from the file's units and side to the
 * placed result. An STL box of 300 × 150 × 40, written in memory, is read into a ModelImport and
 * handed to the sheet. A change of units rescales what was already read, while a new side starts
 * another read that the test waits for. The last test uses the state model without widgets and
 * follows the pending import held by Imports until cancel or import clears it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "QuarnUI/importexport/ModelImportSheet.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/tests/Shell/BoxMesh.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

std::vector<std::uint8_t> boxSTL(double x, double y, double z) {
    const std::string text = boxSTLText(x, y, z);
    return {text.begin(), text.end()};
}

struct ModelImportSheetTest : ::testing::Test {
    // Runs before the harness is built, as members are initialized in declaration order, so Qt is
    // up by then.
    bool app = (guiTestApp(), true);
    ModelHarness h;
    AppModel& m = h.m();

    void SetUp() override {
        m.document().mutate("Material", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.width = 600;
            p.job.height = 400;
            p.job.thickness = 19;
        });
    }
    ModelImport stl(const char* name = "part.stl") {
        return Imports::readModelImport(name, std::make_shared<const std::vector<std::uint8_t>>(boxSTL(300, 150, 40)));
    }
};

TEST_F(ModelImportSheetTest, FileUnitsShowOnlyWhereTheFileDoesNotSayThem) {
    ModelImport threeMF = stl();
    // Just the format tag changes and the bytes are still STL. That is enough here, since the
    // units row depends on the tag and nothing is read again.
    threeMF.format = ModelFormat::threeMF;
    ModelImportSheet a(m.imports(), m.document(), m.messages(), threeMF);
    EXPECT_TRUE(a.sidePicker());
    EXPECT_FALSE(a.unitsRow());
    ModelImport obj = stl();
    obj.format = ModelFormat::obj;
    ModelImportSheet b(m.imports(), m.document(), m.messages(), obj);
    EXPECT_TRUE(b.unitsRow());
    EXPECT_EQ(ModelImportSheetModel::sideOrder().front(), HeightMap::Orientation::back) << "by label";
}

TEST_F(ModelImportSheetTest, InchesResizeWithoutReadingAgain) {
    ModelImportSheet sheet(m.imports(), m.document(), m.messages(), stl());
    sheet.show();
    EXPECT_EQ(sheet.size(), QSize(460, 700));
    EXPECT_EQ(sheet.sizeLabel()->text(), "Model size in the file: 300.0 × 150.0 × 40.0 mm");
    const double widthBefore = sheet.state().width;
    // The second button is inches. Each number in the file is then worth 25.4 mm: 300 becomes
    // 7620, 150 becomes 3810 and 40 becomes 1016.
    sheet.unitsRow()->findChildren<QAbstractButton*>()[1]->click();
    EXPECT_EQ(sheet.sizeLabel()->text(),
              "Model size in the file: 7620.0 × 3810.0 × 1016.0 mm (300.00 × 150.00 × 40.00 in)");
    EXPECT_FALSE(sheet.state().rereading());
    // The suggestion is worked out from the rescaled import, so the sheet's size must match it
    // exactly and not keep the one suggested for millimeters.
    const ModelSize suggested = m.imports().suggestedModelSize(sheet.state().pending());
    EXPECT_EQ(sheet.state().width, suggested.width);
    EXPECT_EQ(sheet.state().depth, suggested.depth);
    EXPECT_NE(sheet.state().width, widthBefore);
}

TEST_F(ModelImportSheetTest, ANewSideReadsAgainWhileImportWaits) {
    ModelImportSheet sheet(m.imports(), m.document(), m.messages(), stl());
    sheet.show();
    const int front = sheet.sidePicker()->findText("Front (−Y up)");
    ASSERT_GE(front, 0);
    sheet.sidePicker()->setCurrentIndex(front);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test sends it by
    // hand.
    Q_EMIT sheet.sidePicker()->activated(front);
    // Checked before the event loop turns, so the sheet has to be busy, with import disabled, from
    // the moment the side is chosen.
    EXPECT_TRUE(sheet.state().rereading());
    EXPECT_TRUE(sheet.busyOverlay()->isVisible());
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    ASSERT_TRUE(waitUntil(m, [&] { return !sheet.state().rereading(); }));
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    EXPECT_FALSE(sheet.busyOverlay()->isVisible());
    // Seen from the front the box is 300 across and 40 up.
    ASSERT_TRUE(sheet.state().pending().fileSize);
    EXPECT_NEAR(sheet.state().pending().fileSize->up, 40, 1e-6);
    // 300 / 40 is 7.5, while the box seen from above would give 300 / 150, or 2, so the tolerance
    // cannot hide a side that was not applied.
    EXPECT_NEAR(sheet.state().aspect(), 300.0 / 40, 0.1);
}

TEST_F(ModelImportSheetTest, TinySizesArePlacedAtTheirMinimumsAndCancelLeavesNothing) {
    m.imports().setModelImport(stl());
    // Counted after the import is set, so the comparison covers the cancel alone: it must add no
    // undo step.
    const std::size_t steps = m.document().undoStack().size();
    {
        ModelImportSheetModel cancelled(m.imports(), m.document(), m.messages(), *m.imports().modelImport());
        cancelled.cancel();
    }
    EXPECT_FALSE(m.imports().modelImport());
    EXPECT_EQ(m.document().undoStack().size(), steps);
    EXPECT_TRUE(m.document().project().models->empty());

    // Set again because the cancel above cleared it, and the next line dereferences it.
    m.imports().setModelImport(stl());
    ModelImportSheetModel s(m.imports(), m.document(), m.messages(), *m.imports().modelImport());
    // Both sizes are below what can be placed. The width of 0.5 is raised to 1, seen on the frame
    // path's bounds, and the depth of 0 to 0.1.
    s.width = 0.5;
    s.depth = 0;
    s.import();
    EXPECT_FALSE(m.imports().modelImport());
    ASSERT_EQ(m.document().project().models->size(), 1u);
    const PlacedModel& placed = m.document().project().models->front();
    EXPECT_DOUBLE_EQ(placed.depth, 0.1);
    const VectorPath* frame = m.document().project().path(placed.frameID);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->bounds().maxX - frame->bounds().minX, 1, 1e-9);
    EXPECT_EQ(placed.name, "part.stl");
}

} // namespace
