/*
 * Checks the history panel against a real document model: edits must turn up as undo rows, redo
 * rows and change log lines, and clicks on the panel's buttons must change the document. Tests
 * edit the model, settle the event queue and then read the panel's widgets by object name or text.
 * Saved versions take a longer path, because the writing thread keeps them after the save has
 * returned. Those tests call finishWritesLater() and then settle() before they expect a version in
 * the list.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/tests/Support/HeldWritingThread.h"

#include <filesystem>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "QuarnUI/shell/EditShortcuts.h"
#include "QuarnUI/shell/HistoryPanel.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

class HistoryPanelTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built, because widgets need an application object.
    // Animations are off so that widgets are in their final state when a test reads them; the flag
    // is static and is not set back here.
    static void SetUpTestSuite() {
        testing::guiTestApp();
        ViewStyle::animationsEnabled = false;
    }
    ModelHarness h;
    QTemporaryDir folder;

    // Handling one event can post another, hence several passes. Deferred deletes are sent
    // explicitly because processEvents() alone may leave them waiting, and findChildren() would
    // then still count rows that have been replaced.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static QStringList texts(const HistoryPanel& panel, const char* name) {
        QStringList out;
        for (const auto* b : panel.findChildren<QToolButton*>(name)) out << b->text();
        return out;
    }
    // Unlike texts(), this reads the tool tip and not the visible text, so a label without a tool
    // tip yields an empty string.
    static QStringList labelTexts(const HistoryPanel& panel, const char* name) {
        QStringList out;
        for (const auto* l : panel.findChildren<QLabel*>(name)) out << l->toolTip();
        return out;
    }
    // Compares the whole text exactly and doesn't ask whether the label is visible.
    static bool shows(const HistoryPanel& panel, const QString& text) {
        for (const auto* l : panel.findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    }
};

TEST_F(HistoryPanelTest, EmptyHistory) {
    HistoryPanel panel(h.m().document(), h.m());
    panel.resize(300, 600);
    panel.show();
    settle();
    EXPECT_TRUE(shows(panel, "No changes to undo in this session."));
    EXPECT_TRUE(shows(panel, "Save the job to start keeping versions. Each save keeps a copy you can come back to."));
    EXPECT_TRUE(shows(panel, "Edits are recorded here and saved with the file."));
    auto* undo = panel.findChild<QToolButton*>("undoButton");
    auto* redo = panel.findChild<QToolButton*>("redoButton");
    EXPECT_EQ(undo->text(), "Undo");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo");
    EXPECT_FALSE(redo->isEnabled());
    // The redo section must be absent from the widget tree, not merely hidden.
    EXPECT_EQ(panel.findChild<QWidget*>("redoHeader"), nullptr);
}

TEST_F(HistoryPanelTest, ThreeEditsUndoneFromTheThirdRow) {
    AppModel& m = h.m();
    m.editing().addPaths({rectanglePath(10, 10, 40, 30)}, true, "Draw");
    m.editing().addPaths({rectanglePath(60, 10, 20, 20)}, false, "Draw Circle");
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Sign"; });
    HistoryPanel panel(m.document(), m);
    panel.resize(300, 640);
    panel.show();
    settle();
    // Rows run from newest to oldest. The top one undoes a single step, so it says plain "Undo";
    // the others undo everything down to and including their own step.
    EXPECT_EQ(texts(panel, "undoRowButton"), (QStringList{"Undo", "Undo to here", "Undo to here"}));
    EXPECT_EQ(panel.findChild<QToolButton*>("undoButton")->text(), "Undo Rename job");
    EXPECT_EQ(labelTexts(panel, "changeLabel"), (QStringList{"Rename job", "Draw Circle", "Draw"}));
    const QString hint = panel.findChild<QLabel*>("keyHint")->text();
    EXPECT_EQ(hint, QString::fromUtf8("Ctrl+Z undo · Ctrl+Shift+Z / Ctrl+Y redo"));
    EXPECT_FALSE(hint.contains(QChar(0x2318))); // no command-key symbol

    const QImage image = panel.grab().toImage();
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    image.save(dir + "/history-panel.png");
    // The rows sit on a faint tint that differs from the panel's background.
    auto* firstRow = panel.findChildren<QToolButton*>("undoRowButton").front()->parentWidget();
    const QPoint inRow = firstRow->mapTo(&panel, QPoint(2, firstRow->height() / 2));
    const QPoint beside = firstRow->mapTo(&panel, QPoint(-4, firstRow->height() / 2));
    // The points lie 2 pixels inside the row and 4 pixels to its left. The grabbed image is in
    // device pixels, so they are scaled: at a ratio of 2, (2, 10) is read at (4, 20).
    EXPECT_NE(image.pixelColor(inRow * image.devicePixelRatio()), image.pixelColor(beside * image.devicePixelRatio()));

    // Index 2 is the oldest step, "Draw". Its own step is undone too, so all three go and the
    // stack ends empty.
    QTest::mouseClick(panel.findChildren<QToolButton*>("undoRowButton").at(2), Qt::LeftButton);
    EXPECT_TRUE(m.document().undoStack().empty());
    EXPECT_TRUE(m.document().project().paths.empty());
    settle();
    EXPECT_NE(panel.findChild<QWidget*>("redoHeader"), nullptr);
    EXPECT_EQ(texts(panel, "redoRowButton"), (QStringList{"Redo", "Redo to here", "Redo to here"}));
    EXPECT_TRUE(shows(panel, "No changes to undo in this session."));
    panel.grab().save(dir + "/history-panel-redo.png");

    // Redo rows start with the next step to redo, so index 1 redoes two of the three steps and
    // leaves one.
    QTest::mouseClick(panel.findChildren<QToolButton*>("redoRowButton").at(1), Qt::LeftButton);
    EXPECT_EQ(m.document().undoStack().size(), 2u);
}

TEST_F(HistoryPanelTest, LongHistoriesAreCut) {
    AppModel& m = h.m();
    auto rename = [&m](const std::string& label) { m.document().mutate(label, [label](Project& p) { p.job.name = label; }); };
    for (int i = 0; i < 10; ++i) rename("First " + std::to_string(i));
    // These ten undone steps sit on the redo stack until the next edit discards them, which is why
    // 25 and not 35 are expected there below.
    for (int i = 0; i < 10; ++i) m.document().undo();
    for (int i = 0; i < 70; ++i) rename("Step " + std::to_string(i));
    for (int i = 0; i < 25; ++i) m.document().undo();
    ASSERT_EQ(m.document().undoStack().size(), 45u);
    ASSERT_EQ(m.document().redoStack().size(), 25u);
    // Undoing is logged as well, and dropped redo steps keep their entries: 10 edits + 10 undos +
    // 70 edits + 25 undos = 115.
    ASSERT_EQ(m.document().project().changeLog->size(), 115u);
    HistoryPanel panel(m.document(), m);
    panel.show();
    settle();
    // The panel shows at most 40 of the 45 undo steps and names the other 5 in a line of text.
    // Redo rows stop at 20 of 25 and log lines at 100 of 115.
    EXPECT_EQ(panel.findChildren<QToolButton*>("undoRowButton").size(), 40);
    EXPECT_TRUE(shows(panel, QString::fromUtf8("…and 5 more")));
    EXPECT_EQ(panel.findChildren<QToolButton*>("redoRowButton").size(), 20);
    EXPECT_EQ(panel.findChildren<QLabel*>("changeLabel").size(), 100);
    EXPECT_EQ(panel.findChild<QLabel*>("changeLogMore")->text(),
              "Showing the last 100 of 115 entries.");
}

TEST_F(HistoryPanelTest, ASaveListsItsVersionAtOnce) {
    AppModel& m = h.m();
    m.editing().addPaths({rectanglePath(10, 10, 40, 30)}, true, "Draw");
    HistoryPanel panel(m.document(), m);
    panel.show();
    settle();
    EXPECT_TRUE(panel.versions().empty());
    h.dialogs.files = {folder.path().toStdString() + "/sign.quarn"};
    ASSERT_TRUE(m.document().saveProject(false));
    // The version is written on another thread, so without this wait the list could still be empty
    // at the next check.
    finishWritesLater();
    settle();
    ASSERT_EQ(panel.versions().size(), 1u);
    const auto& version = panel.versions().front();
    // The expected text comes from the document's own formatter, so it holds for any locale or
    // time zone.
    EXPECT_EQ(panel.findChild<QLabel*>("versionTitle")->text(),
              QString::fromStdString(m.document().formatDate(version.date, datetext::Style::shortStyle, datetext::Style::shortStyle)));
    EXPECT_TRUE(panel.findChild<QLabel*>("versionDetail")->text().endsWith(" KB"));
    EXPECT_TRUE(shows(panel, "Restoring is undoable and keeps the change log."));

    m.editing().addPaths({rectanglePath(60, 10, 20, 20)}, false, "Draw");
    settle();
    QTest::mouseClick(panel.findChild<QToolButton*>("restoreButton"), Qt::LeftButton);
    // The save held one path and a second was drawn afterwards, so restoring takes the count from
    // 2 back to 1. The undo label shows that the restore is itself a step on the undo stack.
    EXPECT_EQ(m.document().project().paths.size(), 1u);
    EXPECT_TRUE(m.document().undoLabel()->starts_with("Restore version from "));

    // Another design: its own (empty) list, and the file-aware empty text.
    h.dialogs.files = {folder.path().toStdString() + "/copy.quarn"};
    ASSERT_TRUE(m.document().saveProject(true));
    finishWritesLater();
    settle();
    // Saving under another name leaves one version listed. It is the new project id, with the file
    // unchanged, that empties the list.
    EXPECT_EQ(panel.versions().size(), 1u);
    m.document().assignNewProjectID();
    settle();
    EXPECT_TRUE(panel.versions().empty());
    EXPECT_TRUE(shows(panel, "No earlier versions yet. Each save keeps a copy you can come back to."));
}

// The panel lists a save's version once the writing thread has kept it: the
// save itself never waits for that thread, panel or not.
TEST_F(HistoryPanelTest, ASaveDoesNotWaitForThePanelsList) {
    AppModel& m = h.m();
    m.editing().addPaths({rectanglePath(10, 10, 40, 30)}, true, "Draw");
    HistoryPanel panel(m.document(), m);
    panel.show();
    settle();
    h.dialogs.files = {folder.path().toStdString() + "/sign.quarn"};
    {
        // The hold lasts to the end of this block, so no version can appear inside it. It must be
        // over before finishWritesLater() waits for the same thread.
        testing::HeldWritingThread held;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(m.document().saveProject(false));
        settle();
        // The limit is wide so that a slow machine doesn't fail the test, and the steady clock is
        // not affected by changes to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the save waited for the writing thread";
        EXPECT_TRUE(panel.versions().empty());
    }
    finishWritesLater();
    settle();
    EXPECT_EQ(panel.versions().size(), 1u);
}

} // namespace
} // namespace quarn
