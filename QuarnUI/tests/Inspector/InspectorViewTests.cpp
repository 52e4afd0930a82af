/*
 * Builds a real Inspector over a model holding a small project, then reads its widgets back by
 * object name and checks their text, their enabled state and what they do to the document, its
 * undo history and the settings. Shown owns both model and inspector; a test changes the selection
 * or works a control, calls settle(), and then looks widgets up again, because a commit rebuilds
 * the column and old pointers may dangle. ScriptedCommand takes the place of plugin commands, and
 * Inspector::Links callbacks count or record calls. DetailDesign and DetailView serve the emboss
 * and engrave tests, the first supplying the project and the second reading the section.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Project/PathArray.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/inspector/DetailSection.h"
#include "QuarnUI/inspector/Inspector.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Inspector/InspectorFixture.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

// Registered during static initialisation, so GoogleTest sets the environment up before the first
// test creates a widget. GoogleTest takes ownership of the object, which must therefore not be
// deleted here. The variable exists only to run the registration.
[[maybe_unused]] const auto* const widgetApplication =
    ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

using testing::jobOf;
using testing::ModelHarness;
using testing::placeModel;
using testing::rampMap;
using testing::rectanglePath;
using testing::ScriptedCommand;

// A shown inspector over a model the test fills.
struct Shown {
    // Declared before the inspector because the inspector is built from parts of this harness:
    // members are destroyed in reverse order, so the model outlives the widget that refers to it.
    ModelHarness h;
    std::unique_ptr<Inspector> inspector;
    // The project goes in before the selection, whose ids name paths in that project, and both are
    // in place before the inspector is built, so its first layout already shows the selection a
    // test asked for.
    explicit Shown(const Project& p, DesignHost::IDSet selection = {}, Inspector::Links links = {}) {
        h.m().document().setProject(p);
        h.m().editing().setSelection(std::move(selection));
        inspector = std::make_unique<Inspector>(
            Inspector::Facets{.plugins = h.m().plugins(), .settings = h.m().settings(), .toolpaths = h.m().toolpaths(),
                              .imports = h.m().imports(), .document = h.m().document(), .editing = h.m().editing(),
                              .view = h.m().view(), .changes = h.m()},
            std::move(links));
        // A fixed size and a real show() give the widgets geometry and visibility, which the
        // scroll, focus and wrapped text tests measure. settle() then lets pending work finish
        // before the first lookup.
        inspector->resize(Inspector::idealWidth, 900);
        inspector->show();
        settle();
    }
    // Spells out the teardown order: the widget goes while the model it refers to is still alive.
    ~Shown() { inspector.reset(); }
    AppModel& m() { return h.m(); }
    void settle() { testing::settle(); }
    template <class W = QWidget> W* find(const char* name) { return inspector->findChild<W*>(name); }
    // Finds the row widget by name, then the number field inside it. The result is null when the
    // row is absent, and many callers use it directly, so check it first wherever a row might be
    // missing. Fetch it again after a commit instead of keeping the pointer.
    CommittingNumberField* field(const char* rowName) {
        QWidget* row = find(rowName);
        return row ? row->findChild<CommittingNumberField*>() : nullptr;
    }
    // Types into a field and presses Return, as a user would.
    void enter(const char* rowName, const QString& text) {
        CommittingNumberField* f = field(rowName);
        // ASSERT_TRUE returns from enter() only, so the calling test runs on after a missing row
        // is reported. The row name is streamed in so that the failure says which field was meant.
        ASSERT_TRUE(f) << rowName;
        testing::typeInto(f, text);
        settle();
    }
    // findChildren ignores visibility, so a section that is merely hidden would still be listed. A
    // test that expects a heading to be missing thus demands that its header is gone from the
    // widget tree.
    QStringList headings() {
        QStringList out;
        for (SectionHeader* s : inspector->findChildren<SectionHeader*>()) out << s->title();
        return out;
    }
    QStringList texts() {
        QStringList out;
        for (QLabel* l : inspector->findChildren<QLabel*>()) out << l->text();
        return out;
    }
    // Reads the colour from the label's palette and not from rendered pixels. The label must
    // exist, since the lookup is not checked for null.
    QColor textColor(const char* name) { return find<QLabel>(name)->palette().color(QPalette::WindowText); }
};

TEST(InspectorEmptyState, SelectAllNeedsPaths) {
    // With no paths in the job, the Select All button is still present but disabled, and Selection
    // is the sole heading.
    Shown empty(jobOf());
    EXPECT_EQ(empty.headings(), QStringList{"Selection"});
    EXPECT_TRUE(empty.texts().contains("Nothing selected."));
    ASSERT_TRUE(empty.find<QPushButton>("inspector.selectAll"));
    EXPECT_FALSE(empty.find<QPushButton>("inspector.selectAll")->isEnabled());
    testing::saveScreenshot(*empty.inspector, "inspector-empty");

    // Two paths in the job and nothing selected is enough to enable the button. One click must
    // then select both, and the count label uses the plural.
    Project p = jobOf();
    p.paths.push_back(rectanglePath(0, 0, 10, 10));
    p.paths.push_back(rectanglePath(20, 0, 10, 10));
    Shown some(p);
    QPushButton* all = some.find<QPushButton>("inspector.selectAll");
    ASSERT_TRUE(all->isEnabled());
    QTest::mouseClick(all, Qt::LeftButton);
    some.settle();
    EXPECT_EQ(some.m().editing().selection().size(), 2u);
    EXPECT_EQ(some.find<QLabel>("inspector.count")->text(), "2 vectors");
}

TEST(InspectorSelectionEditor, FieldsShowAndCommitTheSelection) {
    Project p = jobOf();
    p.job.xyOrigin = XYOrigin::center;
    const VectorPath shape = rectanglePath(320, 210, 30, 50);
    p.paths.push_back(shape);
    Shown s(p, {shape.id});
    // With the origin at the centre, the fields show positions relative to the middle of the 600 x
    // 400 job, which is (300, 200): 320 - 300 = 20 and 210 - 200 = 10. Width and height do not
    // depend on the origin.
    EXPECT_EQ(s.field("selection.x")->text(), "20");
    EXPECT_EQ(s.field("selection.y")->text(), "10");
    EXPECT_EQ(s.field("selection.width")->text(), "30");
    EXPECT_EQ(s.field("selection.height")->text(), "50");
    EXPECT_EQ(s.find<QLabel>("inspector.count")->text(), "1 vector");
    testing::saveScreenshot(*s.inspector, "inspector-selection");

    // Typing alone changes nothing; Return commits one "Move".
    CommittingNumberField* x = s.field("selection.x");
    // Ctrl+A selects the old text so that the typed 0 replaces it instead of being added to it.
    // The keys are sent by hand here, not through enter(), because enter() also presses Return and
    // would hide the state between typing and committing.
    x->setFocus();
    QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(x, "0");
    s.settle();
    EXPECT_TRUE(s.m().document().undoStack().empty());
    QTest::keyClick(x, Qt::Key_Return);
    s.settle();
    EXPECT_EQ(s.m().document().undoHistory(), std::vector<std::string>{"Move"});
    // The typed 0 is measured from the job's centre, while selectionBounds() uses the document's
    // own coordinates, so the left edge lands at 300.
    EXPECT_DOUBLE_EQ(s.m().editing().selectionBounds().minX, 300);
    EXPECT_EQ(s.field("selection.x")->text(), "0");

    // Doubling the width from 30 to 60 doubles the height from 50 to 100 while the lock is on.
    // undoHistory() lists the newest step first, so front() is this resize and not the earlier
    // move.
    s.enter("selection.width", "60");
    EXPECT_EQ(s.field("selection.height")->text(), "100") << "the lock starts on";
    EXPECT_EQ(s.m().document().undoHistory().front(), "Resize");

    // Taken after the resize, so each refused entry is compared with the same step count. 0 and -4
    // are numbers but no usable width, abc is no number, and inf and nan are spellings that some
    // number parsers accept. In each case the field must return to 60 and record nothing.
    const std::size_t steps = s.m().document().undoStack().size();
    for (const char* refused : {"0", "-4", "abc", "inf", "nan"}) {
        s.enter("selection.width", refused);
        EXPECT_EQ(s.m().document().undoStack().size(), steps) << refused;
        EXPECT_EQ(s.field("selection.width")->text(), "60") << refused << " snaps back";
    }

    QCheckBox* lock = s.find<QCheckBox>("selection.lockAspect");
    ASSERT_TRUE(lock);
    // Unticking the lock changes the inspector and not the document, so the step count stays put.
    // The next width edit, 60 to 30, then leaves the height at 100, where a locked resize would
    // have given 50.
    lock->click();
    EXPECT_FALSE(s.inspector->lockAspect());
    EXPECT_EQ(s.m().document().undoStack().size(), steps) << "the aspect lock is view state";
    s.enter("selection.width", "30");
    EXPECT_EQ(s.field("selection.height")->text(), "100");
}

// An unticked lock belongs to the selection it was unticked for: the next item keeps its aspect.
TEST(InspectorSelectionEditor, TheAspectLockComesBackForTheNextSelection) {
    Project p = jobOf();
    const VectorPath first = rectanglePath(0, 0, 30, 50), second = rectanglePath(100, 0, 120, 80);
    p.paths.push_back(first);
    p.paths.push_back(second);
    Shown s(p, {first.id});
    // Unlocked, 30 x 50 at width 60 keeps its height of 50, where the lock would have made it 100.
    // The edit rebuilds the column, so the checkbox is looked up again to see that the choice
    // outlived the rebuild.
    s.find<QCheckBox>("selection.lockAspect")->click();
    s.enter("selection.width", "60");
    EXPECT_EQ(s.field("selection.height")->text(), "50") << "unlocked for this item";
    EXPECT_FALSE(s.find<QCheckBox>("selection.lockAspect")->isChecked()) << "the item keeps the choice across edits";

    // Moving to another path must tick the lock again. The width of 75 tells the two cases apart:
    // locked, 80 * 75 / 120 = 50; unlocked, the height would stay at 80.
    s.m().editing().setSelection({second.id});
    s.settle();
    ASSERT_TRUE(s.find<QCheckBox>("selection.lockAspect"));
    EXPECT_TRUE(s.find<QCheckBox>("selection.lockAspect")->isChecked());
    s.enter("selection.width", "75");
    EXPECT_EQ(s.field("selection.height")->text(), "50") << "120 x 80 at width 75 keeps 3:2";

    // This selection still contains the path that was unlocked first, yet it counts as a different
    // selection, so the lock is on.
    s.m().editing().setSelection({first.id, second.id});
    s.settle();
    EXPECT_TRUE(s.find<QCheckBox>("selection.lockAspect")->isChecked()) << "a wider selection is another item";
}

TEST(InspectorSelectionEditor, InchJobReadsADecimalComma) {
    Project p = jobOf();
    p.job.units = Units::inches;
    // Geometry stays in millimetres whatever the job's units are; only the fields convert. 25.4 mm
    // therefore reads as 1 inch.
    const VectorPath shape = rectanglePath(0, 0, 25.4, 12.7);
    p.paths.push_back(shape);
    Shown s(p, {shape.id});
    EXPECT_EQ(s.field("selection.width")->text(), "1");
    // The comma is read as a decimal point, giving 1.5 inches, or 38.1 mm. The aspect lock scales
    // the height by the same 1.5, from 12.7 to 19.05 mm. A comma taken as a thousands separator or
    // as the end of the number would miss both values.
    s.enter("selection.width", "1,5");
    const Rect2 b = s.m().editing().selectionBounds();
    EXPECT_NEAR(b.maxX - b.minX, 38.1, 1e-9);
    EXPECT_NEAR(b.maxY - b.minY, 19.05, 1e-9);
}

TEST(InspectorOpenLines, WarningTextAndWhenItShows) {
    // The part of the warning that is the same for one line and for several. It begins with a
    // space because it is joined straight on to the first sentence.
    const std::string tail =
        " A line has no inside or outside, so it can only be cut along the line. Set Side to On, or join its ends to "
        "close it.";
    EXPECT_EQ(Inspector::openLineWarning(1), "One of these shapes is an open line." + tail);
    EXPECT_EQ(Inspector::openLineWarning(2), "2 of these shapes are open lines." + tail);
    EXPECT_EQ(Inspector::openLineWarning(12), "12 of these shapes are open lines." + tail);

    Project p = jobOf();
    const VectorPath a(Uuid::random(), {{0, 0}, {10, 0}}, false), b(Uuid::random(), {{0, 5}, {10, 5}}, false);
    const VectorPath closed = rectanglePath(20, 0, 5, 5);
    for (const VectorPath& v : {a, b, closed}) p.paths.push_back(v);
    // Three paths are selected but two of them are open, so the warning must count 2. Dropping one
    // open path switches to the singular wording, and with the closed path alone the label must be
    // absent, not just empty.
    Shown two(p, {a.id, b.id, closed.id});
    ASSERT_TRUE(two.find<QLabel>("inspector.openLineWarning"));
    EXPECT_EQ(two.find<QLabel>("inspector.openLineWarning")->text().toStdString(), Inspector::openLineWarning(2));
    two.m().editing().setSelection({a.id, closed.id});
    two.settle();
    EXPECT_EQ(two.find<QLabel>("inspector.openLineWarning")->text().toStdString(), Inspector::openLineWarning(1));
    two.m().editing().setSelection({closed.id});
    two.settle();
    EXPECT_FALSE(two.find<QLabel>("inspector.openLineWarning"));
}

TEST(InspectorArrange, ButtonsAndFlip) {
    Project p = jobOf();
    // A lopsided triangle, so that a horizontal flip can be seen in its points. Its x range is 10
    // to 30, and mirroring about the middle at 20 sends x to 40 - x: the apex at 12 goes to 28 and
    // keeps y = 10.
    const VectorPath shape(Uuid::random(), {{10, 0}, {30, 0}, {12, 10}}, true);
    p.paths.push_back(shape);
    Shown s(p, {shape.id});
    EXPECT_FALSE(s.find<QToolButton>("arrange.group")->isEnabled()) << "one path";
    EXPECT_TRUE(s.find<QToolButton>("arrange.ungroup")->isEnabled());
    // Shown was given no links here, so beginArray is empty and the Array button is left out
    // altogether. When the link is set, the button exists and is enabled or disabled by the
    // selection.
    EXPECT_FALSE(s.find<QToolButton>("arrange.array")) << "no array operation installed";
    EXPECT_EQ(s.headings(), (QStringList{"Selection", "Arrange"}));
    QTest::mouseClick(s.find<QToolButton>("arrange.flipH"), Qt::LeftButton);
    s.settle();
    bool apexMoved = false;
    // Searches the points for the apex instead of indexing one, so the check does not depend on
    // the order in which the flip leaves them.
    for (const Vec2& v : s.m().document().project().paths[0].points()) apexMoved = apexMoved || (v.y == 10 && v.x == 28);
    EXPECT_TRUE(apexMoved) << "x = 12 maps to x = 28";
    EXPECT_EQ(s.m().document().undoHistory(), std::vector<std::string>{"Flip horizontal"});
    testing::saveScreenshot(*s.inspector, "inspector-arrange");
}

TEST(InspectorArrange, ArrayButtonFollowsTheSelection) {
    Project p = jobOf();
    // The picture and its outline are tied together by id: the path pushed next uses image.frameID
    // as its own id. Selecting that path is what brings up the Picture section.
    const PlacedImage image{Uuid::random(), Uuid::random(), {}, "photo.png"};
    p.paths.push_back(VectorPath(image.frameID, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
    p.images.mutate().push_back(image);
    int began = 0;
    Inspector::Links links;
    // Setting this link makes the Array button appear, so the test can tell a disabled button from
    // a missing one.
    links.beginArray = [&began] { ++began; };
    Shown s(p, {image.frameID}, links);
    ASSERT_TRUE(s.find<QToolButton>("arrange.array"));
    EXPECT_FALSE(s.find<QToolButton>("arrange.array")->isEnabled()) << "a picture's frame alone";
    EXPECT_TRUE(s.headings().contains("Picture"));
    EXPECT_EQ(s.find<QLabel>("picture.name")->toolTip(), "photo.png");
    EXPECT_TRUE(s.texts().contains("Engrave it with a Laser Image toolpath."));
    testing::saveScreenshot(*s.inspector, "inspector-picture");

    // The frame with another path: no picture section.
    const VectorPath other = rectanglePath(50, 50, 5, 5);
    // Works on a copy of the current project, which keeps the picture and its frame id, then adds
    // a path and sets the whole project again. The new selection can therefore name both the old
    // frame and the new path.
    Project both = s.m().document().project();
    both.paths.push_back(other);
    s.m().document().setProject(both);
    s.m().editing().setSelection({image.frameID, other.id});
    s.settle();
    EXPECT_FALSE(s.headings().contains("Picture"));
}

TEST(InspectorArray, SummaryNoteAndButtons) {
    Project p = jobOf();
    const VectorPath source = rectanglePath(0, 0, 10, 10);
    p.paths.push_back(source);
    ArraySettings settings;
    settings.layout = ArrayLayoutKind::grid;
    p.arrays.mutate().push_back(PathArray(Uuid::random(), {}, {source.id}, settings, 5));
    // The callbacks hold these counters by reference. They are declared before Shown, so they are
    // still alive when the inspector and its links are destroyed.
    int began = 0, broken = 0;
    Inspector::Links links;
    links.beginArray = [&began] { ++began; };
    links.breakApartSelectedArray = [&broken] { ++broken; };
    links.arrayShortRunNote = [](const PathArray&) { return std::optional<std::string>("Serial runs out after 4 copies."); };
    Shown s(p, {source.id}, links);
    EXPECT_TRUE(s.headings().contains("Array"));
    // beginArray is set, so the button is missing because the selected path already belongs to an
    // array, not for want of a link.
    EXPECT_FALSE(s.find<QToolButton>("arrange.array")) << "already in an array: no Array… row";
    EXPECT_EQ(s.find<QLabel>("array.summary")->text(), "6 copies · Grid");
    EXPECT_EQ(s.find<QLabel>("array.note")->text(), "Serial runs out after 4 copies.");
    // Edit goes through the same beginArray link that starts a new array, which is why the click
    // shows up in began. Break Apart has a link of its own.
    QTest::mouseClick(s.find<QToolButton>("array.edit"), Qt::LeftButton);
    QTest::mouseClick(s.find<QToolButton>("array.breakApart"), Qt::LeftButton);
    EXPECT_EQ(began, 1);
    EXPECT_EQ(broken, 1);
    testing::saveScreenshot(*s.inspector, "inspector-array");
}

TEST(InspectorText, EditTextOnlyForLettersAlone) {
    Project p = jobOf();
    TextBlock block;
    block.id = Uuid::random();
    block.text = "Hi";
    p.textBlocks.mutate().push_back(block);
    VectorPath h = rectanglePath(0, 0, 5, 10), i = rectanglePath(7, 0, 2, 10);
    // The letters belong to the text block because their groupID equals the block's id. The plain
    // path has no such group, so adding it to the selection later must take the Edit Text button
    // away.
    h.groupID = block.id;
    i.groupID = block.id;
    const VectorPath plain = rectanglePath(50, 0, 5, 5);
    for (const VectorPath& v : {h, i, plain}) p.paths.push_back(v);
    std::vector<Uuid> opened;
    Inspector::Links links;
    links.beginEditText = [&opened](const TextBlock& b) { opened.push_back(b.id); };
    Shown s(p, {h.id, i.id}, links);
    QToolButton* edit = s.find<QToolButton>("inspector.editText");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), "Edit Text…");
    QTest::mouseClick(edit, Qt::LeftButton);
    // Comparing the whole vector checks both that the callback got the right block and that one
    // click called it once.
    EXPECT_EQ(opened, std::vector<Uuid>{block.id});
    s.m().editing().setSelection({h.id, i.id, plain.id});
    s.settle();
    EXPECT_FALSE(s.find<QToolButton>("inspector.editText"));
}

TEST(InspectorSelectionEditor, FocusMovesOnAfterACommit) {
    Project p = jobOf();
    const VectorPath shape = rectanglePath(10, 10, 30, 50);
    p.paths.push_back(shape);
    Shown s(p, {shape.id});
    // Qt gives a widget keyboard focus only in an active window, so without this the setFocus()
    // calls and the hasFocus() check could fail for reasons unrelated to the inspector.
    s.inspector->activateWindow();
    CommittingNumberField* x = s.field("selection.x");
    x->setFocus();
    QTest::keyClick(x, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(x, "15");
    // No Return is pressed: leaving X is what commits 15. Focus must end on the Y field of the
    // rebuilt column, so the lookups below fetch both fields again.
    s.field("selection.y")->setFocus(); // the commit of X rebuilds the column
    s.settle();
    EXPECT_EQ(s.m().document().undoHistory(), std::vector<std::string>{"Move"});
    EXPECT_EQ(s.field("selection.x")->text(), "15");
    EXPECT_TRUE(s.field("selection.y")->hasFocus());
}

// Passing through every number field, as tabbing does, records nothing and
// moves nothing, also where the shown value is rounded.
TEST(InspectorSelectionEditor, PassingThroughTheFieldsChangesNothing) {
    struct Case {
        const char* name;
        Units units;
        bool withModel;
    };
    for (const Case& c : {Case{"millimetres", Units::millimeters, false}, Case{"inches", Units::inches, false},
                          Case{"placed model", Units::millimeters, true}}) {
        Project p = jobOf();
        p.job.units = c.units;
        p.job.xyOrigin = XYOrigin::center;
        DesignHost::IDSet selected;
        if (c.withModel) {
            // The sizes have more decimals than the fields display. If a field wrote its displayed
            // text back on leaving, the stored value would change slightly, and the exact
            // comparisons at the end of the loop would catch it.
            selected = {placeModel(p, 10.123456, 20.654321, 33.333333, 17.777777, rampMap(8, 4), 4.876543).frameID};
        } else {
            const VectorPath shape = rectanglePath(10.123456, 20.654321, 33.333333, 17.777777);
            p.paths.push_back(shape);
            selected = {shape.id};
        }
        Shown s(p, selected);
        s.inspector->activateWindow();
        const Project before = s.m().document().project();
        std::vector<const char*> rows{"selection.x", "selection.y", "selection.width", "selection.height"};
        if (c.withModel) rows.insert(rows.end(), {"selection.depth", "model.cleanWidth"});
        // Rows are looked up afresh each time: a commit rebuilds the column.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(s.field(rows[i])) << c.name << " " << rows[i];
            // Each round covers both ways of committing: leaving the field for the next row, then
            // coming back and pressing Return on unchanged text. The modulo makes the last row
            // step to the first, so the last field is left as well.
            s.field(rows[i])->setFocus();
            s.settle();
            s.field(rows[(i + 1) % rows.size()])->setFocus();
            s.settle();
            s.field(rows[i])->setFocus();
            QTest::keyClick(s.field(rows[i]), Qt::Key_Return);
            s.settle();
        }
        // Moves focus out of the number fields, so the last one visited also gets its focus-out
        // handling before the document is compared. The lock has a different name when a placed
        // model is selected.
        s.find<QWidget>(c.withModel ? "selection.lockProportions" : "selection.lockAspect")->setFocus();
        s.settle();
        EXPECT_EQ(s.m().document().undoHistory(), std::vector<std::string>{}) << c.name;
        EXPECT_TRUE(s.m().document().project().paths == before.paths) << c.name;
        EXPECT_TRUE(s.m().document().project().models == before.models) << c.name;
    }
}

TEST(InspectorCommands, OneButtonPerCommand) {
    auto plain = std::make_shared<ScriptedCommand>();
    plain->commandID = "com.quarn.test.plain";
    plain->commandTitle = "Plain";
    auto withParameters = std::make_shared<ScriptedCommand>();
    withParameters->commandID = "com.quarn.test.offset";
    withParameters->commandTitle = "Offset";
    // Declared parameters are what give a button its trailing ellipsis: this command shows as
    // "Offset…", while the other, with none, shows its bare title.
    withParameters->declared = {ParameterDescriptor::length("distance", "Distance", 2),
                                ParameterDescriptor::boolean("round", "Round corners", true)};
    withParameters->enabled = [](const std::vector<VectorPath>& s) { return s.size() >= 2; };

    Project p = jobOf();
    const VectorPath shape = rectanglePath(0, 0, 10, 10);
    p.paths.push_back(shape);
    Shown s(p, {shape.id});
    EXPECT_FALSE(s.headings().contains("Commands"));
    // The commands are registered after the inspector is on screen, and refresh() follows, so this
    // covers the section appearing in a live inspector and not just at construction.
    s.m().plugins().vectorCommands().registerCommand(plain);
    s.m().plugins().vectorCommands().registerCommand(withParameters);
    s.m().plugins().refresh();
    s.settle();
    EXPECT_TRUE(s.headings().contains("Commands"));
    QToolButton* a = s.find<QToolButton>("command.com.quarn.test.plain");
    QToolButton* b = s.find<QToolButton>("command.com.quarn.test.offset");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->text(), "Plain");
    EXPECT_EQ(b->text(), "Offset…");
    EXPECT_EQ(b->toolTip(), "Does what the test says.");
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled()) << "needs two paths";
    testing::saveScreenshot(*s.inspector, "inspector-commands");
    // A command without parameters runs straight from the click: one run is recorded and no
    // settings are left open in commandSettings().
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_EQ(plain->runs.size(), 1u);
    EXPECT_FALSE(s.m().editing().commandSettings());
}

TEST(InspectorModel, SentencesAsWritten) {
    Project p = jobOf(600, 400, 10);
    PlacedModel m = placeModel(p, 0, 0, 40, 20, rampMap(16, 8), 12, "lion.stl", true);
    // The emboss note uses the highest raised detail, not the sum and not the engraving: of 0.8
    // and 1.5 raised and 3 sunk, it reports 1.50 mm. The model's depth of 12 in material 10 thick
    // also triggers the depth warning.
    SurfaceDetail lowEmboss, highEmboss, engrave;
    lowEmboss.carve = SurfaceDetail::Carve::emboss;
    lowEmboss.height = 0.8;
    highEmboss.carve = SurfaceDetail::Carve::emboss;
    highEmboss.height = 1.5;
    engrave.carve = SurfaceDetail::Carve::engrave;
    engrave.height = 3;
    p.models.mutate()[0].details = {lowEmboss, highEmboss, engrave};
    Shown s(p, {m.frameID});
    EXPECT_TRUE(s.headings().contains("3D model"));
    EXPECT_TRUE(s.headings().contains("Detail in the model"));
    EXPECT_TRUE(s.headings().contains("Clean up edges"));
    EXPECT_FALSE(s.find<QCheckBox>("selection.lockAspect"));
    ASSERT_TRUE(s.find<QCheckBox>("selection.lockProportions"));
    EXPECT_EQ(s.field("selection.depth")->text(), "12");
    EXPECT_EQ(s.find<QLabel>("model.emboss")->text(),
              "Plus 1.50 mm for the emboss: the model sits that much lower so its raised detail tops out at the "
              "surface.");
    EXPECT_EQ(s.find<QLabel>("model.depthWarning")->text(),
              "Deeper than the material (10.00 mm): its toolpaths won't calculate until it is shallower.");
    const QLabel* depthWarning = s.find<QLabel>("model.depthWarning");
    // The expected colour is worked out from the label's own palette, so the check holds under a
    // light or a dark theme.
    EXPECT_EQ(s.textColor("model.depthWarning"), ViewStyle::problemText(depthWarning->palette()));
    EXPECT_EQ(s.find<QLabel>("model.proportions")->text(),
              "Proportions locked: resizing the frame scales the depth with it, and a new depth resizes the frame, so "
              "the carving keeps its shape.");
    EXPECT_TRUE(s.texts().contains("Select it and add 3D Roughing and 3D Finishing toolpaths."));
    testing::saveScreenshot(*s.inspector, "inspector-3d-model");

    // Unlocking swaps the note for the orange one; depth 10 clears the warning.
    s.find<QCheckBox>("selection.lockProportions")->click();
    s.settle();
    // Unlike the aspect lock of plain vectors, the proportions lock is stored with the model, so
    // unticking it is an undoable step.
    EXPECT_EQ(s.m().document().undoHistory().front(), "Unlock 3D model proportions");
    EXPECT_NE(s.find<QLabel>("model.proportions")->text().indexOf("Proportions unlocked"), -1);
    EXPECT_EQ(s.textColor("model.proportions"), ViewStyle::warningText(s.find<QLabel>("model.proportions")->palette()));
    // The warning needs a depth greater than the thickness; 10 in 10 mm material is allowed and
    // the label must be gone.
    s.enter("selection.depth", "10");
    EXPECT_EQ(s.m().document().undoHistory().front(), "3D model depth");
    EXPECT_FALSE(s.find<QLabel>("model.depthWarning")) << "exactly as deep as the material";
}

TEST(InspectorModel, CleanUpEdgesUsesTheStoredWidth) {
    Project p = jobOf();
    const PlacedModel m = placeModel(p, 0, 0, 20, 20, rampMap(10, 10), 5);
    Shown s(p, {m.frameID});
    EXPECT_EQ(s.field("model.cleanWidth")->text(), "3");
    s.enter("model.cleanWidth", "500");
    // The field writes its value to the settings and not to the project. 500 is far wider than the
    // 20 x 20 model, so the clean-up that follows is refused with an alert.
    EXPECT_EQ(s.h.settings.number("modelCleanWidth"), 500.0);
    QTest::mouseClick(s.find<QToolButton>("model.cleanUp"), Qt::LeftButton);
    s.settle();
    ASSERT_TRUE(s.m().messages().alert());
    EXPECT_EQ(s.m().messages().alert()->message,
              "That width would remove the whole model. Try a smaller one.");

    // A new inspector (a later launch) reads the same width.
    s.inspector = std::make_unique<Inspector>(
        Inspector::Facets{.plugins = s.m().plugins(), .settings = s.m().settings(), .toolpaths = s.m().toolpaths(),
                          .imports = s.m().imports(), .document = s.m().document(), .editing = s.m().editing(),
                          .view = s.m().view(), .changes = s.m()});
    s.inspector->show();
    s.settle();
    EXPECT_EQ(s.field("model.cleanWidth")->text(), "500");
    QTest::mouseClick(s.find<QToolButton>("model.saveDepthMap"), Qt::LeftButton);
    EXPECT_TRUE(s.m().imports().showDepthMapExport());
    // The export is aimed at the model's own id, not at the id of its frame path, which is what
    // the selection holds.
    EXPECT_EQ(s.m().imports().depthMapModelID(), m.id);
}

TEST(InspectorModel, DetailPathsWithoutTheFrameShowNoModel) {
    Project p = jobOf();
    const PlacedModel m = placeModel(p, 0, 0, 20, 20, rampMap(4, 4), 5);
    const VectorPath other = rectanglePath(100, 100, 5, 5);
    p.paths.push_back(other);
    // The model's frame is selected together with an unrelated path. The 3D model section needs
    // the frame alone, so the inspector falls back to the ordinary aspect lock.
    Shown s(p, {m.frameID, other.id});
    EXPECT_FALSE(s.headings().contains("3D model"));
    EXPECT_TRUE(s.find<QCheckBox>("selection.lockAspect"));
}

TEST(InspectorScroll, RequestsAreConsumed) {
    Project p = jobOf();
    for (int k = 0; k < 4; ++k) p.paths.push_back(VectorPath(Uuid::random(), {{0, 0}, {5.0 * k, 1}}, false));
    const PlacedModel m = placeModel(p, 0, 0, 20, 20, rampMap(4, 4), 5);
    Shown s(p, {m.frameID});
    // At 200 pixels high the column no longer fits, so there is something to scroll; at full
    // height the scroll bar could stay at 0 and the test would prove nothing.
    s.inspector->resize(Inspector::idealWidth, 200);
    s.settle();
    s.m().view().openInspector(InspectorSection::model);
    s.settle();
    // The request is cleared once it has been handled, so a later rebuild does not scroll the
    // column again.
    EXPECT_FALSE(s.m().view().inspectorScrollTarget());
    QWidget* heading = s.inspector->sectionHeading(InspectorSection::model);
    ASSERT_TRUE(heading);
    EXPECT_GT(s.inspector->scrollArea()->verticalScrollBar()->value(), 0);
    // The heading should land at the top of the view, so the expected value is its y position
    // inside the scrolled content. A heading near the end cannot get that far, hence the cap at
    // the scroll bar's maximum.
    EXPECT_EQ(s.inspector->scrollArea()->verticalScrollBar()->value(),
              std::min(heading->mapTo(s.inspector->scrollArea()->widget(), QPoint(0, 0)).y(),
                       s.inspector->scrollArea()->verticalScrollBar()->maximum()));

    // A section that is not shown: consumed, no scroll.
    s.inspector->scrollArea()->verticalScrollBar()->setValue(0);
    s.m().view().setInspectorScrollTarget(
        ViewRequests::InspectorScrollTarget{InspectorSection::picture, Uuid::random()});
    s.settle();
    EXPECT_FALSE(s.m().view().inspectorScrollTarget());
    EXPECT_EQ(s.inspector->scrollArea()->verticalScrollBar()->value(), 0);
}

// A model named Bowl with a closed square and an open line drawn over it.
struct DetailDesign {
    // Member initialisers run in declaration order, and placeModel() writes into p, so p must stay
    // first. The model covers 0 to 100 both ways, and the square and the line lie inside that
    // area, which makes the model their candidate.
    Project p = jobOf();
    PlacedModel model = placeModel(p, 0, 0, 100, 100, rampMap(4, 4), 10, "Bowl");
    VectorPath square = rectanglePath(20, 20, 10, 10);
    VectorPath line = VectorPath(Uuid::random(), {{40, 40}, {60, 45}}, false);
    DetailDesign() {
        p.paths.push_back(square);
        p.paths.push_back(line);
    }
};

// Reads the emboss and engrave section of a shown inspector.
struct DetailView {
    // A reference, so the Shown must outlive this view. Widgets are looked up on each call and
    // never stored, which lets one view be used across rebuilds.
    Shown& s;
    QWidget* section() { return s.inspector->findChild<DetailSectionView*>(); }
    ChoiceTile* tile(const char* name) { return section()->findChild<ChoiceTile*>(name); }
    // The names of the tiles shown as chosen, in order.
    QStringList chosen() {
        QStringList out;
        for (ChoiceTile* t : section()->findChildren<ChoiceTile*>())
            if (t->chosen()) out << t->title();
        return out;
    }
    QStringList texts() {
        QStringList out;
        for (QLabel* l : section()->findChildren<QLabel*>()) out << l->text();
        return out;
    }
    AdviceCard* card(const char* name) { return section()->findChild<AdviceCard*>(name); }
    // Gives an empty string when the card is missing, so a comparison fails with a readable
    // message instead of dereferencing null.
    QString headline(const char* name) { return card(name) ? card(name)->headlineLabel()->text() : QString(); }
    void click(const char* name) {
        QTest::mouseClick(tile(name), Qt::LeftButton);
        s.settle();
    }
    // Reads the details from the document, so tests can compare what was stored with what the
    // fields display.
    std::vector<SurfaceDetail> stored(const PlacedModel& m) { return s.m().document().project().details(m.frameID); }
};

TEST(InspectorDetail, HeaderNamesTheVectorsAndTheModel) {
    DetailDesign d;
    struct Row {
        DesignHost::IDSet selection;
        const char* header;
    };
    // The wording depends on whether the model's frame is part of the selection: "over" without
    // it, "on" with it. The frame is not counted, so the last row selects two ids and still says 1
    // vector.
    const Row rows[] = {
        {{d.square.id}, "1 vector over “Bowl”"},
        {{d.square.id, d.line.id}, "2 vectors over “Bowl”"},
        {{d.model.frameID, d.square.id}, "1 vector on “Bowl”"},
    };
    for (const Row& row : rows) {
        Shown s(d.p, row.selection);
        ASSERT_TRUE(s.headings().contains("Emboss & Engrave")) << row.header;
        EXPECT_EQ(s.find<QLabel>("detail.header")->text(), QString(row.header));
    }
    // A selection off the model has no candidate and no section.
    Project off = d.p;
    const VectorPath outside = rectanglePath(300, 300, 10, 10);
    off.paths.push_back(outside);
    Shown s(off, {outside.id});
    EXPECT_FALSE(s.headings().contains("Emboss & Engrave"));
}

TEST(InspectorDetail, TilesFieldsAndCardsFollowTheDetail) {
    DetailDesign d;
    Shown s(d.p, {d.square.id});
    s.inspector->resize(Inspector::idealWidth, 1400);
    DetailView v{s};

    // Plain vectors: the invitation, with the sentence about tracing.
    EXPECT_EQ(v.chosen(), QStringList{"Plain"});
    EXPECT_FALSE(s.find("detail.height"));
    EXPECT_FALSE(v.card("detail.crisp"));
    EXPECT_FALSE(s.find("detail.laserNote"));
    ASSERT_EQ(v.headline("detail.advice"), "Make it part of the model");
    EXPECT_EQ(v.card("detail.advice")->messageLabel()->text(),
              "Emboss raises these vectors 0.50 mm above the surface. Engrave sinks them into it. Either way they "
              "follow the model's curves. Trace Model Detail finds lettering and lines already in the model.");

    // Emboss: a closed square gets Height and Wall, no Line width, no Angle.
    v.click("detail.emboss");
    EXPECT_EQ(s.m().document().undoLabel(), "Emboss");
    EXPECT_EQ(v.chosen(), QStringList{"Emboss"});
    ASSERT_TRUE(s.field("detail.height"));
    EXPECT_TRUE(v.texts().contains("Height"));
    EXPECT_FALSE(v.texts().contains("Depth"));
    EXPECT_FALSE(s.find("detail.lineWidth"));
    EXPECT_EQ(s.find<QComboBox>("detail.wall")->currentText(), "Straight");
    EXPECT_FALSE(s.find("detail.angle"));
    EXPECT_EQ(v.headline("detail.crisp"), "Cut it crisp");
    EXPECT_FALSE(v.card("detail.advice"));

    // Each field commit is one step, clamped when stored.
    std::size_t steps = s.m().document().undoHistory().size();
    // 50 is above the largest height, so 20 is stored and the field shows the stored number, not
    // the typed one. The clamped entry still counts as one step.
    s.enter("detail.height", "50");
    EXPECT_EQ(s.m().document().undoHistory().size(), steps + 1);
    EXPECT_EQ(s.m().document().undoLabel(), "Edit emboss");
    EXPECT_EQ(v.stored(d.model).front().height, 20);
    EXPECT_EQ(s.field("detail.height")->text(), "20");

    auto* wall = s.find<QComboBox>("detail.wall");
    ASSERT_EQ(wall->itemText(0), "Sloped");
    wall->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user, so the signal is sent by hand.
    Q_EMIT wall->activated(0);
    s.settle();
    EXPECT_EQ(v.stored(d.model).front().wall, SurfaceDetail::Wall::sloped);
    EXPECT_EQ(s.m().document().undoHistory().size(), steps + 2);
    ASSERT_TRUE(s.field("detail.angle"));
    EXPECT_EQ(s.field("detail.angle")->text(), "45");
    // 2 degrees is raised to the minimum of 5. The height of 20 must survive, which shows that
    // editing one value does not reset the others.
    s.enter("detail.angle", "2");
    EXPECT_EQ(v.stored(d.model).front().wallAngle, 5);
    EXPECT_EQ(v.stored(d.model).front().height, 20) << "an edit starts from the stored detail";
    EXPECT_EQ(s.m().document().undoHistory().size(), steps + 3);
    testing::saveScreenshot(*s.inspector, "inspector-emboss-engrave");

    // Engrave keeps the sizes and calls the same field Depth.
    v.click("detail.engrave");
    EXPECT_EQ(v.chosen(), QStringList{"Engrave"});
    EXPECT_TRUE(v.texts().contains("Depth"));
    EXPECT_FALSE(v.texts().contains("Height"));
    EXPECT_EQ(s.field("detail.height")->text(), "20");
    s.m().document().undo();
    s.settle();
    EXPECT_EQ(v.chosen(), QStringList{"Emboss"}) << "the tiles follow the data after an undo";

    // Plain takes the vectors out of the model.
    v.click("detail.plain");
    EXPECT_EQ(s.m().document().undoLabel(), "Remove from model");
    EXPECT_TRUE(v.stored(d.model).empty());
    EXPECT_EQ(v.chosen(), QStringList{"Plain"});

    // A laser burn alone: Plain and Line chosen, the note, no bottom card.
    const std::size_t toolpaths = s.m().document().project().toolpaths->size();
    v.click("detail.line");
    // One press leaves two entries, newest first: the toolpath's creation at index 0 and "Laser
    // line" below it. Pressing Fill next adds another toolpath and moves the chosen mark from Line
    // to Fill.
    EXPECT_EQ(s.m().document().undoHistory()[1], "Laser line");
    EXPECT_EQ(s.m().document().undoHistory()[0], "Create toolpath Laser Line 1");
    EXPECT_EQ(s.m().document().project().toolpaths->size(), toolpaths + 1);
    EXPECT_EQ(v.chosen(), (QStringList{"Plain", "Line"}));
    EXPECT_TRUE(s.find("detail.laserNote"));
    EXPECT_FALSE(s.find("detail.height"));
    EXPECT_FALSE(v.card("detail.advice"));
    v.click("detail.fill");
    EXPECT_EQ(s.m().document().undoHistory()[1], "Laser fill");
    EXPECT_EQ(s.m().document().project().toolpaths->size(), toolpaths + 2) << "each press adds a toolpath";
    EXPECT_EQ(v.chosen(), (QStringList{"Plain", "Fill"}));

    // The tip waiting for this model stands in even over a burn.
    s.m().editing().setPendingDetailTip(d.model.id);
    s.settle();
    EXPECT_EQ(v.headline("detail.advice"), "Make it stand out");
    EXPECT_EQ(v.card("detail.advice")->symbolName(), "textformat");
}

// At the inspector's own width every wrapped text of the section, the last
// card's included, gets the height its lines need.
TEST(InspectorDetail, WrappedTextsKeepTheirLinesAtTheInspectorsWidth) {
    DetailDesign d;
    Shown s(d.p, {d.square.id});
    DetailView v{s};
    v.click("detail.emboss");
    ASSERT_TRUE(v.card("detail.crisp"));
    s.settle();
    QWidget* section = v.section();
    ASSERT_LE(section->width(), Inspector::idealWidth);
    EXPECT_GE(section->height(), section->heightForWidth(section->width()));
    for (QLabel* label : section->findChildren<QLabel*>()) {
        // Labels on one line or hidden have no wrapped height to check and are skipped.
        if (!label->wordWrap() || !label->isVisible()) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // Mapped into the section's coordinates because labels sit inside nested widgets. A label
        // can have its full height and still be cut off if it reaches below the section's bottom
        // edge.
        const QRect inSection(label->mapTo(section, QPoint(0, 0)), label->size());
        EXPECT_LE(inSection.bottom(), section->rect().bottom());
    }
    QLabel* message = v.card("detail.crisp")->messageLabel();
    ASSERT_TRUE(message);
    // Makes sure that the text really wraps here; a message that fitted on one line would pass the
    // height checks above without testing them.
    EXPECT_GE(message->height(), 3 * message->fontMetrics().lineSpacing()) << "the message wraps to three lines or more";
    testing::saveScreenshot(*s.inspector, "inspector-cut-it-crisp");
}

TEST(InspectorDetail, TipThenInvitationAndTheOpenLineWidth) {
    DetailDesign d;
    Shown s(d.p, {d.square.id, d.line.id});
    DetailView v{s};
    s.m().editing().setPendingDetailTip(d.model.id);
    s.settle();
    EXPECT_EQ(v.headline("detail.advice"), "Make it stand out");
    // Any tile dismisses the tip; Plain on plain vectors changes nothing else.
    v.click("detail.plain");
    EXPECT_FALSE(s.m().editing().pendingDetailTip());
    EXPECT_EQ(v.headline("detail.advice"), "Make it part of the model");

    // With an open line in the detail the Line width field shows.
    v.click("detail.emboss");
    // The selection now includes an open line, so Line width appears; the closed square alone does
    // not get this field. The typed 0.05 is raised to the minimum of 0.1 when stored.
    ASSERT_TRUE(s.field("detail.lineWidth"));
    s.enter("detail.lineWidth", "0.05");
    EXPECT_EQ(v.stored(d.model).front().lineWidth, 0.1);
    EXPECT_EQ(s.m().document().undoLabel(), "Edit emboss");
}

TEST(InspectorDetail, InvitationInInchesAndOnAModelWithDetails) {
    DetailDesign d;
    d.p.job.units = Units::inches;
    SurfaceDetail elsewhere;
    elsewhere.carve = SurfaceDetail::Carve::engrave;
    // A detail already in the model drops the closing sentence about Trace Model Detail from the
    // invitation. The height is converted for the inch job as well: 0.50 / 25.4 is about 0.0197.
    d.p.models.mutate()[0].details = {elsewhere};
    Shown s(d.p, {d.square.id});
    DetailView v{s};
    ASSERT_EQ(v.headline("detail.advice"), "Make it part of the model");
    EXPECT_EQ(v.card("detail.advice")->messageLabel()->text(),
              "Emboss raises these vectors 0.0197 in above the surface. Engrave sinks them into it. Either way they "
              "follow the model's curves.");
}

} // namespace
} // namespace quarn
