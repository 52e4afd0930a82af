// The File menu's import and recent rows and file drops, in the real window.
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/EventLoopWait.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::rectanglePath;
using testing::settle;
using testing::ShellHarness;

// The drawing is 100 mm wide over a view box of 100 units, so one unit is one millimetre. It holds
// two shapes that become paths, a rectangle and a circle, and one text that the reader skips and
// reports. Tests below count on both: two new paths for each import, and a report that is not
// empty. A further shape here changes the expected counts in several tests.
const char* const svgFixture =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">"
    "<rect x=\"10\" y=\"10\" width=\"30\" height=\"20\"/><circle cx=\"70\" cy=\"50\" r=\"10\"/>"
    "<text x=\"5\" y=\"90\">Hi</text></svg>";

// Gives each test its own shown window and a temporary folder for its files. The constructor
// leaves the window idle with no sheet open, so a sheet found later was opened by the step under
// test.
struct ImportWindow : ::testing::Test {
    ShellHarness h;
    QTemporaryDir folder;
    ImportWindow() {
        h.show();
        // An empty project opens Job Setup when the window is first shown. It is closed here so
        // that currentSheet() can later be the import card.
        h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
        // Designs saved by these tests lie in a temporary folder and must still be listed as
        // recent. Pointing the recents at a path that holds none of them, before anything is
        // saved, keeps them in the list.
        h.m().imports().recents().setTemporaryFolder("/nonexistent-temporary-folder");
        settle();
    }
    // The stream is a temporary that dies at the end of its statement, so the bytes are flushed
    // and the file is closed before the path is handed to a reader. Binary mode keeps line ends as
    // given.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    QAction* action(const char* id) { return h.window().menus().action(id); }
    QMenu* recentMenu() { return h.window().findChild<QMenu*>("openRecentMenu"); }
    // Refreshes the menus first, so the rows match the model at the time of the call and entries
    // can be looked up by name afterwards. Separators are left out, but the placeholder row and
    // "Clear Menu" count as rows.
    std::vector<QString> recentTexts() {
        h.window().menus().refresh();
        std::vector<QString> out;
        for (QAction* a : recentMenu()->actions())
            if (!a->isSeparator()) out.push_back(a->text());
        return out;
    }
};

TEST_F(ImportWindow, ImportVectorsAddsTheDrawingInOneStepAndShowsTheImportCard) {
    ASSERT_NE(action("importVectors"), nullptr);
    EXPECT_EQ(action("importVectors")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    // Taken before the import, so the check below sees one added step whatever the stack held at
    // the start.
    const std::size_t steps = h.m().document().undoStack().size();
    h.services.dialogs.files.push_back(file("plate.svg", svgFixture));
    action("importVectors")->trigger();
    // Read on the pool: the window is not held while a large drawing is read.
    EXPECT_TRUE(h.m().document().project().paths.empty()) << "the file was read on the main thread";
    // The paths arriving in the document mark the end of the background read. A fixed delay would
    // be either slow or unreliable here.
    ASSERT_TRUE(testing::waitUntil(h.m(), [&] { return !h.m().document().project().paths.empty(); }));
    settle();
    // The rectangle and the circle make two; the skipped text adds no path.
    EXPECT_EQ(h.m().document().project().paths.size(), 2u);
    EXPECT_EQ(h.m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(h.m().document().undoStack().back().label, "Import plate.svg");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the list of formats free to grow.
    EXPECT_TRUE(h.services.dialogs.panels.back().message.rfind("Formats: ", 0) == 0);
    // The reader skipped the text; the import card says so.
    ASSERT_TRUE(h.m().messages().alert() && h.m().messages().alert()->report);
    EXPECT_EQ(h.m().messages().alert()->title, "Imported plate.svg");
    QDialog* card = h.window().presentations().currentSheet();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), "importNotes");
    EXPECT_TRUE(card->isVisible());
    // Closing the card has to clear the alert in the model too. If the alert stayed set, the model
    // would still hold a report the user has already dismissed.
    card->reject();
    settle();
    EXPECT_FALSE(h.m().messages().alert());
}

TEST_F(ImportWindow, ImportImagePlacesThePicture) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    const std::string path = folder.filePath("photo.png").toStdString();
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    h.services.dialogs.files.push_back(path);
    action("importImage")->trigger();
    // The picture is waited for like a drawing, through the project's image list. The label check
    // after it relies on the undo step being there as soon as the image is.
    ASSERT_TRUE(testing::waitUntil(h.m(), [&] { return h.m().document().project().images->size() == 1; }));
    EXPECT_EQ(h.m().document().undoStack().back().label, "Place image photo.png");
}

TEST_F(ImportWindow, OpenRecentListsASavedDesignAndReopensIt) {
    ASSERT_NE(recentMenu(), nullptr);
    // With nothing to list, the menu still has two rows: a placeholder, and a clear row that is
    // present but disabled.
    EXPECT_EQ(recentTexts(), (std::vector<QString>{"No recent designs", "Clear Menu"}));
    QAction* clear = recentMenu()->findChild<QAction*>("clearRecents");
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isEnabled());

    h.m().editing().addPaths({rectanglePath(10, 10, 20, 20)}, false, "Draw");
    const std::string saved = folder.filePath("Coaster.quarn").toStdString();
    ASSERT_TRUE(h.m().document().writeProject(saved, true));
    // The new project drops the saved drawing from the document. Without this step the file path
    // and the single path checked after reopening would already be true before the entry is
    // triggered.
    h.m().document().startNewProject();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    EXPECT_EQ(recentTexts(), (std::vector<QString>{"Coaster", "Clear Menu"}));

    // Menu entries are found by object name, "recent:" followed by the id of the recent design,
    // since two designs may share a label. The call to front() needs a local entry, which the save
    // above has supplied.
    const std::string id = "recent:" + h.m().imports().recents().recentLocal().front().id();
    QAction* entry = recentMenu()->findChild<QAction*>(QString::fromStdString(id));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    settle();
    EXPECT_EQ(h.m().document().fileURL(), saved);
    EXPECT_EQ(h.m().document().project().paths.size(), 1u);

    // Clearing while the reopened design is still the open one must empty the list as well, back
    // to the placeholder row.
    recentMenu()->findChild<QAction*>("clearRecents")->trigger();
    settle();
    EXPECT_EQ(recentTexts(), (std::vector<QString>{"No recent designs", "Clear Menu"}));
}

TEST_F(ImportWindow, OpenRecentShowsTheAccountsDesignsWithTheCloudSymbolAndClearKeepsThem) {
    h.m().imports().cloudFiles().showDemo("synced");
    settle();
    EXPECT_EQ(recentTexts(), (std::vector<QString>{"Walnut Welcome Sign — Tavren Cloud, Maya's iPad",
                                                   "Fall Snack Tray — Tavren Cloud, Maya's MacBook Pro",
                                                   "Coaster Set (from Maya's iPad, Nov 10, 2026) — Tavren Cloud, Maya's iPad",
                                                   "Lake House Address Plaque with a Long Name That Wraps — Tavren Cloud, "
                                                   "Maya's MacBook Pro",
                                                   "Clear Menu"}));
    // Cloud entries carry a further "cloud:" before their id, which keeps them apart from local
    // ones in the same menu.
    QAction* first = recentMenu()->findChild<QAction*>("recent:cloud:d1");
    ASSERT_NE(first, nullptr);
    // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and the images
    // compared. The second check, against the document symbol, would catch two symbols that both
    // came out blank or alike.
    EXPECT_EQ(first->icon().pixmap(16).toImage(), symbolIcon("cloud").pixmap(16).toImage());
    EXPECT_NE(first->icon().pixmap(16).toImage(), symbolIcon("doc").pixmap(16).toImage());
    // Only cloud entries: nothing local to clear.
    EXPECT_FALSE(recentMenu()->findChild<QAction*>("clearRecents")->isEnabled());
}

TEST_F(ImportWindow, ExportRowsFollowTheProject) {
    // The rows' enabled state is brought up to date on refresh. The project is empty here: with no
    // model there is nothing to export, while importing needs nothing beforehand.
    h.window().menus().refresh();
    EXPECT_FALSE(action("exportModel")->isEnabled());
    EXPECT_FALSE(action("saveSTEP")->isEnabled());
    EXPECT_TRUE(action("importModel")->isEnabled());
    EXPECT_TRUE(action("importImage")->isEnabled());
}

TEST_F(ImportWindow, ADroppedDrawingIsReadOnThePoolThenImported) {
    // One path is already there, so the import has to add to the document and not replace it: one
    // before, three after.
    h.m().editing().addPaths({rectanglePath(300, 300, 5, 5)}, false, "Draw");
    const std::string svg = file("drop.svg", svgFixture);
    QWidget* area = h.window().findChild<QWidget*>("workArea");
    ASSERT_NE(area, nullptr);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(svg))});
    const QPointF at(area->width() / 2.0, area->height() / 2.0);
    // Both events point at the same mime data without owning it, so it must outlive them. The
    // enter event goes first, as in a real drag, where a drop follows only an accepted enter.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(h.m().document().project().paths.size(), 1u); // not yet: the file is read on the pool
    // Waits for the reading flag to drop and not for a path to appear, since the document already
    // holds one. The settle() after it lets remaining events run before the count is checked.
    ASSERT_TRUE(testing::settleUntil([&] { return !h.m().imports().readingVectors(); }));
    settle();
    EXPECT_EQ(h.m().document().project().paths.size(), 3u);
    EXPECT_EQ(h.m().document().undoStack().back().label, "Import drop.svg");

    // Files of no handled kind are refused at once.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("notes.txt", "text")))});
    // The refusal has to come at the enter event, so no drop is sent.
    QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Pictures for people to look at: the import card and the Open Recent menu.
TEST(ImportWindowShots, Screenshots) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    h.m().imports().recents().setTemporaryFolder("/nonexistent-temporary-folder");
    QTemporaryDir folder;
    const std::string svg = folder.filePath("plate.svg").toStdString();
    std::ofstream(svg) << svgFixture;
    const std::string other = folder.filePath("notes.xyz").toStdString();
    std::ofstream(other) << "x";
    // The drawing's skipped text is enough to bring up a card, as the single-file test shows. The
    // second file goes through the same call, so one card has to cover the whole batch.
    h.m().imports().importVectors({svg, other});
    settle();
    QDialog* card = h.window().presentations().currentSheet();
    ASSERT_NE(card, nullptr);
    // Saving returns false when the target folder does not exist, because Qt does not create it.
    // The folder has to be there before the test runs.
    EXPECT_TRUE(card->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/import-report.png"));
    card->reject();
    settle();

    // The same open project is written three times under different names, which gives the menu
    // three entries to show. The names differ in length so that the picture shows uneven rows.
    for (const char* name : {"Coaster.quarn", "Fall Snack Tray.quarn", "Sign.quarn"})
        ASSERT_TRUE(h.m().document().writeProject(folder.filePath(name).toStdString(), true));
    h.window().menus().refresh();
    QMenu* recent = h.window().findChild<QMenu*>("openRecentMenu");
    ASSERT_NE(recent, nullptr);
    // popup() returns at once, where exec() would wait for a choice and the picture could never be
    // taken.
    recent->popup(h.window().mapToGlobal(QPoint(40, 40)));
    settle();
    EXPECT_TRUE(recent->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/open-recent.png"));
    recent->close();
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Launch automation: a drawing imported without a card, a picture placed as a
// model and written out as 3MF, each reported for the driving script.
TEST(ImportLaunchHooks, ImportAndExportRunAtLaunch) {
    // Declared before the harness and so destroyed after it: the files stay in place for as long
    // as the application may read or write them.
    QTemporaryDir folder;
    const std::string svg = folder.filePath("plate.svg").toStdString();
    std::ofstream(svg) << svgFixture;
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // Paints a white block of 50 by 20 pixels with a dark margin of 5 all round, so that the
    // picture has two brightness levels and does not give a flat model.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 55; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
    const std::string png = folder.filePath("relief.png").toStdString();
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    const std::string out = folder.filePath("relief.3mf").toStdString();

    // The hooks come from this map and not from the process environment, so tests cannot disturb
    // one another. They take effect when the window is shown.
    ShellHarness h(Environment{{"QUARN_IMPORT", svg}, {"QUARN_IMPORT_MODEL", png}, {"QUARN_EXPORT_MODEL", out},
                               {"QUARN_EXPORT_MODEL_DETAIL", "fast"}});
    h.show();
    // Nothing is waited for between show() and this check, so the launch import must have finished
    // by the time show() returns.
    EXPECT_EQ(h.m().document().project().paths.size() >= 2, true);
    EXPECT_FALSE(h.m().messages().alert()); // the import card never stays open
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
    // The export polls the scheduler on the model's clock, which runs by hand here.
    ASSERT_TRUE(testing::waitUntil(h.m(), [&] {
        // The condition moves the clock itself, by 0.1 at each try. Without that the export's poll
        // would never come due and the file would never appear.
        h.services.clock.advance(0.1);
        return std::filesystem::exists(out);
    }, 60));
    EXPECT_EQ(h.m().document().project().models->size(), 1u);
    EXPECT_EQ(h.m().document().project().models->front().name, "relief.png");
}

} // namespace
} // namespace quarn
