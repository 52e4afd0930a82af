// The Text tool, the Array sheet with its delete question, and the 3D model
// and STEP sheets, driven in the real window.
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/arrays/ArraySheet.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/importexport/ModelExportSheet.h"
#include "QuarnUI/importexport/ModelImportSheet.h"
#include "QuarnUI/importexport/STEPImportSheet.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/optimize/OptimizeSheet.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/tests/Shell/BoxMesh.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/text/TextSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::rectanglePath;
using testing::settle;
using testing::ShellHarness;

// GoogleTest builds a new fixture for each test, so the window, the document and its undo stack
// start fresh every time.
struct EditingWindow : ::testing::Test {
    ShellHarness h;
    QTemporaryDir folder;
    EditingWindow() {
        h.show();
        // sheet() returns whichever sheet is current, so the job setup sheet is marked as not
        // shown before a test opens its own.
        h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
        h.m().imports().recents().setTemporaryFolder("/nonexistent-temporary-folder");
        settle();
    }
    AppModel& m() { return h.m(); }
    // Settles first, so a test may ask straight after a click or trigger. Null means no sheet is
    // up. qobject_cast also turns a sheet of another type into null, so one ASSERT_NE on the cast
    // result covers both cases.
    QDialog* sheet() {
        settle();
        return h.window().presentations().currentSheet();
    }
    // The menus are refreshed before the lookup, so isEnabled() on the result reflects the model
    // as it is now. Call this again after changing the model instead of keeping the pointer.
    QAction* action(const char* id) {
        h.window().menus().refresh();
        return h.window().menus().action(id);
    }
};

TEST_F(EditingWindow, TheTextToolFromTheSidebarAddsLettersInOneStep) {
    auto* tool = h.window().sidebar()->findChild<QToolButton*>("text");
    ASSERT_NE(tool, nullptr);
    tool->click();
    settle();
    EXPECT_EQ(m().editing().activeToolID(), "text");
    auto* canvas = h.window().findChild<CanvasView*>("canvas");
    ASSERT_NE(canvas, nullptr);
    // Counted before the canvas click, so steps + 1 below means that placing, typing and
    // committing together record a single undo step.
    const std::size_t steps = m().document().undoStack().size();
    // The design point is mapped to view and then widget coordinates, so the click doesn't depend
    // on the current zoom or scroll. toPoint() rounds to whole pixels, which may shift the spot
    // slightly; the test only asks that a placement exists.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->widgetPoint(canvas->toView({100, 100})).toPoint());
    ASSERT_TRUE(m().texts().textPlacement());
    auto* text = qobject_cast<TextSheet*>(sheet());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->windowTitle(), "Add Text");
    // With everything selected, typing replaces whatever text the sheet opened with, so the block
    // holds exactly "Sign".
    text->textEdit()->selectAll();
    QTest::keyClicks(text->textEdit(), "Sign");
    text->commitButton()->click();
    EXPECT_EQ(sheet(), nullptr);
    ASSERT_EQ(m().document().project().textBlocks->size(), 1u);
    const TextBlock& block = m().document().project().textBlocks->front();
    EXPECT_EQ(block.text, "Sign");
    // The block record alone is not enough: the letter outlines must also be in the project, as
    // paths grouped under the block's id.
    EXPECT_FALSE(m().document().project().groupPaths(block.id).empty());
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(m().document().undoStack().back().label, "Add text");
    EXPECT_EQ(m().editing().activeToolID(), SelectTool::toolID);
    EXPECT_FALSE(m().texts().textPlacement());
}

TEST_F(EditingWindow, AnArrayFromTheInspectorAndTheQuestionBeforeDeletingIt) {
    const VectorPath square = rectanglePath(50, 50, 20, 20);
    m().editing().addPaths({square}, true);
    m().editing().setSelection({square.id});
    settle();
    auto* arrayButton = h.window().findChild<QToolButton*>("arrange.array");
    ASSERT_NE(arrayButton, nullptr);
    ASSERT_TRUE(arrayButton->isEnabled());
    arrayButton->click();
    auto* array = qobject_cast<ArraySheet*>(sheet());
    ASSERT_NE(array, nullptr);
    // Three rows by two columns make 6, and the headline counts the original among them.
    array->findChild<StepperRow*>("array.rows")->stepper()->setValue(3);
    array->findChild<StepperRow*>("array.columns")->stepper()->setValue(2);
    EXPECT_EQ(array->cardHeadline()->text(), "6 copies");
    // Baseline for both halves of the test: the commit brings the stack to steps + 1 and the
    // confirmed delete to steps + 2.
    const std::size_t steps = m().document().undoStack().size();
    array->commitButton()->click();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(m().arrays().arrayDraft());
    EXPECT_FALSE(m().arrays().arrayPreview());
    ASSERT_EQ(m().document().project().arrays->size(), 1u);
    // copyCount() leaves the original out, so 5 + 1 matches the headline's 6. The delete question
    // below also names 5 copies.
    EXPECT_EQ(m().document().project().arrays->front().copyCount() + 1, 6);
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    const Project arrayed = m().document().project();

    m().editing().setSelection({square.id});
    // Deleting the original of an array removes nothing yet. It raises a question, and the
    // deletion happens only when its button is clicked.
    m().editing().deleteSelection();
    settle();
    QMessageBox* question = h.window().presentations().currentArrayDelete();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Delete the array?");
    EXPECT_EQ(question->informativeText(), "The original and its 5 copies are deleted.");
    question->findChild<QPushButton*>("arrayDelete.delete")->click();
    settle();
    EXPECT_EQ(h.window().presentations().currentArrayDelete(), nullptr);
    EXPECT_TRUE(m().document().project().arrays->empty());
    // The square was the only path drawn, so an empty list shows that the original went along with
    // the array record.
    EXPECT_TRUE(m().document().project().paths->empty());
    EXPECT_EQ(m().document().undoStack().size(), steps + 2);
    m().document().undo();
    // The change log is left out of the comparison because undo adds an entry of its own;
    // everything else must match the project as it was before the delete.
    EXPECT_EQ(m().document().project().withoutChangeLog(), arrayed.withoutChangeLog());
}

TEST_F(EditingWindow, OptimizeForCNCFromTheSidebarRunsAndStaysOpen) {
    m().editing().addPaths({rectanglePath(10, 10, 40, 40), rectanglePath(100, 10, 0.2, 0.2)}, false);
    // With nothing selected, the sheet's scope is the whole design, hence "all 2 vectors" below.
    m().editing().setSelection({});
    settle();
    QPushButton* optimize = nullptr;
    for (auto* b : h.window().sidebar()->findChildren<QPushButton*>())
        if (b->text() == "Optimize for CNC…") optimize = b;
    ASSERT_NE(optimize, nullptr);
    optimize->click();
    // The local variable hides the fixture's sheet() from its own initializer onwards, so the
    // method has to be called through this->.
    auto* sheet = qobject_cast<OptimizeSheet*>(this->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("optimize.scope")->text(), "Cleans up all 2 vectors.");
    const std::size_t steps = m().document().undoStack().size();
    sheet->runButton()->click();
    // Comparing pointers shows that this is the same sheet, not a new one opened in its place.
    EXPECT_EQ(this->sheet(), sheet) << "the sheet stays open with its report";
    EXPECT_EQ(sheet->cancelButton()->text(), "Done");
    EXPECT_EQ(m().document().project().paths.size(), 1u) << "the speck is removed";
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    sheet->cancelButton()->click();
    EXPECT_EQ(this->sheet(), nullptr);
    // The dialog and the view's request flag are separate states, and closing must clear both.
    EXPECT_FALSE(m().view().sheetShown(ViewRequests::Sheet::optimize));
}

// The parts run in sequence and lean on one another: the export needs the imported model, and the
// edits made on the way are why Open asks about saving. Reordering them changes what the later
// checks see.
TEST_F(EditingWindow, FileRowsReachTheModelAndSTEPSheets) {
    // Import 3D Model… with an STL.
    const std::string stl = folder.filePath("box.stl").toStdString();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(stl) << testing::boxSTLText(120, 80, 20);
    // The harness's dialogs take their path from this list, so it must be filled before the action
    // is triggered.
    h.services.dialogs.files.push_back(stl);
    action("importModel")->trigger();

    // The import is prepared in the background, so the sheet can be looked up only once the model
    // holds the result.
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().imports().modelImport().has_value(); }));
    auto* importSheet = qobject_cast<ModelImportSheet*>(sheet());
    ASSERT_NE(importSheet, nullptr);
    importSheet->importButton()->click();
    EXPECT_EQ(sheet(), nullptr);
    ASSERT_EQ(m().document().project().models->size(), 1u);

    // Export 3D Model… as 3MF.
    ASSERT_TRUE(action("exportModel")->isEnabled());
    // Stored before the sheet is opened, so that the sheet starts on 3MF without its format
    // control being touched.
    h.services.settings.setValue(ModelExportSheetModel::formatKey, std::string("3mf"));
    action("exportModel")->trigger();
    auto* exportSheet = qobject_cast<ModelExportSheet*>(sheet());
    ASSERT_NE(exportSheet, nullptr);
    // One sheet class serves both model export and Save as STEP; the kind tells them apart.
    EXPECT_EQ(exportSheet->state().kind, ModelExportKind::model);
    const std::string out = folder.filePath("box.3mf").toStdString();
    h.services.dialogs.files.push_back(out);
    exportSheet->exportButton()->click();

    ASSERT_TRUE(testing::waitUntil(m(), [&] { return !m().imports().modelExportBusy(); }));
    EXPECT_EQ(sheet(), nullptr) << "a written file closes the sheet";
    QFile written(QString::fromStdString(out));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // A 3MF file is a ZIP package. It starts with the signature of a local file header, and entry
    // names are stored uncompressed, so the model part's name can be found in the raw bytes.
    EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
    EXPECT_TRUE(bytes.contains("3D/3dmodel.model"));
    m().messages().setAlert(std::nullopt);
    settle();

    // Save as STEP… is signed out.
    m().document().mutate("Profile", [](Project& p) {
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = "profile";
        spec.name = "Outline";
        p.toolpaths.mutate().push_back(spec);
    });
    ASSERT_TRUE(action("saveSTEP")->isEnabled());
    action("saveSTEP")->trigger();
    auto* stepSheet = qobject_cast<ModelExportSheet*>(sheet());
    ASSERT_NE(stepSheet, nullptr);
    EXPECT_EQ(stepSheet->windowTitle(), "Save as STEP");
    auto* reason = stepSheet->findChild<QLabel*>("step.cloudReason");
    ASSERT_NE(reason, nullptr);
    // Being signed out blocks neither the menu action nor the sheet. The sheet gives the reason in
    // a label and keeps its export button off.
    EXPECT_TRUE(reason->text().startsWith("Sign in to save as STEP"));
    EXPECT_FALSE(stepSheet->exportButton()->isEnabled());
    // Closed here so that the next sheet() call can't return this one.
    stepSheet->reject();
    settle();

    // Open… on the STEP plate, then Import STEP: outlines on layers.
    const std::size_t layersBefore = m().document().project().layers->size();
    h.services.dialogs.files.push_back(std::string(QUARN_FIXTURES_DIR) + "/step/plate.step");
    h.services.dialogs.answers.push_back(2); // "Don't Save" the changed project
    action("open")->trigger();
    ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().imports().stepImport().has_value(); }));
    auto* stepImport = qobject_cast<STEPImportSheet*>(sheet());
    ASSERT_NE(stepImport, nullptr);
    ASSERT_TRUE(stepImport->importButton()->isEnabled());
    stepImport->importButton()->click();
    settle();
    EXPECT_FALSE(m().imports().stepImport());
    EXPECT_GT(m().document().project().layers->size(), layersBefore);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Pictures of the five sheets for people to look at.
TEST(EditingSheetShots, Screenshots) {
    // A plain TEST has no fixture, so it shows its own window and puts the job setup sheet away
    // itself.
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    // ASSERT_NE returns from the lambda only, so a missing sheet fails its own picture and the
    // test goes on to the next. Each call rejects the sheet it grabbed, which leaves the window
    // free for the following one.
    auto shoot = [&](const char* file) {
        QDialog* shown = h.window().presentations().currentSheet();
        ASSERT_NE(shown, nullptr) << file;
        settle();
        EXPECT_TRUE(shown->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + file));
        shown->reject();
        settle();
    };
    // The seed goes in first, because setting the placement is what brings the sheet up.
    h.m().texts().setTextSeed(std::string("Sign"));
    h.m().texts().setTextPlacement(Texts::TextPlacement{{100, 100}, std::nullopt, std::nullopt});
    settle();
    shoot("text-sheet.png");

    const VectorPath square = rectanglePath(50, 50, 20, 20);
    h.m().editing().addPaths({square}, true);
    h.m().editing().setSelection({square.id});
    h.m().arrays().beginArray();
    settle();
    shoot("array-sheet.png");

    QTemporaryDir folder;
    const std::string stl = folder.filePath("bracket.stl").toStdString();
    std::ofstream(stl) << testing::boxSTLText(300, 150, 40);
    h.m().imports().prepareModelImport(stl);
    ASSERT_TRUE(testing::waitUntil(h.m(), [&] { return h.m().imports().modelImport().has_value(); }));
    settle();
    // Thirty passes of up to 10 ms each give the preview about 300 ms at most. No condition is
    // checked before the picture is taken.
    for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10); // the preview
    shoot("import-model-sheet.png");

    // shoot() rejected the import sheet, so no model was placed. The same STL is read again and
    // placed directly to give the export sheet something to show.
    h.m().imports().placeModel(Imports::readModelImport(stl, nullptr).map, "bracket.stl", 200, 100, 10, std::nullopt);
    h.m().view().setSheetShown(ViewRequests::Sheet::modelExport, true);
    settle();
    shoot("export-model-sheet.png");

    // Handing over the parsed result directly skips the Open action and its question about saving.
    h.m().imports().setStepImport(Imports::readSTEPImport(std::string(QUARN_FIXTURES_DIR) + "/step/plate.step",
                                                          STEPOutlines::View::top));
    settle();
    shoot("import-step-sheet.png");
}

} // namespace
} // namespace quarn
