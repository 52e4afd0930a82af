#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <deque>
#include "QuarnUI/machine/editors/LaserMaterialSettingsSheet.h"
#include "QuarnUI/trace/ImageTraceSheet.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QThread>
#include <QThreadPool>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QSpinBox>
#include <QTest>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleOptionSlider>
#include <QSlider>
#include <QToolButton>

#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Laser/LaserSettingsText.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Toolpaths/PassSummary.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnKit/Widgets/FormCategoryChip.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ToolpathEditorChecks.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/tests/fixtures/SchemeSwitch.h"
#include "QuarnUI/tests/ToolpathEditor/PictureFixture.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/toollibrary/ToolBrowserSheet.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/editor/LaserImageAdjustSection.h"
#include "QuarnUI/toolpaths/editor/LaserImagePicturePane.h"
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// One drawn rectangle, a 6 mm end mill in the library, generation held, and
// the sheet opened on whatever draft the test makes.
struct EditorHarness {
    bool ready = (shellApp(), true);
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    VectorPath rect = rectanglePath(10, 10, 40, 30);
    Tool endMill = testBit("6 mm end mill", ToolType::endMill, 6);
    std::unique_ptr<ToolpathEditorSheet> sheet;

    EditorHarness() {
        h.m().stores().toolLibrary().setTools(
            {endMill, testBit("12.7 mm end mill", ToolType::endMill, 12.7)});
        h.m().document().mutate("Board", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.thickness = 18;
        });
        h.m().editing().addPaths({rect}, true, "Draw");
    }
    ~EditorHarness() {
        sheet.reset();
        gate.releaseAll();
    }
    AppModel& m() { return h.m(); }

    ToolpathDraft newDraft(const char* kind) {
        m().editing().setSelection({rect.id});
        m().toolpaths().newToolpath(ToolpathKind(kind), std::nullopt);
        EXPECT_TRUE(m().generation().toolpathDraft()) << kind;
        return *m().generation().toolpathDraft();
    }
    ToolpathEditorSheet& open(ToolpathDraft draft) {
        sheet.reset();
        sheet = std::make_unique<ToolpathEditorSheet>(m(), std::move(draft));
        sheet->show();
        // On a real X server typing reaches only the active window.
        sheet->activateWindow();
        (void)QTest::qWaitForWindowActive(sheet.get(), 2000);
        settle();
        return *sheet;
    }
    template <class W = QWidget> W* find(const QString& name) { return sheet->findChild<W*>(name); }
    CommittingNumberField* field(const QString& title) {
        for (auto* f : sheet->findChildren<CommittingNumberField*>())
            if (f->accessibleName() == title && f->isVisibleTo(sheet.get())) return f;
        return nullptr;
    }
    void type(const QString& title, const QString& text) {
        CommittingNumberField* f = field(title);
        ASSERT_NE(f, nullptr) << title.toStdString();
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        // Return would press the sheet's default button; leaving the field commits.
        f->clearFocus();
        settle();
    }
    QAbstractButton* segment(const QString& row, const QString& option) {
        for (auto* w : sheet->findChildren<QWidget*>())
            if (w->accessibleName() == row)
                for (auto* b : w->findChildren<QToolButton*>())
                    if (b->text() == option) return b;
        return nullptr;
    }
    void shoot(const std::string& name) {
        const std::filesystem::path dir = QUARN_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        sheet->grab().save(QString::fromStdString((dir / name).string()));
        // Every row, below the fold too.
        if (auto* scroll = sheet->findChild<QScrollArea*>("editor.scroll"))
            scroll->widget()->grab().save(QString::fromStdString((dir / ("rows-" + name)).string()));
    }
};

} // namespace

TEST(ToolpathEditorSheetView, NewDraftCreatesOneClampedUndoStepAndClearsTheDraft) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("pocket");
    draft.spec.name = "Pocket A";
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_EQ(s.saveButton()->text(), "Create");
    EXPECT_EQ(s.deleteButton(), nullptr);
    EXPECT_EQ(s.windowTitle(), "New Pocket Toolpath");
    EXPECT_EQ(s.width(), 480);

    e.type("Start depth", "2");
    e.type("Cut depth", "1");
    const std::size_t before = e.m().document().project().changeLog->size();
    s.saveButton()->click();
    settle();
    EXPECT_FALSE(e.m().generation().toolpathDraft()) << "saving clears the draft";
    EXPECT_EQ(e.m().document().project().changeLog->size(), before + 1);
    EXPECT_EQ(e.m().document().project().changeLog->back().label, "Create toolpath Pocket A");
    ASSERT_EQ(e.m().document().project().toolpaths->size(), 1u);
    const ToolpathSpec& saved = e.m().document().project().toolpaths->front();
    EXPECT_DOUBLE_EQ(saved.startDepth, 2);
    EXPECT_DOUBLE_EQ(saved.cutDepth, 2.01);
}

// The editor made light and switched live to dark and back draws as one made
// in that scheme, for a router and a laser strategy.
// The title over the bottom choices names enabled buttons: it reads at 4.5:1
// or more, not in the dimmed grey of a note.
TEST(ToolpathEditorSheetView, BottomOfTheCutTitleReadsInBothSchemes) {
    for (const std::string scheme : {"light", "dark"}) {
        const quarn::testing::ApplicationLook look(scheme);
        EditorHarness e;
        ToolpathEditorSheet& s = e.open(e.newDraft("profile"));
        s.show();
        settle();
        QLabel* title = nullptr;
        for (QLabel* l : s.findChildren<QLabel*>())
            if (l->text() == "Bottom of the cut" && l->isVisible()) title = l;
        ASSERT_TRUE(title) << scheme;
        auto* scroll = s.findChild<QScrollArea*>("editor.scroll");
        ASSERT_TRUE(scroll);
        scroll->ensureWidgetVisible(title);
        settle();
        const QImage picture = title->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto faint = quarn::testing::lowContrast(title, picture);
        EXPECT_FALSE(faint) << scheme << ": " << faint.value_or(QString()).toStdString();
    }
}

TEST(ToolpathEditorSheetView, FollowsALiveSchemeSwitch) {
    for (const char* kind : {"pocket", "profile", "laser-cut"}) {
        EditorHarness e;
        const ToolpathDraft draft = e.newDraft(kind);
        const QStringList faults = quarn::testing::liveSwitchFaults(
            [&] {
                auto sheet = std::make_unique<ToolpathEditorSheet>(e.m(), draft);
                sheet->show();
                settle();
                return std::unique_ptr<QWidget>(std::move(sheet));
            },
            [] { settle(); }, std::string("toolpath-editor-") + kind);
        EXPECT_TRUE(faults.isEmpty()) << kind << "\n" << faults.join("\n").toStdString();
    }
}

TEST(ToolpathEditorSheetView, CancelAndVectorlessDraftsChangeNothing) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    const Project before = e.m().document().project();
    ToolpathEditorSheet& s = e.open(draft);
    e.type("Cut depth", "7");
    s.reject();
    settle();
    EXPECT_FALSE(e.m().generation().toolpathDraft()) << "closing by any path clears the draft";
    EXPECT_EQ(*e.m().document().project().toolpaths, *before.toolpaths);

    draft.spec.pathIDs.clear();
    ToolpathEditorSheet& empty = e.open(draft);
    EXPECT_FALSE(empty.saveButton()->isEnabled());
    empty.save();
    EXPECT_TRUE(e.m().document().project().toolpaths->empty());
    draft.spec.kind = ToolpathKind("imported-moves");
    EXPECT_TRUE(e.open(draft).saveButton()->isEnabled()) << "imported moves need no vectors";
}

TEST(ToolpathEditorSheetView, MissingStrategyShowsTheNoticeAndTheStoredValues) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.kind = ToolpathKind("com.example.gone");
    draft.spec.startDepth = 1;
    draft.spec.cutDepth = 0.5;
    ToolpathEditorSheet& s = e.open(draft);
    QWidget* notice = e.find("editor.noStrategy");
    ASSERT_NE(notice, nullptr);
    const auto labels = notice->findChildren<QLabel*>();
    bool found = false;
    for (QLabel* l : labels)
        found = found || l->text() == "No strategy is installed for \u201ccom.example.gone\u201d; its settings are shown as-is.";
    EXPECT_TRUE(found);
    EXPECT_EQ(s.windowTitle(), "New com.example.gone Toolpath");
    EXPECT_EQ(s.sectionTitles(), (QStringList{"Bit", "Feeds & speeds", "Depth", "Vectors"}));
    s.save();
    ASSERT_EQ(e.m().document().project().toolpaths->size(), 1u);
    EXPECT_EQ(e.m().document().project().toolpaths->front().kind.rawValue, "com.example.gone");
    EXPECT_DOUBLE_EQ(e.m().document().project().toolpaths->front().cutDepth, 1.01);
}

TEST(ToolpathEditorSheetView, PocketSectionsFollowTheEndMill) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("pocket");
    draft.clearanceTool = e.m().stores().toolLibrary().tools()[1];
    ToolpathEditorSheet& on = e.open(draft);
    const QStringList withEndMill = on.sectionTitles();
    ASSERT_GE(withEndMill.size(), 6);
    EXPECT_EQ(withEndMill.mid(0, 5),
              (QStringList{"End mill", "End mill feeds & speeds", "Clearing", "Bit", "Feeds & speeds"}))
        << withEndMill.join(", ").toStdString();
    EXPECT_LT(withEndMill.indexOf("Depth"), withEndMill.indexOf("Entry & direction"));
    EXPECT_EQ(withEndMill.back(), "Vectors");
    bool caption = false;
    for (QLabel* l : on.findChildren<QLabel*>())
        caption = caption || l->text() == "The end mill uses these. This bit only cleans up the walls and corners.";
    EXPECT_TRUE(caption);

    draft.clearanceTool.reset();
    ToolpathEditorSheet& off = e.open(draft);
    const QStringList plain = off.sectionTitles();
    EXPECT_EQ(plain.mid(0, 3), (QStringList{"Bit", "Feeds & speeds", "Depth"})) << plain.join(", ").toStdString();
    EXPECT_GT(plain.indexOf("Clearing"), plain.indexOf("Depth"));
    for (QLabel* l : off.findChildren<QLabel*>())
        EXPECT_NE(l->text(), "The end mill uses these. This bit only cleans up the walls and corners.");
    for (const std::string& key : {PocketStrategy::finalStepover.key, ToolpathGenerator::passCountParameter().key})
        EXPECT_EQ(off.form()->row(key), nullptr) << key << " is the editor's own";
    e.shoot("toolpath-editor-pocket.png");
}

// The editor's checks land while a number is typed and the form is made
// anew under the keys: every key stays, in every number field ("0.25" typed
// into an inch job's Cut depth became 25 when the rebuild came after "0.").
TEST(ToolpathEditorSheetView, KeysTypedWhileTheFormIsMadeAnewAreAllKept) {
    EditorHarness e;
    e.m().document().mutate("Inches", [](Project& p) { p.job.units = Units::inches; });
    std::deque<std::function<void()>> held;
    auto* checks = new ToolpathEditorChecks(e.m(), [&](std::function<void()> work) { held.push_back(std::move(work)); });
    e.sheet = std::make_unique<ToolpathEditorSheet>(e.m(), e.newDraft("pocket"), nullptr, checks);
    e.sheet->show();
    e.sheet->activateWindow();
    (void)QTest::qWaitForWindowActive(e.sheet.get(), 2000);
    auto land = [&] {
        settle();
        while (!held.empty()) {
            auto work = std::move(held.front());
            held.pop_front();
            work();
        }
        settle();
    };
    land();
    QStringList titles;
    for (auto* f : e.sheet->findChildren<CommittingNumberField*>())
        if (f->isVisibleTo(e.sheet.get()) && !titles.contains(f->accessibleName())) titles << f->accessibleName();
    ASSERT_TRUE(titles.contains("Cut depth")) << titles.join(", ").toStdString();
    auto leave = [&] {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
        land();
    };
    int madeAnew = 0;
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        CommittingNumberField* f = e.field(title);
        ASSERT_NE(f, nullptr);
        // Typed in one go, nothing between the keys: what the field makes of it.
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "0.25");
        leave();
        const QString once = e.field(title)->text();
        // The same keys with the checks landing after "0.".
        f = e.field(title);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, "0.");
        land();
        if (e.field(title) != f) ++madeAnew;
        ASSERT_EQ(QApplication::focusWidget(), e.field(title)) << "the typing field kept the keys";
        QTest::keyClicks(QApplication::focusWidget(), "25");
        leave();
        EXPECT_EQ(e.field(title)->text().toStdString(), once.toStdString());
        if (title == "Cut depth") {
            EXPECT_NEAR(e.sheet->draft().spec.cutDepth, 0.25 * 25.4, 1e-6);
        }
    }
    // The fault needs the form made anew between the keys: it was, at least for the depth.
    EXPECT_GE(madeAnew, 1);
}

// A click and keys queued behind the rebuild that follows a commit reach the
// field the user saw: in every number field of every kind's editor, right
// after leaving that field or the one before it. The rebuilt form stood for a
// turn as if its hidden rows showed, and the click fell on the row beside.
TEST(ToolpathEditorSheetView, AFieldClickedAndTypedRightAfterACommitKeepsTheKeys) {
    EditorHarness e;
    std::deque<std::function<void()>> held;
    // Only the queued calls run, the rebuild among them: no layout turn comes
    // between it and the input already queued.
    const auto rebuildOnly = [&] {
        while (!held.empty()) {
            auto work = std::move(held.front());
            held.pop_front();
            work();
        }
        for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    };
    const auto land = [&] {
        settle();
        rebuildOnly();
        settle();
    };
    int kinds = 0;
    for (const auto& strategy : e.m().plugins().toolpaths().all()) {
        e.sheet.reset();
        e.m().generation().setToolpathDraft(std::nullopt);
        e.m().editing().setSelection({e.rect.id});
        e.m().toolpaths().newToolpath(strategy->kind(), std::nullopt);
        if (!e.m().generation().toolpathDraft()) continue;
        const std::string kind = strategy->kind().rawValue;
        SCOPED_TRACE(kind);
        ++kinds;
        auto* checks = new ToolpathEditorChecks(e.m(), [&](std::function<void()> work) { held.push_back(std::move(work)); });
        e.sheet = std::make_unique<ToolpathEditorSheet>(e.m(), *e.m().generation().toolpathDraft(), nullptr, checks);
        e.sheet->resize(480, 700);
        e.sheet->show();
        e.sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(e.sheet.get(), 2000));
        land();
        auto* scroll = e.find<QScrollArea>("editor.scroll");
        ASSERT_NE(scroll, nullptr);
        QStringList titles;
        for (auto* f : e.sheet->findChildren<CommittingNumberField*>())
            if (f->isVisibleTo(e.sheet.get()) && f->isEnabled() && !titles.contains(f->accessibleName()))
                titles << f->accessibleName();
        const auto show = [&](const QString& title) {
            CommittingNumberField* f = e.field(title);
            if (f) scroll->ensureWidgetVisible(f, 0, 80);
            settle();
            return e.field(title);
        };
        for (int i = 0; i < titles.size(); ++i) {
            const QString& title = titles[i];
            SCOPED_TRACE(title.toStdString());
            // What the field makes of the keys typed with nothing queued behind them.
            CommittingNumberField* f = show(title);
            if (!f) continue; // a rebuild took the row away (a switch it follows)
            f->setFocus();
            f->selectAll();
            QTest::keyClicks(f, "0.25");
            f->clearFocus();
            land();
            if (!e.field(title)) continue;
            const QString once = e.field(title)->text();
            for (const QString& committed : {title, titles[i == 0 ? std::min<int>(1, titles.size() - 1) : i - 1]}) {
                SCOPED_TRACE("after a commit of " + committed.toStdString());
                CommittingNumberField* g = show(committed);
                if (!g || !e.field(title)) continue;
                g->setFocus();
                g->selectAll();
                QTest::keyClicks(g, "1.5");
                QTest::keyClick(g, Qt::Key_Tab);
                // Where the user sees the field as the commit's rebuild starts.
                CommittingNumberField* seen = e.field(title);
                if (!seen || !seen->isVisible()) continue;
                const QPoint at = seen->window()->mapFromGlobal(seen->mapToGlobal(seen->rect().center()));
                rebuildOnly();
                QTest::mouseClick(e.sheet->windowHandle(), Qt::LeftButton, {}, at);
                QWidget* typing = QApplication::focusWidget();
                ASSERT_NE(typing, nullptr);
                QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(typing, "0.25");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                land();
                ASSERT_NE(e.field(title), nullptr);
                EXPECT_EQ(e.field(title)->text().toStdString(), once.toStdString())
                    << "the click fell on " << typing->metaObject()->className() << " \""
                    << typing->accessibleName().toStdString() << "\"";
            }
        }
    }
    EXPECT_GE(kinds, 4);
}

// "Feeds & speeds" and the reset button's "&" are drawn, not taken for a
// shortcut that hides them and underlines the next letter.
TEST(ToolpathEditorSheetView, NoButtonHidesAnAmpersand) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("pocket");
    draft.clearanceTool = e.m().stores().toolLibrary().tools()[1];
    ToolpathEditorSheet& on = e.open(draft);
    int withAmpersand = 0;
    for (QAbstractButton* b : on.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(quarn::testing::hidesAnAmpersand(b->text())) << b->objectName().toStdString() << ": "
                                                           << b->text().toStdString();
        withAmpersand += quarn::testing::shownText(b->text()).contains('&');
    }
    EXPECT_GT(withAmpersand, 0); // the reset buttons at least
}

TEST(ToolpathEditorSheetView, ProfileOpensWithTheSkinOnlyAndBottomChoicesAreExclusive) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.parameters.set(ProfileStrategy::leaveSkin.key, true);
    draft.spec.parameters.set(ProfileStrategy::lastLayer.key, true);
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_TRUE(s.draft().spec.parameters.boolValue(ProfileStrategy::leaveSkin));
    EXPECT_FALSE(s.draft().spec.parameters.boolValue(ProfileStrategy::lastLayer));
    QAbstractButton* thin = e.segment("Bottom of the cut", "Thin last pass");
    ASSERT_NE(thin, nullptr);
    thin->click();
    settle();
    EXPECT_FALSE(s.draft().spec.parameters.boolValue(ProfileStrategy::leaveSkin));
    EXPECT_TRUE(s.draft().spec.parameters.boolValue(ProfileStrategy::lastLayer));
    EXPECT_EQ(s.form()->row(ProfileStrategy::leaveSkin.key), nullptr) << "bottom keys are never generic rows";
}

TEST(ToolpathEditorSheetView, LibraryEditsMergeAndResetAllFollowsTheRecommendation) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_FALSE(s.resetAllButton()->isEnabled()) << "a fresh draft holds the recommended values";

    e.type("Feed rate", "1200");
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, 1200);
    EXPECT_TRUE(s.resetAllButton()->isEnabled());
    QPushButton* edit = e.find<QPushButton>("editor.editInLibrary");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    settle();
    auto* library = s.findChild<QDialog*>("toolLibrarySheet");
    ASSERT_NE(library, nullptr);
    e.m().stores().toolLibrary().editTool(e.endMill.id, [](Tool& t) {
        t.feedRate = 900;
        t.plungeRate = 250;
        t.name = "Renamed mill";
    });
    settle(); // the open library sheet shows the edit, as it would after the user's typing
    library->reject();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, 1200) << "the editor's own feed stays";
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.plungeRate, 250) << "an untouched feed follows the library";
    EXPECT_EQ(s.draft().spec.tool.name, "Renamed mill");

    s.resetAllButton()->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, 900);
    EXPECT_FALSE(s.resetAllButton()->isEnabled());
}

TEST(ToolpathEditorSheetView, PlacementRowsWriteOnlyTheDraft) {
    EditorHarness e;
    const VectorPath b = rectanglePath(60, 10, 5, 5), c = rectanglePath(80, 10, 5, 5);
    e.m().editing().addPaths({b, c}, true, "More");
    ToolpathDraft draft = e.newDraft("profile");
    e.m().document().mutate("Layer priority", [](Project& p) { p.layers.mutate()[0].priority = 5; });
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_EQ(e.find<QLabel>("editor.vectorCount")->text(), "1 vector");
    e.m().editing().setSelection({c.id, e.rect.id, b.id});
    ToolpathEditorSheet& again = e.open(draft);
    QPushButton* use = e.find<QPushButton>("editor.useSelection");
    EXPECT_EQ(use->text(), "Use current selection (3)");
    use->click();
    settle();
    EXPECT_EQ(again.draft().spec.pathIDs, (std::vector<Uuid>{e.rect.id, b.id, c.id}));
    EXPECT_EQ(e.find<QLabel>("editor.vectorCount")->text(), "3 vectors");
    (void)s;

    ASSERT_TRUE(again.sectionTitles().contains("Cut order"));
    {
        ASSERT_NE(e.find("editor.priorityNote"), nullptr);
        EXPECT_EQ(e.find<QLabel>("editor.priorityNote")->text(), "(from layer " + QString::fromStdString(e.m().document().project().layers->front().name) + ")");
        auto* stepper = e.find<QSpinBox>("editor.priorityStepper");
        stepper->stepUp();
        settle();
        EXPECT_EQ(again.draft().spec.priority, 6);
        QPushButton* back = e.find<QPushButton>("editor.useLayerPriority");
        ASSERT_NE(back, nullptr);
        back->click();
        settle();
        EXPECT_FALSE(again.draft().spec.priority);
        e.type("Priority", "5000");
        EXPECT_EQ(again.draft().spec.priority, 1000);
    }
    EXPECT_TRUE(e.m().document().project().toolpaths->empty()) << "nothing reaches the project before saving";
}

TEST(ToolpathEditorSheetView, BitRowsChooseWholeBitsAndKnowProjectBits) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.cutDepth = 9;
    draft.spec.tool.feedRate = 4321;
    draft.spec.tool.stepdown = 0.7;
    ToolpathEditorSheet& s = e.open(draft);
    s.chooseBit(e.endMill);
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, e.endMill.feedRate) << "the library's feeds replace the toolpath's";
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.stepdown, e.endMill.stepdown);
    EXPECT_DOUBLE_EQ(s.draft().spec.cutDepth, 9) << "depths stay";

    Tool own = e.endMill;
    own.id = Uuid::random();
    draft.spec.tool = own;
    e.open(draft);
    EXPECT_TRUE(e.find<QLabel>("editor.bitName")->text().endsWith(" (from project)"));
    QPushButton* edit = e.find<QPushButton>("editor.editInLibrary");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), "This bit is only in this project, not in the Tool Library");
}

TEST(ToolpathEditorSheetView, DepthPastTheBoardShowsTheOverrunCardAndItsFix) {
    EditorHarness e;
    ToolpathEditorSheet& s = e.open(e.newDraft("profile"));
    auto* card = e.find<AdviceCard>("editor.overrun");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible());
    e.type("Cut depth", "18.5");
    card = e.find<AdviceCard>("editor.overrun");
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->messageLabel()->text(),
              "It cuts 0.50 mm past the bottom of the 18.00 mm material, into the spoilboard or machine bed.");
    e.find<QPushButton>("editor.setDepthToThickness")->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.cutDepth, 18);
    EXPECT_FALSE(e.find<AdviceCard>("editor.overrun")->isVisible());
    e.shoot("toolpath-editor-profile.png");
}

TEST(ToolpathEditorSheetView, ExistingToolpathSavesAndDeletesAfterTheQuestion) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    e.m().toolpaths().commitDraft(draft);
    e.m().toolpaths().editToolpath(draft.spec.id);
    ASSERT_TRUE(e.m().generation().toolpathDraft());
    ToolpathEditorSheet& s = e.open(*e.m().generation().toolpathDraft());
    EXPECT_EQ(s.saveButton()->text(), "Save");
    ASSERT_NE(s.deleteButton(), nullptr);

    std::optional<Toolpaths::ToolpathDeleteQuestion> asked;
    std::function<void()> agree;
    ToolpathEditorSheet::deleteConfirmation() = [&](QWidget*, const Toolpaths::ToolpathDeleteQuestion& q,
                                                    std::function<void()> confirmed) {
        asked = q;
        agree = std::move(confirmed);
    };
    s.deleteButton()->click();
    ASSERT_TRUE(asked);
    asked.reset();
    s.deleteButton()->click(); // declined the first time: asked again
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->title, "Delete \"" + draft.spec.name + "\"?");
    EXPECT_EQ(e.m().document().project().toolpaths->size(), 1u) << "nothing happens before the answer";
    agree();
    settle();
    ToolpathEditorSheet::deleteConfirmation() = nullptr;
    EXPECT_TRUE(e.m().document().project().toolpaths->empty());
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(e.m().generation().toolpathDraft());
}

TEST(ToolpathEditorSheetView, EndMillSwitchPicksTheBiggestClearingBitAndCommitsItsCompanion) {
    EditorHarness e;
    Tool big = testBit("3/4 in end mill", ToolType::endMill, 19.05);
    Tool surfacing = testBit("Surfacing 12.7", ToolType::endMill, 12.7);
    std::vector<Tool> library{testBit("1/8 in", ToolType::endMill, 3.175), e.endMill,
                              testBit("1/2 in", ToolType::endMill, 12.7), big, surfacing};
    for (Tool& t : library) t.materials = std::vector<ToolMaterial>(ToolMaterial::woods().begin(), ToolMaterial::woods().end());
    Tool unmarked = testBit("Unmarked 15", ToolType::endMill, 15);
    library.push_back(unmarked);
    e.m().stores().toolLibrary().setTools(library);
    ToolpathDraft draft = e.newDraft("pocket");
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_FALSE(s.sectionTitles().contains("End mill"));
    auto* sw = e.find<QCheckBox>("editor.endMillSwitch");
    ASSERT_NE(sw, nullptr);
    sw->click();
    settle();
    ASSERT_TRUE(s.draft().clearanceTool);
    EXPECT_EQ(s.draft().clearanceTool->name, "1/2 in") << "never 19.05, a surfacing bit or one not for the material";
    EXPECT_TRUE(s.sectionTitles().contains("End mill"));
    ASSERT_NE(e.find<QLabel>("editor.endMillPassSummary"), nullptr);
    EXPECT_TRUE(e.find<QLabel>("editor.endMillPassSummary")->text().startsWith("End mill: "));
    EXPECT_TRUE(e.find<QLabel>("editor.passSummary")->text().startsWith("This bit: "));
    e.type("End mill Feed rate", "777");
    EXPECT_DOUBLE_EQ(s.draft().clearanceTool->feedRate, 777);
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, e.endMill.feedRate) << "the bit's feeds are its own";
    s.save();
    settle();
    const auto& list = *e.m().document().project().toolpaths;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind.rawValue, "area-clearance") << "the companion goes just before";
    EXPECT_DOUBLE_EQ(list[0].tool.feedRate, 777);

    // With nothing suitable, the built-in 6.35 mm end mill.
    e.m().stores().toolLibrary().setTools({big});
    ToolpathEditorSheet& bare = e.open(e.newDraft("pocket"));
    e.find<QCheckBox>("editor.endMillSwitch")->click();
    settle();
    ASSERT_TRUE(bare.draft().clearanceTool);
    EXPECT_DOUBLE_EQ(bare.draft().clearanceTool->diameter, 6.35);
}

TEST(ToolpathEditorSheetView, PassCountSetStartsAtTheAutomaticCountButNeverBelowTwo) {
    EditorHarness e;
    struct Case {
        double cut;
        std::int64_t stored;
    } cases[] = {{1, 2}, {5, 5}};
    for (const Case& c : cases) {
        ToolpathDraft draft = e.newDraft("pocket");
        draft.spec.startDepth = 0;
        draft.spec.cutDepth = c.cut;
        draft.spec.tool.stepdown = 1;
        ToolpathEditorSheet& s = e.open(draft);
        QAbstractButton* set = e.segment("Number of passes", "Set");
        ASSERT_NE(set, nullptr);
        set->click();
        settle();
        EXPECT_EQ(s.draft().spec.parameters.integer(ToolpathGenerator::passCountParameter().key, -1), c.stored) << c.cut;
        ASSERT_NE(e.find("editor.passes"), nullptr);
        EXPECT_FALSE(e.field(QString::fromStdString(std::string(PassSummary::biteLabel)))->parentWidget()->parentWidget()->isEnabled());
        e.segment("Number of passes", "Auto")->click();
        settle();
        EXPECT_EQ(s.draft().spec.parameters.integer(ToolpathGenerator::passCountParameter().key, -1), 0);
        EXPECT_EQ(e.find("editor.passes"), nullptr);
    }
}

TEST(ToolpathEditorSheetView, LastPassPercentReadsACommaAndClamps) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("pocket");
    draft.spec.parameters.set(PocketStrategy::finalStepover.key, 0.2);
    ToolpathEditorSheet& s = e.open(draft);
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"80,5", 0.805}, {"0", 0.05}, {"120", 0.95}};
    for (const Case& c : cases) {
        e.type("Last pass", c.typed);
        EXPECT_NEAR(s.draft().spec.parameters.doubleValue(PocketStrategy::finalStepover.key, -1), c.stored, 1e-12) << c.typed;
    }
    e.type("Last pass", "1e999");
    EXPECT_NEAR(s.draft().spec.parameters.doubleValue(PocketStrategy::finalStepover.key, -1), 0.95, 1e-12)
        << "a number that is not finite is refused";
    EXPECT_EQ(e.field("Last pass")->text(), "95");
}

// What a stepover field shows is what is cut: numbers the pocket cuts alike
// read alike once typed, and numbers that read alike cut alike (3 % and 1.5 %
// were kept and shown while the pocket cut 5 %).
TEST(ToolpathEditorSheetView, StepoverFieldsShowWhatTheStrategyCutsWith) {
    struct Case {
        const char* field;
        bool lastPass;
        bool endMill;
    } cases[] = {{"Stepover", false, false}, {"Last pass", true, false}, {"End mill Stepover", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EditorHarness e;
        // Room for the end mill's rings beside the bit's.
        e.m().editing().setSelection({});
        const VectorPath wide = rectanglePath(0, 0, 120, 80);
        e.m().editing().addPaths({wide}, true, "Draw");
        std::vector<std::pair<QString, MoveList>> seen;
        for (const char* typed : {"1.5", "3", "5", "10"}) {
            SCOPED_TRACE(typed);
            e.m().editing().setSelection({wide.id});
            e.m().toolpaths().newToolpath(ToolpathKind("pocket"), std::nullopt);
            ASSERT_TRUE(e.m().generation().toolpathDraft());
            ToolpathDraft draft = *e.m().generation().toolpathDraft();
            if (c.lastPass) draft.spec.parameters.set(PocketStrategy::finalStepover.key, 0.2);
            ToolpathEditorSheet& s = e.open(draft);
            if (c.endMill) {
                auto* on = e.find<QCheckBox>("editor.endMillSwitch");
                ASSERT_NE(on, nullptr);
                on->click();
                settle();
            }
            e.type(c.field, typed);
            const QString shown = e.field(c.field)->text();
            const std::size_t before = e.m().document().project().toolpaths->size();
            s.save();
            settle();
            // Every toolpath the save made, the end mill's companion too, cut as export would.
            MoveList cut;
            const Project& project = e.m().document().project();
            ASSERT_GT(project.toolpaths->size(), before);
            for (const ToolpathSpec& spec : *project.toolpaths)
                if (std::find_if(project.toolpaths->begin(), project.toolpaths->begin() + std::ptrdiff_t(before),
                                 [&](const ToolpathSpec& o) { return o.id == spec.id; }) ==
                    project.toolpaths->begin() + std::ptrdiff_t(before))
                    for (const Move& m : ToolpathGenerator::generate(spec, project, e.m().plugins().toolpaths()).moves)
                        cut.push_back(m);
            seen.emplace_back(shown, std::move(cut));
        }
        for (std::size_t i = 0; i < seen.size(); ++i)
            for (std::size_t j = i + 1; j < seen.size(); ++j)
                EXPECT_EQ(seen[i].first == seen[j].first, seen[i].second == seen[j].second)
                    << seen[i].first.toStdString() << " and " << seen[j].first.toStdString();
        EXPECT_FALSE(seen[2].second == seen[3].second) << "5 % and 10 % cut apart";
    }
}

TEST(ToolpathEditorSheetView, SpeedCardOffersHalfTheRoutersTopFeedAndClampsTypedSpeeds) {
    struct Case {
        Units units;
        const char* typed;
        double stored;
    } cases[] = {{Units::millimeters, "0", 1}, {Units::inches, "0", 25.4}, {Units::millimeters, "9000", 5000}};
    for (const Case& c : cases) {
        EditorHarness e;
        RouterMachine router;
        router.id = Uuid::random();
        router.name = "Bench router";
        router.maxFeed = 5000;
        e.m().machines().routers().setMachines({router});
        e.m().document().mutate("Units", [&](Project& p) { p.job.units = c.units; });
        ToolpathDraft draft = e.newDraft("profile");
        draft.spec.tool.feedRate = 8000;
        ToolpathEditorSheet& s = e.open(draft);
        ASSERT_NE(e.find("editor.speedWarning"), nullptr) << "no router limit reached the sheet";
        if (c.units == Units::millimeters) {
            EXPECT_EQ(e.find<QPushButton>("editor.use.feed")->text().toStdString(),
                      CNCSpeedCheck::useFeed(2500, Units::millimeters));
        }
        e.type("Speed", c.typed);
        e.find<QPushButton>("editor.apply.feed")->click();
        settle();
        EXPECT_NEAR(s.draft().spec.tool.feedRate, c.stored, 1e-9) << c.typed;
    }
}

namespace {

class ReplayStandIn : public ToolpathStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("imported-moves"); }
    std::string label() const override { return "Imported Moves"; }
    std::string symbol() const override { return "doc"; }
    SpecFeatures features() const override { return {}; }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}
};

HeightMap editorRamp() {
    std::vector<float> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) v.push_back(static_cast<float>(x) / 3.0f);
    return HeightMap(4, 4, v);
}

} // namespace

TEST(ToolpathEditorSheetView, CarveDepthRowsWriteTheDraftsModelDepths) {
    EditorHarness e;
    Project p = e.m().document().project();
    const PlacedModel lion = placeModel(p, 100, 0, 20, 20, editorRamp(), 5, "lion", false);
    const PlacedModel owl = placeModel(p, 140, 0, 20, 20, editorRamp(), 4, "owl", true);
    e.m().document().setProject(p);
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.kind = ToolpathKind("3d-finish");
    draft.spec.pathIDs = {lion.frameID};
    ASSERT_NE(e.m().plugins().toolpaths().strategy(draft.spec.kind), nullptr);
    ToolpathEditorSheet& one = e.open(draft);
    EXPECT_TRUE(one.sectionTitles().contains("Depth"));
    EXPECT_NE(e.field("Carve depth"), nullptr);
    e.type("Carve depth", "0");
    EXPECT_DOUBLE_EQ(one.draft().modelDepths.at(lion.id), 0.1);
    e.type("Carve depth", "10");
    ASSERT_NE(e.find<QLabel>("editor.proportionNote"), nullptr);
    EXPECT_TRUE(e.find<QLabel>("editor.proportionNote")->text().contains("200%"));
    EXPECT_TRUE(e.find<QLabel>("editor.proportionNote")->text().contains("steeper"));
    e.type("Carve depth", "19");
    auto* card = e.find<AdviceCard>("editor.carveOverrun");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->messageLabel()->text(),
              "It carves 1.00 mm past the bottom of the 18.00 mm material, into the spoilboard or machine bed.");
    card->findChild<QPushButton*>()->click();
    settle();
    EXPECT_DOUBLE_EQ(one.draft().modelDepths.at(lion.id), 18);
    EXPECT_DOUBLE_EQ(e.m().document().project().models->front().depth, 5) << "the model changes only when saved";

    draft.spec.pathIDs = {lion.frameID, owl.frameID};
    e.open(draft);
    EXPECT_NE(e.field("Carve depth: lion"), nullptr);
    EXPECT_NE(e.field("Carve depth: owl"), nullptr);
}

TEST(ToolpathEditorSheetView, ImportedMovesShiftToTheTypedStart) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.kind = ToolpathKind("imported-moves");
    draft.spec.startDepth = 2;
    draft.spec.cutDepth = 14;
    draft.imported = ToolpathDraft::ImportedDepths{2, 14, 0};
    // No replay strategy ships yet; this one has no depths of its own, as replays don't.
    e.m().plugins().toolpaths().registerStrategy(std::make_shared<ReplayStandIn>());
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_EQ(e.find("editor.movedSinceImport"), nullptr);
    e.type("Start depth", "0");
    EXPECT_DOUBLE_EQ(s.draft().imported->shift, 2);
    EXPECT_DOUBLE_EQ(s.draft().spec.startDepth, 0);
    EXPECT_DOUBLE_EQ(s.draft().spec.cutDepth, 12);
    EXPECT_EQ(e.find<QLabel>("editor.importedCut")->text(), "Cuts 12.00 mm below the start");
    ASSERT_NE(e.find<AdviceCard>("editor.movedSinceImport"), nullptr);
    EXPECT_TRUE(e.find<AdviceCard>("editor.movedSinceImport")->messageLabel()->text().startsWith("Moved up 2.00 mm"));

    e.m().document().mutate("Thin board", [](Project& p) { p.job.thickness = 10; });
    e.open(s.draft());
    auto* card = e.find<AdviceCard>("editor.overrun");
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_TRUE(card->messageLabel()->text().startsWith("It cuts 2.00 mm past"));
    e.find<QPushButton>("editor.setDepthToThickness")->click();
    settle();
    EXPECT_DOUBLE_EQ(e.sheet->draft().spec.startDepth, 0) << "the start cannot leave the material";
    EXPECT_TRUE(e.find<AdviceCard>("editor.overrun")->isVisible());
    e.m().plugins().toolpaths().unregisterStrategy(ToolpathKind("imported-moves"));
}

TEST(ToolpathEditorSheetView, TheWindowShowsTheSheetForTheDraftAndClosingClearsIt) {
    ShellHarness shell;
    shell.show();
    // A new document opens on Job Setup first.
    if (QDialog* first = shell.window().presentations().currentSheet()) first->reject();
    settle(8);
    const VectorPath rect = rectanglePath(10, 10, 40, 30);
    shell.m().editing().addPaths({rect}, true, "Draw");
    shell.m().editing().setSelection({rect.id});
    shell.m().toolpaths().newToolpath(ToolpathKind("profile"), std::nullopt);
    ASSERT_TRUE(shell.m().generation().toolpathDraft());
    settle(8);
    QDialog* shown = shell.window().presentations().currentSheet();
    auto* sheet = qobject_cast<ToolpathEditorSheet*>(shown);
    ASSERT_NE(sheet, nullptr) << (shown ? shown->objectName().toStdString() : "nothing shown")
                              << (shell.m().messages().alert() ? shell.m().messages().alert()->title : "");
    EXPECT_EQ(sheet->draft().id(), shell.m().generation().toolpathDraft()->id());
    EXPECT_EQ(sheet->height(), static_cast<int>(ToolpathEditorSheet::sheetHeight()));
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle(8);
    EXPECT_FALSE(shell.m().generation().toolpathDraft()) << "Escape cancels and the draft goes";
    EXPECT_EQ(shell.window().presentations().currentSheet(), nullptr);
    EXPECT_TRUE(shell.m().document().project().toolpaths->empty());

    // The menu's general material test.
    shell.m().view().setSheetShown(ViewRequests::Sheet::materialTest, true);
    settle(8);
    auto* test = qobject_cast<MaterialTestSheet*>(shell.window().presentations().currentSheet());
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->settings(), MaterialTestSheet::general());
    EXPECT_EQ(test->findChild<QLabel*>("test.note")->text().left(20), "Burn it on a scrap o");
    test->reject();
    settle(8);
    EXPECT_FALSE(shell.m().view().sheetShown(ViewRequests::Sheet::materialTest));
}

TEST(ToolpathEditorSheetView, LaserSavesZeroLoweringWithoutAZAxisAndKeepsCutStylesApart) {
    const std::string zKey = LaserParameters::zStep().key;
    for (const bool hasZ : {false, true}) {
        EditorHarness e;
        LaserMachine laser;
        laser.id = Uuid::random();
        laser.name = "Diode";
        laser.hasZAxis = hasZ;
        e.m().machines().lasers().setMachines({laser});
        e.m().machines().lasers().setSelectedID(laser.id);
        ToolpathDraft draft = e.newDraft("laser-cut");
        ASSERT_TRUE(draft.spec.tool.isLaser());
        draft.spec.parameters.set(zKey, -1.5);
        ToolpathEditorSheet& s = e.open(draft);
        EXPECT_EQ(e.find("editor.lowering") != nullptr, hasZ) << "the lowering row needs a Z axis";
        s.save();
        ASSERT_EQ(e.m().document().project().toolpaths->size(), 1u);
        EXPECT_DOUBLE_EQ(e.m().document().project().toolpaths->front().parameters.doubleValue(zKey, 99), hasZ ? -1.5 : 0);
    }

    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    const std::string dot = LaserParameters::dotMode().key, perforate = LaserParameters::perforate().key;
    draft.spec.parameters.set(dot, true);
    draft.spec.parameters.set(perforate, true);
    ToolpathEditorSheet& both = e.open(draft);
    settle();
    EXPECT_TRUE(both.draft().spec.parameters.boolValue(dot, false)) << "values the sheet opened with stay";
    EXPECT_TRUE(both.draft().spec.parameters.boolValue(perforate, false));

    draft.spec.parameters.set(dot, false);
    ToolpathEditorSheet& s = e.open(draft);
    s.draft().spec.parameters.set(dot, true); // as the dot mode row writes it
    s.touched();
    settle();
    EXPECT_FALSE(s.draft().spec.parameters.boolValue(perforate, true));
    s.draft().spec.parameters.set(perforate, true);
    s.touched();
    settle();
    EXPECT_FALSE(s.draft().spec.parameters.boolValue(dot, true));
    EXPECT_TRUE(s.draft().spec.parameters.boolValue(perforate, false));
}

TEST(ToolpathEditorSheetView, ALaunchSearchSeedFillsTheBitSearchOnce) {
    EditorHarness e;
    Tool half = testBit("12.7 mm end mill", ToolType::endMill, 12.7);
    half.materials = std::vector<ToolMaterial>(ToolMaterial::woods().begin(), ToolMaterial::woods().end());
    e.m().stores().toolLibrary().setTools({e.endMill, half});
    ToolpathDraft draft = e.newDraft("profile");
    e.m().stores().setToolSearchSeed(std::string("12.7"));
    e.open(draft);
    EXPECT_FALSE(e.m().stores().toolSearchSeed());
    auto* search = e.find<ToolSearchField>("editor.bitSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), "12.7");
    ASSERT_FALSE(search->matches().empty());
    EXPECT_EQ(search->matches().front().name, "12.7 mm end mill");
}

// A bit is found by typing its name key by key: the field keeps the keys, the
// caret and the focus through every key, and through a rebuild of the rows.
// The same for the end mill's search of a pocket.
TEST(ToolpathEditorSheetView, TheBitSearchesKeepEveryTypedKeyAndTheirFocus) {
    struct Search {
        const char* kind;
        const char* name; // the search's object name
        bool endMill;     // the draft clears with an end mill
    } searches[] = {
        {"profile", "editor.bitSearch", false},
        {"pocket", "editor.endMillSearch", true},
    };
    for (const Search& where : searches) {
        SCOPED_TRACE(where.name);
        EditorHarness e;
        Tool eighth = testBit("1/8 in end mill", ToolType::endMill, 3.175);
        eighth.materials = std::vector<ToolMaterial>(ToolMaterial::woods().begin(), ToolMaterial::woods().end());
        e.m().stores().toolLibrary().setTools({e.endMill, eighth});
        ToolpathDraft draft = e.newDraft(where.kind);
        if (where.endMill) draft.clearanceTool = e.endMill;
        ToolpathEditorSheet& s = e.open(draft);
        const auto searchLine = [&]() -> QLineEdit* {
            auto* search = e.find<ToolSearchField>(where.name);
            return search ? search->field() : nullptr;
        };
        ASSERT_NE(searchLine(), nullptr);
        searchLine()->setFocus();
        settle();
        struct Step {
            const char* keys; // typed one key at a time; "\b" is Backspace, "A" Ctrl+A
            const char* shown;
        } steps[] = {
            {"1", "1"},
            {"/", "1/"},
            {"8", "1/8"},
            {"A\b", ""},    // select all and rub out: the field stays empty and focused
            {"1/8", "1/8"}, // typing again after the rub-out
        };
        for (const Step& step : steps) {
            for (const char* k = step.keys; *k; ++k) {
                QLineEdit* line = searchLine();
                ASSERT_NE(line, nullptr);
                ASSERT_TRUE(line->hasFocus()) << "before '" << *k << "' of " << step.keys;
                if (*k == '\b')
                    QTest::keyClick(line, Qt::Key_Backspace);
                else if (*k == 'A')
                    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
                else
                    QTest::keyClick(line, *k);
                settle();
            }
            QLineEdit* line = searchLine();
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text().toStdString(), step.shown) << step.keys;
            EXPECT_TRUE(line->hasFocus()) << step.keys;
            EXPECT_EQ(line->cursorPosition(), line->text().size()) << step.keys;
        }
        auto* search = e.find<ToolSearchField>(where.name);
        ASSERT_FALSE(search->matches().empty());
        EXPECT_EQ(search->matches().front().name, "1/8 in end mill");

        // Something else rebuilding the rows while the search is typed in keeps
        // the text and gives the caret back where it was.
        searchLine()->setCursorPosition(1);
        s.rebuildSoon();
        settle();
        ASSERT_NE(searchLine(), nullptr);
        EXPECT_EQ(searchLine()->text(), "1/8");
        EXPECT_TRUE(searchLine()->hasFocus());
        EXPECT_EQ(searchLine()->cursorPosition(), 1);
        QTest::keyClick(searchLine(), 'x');
        EXPECT_EQ(searchLine()->text(), "1x/8");
    }
}

TEST(ToolpathEditorSheetView, LaserSectionHoldsPowerToAPercentageAndNamesItsPowerMode) {
    EditorHarness e;
    LaserMachine laser;
    laser.id = Uuid::random();
    laser.name = "Z laser";
    laser.hasZAxis = true;
    e.m().machines().lasers().setMachines({laser});
    e.m().machines().lasers().setSelectedID(laser.id);
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.tool.laserPower = 0.333;
    draft.spec.parameters.set(LaserParameters::zStep().key, 3.0); // out of range: shows no lowering
    draft.spec.parameters.set(LaserParameters::powerMode().key, std::nullopt);
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_EQ(e.field("Power")->text(), "33.3");
    auto* mode = e.find<QComboBox>("editor.powerMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentData().toString(), "laser") << "no stored mode reads as the laser's own";
    EXPECT_EQ(e.find<QLabel>("editor.laserTime")->text(), "Calculate to see the time");
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"150", 1.0}, {"-5", 0.0}, {"42,5", 0.425}};
    for (const Case& c : cases) {
        e.type("Power", c.typed);
        EXPECT_DOUBLE_EQ(s.draft().spec.tool.laserPower, c.stored) << c.typed;
    }
    EXPECT_EQ(e.field("Power")->text(), "42.5");
    ASSERT_NE(e.find("editor.lowering"), nullptr);
    EXPECT_EQ(e.field("Lower each pass by")->text(), "0");
    e.type("Lower each pass by", "7");
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue(LaserParameters::zStep().key, 0), -5);
    e.shoot("toolpath-editor-laser-cut.png");
}

TEST(ToolpathEditorSheetView, ThePowerCaptionFollowsTheTypedPowerBeforeTheFieldCommits) {
    EditorHarness e;
    LaserMachine laser;
    laser.id = Uuid::random();
    laser.name = "Ten watt";
    laser.maxPower = 1000;
    laser.ratedWatts = 10;
    e.m().machines().lasers().setMachines({laser});
    e.m().machines().lasers().setSelectedID(laser.id);
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.tool.laserPower = 0.3;
    ToolpathEditorSheet& s = e.open(draft);
    auto* caption = e.find<QLabel>("editor.powerCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text().toStdString(), "S300 of S1000 \u00b7 \u2248 3.0 W");
    CommittingNumberField* power = e.field("Power");
    ASSERT_NE(power, nullptr);
    power->setFocus();
    power->selectAll();
    struct Case {
        const char* typed;
        const char* caption;
    } cases[] = {
        {"4", "S40 of S1000 \u00b7 \u2248 0.4 W"},
        {"40", "S400 of S1000 \u00b7 \u2248 4.0 W"},
        {"40x", "S400 of S1000 \u00b7 \u2248 4.0 W"}, // not a number: the last one read stays
    };
    for (const Case& c : cases) {
        QTest::keyClick(power, c.typed[std::strlen(c.typed) - 1]);
        EXPECT_TRUE(power->hasFocus());
        EXPECT_EQ(caption->text().toStdString(), c.caption) << c.typed;
    }
    QTest::keyClick(power, Qt::Key_Backspace);
    power->clearFocus();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.laserPower, 0.4);
}

TEST(ToolpathEditorSheetView, MaterialCaptionCountsMarkedAndHiddenBits) {
    const auto woods = [] { return std::vector<ToolMaterial>(ToolMaterial::woods().begin(), ToolMaterial::woods().end()); };
    const std::string first = "The bits are filtered by the material in Job Setup.";
    struct Case {
        const char* what;
        int marked, unmarked;
        WoodSpecies species;
        std::string text, detail;
    } cases[] = {
        {"empty library", 0, 0, WoodSpecies::generic, "No bits in the Tool Library are marked for unspecified wood.", first},
        {"one marked, one hidden", 1, 1, WoodSpecies::mdf, "Showing 1 bit marked for MDF.",
         first + " 1 bit isn't marked for any material and is hidden: mark them in the Tool Library (Materials \u203a Mark\u2026)."},
        {"two of each", 2, 2, WoodSpecies::mdf, "Showing 2 bits marked for MDF.",
         first + " 2 bits aren't marked for any material and are hidden: mark them in the Tool Library (Materials \u203a Mark\u2026)."},
    };
    for (const Case& c : cases) {
        EditorHarness e;
        std::vector<Tool> tools;
        for (int i = 0; i < c.marked; ++i) {
            tools.push_back(testBit("Marked " + std::to_string(i), ToolType::endMill, 6));
            tools.back().materials = woods();
        }
        for (int i = 0; i < c.unmarked; ++i) tools.push_back(testBit("Bare " + std::to_string(i), ToolType::endMill, 6));
        tools.push_back(Tool::laser("Burn", "Wood", 0.5, 1200, 0.1)); // lasers never count
        e.m().stores().toolLibrary().setTools(tools);
        e.m().document().mutate("Material", [&](Project& p) { p.job.species = c.species; });
        ToolpathDraft draft = e.newDraft("profile");
        draft.spec.tool = e.endMill; // a router bit, whatever the library holds
        e.open(draft);
        QWidget* caption = e.find("editor.materialCaption");
        ASSERT_NE(caption, nullptr) << c.what;
        bool shown = false;
        for (QLabel* l : caption->findChildren<QLabel*>()) shown = shown || l->text().toStdString() == c.text;
        EXPECT_TRUE(shown) << c.what;
        auto* info = caption->findChild<InfoButton*>();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->toolTip().toStdString(), c.detail) << c.what;
    }
}

TEST(ToolpathEditorSheetView, LayerPickerOffersUnlockedLayersAndIgnoresTheShownOne) {
    EditorHarness e;
    e.m().layers().addLayer();
    const Uuid second = *e.m().layers().activeLayerID();
    e.m().layers().renameLayer(second, "Top");
    e.m().layers().setLayerFlag(second, std::nullopt, true);
    ToolpathDraft draft = e.newDraft("profile");
    draft.spec.fromLayer = true;
    ToolpathEditorSheet& s = e.open(draft);
    auto* picker = e.find<QComboBox>("editor.layer");
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), "Top (locked)");
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(1)->isEnabled()) << "a locked layer cannot be chosen";
    Q_EMIT picker->activated(picker->currentIndex());
    settle();
    EXPECT_TRUE(s.draft().spec.fromLayer) << "choosing the shown layer changes nothing";
    EXPECT_EQ(s.draft().spec.layerID, draft.spec.layerID);
}

TEST(ToolpathEditorSheetView, PassTableReadsLeniencyAndWritesTheCleanForm) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    const std::string list(LaserParameters::passListKey);
    draft.spec.parameters.set(LaserParameters::passTable().key, true);
    draft.spec.parameters.set(list, "0.5:1000;;0.8:abc;1.5:-5; 0.2 : 800 ;0.3:100:2");
    ToolpathEditorSheet& s = e.open(draft);
    ASSERT_NE(e.find("editor.pass.3"), nullptr);
    EXPECT_EQ(e.find("editor.pass.4"), nullptr);
    e.find<QPushButton>("editor.addPass")->click();
    settle();
    EXPECT_EQ(s.draft().spec.parameters.stringValue(list, ""), "0.5:1000;1:0;0.2:800;0.2:800");
    e.find("editor.pass.4")->findChild<QToolButton*>("editor.removePass")->click();
    settle();
    EXPECT_EQ(s.draft().spec.parameters.stringValue(list, ""), "0.5:1000;1:0;0.2:800");

    std::string many;
    for (int i = 0; i < 25; ++i) many += (i ? ";" : "") + std::string("0.5:1000");
    draft.spec.parameters.set(list, many);
    e.open(draft);
    EXPECT_NE(e.find("editor.pass.20"), nullptr);
    EXPECT_EQ(e.find("editor.pass.21"), nullptr);
    EXPECT_FALSE(e.find<QPushButton>("editor.addPass")->isEnabled());

    // An empty list starts with one row per pass; speeds are typed in the job's units.
    e.m().document().mutate("Inches", [](Project& p) { p.job.units = Units::inches; });
    draft.spec.parameters.set(list, "");
    draft.spec.parameters.set(LaserParameters::passes().key, std::int64_t(2));
    ToolpathEditorSheet& fresh = e.open(draft);
    EXPECT_EQ(LaserParameters::passRows(fresh.draft().spec.parameters.stringValue(list, "")).size(), 2u);
    CommittingNumberField* speed = nullptr;
    for (auto* f : e.find("editor.pass.1")->findChildren<CommittingNumberField*>())
        if (f->accessibleName() == "Speed") speed = f;
    ASSERT_NE(speed, nullptr);
    speed->setFocus();
    speed->selectAll();
    QTest::keyClicks(speed, "40");
    speed->clearFocus();
    settle();
    EXPECT_DOUBLE_EQ(LaserParameters::passRows(fresh.draft().spec.parameters.stringValue(list, ""))[0].speed, 1016);
}

TEST(ToolpathEditorSheetView, LaserSpeedCardsOfferTheirFixes) {
    EditorHarness e;
    LaserMachine laser;
    laser.id = Uuid::random();
    laser.name = "Diode";
    laser.rapidRate = 6000;
    laser.acceleration = 500;
    e.m().machines().lasers().setMachines({laser});
    e.m().machines().lasers().setSelectedID(laser.id);
    ToolpathDraft draft = e.newDraft("laser-fill");
    draft.spec.parameters.set("mode", "fill");
    draft.spec.tool.feedRate = 8000;
    ToolpathEditorSheet& s = e.open(draft);
    ASSERT_NE(e.find("editor.laserTooFast"), nullptr);
    EXPECT_EQ(e.find<QPushButton>("editor.laserUseSpeed")->text(), "Use 3000 mm/min");
    EXPECT_EQ(e.find<QPushButton>("editor.setOverscan")->text(), "Set overscan to 10 mm");
    e.find<QPushButton>("editor.laserUseSpeed")->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.tool.feedRate, 3000);
    EXPECT_EQ(e.find("editor.laserTooFast"), nullptr);
    ASSERT_NE(e.find<QPushButton>("editor.setOverscan"), nullptr);
    EXPECT_EQ(e.find<QPushButton>("editor.setOverscan")->text(), "Set overscan to 2.5 mm");
    e.find<QPushButton>("editor.setOverscan")->click();
    settle();
    EXPECT_EQ(e.find("editor.darkEdges"), nullptr);
}

TEST(ToolpathEditorSheetView, EditPresetsOpensTheMaterialSettingsOnTheShownPreset) {
    EditorHarness e;
    Tool walnut = Tool::laser("Walnut engrave", "Walnut", 0.4, 1500, 0.1);
    e.m().stores().toolLibrary().setTools({e.endMill, walnut});
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.tool = walnut;
    ToolpathEditorSheet& s = e.open(draft);
    auto* edit = e.find<QPushButton>("editor.editPresets");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toolTip().toStdString(), LaserSettingsText::editPresetsHelp);
    EXPECT_LT(e.find<QComboBox>("editor.preset")->findText("  New setting"), 0);
    edit->click();
    settle();
    auto* sheet = s.findChild<LaserMaterialSettingsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->selected(), std::optional<Uuid>(walnut.id));

    sheet->addSetting();
    ASSERT_EQ(e.m().stores().toolLibrary().tools().size(), 3u);
    sheet->close();
    settle();
    EXPECT_GE(e.find<QComboBox>("editor.preset")->findText("  New setting"), 0) << "the picker lists the library as changed";
    EXPECT_EQ(s.draft().spec.tool, walnut) << "editing presets leaves the toolpath's own copy alone";
}

TEST(ToolpathEditorSheetView, LaserPresetsArePickedByMaterialAndSavedFromTheSheet) {
    EditorHarness e;
    Tool walnut = Tool::laser("Walnut engrave", "Wood", 0.4, 1500, 0.1);
    walnut.group = std::string("Laser / Walnut");
    Tool loose = Tool::laser("Loose", "Wood", 0.9, 600, 0.2);
    loose.group = std::nullopt;
    e.m().stores().toolLibrary().setTools({e.endMill, walnut, loose});
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.tool = walnut;
    ToolpathEditorSheet& s = e.open(draft);
    auto* picker = e.find<QComboBox>("editor.preset");
    ASSERT_NE(picker, nullptr);
    QStringList shown;
    for (int i = 0; i < picker->count(); ++i) shown << picker->itemText(i).trimmed();
    EXPECT_FALSE(shown.contains(QString::fromStdString(e.endMill.name))) << "router bits are no presets";
    EXPECT_TRUE(shown.contains("Laser")) << shown.join("|").toStdString();
    EXPECT_EQ(shown.back(), "Custom");
    EXPECT_EQ(picker->currentText().trimmed(), "Walnut engrave");

    e.type("Power", "40.0001");
    EXPECT_EQ(e.find<QComboBox>("editor.preset")->currentText(), "Custom") << "a changed power is no longer the preset";
    const int looseRow = e.find<QComboBox>("editor.preset")->findText("  Loose");
    ASSERT_GE(looseRow, 0);
    Q_EMIT e.find<QComboBox>("editor.preset")->activated(looseRow);
    settle();
    EXPECT_EQ(s.draft().spec.tool, loose);

    e.find<QPushButton>("editor.savePreset")->click();
    settle();
    auto* material = e.find<WrappingField>("editor.presetMaterial");
    ASSERT_NE(material, nullptr);
    material->setPlainText("  Cherry 3 mm \t");
    e.find<QPushButton>("editor.storePreset")->click();
    settle();
    ASSERT_EQ(e.m().stores().toolLibrary().tools().size(), 4u);
    const Tool& stored = e.m().stores().toolLibrary().tools().back();
    EXPECT_EQ(stored.group, std::optional<std::string>("Laser / Cherry 3 mm"));
    EXPECT_EQ(s.draft().spec.tool.id, stored.id);
    EXPECT_EQ(e.find<QLabel>("editor.presetSavedIn")->text(), "Saved in Laser / Cherry 3 mm");
    EXPECT_EQ(e.find<QComboBox>("editor.preset")->currentText().trimmed(), "Loose");

    e.m().stores().toolLibrary().setTools({e.endMill});
    e.open(draft);
    EXPECT_EQ(e.find<QComboBox>("editor.preset")->count(), 1) << "only Custom without laser settings";
}

TEST(MaterialTestSheetView, SummaryAndClampsOfTheGrid) {
    MaterialTestSettings t = MaterialTestSheet::general();
    // The size with labels is measured from their letters (the text suite checks it).
    EXPECT_TRUE(MaterialTestSheet::summary(t).startsWith("25 squares in about "));
    EXPECT_TRUE(MaterialTestSheet::summary(t).endsWith(
        " mm, at the material's bottom-left corner. Each square is its own toolpath named after its power and speed."));
    t.labels = false;
    EXPECT_TRUE(MaterialTestSheet::summary(t).startsWith("25 squares in about 62 \u00d7 62 mm"));

    MaterialTestSettings odd = MaterialTestSheet::general();
    odd.minPower = 0;
    odd.maxPower = 1.5;
    odd.minSpeed = 3000;
    odd.maxSpeed = 2000;
    odd.cell = 1;
    odd.gap = -2;
    MaterialTestSheet::sanitize(odd);
    EXPECT_DOUBLE_EQ(odd.minPower, 0.01);
    EXPECT_DOUBLE_EQ(odd.maxPower, 1.0);
    EXPECT_DOUBLE_EQ(odd.maxSpeed, 3000);
    EXPECT_DOUBLE_EQ(odd.cell, 2);
    EXPECT_DOUBLE_EQ(odd.gap, 0);
    odd.minPower = std::numeric_limits<double>::quiet_NaN();
    odd.maxPower = std::numeric_limits<double>::quiet_NaN();
    MaterialTestSheet::sanitize(odd);
    EXPECT_DOUBLE_EQ(odd.minPower, 0.01);
    EXPECT_DOUBLE_EQ(odd.maxPower, 0.01);
}

TEST(MaterialTestSheetView, TestAroundALaserToolpathAddsPicksAndRemovesItsSquares) {
    EditorHarness e;
    LaserMachine laser;
    laser.id = Uuid::random();
    laser.name = "Diode";
    laser.rapidRate = 2400;
    e.m().machines().lasers().setMachines({laser});
    e.m().machines().lasers().setSelectedID(laser.id);
    e.m().document().mutate("Inches", [](Project& p) { p.job.units = Units::inches; });
    ToolpathDraft draft = e.newDraft("laser-fill");
    draft.spec.tool.laserPower = 0.8;
    draft.spec.tool.feedRate = 2000;
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_EQ(e.find("editor.bestSquare"), nullptr);
    e.find<QPushButton>("editor.testAround")->click();
    settle();
    auto* sheet = s.findChild<MaterialTestSheet*>("MaterialTestSheet");
    ASSERT_NE(sheet, nullptr);
    const MaterialTestSettings& t = sheet->settings();
    EXPECT_NEAR(t.minPower, 0.56, 1e-9);
    EXPECT_NEAR(t.maxPower, 1.0, 1e-9);
    EXPECT_NEAR(t.minSpeed, 1400, 1e-9);
    EXPECT_NEAR(t.maxSpeed, 2400, 1e-9);
    EXPECT_EQ(t.mode, MaterialTestSettings::Mode::engrave);
    CommittingNumberField* speedFrom = nullptr;
    for (auto* f : sheet->findChildren<CommittingNumberField*>())
        if (f->accessibleName() == "Speed from") speedFrom = f;
    ASSERT_NE(speedFrom, nullptr);
    EXPECT_EQ(speedFrom->text(), "1400") << "speeds stay in mm/min in an inch job";
    {
        const std::filesystem::path dir = QUARN_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        sheet->grab().save(QString::fromStdString((dir / "material-test-sheet.png").string()));
    }
    const std::size_t before = e.m().document().project().toolpaths->size();
    sheet->findChild<QPushButton*>("test.add")->click();
    settle();
    EXPECT_GT(e.m().document().project().toolpaths->size(), before + 24) << "25 squares and their labels";

    auto* best = e.find<QComboBox>("editor.bestSquare");
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->currentText(), "Choose\u2026");
    Q_EMIT best->activated(best->count() - 1);
    settle();
    best = e.find<QComboBox>("editor.bestSquare");
    EXPECT_NE(best->currentText(), "Choose\u2026") << "the chosen square shows";

    e.find<QPushButton>("editor.removeTest")->click();
    settle();
    EXPECT_EQ(e.m().document().project().toolpaths->size(), before);
    EXPECT_EQ(e.m().document().project().changeLog->back().label, "Remove material test");
    EXPECT_EQ(e.find("editor.bestSquare"), nullptr);
}

TEST(LaserImageAdjustView, RowsHoldTheirRangesAndResetStoresEveryDefault) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    ToolpathEditorSheet& s = e.open(draft);
    // The rows are built again after each edit: look the section up each time.
    const auto section = [&e] { return e.find<LaserImageAdjustSection>("adjustSection"); };
    ASSERT_NE(section(), nullptr);
    ASSERT_NE(e.find("adjust-gamma"), nullptr);
    EXPECT_FALSE(section()->resetButton()->isEnabled());
    struct Case {
        const char* label;
        const char* typed;
        const char* key;
        double stored;
        const char* shown;
    } cases[] = {
        {"Burn compensation", "35", "dotGain", 0.35, "35"},
        {"Burn compensation", "80", "dotGain", 0.5, "50"},
        {"Brightness", "-150", "brightness", -1, "-100"},
        {"Blur / denoise", "2.5", "blur", 2.5, "2.5"},
    };
    for (const Case& c : cases) {
        e.type(c.label, c.typed);
        EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue(c.key, 99), c.stored) << c.label << " " << c.typed;
        ASSERT_NE(e.field(c.label), nullptr) << c.label;
        EXPECT_EQ(e.field(c.label)->text().toStdString(), c.shown);
    }
    EXPECT_TRUE(section()->resetButton()->isEnabled());
    QLabel* gammaLabel = nullptr;
    for (QLabel* l : e.find("adjust-brightness")->findChildren<QLabel*>("adjust.label")) gammaLabel = l;
    ASSERT_NE(gammaLabel, nullptr);
    EXPECT_EQ(gammaLabel->font().weight(), QFont::DemiBold) << "a changed adjustment stands out";
    section()->resetButton()->click();
    settle();
    for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters()) {
        ASSERT_TRUE(s.draft().spec.parameters.get(d.key).has_value()) << d.key << " is stored explicitly";
        EXPECT_EQ(s.draft().spec.parameters.value(d), d.defaultValue) << d.key;
    }
    EXPECT_FALSE(section()->resetButton()->isEnabled());
}

namespace {

QSlider* adjustSlider(ToolpathEditorSheet& sheet, const QString& label) {
    auto* section = sheet.findChild<LaserImageAdjustSection*>("adjustSection");
    if (!section) return nullptr;
    for (auto* slider : section->findChildren<QSlider*>())
        if (slider->accessibleName() == label) return slider;
    return nullptr;
}

QPoint sliderHandleCentre(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace

// A value typed into an adjustment's field moves its knob there at once.
TEST(LaserImageAdjustView, ATypedValueMovesTheKnob) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    ToolpathEditorSheet& s = e.open(draft);
    struct Case {
        const char* label;
        const char* typed;
        double stored;
    } cases[] = {
        {"Sharpen", "50", 0.5},  // a percent, one knob step per percent
        {"Gamma", "1,4", 1.4},   // a plain number on a fine scale, typed with a comma
        {"Gamma", "9", 5},       // past the end: held at the end, and so is the knob
        {"Contrast", "-30", -0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.typed);
        CommittingNumberField* field = e.field(c.label);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        // Tab leaves for the next row's slider, as the user goes on.
        QTest::keyClick(field, Qt::Key_Tab);
        settle();
        QSlider* slider = adjustSlider(s, c.label);
        ASSERT_NE(slider, nullptr);
        const int minimum = slider->minimum(), maximum = slider->maximum();
        double lower = 0, upper = 1;
        for (const ParameterDescriptor& d : LaserImageStrategy::adjustParameters())
            if (d.label == c.label) {
                EXPECT_NEAR(s.draft().spec.parameters.doubleValue(d), c.stored, 1e-9);
                if (d.range) lower = d.range->lower, upper = d.range->upper;
            }
        // Where the knob must sit, from the slider's own span.
        const int expected = int(std::lround(minimum + (c.stored - lower) / (upper - lower) * (maximum - minimum)));
        EXPECT_EQ(slider->value(), expected);
        EXPECT_EQ(slider->sliderPosition(), expected);
    }
}

TEST(LaserImageAdjustView, EverySliderFollowsADragToItsEndAndStaysTheSameSlider) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    ToolpathEditorSheet& s = e.open(draft);
    const Project before = e.m().document().project();
    const std::size_t undoSteps = e.m().document().undoStack().size();
    int dragged = 0;
    for (const ParameterDescriptor& d : LaserImageAdjustSection::descriptors(s.draft().spec)) {
        if (d.kind.tag != ParameterDescriptor::Kind::number && d.kind.tag != ParameterDescriptor::Kind::percent) continue;
        SCOPED_TRACE(d.key);
        const QString label = QString::fromStdString(d.label);
        QPointer<QSlider> slider = adjustSlider(s, label);
        ASSERT_TRUE(slider);
        const double lower = d.range ? d.range->lower : 0.0, upper = d.range ? d.range->upper : 1.0;
        // Towards the far end from where the knob sits.
        const bool up = slider->value() < slider->maximum();
        const QPoint start = sliderHandleCentre(slider);
        const QPoint end(up ? slider->width() + 40 : -40, start.y());
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
        settle();
        double last = s.draft().spec.parameters.doubleValue(d);
        int lastPosition = slider->value();
        for (int i = 1; i <= 20; ++i) {
            const QPoint at(start.x() + (end.x() - start.x()) * i / 20, start.y());
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(slider->mapToGlobal(at)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            settle();
            ASSERT_TRUE(slider) << "the slider under the pointer was replaced at move " << i;
            ASSERT_EQ(adjustSlider(s, label), slider.data()) << "move " << i;
            const double now = s.draft().spec.parameters.doubleValue(d);
            if (slider->value() != lastPosition) {
                EXPECT_NE(now, last) << "move " << i << " wrote the draft";
            }
            EXPECT_TRUE(up ? now >= last : now <= last) << "move " << i;
            last = now;
            lastPosition = slider->value();
        }
        EXPECT_EQ(slider->value(), up ? slider->maximum() : slider->minimum()) << "the knob reached the end";
        EXPECT_DOUBLE_EQ(last, up ? upper : lower);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, end);
        settle();
        EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue(d), up ? upper : lower);
        EXPECT_EQ(e.m().document().undoStack().size(), undoSteps) << "a draft change is no undo step";
        EXPECT_TRUE(e.m().document().project() == before);
        ++dragged;
    }
    EXPECT_GT(dragged, 0);
}

namespace {

// A placed picture of w × h pixels, gray or pure black and white, over a frame of the given height.
Uuid placePicture(AppModel& m, int w, int h, bool bilevel, double frameHeight) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, bilevel ? ((x + y) % 2 ? qRgb(255, 255, 255) : 0) : qRgb(128, 128, 128));
    const VectorPath frame = rectanglePath(0, 0, 10, frameHeight);
    PlacedImage placed;
    placed.id = Uuid::random();
    placed.frameID = frame.id;
    placed.png = pngBytes(image);
    placed.name = "portrait.png";
    m.document().mutate("Picture", [&](Project& p) {
        p.paths.push_back(frame);
        p.images.mutate().push_back(placed);
    });
    return frame.id;
}

// Background work runs on pools of its own and hands its result to Qt's loop or
// to the fake clock: each turn is woken by either; ten seconds guard a failure.
template <class Done> bool waitFor(EditorHarness& e, Done done) {
    return settleWith(e.h.clock, [&] {
        e.h.clock.runPending();
        return done();
    });
}

} // namespace

TEST(LaserImageSectionView, PassThroughSpacingWarnsPastTheSpotAndKeepsDPIInStep) {
    struct Case {
        int rows;
        const char* spacing;
        bool warns;
    } cases[] = {{2000, "One line per picture row: lines 0.05 mm apart (508 DPI).", false}, {2001, nullptr, true}};
    for (const Case& c : cases) {
        EditorHarness e;
        const Uuid frame = placePicture(e.m(), 4, c.rows, false, 100);
        ToolpathDraft draft = e.newDraft("laser-cut");
        draft.spec.kind = ToolpathKind("laser-image");
        draft.spec.pathIDs = {frame};
        draft.spec.parameters.set(LaserImageStrategy::mode().key, "passThrough");
        e.open(draft);
        ASSERT_TRUE(waitFor(e, [&] { return e.find("picture.size") != nullptr; })) << c.rows;
        EXPECT_TRUE(e.find<QLabel>("picture.size")->text().startsWith(QString("4 \u00d7 %1 px").arg(c.rows == 2000 ? "2,000" : "2,001")));
        if (c.spacing) {
            EXPECT_EQ(e.find<QLabel>("picture.spacing")->text().toStdString(), c.spacing);
        }
        EXPECT_EQ(e.find("picture.tooFine") != nullptr, c.warns) << c.rows;
    }

    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    draft.spec.parameters.set(LaserImageStrategy::interval().key, 0.2);
    draft.spec.parameters.set(LaserImageStrategy::dpi().key, 300.0);
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue(LaserImageStrategy::dpi().key, 0), 127)
        << "on showing, the interval decides";
    s.draft().spec.parameters.set(LaserImageStrategy::dpi().key, 254.0);
    s.touched();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue(LaserImageStrategy::interval().key, 0), 0.1);
    EXPECT_NE(e.find("pictureSection"), nullptr);
    bool asked = false;
    for (QLabel* l : e.find("pictureSection")->findChildren<QLabel*>()) asked = asked || l->text() == "Select a picture's frame to engrave it.";
    EXPECT_TRUE(asked);
}

TEST(LaserImageSectionView, ABlackAndWhitePictureSuggestsPassThrough) {
    EditorHarness e;
    const Uuid frame = placePicture(e.m(), 8, 8, true, 10);
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    draft.spec.pathIDs = {frame};
    draft.spec.parameters.set(LaserImageStrategy::mode().key, "floydSteinberg");
    ToolpathEditorSheet& s = e.open(draft);
    ASSERT_TRUE(waitFor(e, [&] { return e.find("picture.usePassThrough") != nullptr; }));
    e.find<QPushButton>("picture.usePassThrough")->click();
    settle();
    EXPECT_EQ(s.draft().spec.parameters.stringValue(LaserImageStrategy::mode().key, ""), "passThrough");
    EXPECT_EQ(e.find("picture.usePassThrough"), nullptr);
    EXPECT_NE(e.find("picture.spacing"), nullptr);
}

TEST(LaserImageSectionView, TraceToVectorsOpensImageToVectorsOnThePictureFrame) {
    EditorHarness e;
    const Uuid frame = placePicture(e.m(), 8, 8, true, 10);
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    draft.spec.pathIDs = {frame};
    e.open(draft);
    auto* trace = e.find<QPushButton>("picture.traceToVectors");
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->toolTip(), "Open Image to Vectors on this picture; the vectors land on the picture's frame.");
    trace->click();
    settle();
    ImageTraceSheet* sheet = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<ImageTraceSheet*>(w); s && s->isVisible()) sheet = s;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->state().seed());
    EXPECT_EQ(sheet->state().seed()->frameName, "the picture's frame");
    EXPECT_FALSE(sheet->state().seed()->traceLightAreas);
    EXPECT_FALSE(sheet->state().seed()->threshold);
    EXPECT_EQ(sheet->state().seed()->frame, e.m().document().project().path(frame)->bounds());
    sheet->reject();
    settle();
}

TEST(LaserImagePaneView, ThePaneRendersTheBurnAndZoomsOneToOneAndBack) {
    EditorHarness e;
    const Uuid frame = placePicture(e.m(), 300, 200, false, 50);
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.kind = ToolpathKind("laser-image");
    draft.spec.pathIDs = {frame};
    draft.spec.parameters.set(LaserImageStrategy::interval().key, 0.05);
    ToolpathEditorSheet& s = e.open(draft);
    EXPECT_GE(s.width(), 900);
    EXPECT_GE(s.height(), 680);
    LaserImagePicturePane* pane = s.picturePane();
    ASSERT_NE(pane, nullptr);
    const auto rendered = [&](std::int64_t count) {
        return waitFor(e, [&] {
            e.h.clock.advance(0.2);
            return pane->preview().rendersShown() >= count;
        });
    };
    ASSERT_TRUE(rendered(1));
    ASSERT_TRUE(pane->preview().after());
    EXPECT_FALSE(e.find<QLabel>("picture.caption")->text().isEmpty());
    EXPECT_TRUE(pane->oneToOneButton()->isEnabled());
    pane->oneToOne();
    EXPECT_TRUE(pane->fullDetail());
    ASSERT_TRUE(rendered(2));
    EXPECT_GT(pane->zoom(), 1) << "one output dot a point is closer than the fit";
    pane->setZoom(100);
    EXPECT_DOUBLE_EQ(pane->zoom(), 16);
    pane->fit();
    EXPECT_DOUBLE_EQ(pane->zoom(), 1);
    EXPECT_FALSE(pane->fullDetail());
    ASSERT_TRUE(rendered(3));
    ASSERT_TRUE(pane->preview().preview());
    e.shoot("toolpath-editor-laser-image.png");
}

TEST(ToolpathEditorSheetView, CutStyleOptionsAreSwitchesThatRememberTheirNumbers) {
    EditorHarness e;
    ToolpathDraft draft = e.newDraft("laser-cut");
    draft.spec.parameters.set("leadIn", 0.0);
    ToolpathEditorSheet& s = e.open(draft);
    auto* leadIn = e.find("editor.switch.leadIn");
    ASSERT_NE(leadIn, nullptr);
    EXPECT_EQ(e.field("Lead-in length"), nullptr) << "off: no value row";
    auto* box = leadIn->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    box->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue("leadIn", -1), 1) << "the recommended number";
    e.type("Lead-in length", "3");
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue("leadIn", -1), 3);
    e.find("editor.switch.leadIn")->findChild<QCheckBox*>()->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue("leadIn", -1), 0);
    e.find("editor.switch.leadIn")->findChild<QCheckBox*>()->click();
    settle();
    EXPECT_DOUBLE_EQ(s.draft().spec.parameters.doubleValue("leadIn", -1), 3) << "back on: the number it had";
    QStringList titles;
    for (auto* w : e.find("editor.laserOptions")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->findChild<FormCategoryChip*>() && !w->accessibleName().isEmpty()) titles << w->accessibleName();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.front(), "Cut style");
}

TEST(LaserImagePaneView, TheProgressStripShowsOnlyWhileARenderRuns) {
    EditorHarness e;
    const Uuid frame = placePicture(e.m(), 60, 40, false, 20);
    std::deque<std::function<void()>> held;
    LaserImagePicturePane pane(e.m().clock(), e.m().exports(), e.m().document(), [&](std::function<void()> work) { held.push_back(std::move(work)); });
    pane.resize(600, 500);
    pane.show();
    settle();
    QProgressBar* strip = pane.progressStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisibleTo(&pane)) << "nothing renders yet";
    ToolpathSpec spec = e.newDraft("laser-cut").spec;
    spec.kind = ToolpathKind("laser-image");
    spec.pathIDs = {frame};
    pane.follow(spec, std::nullopt);
    EXPECT_FALSE(strip->isVisibleTo(&pane)) << "the request waits out its pause first";
    e.h.clock.advance(0.2);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(strip->isVisibleTo(&pane));
    EXPECT_EQ(strip->height(), 4);
    EXPECT_EQ(strip->y(), 0) << "over the picture's top edge";
    held.front()();
    held.pop_front();
    settle();
    EXPECT_EQ(pane.preview().rendersShown(), 1);
    EXPECT_FALSE(strip->isVisibleTo(&pane));
}

TEST(ToolpathEditorSheetView, ALaunchBrowseRequestOpensTheBitBrowserOnceAndNeverForALaser) {
    struct Case {
        const char* kind;
        bool request;
        bool browser;
    } cases[] = {{"profile", true, true}, {"profile", false, false}, {"laser-cut", true, false}};
    for (const Case& c : cases) {
        EditorHarness e;
        ToolpathDraft draft = e.newDraft(c.kind);
        e.m().stores().setOpenToolBrowserOnAppear(c.request);
        e.open(draft);
        settle();
        EXPECT_FALSE(e.m().stores().openToolBrowserOnAppear()) << c.kind << ": the request is taken once";
        const auto browsers = e.sheet->findChildren<ToolBrowserSheet*>();
        EXPECT_EQ(!browsers.isEmpty(), c.browser) << c.kind << " " << c.request;
        if (!browsers.isEmpty()) {
            EXPECT_TRUE(browsers.front()->isVisible());
        }
    }
}

TEST(ToolpathEditorSheetView, TheLaserModuleCardShowsForDynamicPowerOnNextWaveCodes) {
    struct Case {
        LaserModule::Codes codes;
        const char* powerMode;
        bool moduleJob;
        bool card;
    } cases[] = {
        {LaserModule::Codes::nextWave, "dynamic", true, true},
        {LaserModule::Codes::nextWave, "constant", true, false},
        {LaserModule::Codes::grblLaser, "dynamic", true, false},
        {LaserModule::Codes::nextWave, "dynamic", false, false},
    };
    for (const Case& c : cases) {
        EditorHarness e;
        RouterMachine router = RouterMachine::generic();
        router.name = "Shop CNC";
        router.laserModule = LaserModule{};
        router.laserModule->codes = c.codes;
        router = e.m().machines().routers().add(router);
        LaserMachine laser = e.m().machines().lasers().add(LaserMachine::generic());
        e.m().document().mutate("Machines", [&](Project& p) {
            p.job.routerID = router.id;
            p.job.laser = c.moduleJob ? std::optional<JobLaser>(JobLaser::cncModule()) : std::nullopt;
        });
        if (!c.moduleJob)
            e.m().machines().lasers().setSelectedID(laser.id);
        ToolpathDraft draft = e.newDraft("laser-cut");
        draft.spec.parameters.set(LaserParameters::powerMode().key, std::string(c.powerMode));
        const std::string label = std::string(LaserModule::rawValue(c.codes)) + " " + c.powerMode +
                                  (c.moduleJob ? " module" : " laser");
        const auto fromModel = e.m().exports().laserModuleCard(draft.spec);
        EXPECT_EQ(fromModel.has_value(), c.card) << label;
        e.open(draft);
        auto* card = e.find<AdviceCard>("editor.laserModule");
        ASSERT_EQ(card != nullptr, c.card) << label;
        if (!card) continue;
        EXPECT_EQ(card->tone(), AdviceTone::tip);
        EXPECT_EQ(card->headlineLabel()->text(), "Constant power on this module");
        ASSERT_NE(card->messageLabel(), nullptr);
        EXPECT_EQ(card->messageLabel()->text(),
                  "The Next Wave laser codes have no dynamic power (M4), so this toolpath burns at constant power "
                  "(M3). Corners can come out a little darker; a slightly faster speed evens them out.");
    }
}
