/*
 * Runs the whole shell, window and model together, and checks that each follows the other. A
 * ShellHarness supplies an app with test services for dialogs, settings and the clock; a test
 * changes the model or clicks a widget, calls settle() so the change reaches the other side, then
 * reads the result. Sheets, alerts, toasts and side columns are driven by state in the model, and
 * closing one in the window must reset that state. Widgets are looked up again after steps that
 * may replace them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/layers/LayersPanel.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/shell/ContextStrip.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/ImportNotesCard.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/shell/SettingsWindow.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/shell/ToastOverlay.h"
#include "QuarnUI/shell/ToolRail.h"
#include "QuarnUI/shell/VersionCard.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

// Goes through mutate(), so the box counts as a named edit: the title turns to "Edited" and undo()
// can take it back, which the tests below rely on.
Uuid addBox(AppModel& m, double x, double y, double w, double h) {
    VectorPath p = testing::rectanglePath(x, y, w, h);
    const Uuid id = p.id;
    m.document().mutate("Draw", [&](Project& project) {
        // The list is a copy, so it must be assigned back after the push; otherwise the project
        // would not change.
        auto list = project.paths.vector();
        list.push_back(p);
        project.paths = list;
    });
    return id;
}

ImportNote note(ImportNote::Kind kind, const char* text) {
    ImportNote n;
    n.kind = kind;
    n.text = text;
    return n;
}

TEST(ShellWindow, SizeAndTitleFollowTheJob) {
    ShellHarness h;
    h.show();
    EXPECT_GE(h.window().minimumWidth(), 1000);
    EXPECT_GE(h.window().minimumHeight(), 640);
    // Asks for less than the minimum, which Qt does not grant to a window: the width has to stay
    // at 1000 or more.
    h.window().resize(600, 400);
    EXPECT_GE(h.window().width(), 1000);
    EXPECT_EQ(h.window().windowTitle(), "Untitled");
    addBox(h.m(), 0, 0, 10, 10);
    settle();
    EXPECT_EQ(h.window().windowTitle(), QString::fromUtf8("Untitled \u2014 Edited"));
    // Clearing the flag alone is enough to change the title; nothing is saved here.
    h.m().document().setDirty(false);
    settle();
    EXPECT_EQ(h.window().windowTitle(), "Untitled");
}

// The window manager shapes the title for the whole desktop: a job name from
// a file of elsewhere reaches it bounded, and cannot turn our words around.
TEST(ShellWindow, AJobNameFromElsewhereReachesTheTitleBoundedAndIsolated) {
    ShellHarness h;
    h.show();
    // Each round adds 18 bytes, so the name is 180,000 bytes long. It has no space at which a
    // simple cut could be made.
    const std::string joinedEmoji = [] {
        std::string s;
        for (int i = 0; i < 10'000; ++i) s += "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
        return s;
    }();
    std::string overrides;
    for (int i = 0; i < 10'000; ++i) overrides += "\xE2\x80\xAE";
    // One letter followed by 100,000 marks. To a reader it is a single character, so a limit that
    // counted only visible characters would let all of it through.
    std::string marks = "a";
    for (int i = 0; i < 100'000; ++i) marks += "\xCC\x81";
    struct Row {
        std::string name;
        const char* ending;
    };
    for (const Row& row : {Row{joinedEmoji, "\u2026 \u2014 Edited"}, Row{overrides + "Sign", "\u2026\u2069 \u2014 Edited"},
                           Row{marks, "\uFFFD\u2026 \u2014 Edited"}}) {
        h.m().document().mutate("Rename job", [&](Project& p) { p.job.name = row.name; });
        settle();
        const QString title = h.window().windowTitle();
        // size() counts UTF-16 units, and the limit comes to 16,160. The name made of marks alone
        // would need over 100,000.
        EXPECT_LE(title.size(), 256 * 63 + 32);
        EXPECT_TRUE(title.endsWith(QString::fromUtf8(row.ending))) << title.right(20).toStdString();
    }
}

// An undo back to the saved design adds its own change-log entry, which the
// file does not hold, so the title keeps " — Edited".
TEST(ShellWindow, TheTitleStaysEditedAfterUndoingBackToTheSavedDesign) {
    ShellHarness h;
    h.show();
    QTemporaryDir folder;
    // The file name the test's dialog service gives when the first save asks where to write.
    h.services.dialogs.files = {folder.filePath("plan").toStdString()};
    h.m().document().mutate("Rename job", [](Project& p) { p.job.name = "Sign"; });
    ASSERT_TRUE(h.m().document().saveProject(false));
    settle();
    // The title shows the job's name "Sign", not the file's name "plan".
    EXPECT_EQ(h.window().windowTitle(), "Sign");
    addBox(h.m(), 0, 0, 10, 10);
    // Takes back the box, not the rename, so the design equals the saved one again while the title
    // still differs.
    h.m().document().undo();
    settle();
    EXPECT_EQ(h.window().windowTitle(), QString::fromUtf8("Sign \u2014 Edited"));
    ASSERT_TRUE(h.m().document().saveProject(false));
    settle();
    EXPECT_EQ(h.window().windowTitle(), "Sign");
}

TEST(ShellWindow, CollapsingColumnsShowsRailAndStripAndSurvivesARestart) {
    ShellHarness h;
    h.show();
    WorkArea* area = h.window().workArea();
    EXPECT_TRUE(h.window().sidebar()->isVisible());
    EXPECT_FALSE(area->rail()->isVisible());
    EXPECT_FALSE(area->strip()->isVisible());

    QAction* sidebar = h.window().menus().action("sidebar");
    EXPECT_EQ(sidebar->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft));
    // The menu text names what a click will do, so it reads "Hide" while the sidebar shows and
    // "Show" once it is gone.
    EXPECT_EQ(sidebar->text(), "Hide Sidebar");
    sidebar->trigger();
    settle();
    EXPECT_FALSE(h.window().sidebar()->isVisible());
    EXPECT_TRUE(area->rail()->isVisible());
    // The rail has to take the top left corner of the work area, where a margin of up to 40 pixels
    // is allowed.
    EXPECT_LE(area->rail()->x(), 40);
    EXPECT_LE(area->rail()->y(), 40);
    EXPECT_EQ(h.window().menus().action("sidebar")->text(), "Show Sidebar");

    h.window().menus().action("inspector")->trigger();
    settle();
    EXPECT_FALSE(h.window().inspector()->isVisible());
    ASSERT_TRUE(area->strip()->isVisible());
    // The strip keeps to the right edge, on the side of the column it replaces.
    EXPECT_GE(area->strip()->geometry().right(), area->width() - 20);

    // A new run over the same stored settings comes up the same way.
    h.build({});
    h.show();
    EXPECT_TRUE(h.m().view().panels().sidebarCollapsed);
    EXPECT_TRUE(h.m().view().panels().inspectorCollapsed);
    EXPECT_FALSE(h.window().sidebar()->isVisible());
    // Fetched anew from h.window(). The pointer "area" was taken from the window that existed
    // before build({}) and must not be used after it.
    EXPECT_TRUE(h.window().workArea()->rail()->isVisible());
}

TEST(ShellWindow, HelpTextsShowThisDesktopsKeys) {
    ShellHarness h;
    h.show();
    // The expected text is made by Qt in the platform's own style, for example "Ctrl+Alt+[". The
    // last check then makes sure the keys are written as words and not as symbols.
    const QString keys = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft).toString(QKeySequence::NativeText);
    EXPECT_EQ(h.window().toolbarAction("toggleSidebar")->toolTip(), "Hide Sidebar (" + keys + ")");
    EXPECT_TRUE(keys.contains("Ctrl") && keys.contains("Alt")) << keys.toStdString();
}

TEST(ShellWindow, AboutOpensOneWindowHoweverOftenAsked) {
    ShellHarness h;
    h.show();
    h.m().view().requestAboutWindow();
    settle();
    QWidget* about = h.app->windows().window("about");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // Asks again by another route, the menu, and then once more through the model. All of these
    // must end at the same window.
    h.window().menus().action("about")->trigger();
    settle();
    h.m().view().requestAboutWindow();
    settle();
    EXPECT_EQ(h.app->windows().window("about"), about);
    // Counts the top-level windows themselves: window("about") returns one pointer and could not
    // reveal a second window beside it.
    int abouts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<AboutView*>(w)) ++abouts;
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(about->findChild<QLabel*>("maker")->text(), "Norvane Software");
}

TEST(ShellWindow, SettingsHookOpensSettingsOnTheModelsPane) {
    ShellHarness h(Environment{{"QUARN_SETTINGS", ""}});
    // Set before show(), because the QUARN_SETTINGS entry has Settings open as the window comes
    // up, and the pane must be known by then.
    h.m().view().setSettingsPane(ViewRequests::SettingsPane::machines);
    h.show();
    auto* settings = qobject_cast<SettingsWindow*>(h.app->windows().window("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->tabWidget()->tabText(settings->tabWidget()->currentIndex()), "Machines");
    // The other direction: choosing a tab in the window must write the pane back to the model.
    settings->tabWidget()->setCurrentIndex(0);
    EXPECT_EQ(h.m().view().settingsPane(), ViewRequests::SettingsPane::drawing);
    EXPECT_EQ(settings->tabWidget()->widget(0)->width(), 460);
}

// Every Settings pane made light and switched live to dark and back draws as
// one made in that scheme.
TEST(ShellWindow, EverySettingsPaneFollowsALiveSchemeSwitch) {
    // A harness made just for counting, destroyed when the lambda returns, so it is gone before
    // the pictures are taken.
    const int panes = [] {
        ShellHarness h(Environment{{"QUARN_SETTINGS", ""}});
        h.show();
        return qobject_cast<SettingsWindow*>(h.app->windows().window("settings"))->tabWidget()->count();
    }();
    // With no panes the loop would not run and the test would pass without checking anything.
    ASSERT_GT(panes, 1);
    for (int pane = 0; pane < panes; ++pane) {
        // Takes a function that builds the pane, one that lets changes settle, and a name for the
        // pane. It gets a builder and not a widget, since the comparison needs one pane switched
        // live and another made fresh in the scheme.
        const QStringList faults = testing::liveSwitchFaults(
            [&] {
                auto h = std::make_shared<ShellHarness>(Environment{{"QUARN_SETTINGS", ""}});
                h->show();
                auto* settings = qobject_cast<SettingsWindow*>(h->app->windows().window("settings"));
                settings->tabWidget()->setCurrentIndex(pane);
                settle();
                // Each harness has a data folder of its own: its path is written alike so the pictures compare.
                const QString own = h->services.dataDir.path();
                for (QLabel* l : settings->findChildren<QLabel*>())
                    if (l->text().contains(own)) l->setText(l->text().replace(own, "/data"));
                // The replaced text can change a label's size, so the layout is given time to
                // follow before the pane is handed over.
                settle();
                // This shared pointer points at the settings window but owns the harness. The
                // whole app stays alive as long as the caller holds the widget, and the widget is
                // not deleted on its own.
                return std::shared_ptr<QWidget>(h, settings);
            },
            [] { settle(); }, "settings-pane-" + std::to_string(pane));
        EXPECT_TRUE(faults.isEmpty()) << "pane " << pane << "\n" << faults.join("\n").toStdString();
    }
}

TEST(ShellWindow, TheDrawingPaneHoldsTheSmoothingSettings) {
    ShellHarness h(Environment{{"QUARN_SETTINGS", ""}});
    h.m().view().setSettingsPane(ViewRequests::SettingsPane::drawing);
    h.show();
    auto* settings = qobject_cast<SettingsWindow*>(h.app->windows().window("settings"));
    ASSERT_NE(settings, nullptr);
    auto* pane = settings->tabWidget()->widget(0)->findChild<QCheckBox*>("smoothing.auto");
    ASSERT_NE(pane, nullptr);
    auto* help = settings->tabWidget()->widget(0)->findChild<QLabel*>("smoothingHelp");
    ASSERT_NE(help, nullptr);
    // On by default; off, then on again, each written as it changes.
    EXPECT_TRUE(pane->isChecked());
    // The box starts ticked, so the first click turns it off and the second on; the loop's values
    // have to keep this order.
    for (const bool on : {false, true}) {
        pane->click();
        settle();
        // The stored value is optional, so comparing with a filled one also rules out a setting
        // that was never written, which a plain false would hide.
        EXPECT_EQ(h.services.settings.boolean("smoothing.auto"), std::optional<bool>(on));
        EXPECT_EQ(help->text().toStdString(),
                  on ? "Strokes are smoothed when you finish them; right-click one and choose Remove Smoothing to get the "
                       "stroke as drawn."
                     : "Strokes stay as drawn; right-click a vector and choose Smooth to clean it up.");
        EXPECT_TRUE(settings->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/settings-drawing-" + (on ? "auto" : "as-drawn") +
                                          ".png"));
    }
}

// An alert's words often carry a file's or a server's: markup in them shows
// as it is written, never as a picture or a link Qt would fetch or open.
TEST(ShellWindow, AnAlertShowsItsWordsAsPlainText) {
    ShellHarness h;
    h.show();
    // Puts the job setup sheet away, so the alert is the only thing asking to be presented.
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // Both the title and the message carry markup, since each ends up in a label of its own.
    h.m().messages().setAlert(Messages::AlertMessage{Uuid::random(), "<b>board.svg</b>",
                                                     "<img src=\"file:///etc/hostname\"><a href=\"x:y\">here</a>",
                                                     std::nullopt});
    settle();
    QMessageBox* box = h.window().presentations().currentAlert();
    ASSERT_NE(box, nullptr);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Labels without words and the icon's label have no text that could be read as markup, so
        // the format is checked only on the others.
        if (label->text().isEmpty() || label->pixmap().isNull() == false) continue;
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }
    box->button(QMessageBox::Ok)->click();
    settle();
}

TEST(ShellWindow, AlertsShowAsMessageBoxOrImportNotes) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    h.m().messages().setAlert(
        Messages::AlertMessage{Uuid::random(), "Couldn't open", "The file is damaged.", std::nullopt});
    settle();
    QMessageBox* box = h.window().presentations().currentAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Couldn't open");
    // A plain alert is a message box and must not count as a sheet as well.
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
    box->button(QMessageBox::Ok)->click();
    settle();
    // Pressing OK has to clear the alert in the model too; a value left there would still ask to
    // be shown.
    EXPECT_FALSE(h.m().messages().alert().has_value());

    // An import result travels through the same setAlert() as a plain alert but is presented as a
    // sheet, so currentAlert() stays null below.
    auto card = Messages::AlertMessage::importCard(
        "Imported sign.svg", {note(ImportNote::Kind::check, "Text was drawn as outlines."),
                              note(ImportNote::Kind::imported, "3 paths")});
    ASSERT_TRUE(card.has_value());
    h.m().messages().setAlert(card);
    settle();
    EXPECT_EQ(h.window().presentations().currentAlert(), nullptr);
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QStringList texts;
    for (QLabel* l : sheet->findChildren<QLabel*>()) texts << l->text();
    // Headings appear only for the kinds that have notes. This card has one to check and one
    // imported, so there is no "Notes" heading.
    EXPECT_TRUE(texts.contains("Check before cutting"));
    EXPECT_TRUE(texts.contains("Imported"));
    EXPECT_FALSE(texts.contains("Notes"));
    sheet->findChild<QPushButton*>("ok")->click();
    settle();
    EXPECT_FALSE(h.m().messages().alert().has_value());
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
}

// A plain alert's text starts beside an icon, not after an empty column.
TEST(ShellWindow, APlainAlertShowsItsIconBesideItsText) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    h.m().messages().setAlert(Messages::AlertMessage{Uuid::random(), "G-code saved",
                                          "Saved Sign.nc (12 KB) to the Desktop folder.", std::nullopt});
    settle();
    QMessageBox* box = h.window().presentations().currentAlert();
    ASSERT_NE(box, nullptr);
    // These are the object names Qt gives to the labels inside a QMessageBox, and the only handle
    // on them from outside.
    auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label");
    auto* text = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(icon && text);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->pixmap().isNull());
    // The icon fills the column the text is pushed past.
    const QRect drawn = QRect(icon->mapTo(box, QPoint(0, 0)), icon->size());
    EXPECT_LE(drawn.left(), 24);
    // Measured in device-independent pixels, so a dense screen's larger pixmap does not pass for a
    // wider icon.
    EXPECT_GE(icon->pixmap().deviceIndependentSize().width(), 24);
    // Both positions are mapped to the box, since the labels' own coordinates could not be
    // compared.
    EXPECT_LT(drawn.right(), text->mapTo(box, QPoint(0, 0)).x());
    EXPECT_TRUE(box->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/alert-gcode-saved.png"));
    box->button(QMessageBox::Ok)->click();
    settle();
}

TEST(ShellWindow, SheetTriggersOpenWindowModalDialogsOneAtATime) {
    // Registered before the harness exists, so that the sheets can be found when their flags are
    // set. Plain dialogs with object names are enough to tell which one opened.
    SheetRegistry::registerSheet(ViewRequests::Sheet::barcode, [](AppModel&, QWidget* parent) {
        auto* d = new QDialog(parent);
        d->setObjectName("barcodeSheet");
        return d;
    });
    SheetRegistry::registerSheet(ViewRequests::Sheet::optimize, [](AppModel&, QWidget* parent) {
        auto* d = new QDialog(parent);
        d->setObjectName("optimizeSheet");
        return d;
    });
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    h.m().view().setSheetShown(ViewRequests::Sheet::optimize, true);
    // Both flags are set before settle(), so the presenter sees the two together and has to choose
    // one.
    h.m().view().setSheetShown(ViewRequests::Sheet::barcode, true);
    settle();
    QDialog* first = h.window().presentations().currentSheet();
    ASSERT_NE(first, nullptr);
    // The sheet asked for second opens first, so the order is the presenter's own and not that of
    // the calls.
    EXPECT_EQ(first->objectName(), "barcodeSheet");
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->isVisible());
    // The user closes it: the flag goes back and the waiting sheet opens.
    first->reject();
    settle();
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::barcode));
    QDialog* second = h.window().presentations().currentSheet();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->objectName(), "optimizeSheet");
    // The model clearing the trigger closes it.
    h.m().view().setSheetShown(ViewRequests::Sheet::optimize, false);
    settle();
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
}

TEST(ShellWindow, TheAccountFlagPresentsTheAccountSheet) {
    ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // The account sheet has a flag of its own apart from the Sheet values, yet it comes up through
    // the same currentSheet().
    h.m().view().setShowAccount(true);
    settle();
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "accountSheet");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_NE(sheet->findChild<QWidget*>("emailField"), nullptr) << "signed out: the form";
    sheet->reject();
    settle();
    // Closing the sheet resets the flag, so a later request is a change again and can open it.
    EXPECT_FALSE(h.m().view().showAccount());
}

TEST(ShellWindow, TwoToastsFiveSecondsApartTheSecondStaysItsFullTime) {
    ShellHarness h;
    h.m().messages().showToast("First", "info.circle");
    h.services.clock.advance(5);
    h.m().messages().showToast("Second", "info.circle");
    // The clock stands at 8.5 seconds. The first toast's time of about 8 has run out, but the
    // second is only 3.5 seconds old, so the first one's timer must not take it away.
    h.services.clock.advance(3.5);
    ASSERT_TRUE(h.m().messages().toast().has_value());
    EXPECT_EQ(h.m().messages().toast()->text, "Second");
    // The second toast is now 7.9 seconds old and still there. The next step makes it 8.1, when it
    // must be gone, which puts a toast's time between the two.
    h.services.clock.advance(4.4);
    EXPECT_TRUE(h.m().messages().toast().has_value());
    h.services.clock.advance(0.2);
    EXPECT_FALSE(h.m().messages().toast().has_value());
}

// The notice that both copies of a design are kept, shown as the model's
// toast, stays clear of the floating Layers card and shows its whole text:
// beside the card at 1280 x 800, above it where the room beside is too narrow.
TEST(ShellWindow, TheConflictToastKeepsClearOfTheLayersCard) {
    // The switch is static and shared by all tests. The guard puts it back even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([was = ViewStyle::animationsEnabled] { ViewStyle::animationsEnabled = was; });
    // Without animations the cards stand at their final place after settle(), so the rectangles
    // compared below are not taken halfway.
    ViewStyle::animationsEnabled = false;
    for (const QSize size : {QSize(1280, 800), QSize(1000, 700)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ShellHarness h;
        h.show();
        h.window().resize(size);
        settle();
        WorkArea* area = h.window().workArea();
        QWidget* layers = area->layersPanel();
        ASSERT_TRUE(layers->isVisible());
        const CloudFilesNotice notice = CloudFilesNotice::conflict(
            "Coaster Set.quarn", "Coaster Set (from Workshop Laptop, Nov 11, 2026).quarn", "Kitchen Tablet");
        ASSERT_TRUE(h.m().imports().cloudFiles().onNotice);
        // Calls the notice handler directly, as if a conflict had been found, so no cloud folder
        // or second device is needed. It was checked just before, because calling an empty
        // std::function throws.
        h.m().imports().cloudFiles().onNotice(notice);
        settle();
        auto* overlay = area->findChild<ToastOverlay*>();
        ASSERT_TRUE(overlay && overlay->card());
        auto* text = overlay->card()->findChild<QLabel*>("toastText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text().toStdString(), notice.text());
        // The label sits inside the card, so its corner is mapped to the work area, where the
        // Layers card's geometry is measured.
        const QRect textRect(text->mapTo(area, QPoint(0, 0)), text->size());
        EXPECT_FALSE(textRect.intersects(layers->geometry()))
            << "text at " << textRect.x() << "," << textRect.y() << " " << textRect.width() << "x" << textRect.height()
            << ", card at " << layers->x() << "," << layers->y() << " " << layers->width() << "x" << layers->height();
        // Tested apart from the text: the card's padding could overlap even where the words do
        // not.
        EXPECT_FALSE(overlay->cardRect().intersects(layers->geometry()));
        EXPECT_TRUE(area->rect().contains(overlay->cardRect()));
        EXPECT_FALSE(testing::labelShortfall(text)) << testing::labelShortfall(text)->toStdString();
        // The card follows the Layers card when it goes.
        h.m().layersPanelState().setLayersPanel([&] {
            // Changes a copy of the placement and gives it back, so everything except "shown"
            // stays as it was.
            FloatingPanelPlacement p = h.m().layersPanelState().layersPanel();
            p.shown = false;
            return p;
        }());
        settle();
        // One pixel of slack, since halving an odd width rounds.
        EXPECT_NEAR(overlay->cardRect().center().x(), area->width() / 2, 1);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in an area 20
        // high, a card whose bottom() is 9 has 10 rows below it.
        EXPECT_EQ(area->height() - overlay->cardRect().bottom() - 1, ToastOverlay::bottomSpace);
    }
}

TEST(ShellWindow, ContextStripShowsTheSelection) {
    ShellHarness h;
    h.show();
    Project p = h.m().document().project();
    Layer cut(Uuid::random(), "Cut", "#FF0000");
    p.layers = std::vector<Layer>{cut};
    p.job.units = Units::millimeters;
    VectorPath box = testing::rectanglePath(10, 20, 80, 40);
    box.layerID = cut.id;
    p.paths = std::vector<VectorPath>{box};
    h.m().document().setProject(p);
    // Selects the box only once the project that holds it has been set.
    h.m().editing().setSelection({box.id});
    SidePanelsState panels = h.m().view().panels();
    // The strip is shown in place of the inspector, so the column has to be collapsed before there
    // are any chips to look at.
    panels.inspectorCollapsed = true;
    h.m().view().setPanels(panels);
    settle();
    ContextStrip* strip = h.window().workArea()->strip();
    ASSERT_TRUE(strip->isVisible());
    QStringList chips;
    for (auto* chip : strip->findChildren<ContextChipView*>()) chips << chip->toolTip();
    EXPECT_EQ(chips, (QStringList{"Layer: Cut", "Size", "Outline"}));
    // Names the chip to hover directly, so the test does not depend on where the mouse pointer
    // happens to be.
    strip->setHovered("Size");
    ContextHoverCard* card = strip->hoverCard();
    ASSERT_NE(card, nullptr);
    {
        // For people: the strip with its hover card over the canvas, the rail beside it.
        SidePanelsState both = h.m().view().panels();
        both.sidebarCollapsed = true;
        h.m().view().setPanels(both);
        h.window().resize(1280, 800);
        settle();
        strip->setHovered("Size");
        // QPixmap::save() does not create missing folders, so the folder is made first.
        QDir().mkpath(QUARN_SCREENSHOT_DIR);
        h.window().grab().save(QString(QUARN_SCREENSHOT_DIR) + "/main-collapsed.png");
        // Read again after the resize and the second hover, since the card found earlier may have
        // been replaced.
        card = strip->hoverCard();
        ASSERT_NE(card, nullptr);
    }
    // The box was made at x 10 and y 20, 80 wide and 40 high, so X reads 10.00 and H reads 40.00
    // in the job's millimetres.
    EXPECT_EQ(card->findChild<QLabel*>("fact-X")->text(), "10.00 mm");
    EXPECT_EQ(card->findChild<QLabel*>("fact-H")->text(), "40.00 mm");
    EXPECT_EQ(card->findChild<QLabel*>("fact-Layer")->text(), "Cut");
    // A chip opens its inspector section: the column comes back and the
    // inspector takes the scroll request.
    std::optional<InspectorSection> asked;
    // The inspector clears the scroll target when it takes it, so after settle() there is nothing
    // left to read. Listening to each change catches the section while it is set.
    const auto watch = QObject::connect(&h.m(), &AppModel::changed, [&] {
        if (h.m().view().inspectorScrollTarget())
            asked = h.m().view().inspectorScrollTarget()->section;
    });
    strip->findChild<ContextChipView*>("chip-Outline")->click();
    settle();
    // The lambda writes to a local variable by reference, so it is cut off once the click has been
    // dealt with.
    QObject::disconnect(watch);
    ASSERT_TRUE(asked.has_value());
    // The chip is called "Outline" but leads to the arrange section: a chip's title and its
    // section need not share a name.
    EXPECT_EQ(*asked, InspectorSection::arrange);
    EXPECT_FALSE(h.m().view().panels().inspectorCollapsed);
    EXPECT_FALSE(h.m().view().inspectorScrollTarget().has_value());
    // Another selection with other chips drops the hover.
    strip->setHovered("Size");
    // With nothing selected there are no chips, and a hover card left open would describe a box
    // that is no longer selected.
    h.m().editing().setSelection({});
    settle();
    EXPECT_EQ(strip->hoverCard(), nullptr);
    EXPECT_TRUE(strip->findChildren<ContextChipView*>().isEmpty());
}

TEST(ShellWindow, DesignPanelReadsTheJob) {
    ShellHarness h;
    h.show();
    DesignPanel* panel = h.window().sidebar()->designPanel();
    Project p = h.m().document().project();
    p.job.units = Units::millimeters;
    p.job.width = 600;
    p.job.height = 400;
    p.job.thickness = 18;
    h.m().document().setProject(p);
    settle();
    EXPECT_EQ(panel->sizeLabel()->text(), QString::fromUtf8("600 \u00D7 400 \u00D7 18 mm"));
    EXPECT_EQ(panel->countsLabel()->text(), "0 vectors, 0 closed");
    // There is nothing to optimize in an empty job; the same button must come alive once a single
    // box is drawn.
    EXPECT_FALSE(panel->optimizeButton()->isEnabled());
    addBox(h.m(), 0, 0, 5, 5);
    settle();
    // The count is put in front of a fixed word, so one box reads "1 vectors". The rectangle is a
    // closed path and so counts in both numbers.
    EXPECT_EQ(panel->countsLabel()->text(), "1 vectors, 1 closed");
    EXPECT_TRUE(panel->optimizeButton()->isEnabled());
    QToolButton* rect = panel->toolButton("rectangle");
    ASSERT_NE(rect, nullptr);
    // The panel's button sets the tool in the model, which is where the test looks for it.
    rect->click();
    EXPECT_EQ(h.m().editing().activeToolID(), "rectangle");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(ShellQuit, ClosingAsksAboutUnsavedWorkAndClosesTheOtherWindows) {
    testing::ShellHarness h;
    h.show();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // Gives the document an unsaved change; the question below depends on it.
    h.m().editing().addPaths({testing::rectanglePath(0, 0, 5, 5)}, false, "Draw");
    h.m().view().requestAboutWindow();
    testing::settle();
    QWidget* about = h.app->windows().window("about");
    ASSERT_NE(about, nullptr);
    // "Cancel" keeps everything as it was.
    h.services.dialogs.answers = {1};
    // close() returns false when the window refuses to close, so both the answer and the window's
    // visibility are checked.
    EXPECT_FALSE(h.window().close());
    EXPECT_TRUE(h.window().isVisible());
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(h.m().document().project().paths.size(), 1u);
    // Exactly one question, so the other open window did not cause a second. The size is asserted
    // before the first entry is read.
    ASSERT_EQ(h.services.dialogs.asked.size(), 1u);
    EXPECT_EQ(h.services.dialogs.asked[0], "Save changes to \u201CUntitled\u201D?");
    // "Don't Save" closes the main window and the others with it.
    h.services.dialogs.answers = {2};
    EXPECT_TRUE(h.window().close());
    EXPECT_FALSE(about->isVisible());
}

TEST(ShellAppearance, OnlyTheExactWordsPickAScheme) {
    testing::shellApp();
    // The palette belongs to the whole application and is put back at the end, so later tests do
    // not inherit a scheme from here.
    const QPalette before = QApplication::palette();
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "dark"}});
    EXPECT_TRUE(LayersStyle::isDark(QApplication::palette()));
    // A capital letter matches neither word, so the palette must stay as it is. This is tried once
    // after dark and once after light: a fallback to either scheme would fail one of the two.
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "Dark"}});
    EXPECT_TRUE(LayersStyle::isDark(QApplication::palette()));
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "light"}});
    EXPECT_FALSE(LayersStyle::isDark(QApplication::palette()));
    AppDelegate::applyAppearance({{"QUARN_APPEARANCE", "Dark"}});
    EXPECT_FALSE(LayersStyle::isDark(QApplication::palette()));
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    // The application's style is a proxy, so its own type says little; the base style under it is
    // the one that must be Fusion.
    EXPECT_EQ(style->baseStyle()->name().toLower(), "fusion");
    QApplication::setPalette(before);
}

TEST(ShellSecureField, TheEyeShowsTheSameTextAndMasksAgainWhenHidden) {
    testing::shellApp();
    RevealableSecureField field("Password", "Required", false);
    field.show();
    field.field()->setText("s3cret");
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.eye()->toolTip(), "Show password");
    field.eye()->click();
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Normal);
    // Only the echo mode changes; the text stays in the same line edit and is not copied to a
    // second, readable one.
    EXPECT_EQ(field.field()->text(), "s3cret");
    EXPECT_EQ(field.eye()->toolTip(), "Hide password");
    // Without focus of its own, the eye leaves the keyboard in the field when it is clicked, so
    // typing can go on.
    EXPECT_EQ(field.eye()->focusPolicy(), Qt::NoFocus);
    // Hiding the field masks the text again, so a password once revealed is not in plain view the
    // next time the field is shown.
    field.hide();
    EXPECT_FALSE(field.revealed());
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Password);
}

} // namespace
} // namespace quarn
