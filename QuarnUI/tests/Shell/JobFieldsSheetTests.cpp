/*
 * Drives the job field editors the way a user would, with typed keys, clicks and menu entries, and
 * checks both what the widgets show and what reaches the document. Helpers build fields and put
 * them into a project; a sheet then edits its own draft, and the undo stack tells whether the edit
 * landed as one step or not at all. For the ask sheet, a counter in the run callback shows when
 * the run really starts, which depends on the harness clock handling its pending work. The
 * application object has to exist before a widget is made, so each test begins with shellApp or
 * builds its window through ShellHarness.
 */
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/sheets/FieldInsertRow.h"
#include "QuarnUI/sheets/JobFieldNextValue.h"
#include "QuarnUI/sheets/JobFieldSettings.h"
#include "QuarnUI/sheets/JobFieldsSheet.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Fields.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Sets the name and kind and leaves the other settings at JobField's defaults, so a test spells
// out just the ones it depends on.
JobField fieldOf(std::string name, JobField::Kind kind) {
    JobField f;
    f.name = std::move(name);
    f.kind = kind;
    return f;
}

// Replaces the project's fields and appends one text block per string, all inside a single mutate.
// Call it before taking a baseline of the undo stack, since the tests count steps from there.
void putFields(AppModel& m, std::vector<JobField> fields, std::vector<std::string> texts = {}) {
    m.document().mutate("Setup", [&](Project& p) {
        p.jobFields = Cow<std::vector<JobField>>(fields);
        for (const std::string& t : texts) {
            TextBlock b;
            b.id = Uuid::random();
            b.text = t;
            p.textBlocks.mutate().push_back(b);
            // A text stays only with its letters.
            VectorPath letter;
            // The group id is what ties this path to its text block. The path needs no points
            // here, because the tests look at the text and not at its shape.
            letter.id = Uuid::random();
            letter.groupID = b.id;
            p.paths.push_back(letter);
        }
    });
}

// Adds a field through the sheet's own menu, found by its visible label. FAIL returns from this
// helper alone, so the calling test carries on after a missing entry and its later checks fail
// too.
void chooseAdd(JobFieldsSheet& sheet, const QString& label) {
    for (QAction* a : sheet.addButton()->menu()->actions())
        if (a->text() == label) {
            // Returning right after the trigger leaves FAIL for the case where no label matched.
            a->trigger();
            return;
        }
    FAIL() << label.toStdString();
}

// Selecting first makes the typed keys replace the old number or text. Return and the loss of
// focus are the two ways a line edit reports that editing is finished, and both happen here.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus();
}

// Holds one field as the sheets do, for the next value editor alone.
struct HeldField {
    // The view reads and writes this member through the binding, so a test can look here for the
    // result of a keystroke.
    JobField field;
    // Kept beside the field because refresh wants the values again whenever a test changes the
    // field directly.
    TextFieldValues values;
    // Declared last so that it is destroyed first, while the field and values it was given still
    // exist.
    std::unique_ptr<JobFieldNextValue> view;
    // The binding's lambdas capture this, so a HeldField has to stay where it was built. After a
    // move the view would go on using the old object's field.
    explicit HeldField(JobField f, bool reset = true) : field(std::move(f)) {
        view = std::make_unique<JobFieldNextValue>(
            JobFieldNextValue::Binding{[this] { return field; }, [this](JobField g) { field = std::move(g); }}, values,
            reset);
    }
};

// The number at a position is start + step × position: start 1, step 2 and position 3 give 7.
JobField numberOf(std::int64_t start, std::int64_t step, std::int64_t position = 0) {
    JobField f = fieldOf("N", JobField::Kind::number);
    f.start = start;
    f.step = step;
    f.position = position;
    return f;
}

// A typed number is turned back into a position, so it counts only if whole steps forward from the
// start lead to it. Anything else leaves the stored position alone.
TEST(JobFieldNextValue, TypedNumbersMoveThePositionOnlyWhenReachable) {
    shellApp();
    struct Case {
        std::int64_t start, step;
        QString typed;
        std::int64_t position; // from 5
    };
    // From 1 in steps of 2 come 1, 3, 5, 7, so 7 is position 3, while 4 falls between two numbers
    // and -1 lies before the start. From 10 in steps of -1, 7 is again position 3. A step of 0
    // reaches nothing but the start, at position 0. In the last row, taking the start 1 from the
    // smallest 64-bit number would overflow.
    const Case cases[] = {
        {1, 2, "7", 3}, {1, 2, "4", 5},  {1, 2, "-1", 5},   {10, -1, "7", 3},
        {5, 0, "5", 0}, {5, 0, "6", 5},  {1, 1, "x", 5},
        // Beyond 64 bits is refused.
        {1, 1, "-9223372036854775808", 5},
    };
    for (const Case& c : cases) {
        // A new editor for each row, at position 5, so that a refused entry can be told by the 5
        // that remains.
        HeldField h(numberOf(c.start, c.step, 5));
        ASSERT_NE(h.view->number(), nullptr);
        typeInto(h.view->number(), c.typed);
        EXPECT_EQ(h.field.position, c.position) << c.start << " " << c.step << " " << c.typed.toStdString();
    }
    // Start 1, step 1 and position 4 give 5. The entry shows the plain number, and the caption
    // pads it to the field's three digits.
    HeldField shown(numberOf(1, 1, 4));
    shown.field.digits = 3;
    // Digits was set on the held field and not through the view, so the view has to be told to
    // read it again.
    shown.view->refresh(shown.values);
    EXPECT_EQ(shown.view->number()->text(), "5");
    EXPECT_EQ(shown.view->caption()->text(), "Starts at 005");
}

TEST(JobFieldNextValue, ListPickerAndReset) {
    shellApp();
    JobField list = fieldOf("Wood", JobField::Kind::list);
    list.values = "Oak, Walnut, Cherry";
    // Positions run on past the end of the list and wrap: 4 leaves remainder 1 among three values,
    // which is the second one, Walnut.
    list.position = 4;
    HeldField h(list);
    QComboBox* picker = h.view->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "2. Walnut");
    EXPECT_EQ(h.view->caption()->text(), "Starts at Walnut (2 of 3)");
    EXPECT_TRUE(h.view->resetButton()->isEnabled());
    h.view->resetButton()->click();
    // Reset stores 0 itself, not the nearest position that happens to show the first value.
    EXPECT_EQ(h.field.position, 0);
    EXPECT_EQ(picker->currentText(), "1. Oak");
    EXPECT_FALSE(h.view->resetButton()->isEnabled());
    picker->setCurrentIndex(2);
    // A combo box sends activated when a user picks an entry, not when code sets the index, so the
    // test sends it by hand.
    Q_EMIT picker->activated(2);
    EXPECT_EQ(h.field.position, 2);

    // At 3 the first value shows, and Reset is still there to press.
    h.field.position = 3;
    // 3 leaves remainder 0, hence Oak. Reset goes by the stored position and not by the value
    // shown, so it stays enabled.
    h.view->refresh(h.values);
    EXPECT_EQ(picker->currentText(), "1. Oak");
    EXPECT_TRUE(h.view->resetButton()->isEnabled());
    // A negative position wraps backwards to the last value. The plain C++ remainder of -1 by 3 is
    // -1, which is no valid index.
    h.field.position = -1;
    h.view->refresh(h.values);
    EXPECT_EQ(picker->currentText(), "3. Cherry");

    // Blanks around a comma count as no values at all, so a hint takes the picker's place.
    h.field.values = " , ";
    h.view->refresh(h.values);
    ASSERT_NE(h.view->hint(), nullptr);
    EXPECT_EQ(h.view->hint()->text(), "Add some values first.");
    EXPECT_EQ(h.view->picker(), nullptr);

    HeldField noReset(list, false);
    EXPECT_EQ(noReset.view->resetButton(), nullptr);
    // A text field has no next value to choose, so the editor hides itself instead of standing
    // empty.
    HeldField text(fieldOf("T", JobField::Kind::text));
    EXPECT_TRUE(text.view->isHidden());
}

TEST(JobFieldsSheet, AddingNamesAndDone) {
    shellApp();
    ModelHarness h;
    JobFieldsSheet sheet(h.m().fields(), h.m().document(), h.m());
    sheet.show();
    EXPECT_FALSE(sheet.emptyNote()->isHidden());
    EXPECT_EQ(sheet.settings(), nullptr);
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    // The second and third field want the same default name, so a number is added, starting at 2.
    for (int i = 0; i < 3; ++i) chooseAdd(sheet, "Text");
    std::vector<std::string> names;
    for (const JobField& f : sheet.draft().drafts) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Message", "Message 2", "Message 3"}));
    EXPECT_TRUE(sheet.emptyNote()->isHidden());
    ASSERT_NE(sheet.settings(), nullptr);
    // Adding a field also selects it, so the settings now show the newest one.
    EXPECT_EQ(sheet.settings()->nameLine()->text(), "In text: {Message 3}");

    chooseAdd(sheet, "Number");
    EXPECT_EQ(sheet.settings()->previewTitle()->text(), "Next");
    // A number added in the sheet starts out padded to three digits, unlike the ones built by
    // fieldOf.
    EXPECT_EQ(sheet.settings()->preview()->text(), "001 \u00b7 002 \u00b7 003 \u2026");
    // 0 digits means no padding, and the stepper shows words in place of the zero.
    sheet.settings()->digitsStepper()->setValue(0);
    EXPECT_EQ(sheet.settings()->digitsStepper()->text(), "as needed");
    EXPECT_EQ(sheet.settings()->preview()->text(), "1 \u00b7 2 \u00b7 3 \u2026");
    // 20 is beyond the stepper's range, so the draft gets the upper limit, 12.
    sheet.settings()->digitsStepper()->setValue(20);
    EXPECT_EQ(sheet.draft().drafts.back().digits, 12);

    chooseAdd(sheet, "Date");
    QSpinBox* shift = sheet.settings()->shiftStepper();
    shift->setValue(-5);
    // The title uses a real minus sign, not a hyphen, and shifts of one day have a word of their
    // own.
    EXPECT_EQ(sheet.settings()->shiftTitle()->text(), "Today \u2212 5 days");
    shift->setValue(-1);
    EXPECT_EQ(sheet.settings()->shiftTitle()->text(), "Yesterday");
    shift->setValue(5);
    EXPECT_EQ(sheet.settings()->shiftTitle()->text(), "Today + 5 days");
    // Held to the upper limit of 3650 days before it reaches the draft.
    shift->setValue(99999);
    EXPECT_EQ(sheet.draft().drafts.back().shiftDays, 3650);

    // Taken right before Done, so the difference of one below is the step that Done itself writes.
    const std::size_t steps = h.m().document().undoStack().size();
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(h.m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(h.m().document().undoLabel(), "Edit Fields");
    // Three texts, one number and one date.
    EXPECT_EQ(h.m().document().project().jobFields->size(), 5u);
}

// Names are compared without regard to case: the stored "message" already makes the new field
// "Message 2", and "size" clashes with "Size".
TEST(JobFieldsSheet, NameProblemsHoldDoneAndEscapeDropsTheCopy) {
    shellApp();
    ModelHarness h;
    putFields(h.m(), {fieldOf("Size", JobField::Kind::text), fieldOf("message", JobField::Kind::text)});
    // A full copy of the project, compared as a whole at the end, so a change anywhere in it would
    // show.
    const Project before = h.m().document().project();
    JobFieldsSheet sheet(h.m().fields(), h.m().document(), h.m());
    sheet.show();
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    chooseAdd(sheet, "Text");
    EXPECT_EQ(sheet.draft().drafts.back().name, "Message 2");

    // Adding selected the new field, so the test goes back to the second one, "message", before
    // renaming it.
    sheet.select(sheet.draft().drafts[1].id);
    auto* name = sheet.settings()->findChild<QPlainTextEdit*>("name");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, "size");
    EXPECT_FALSE(sheet.doneButton()->isEnabled());
    EXPECT_EQ(sheet.settings()->nameLine()->text(), "Another field is called size.");
    name->selectAll();
    QTest::keyClicks(name, "Width");
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClicks(name, "cm");
    EXPECT_TRUE(sheet.doneButton()->isEnabled());
    // A line break typed into the name becomes a space.
    EXPECT_EQ(sheet.settings()->nameLine()->text(), "In text: {Width cm}");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    // An empty name is a problem of its own with its own message, and it holds Done just as a
    // duplicate does.
    EXPECT_EQ(sheet.settings()->nameLine()->text(), "Give the field a name.");
    EXPECT_FALSE(sheet.doneButton()->isEnabled());
    QTest::keyClicks(name, "Width");
    EXPECT_EQ(sheet.settings()->nameLine()->text(), "In text: {Width}");

    // The draft is valid at this point and holds a new field and a rename. Escape must still write
    // none of it.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(h.m().document().project(), before);
}

TEST(JobFieldsSheet, DeletingAUsedFieldAsksFirstAndRenamesFollow) {
    shellApp();
    ModelHarness h;
    putFields(h.m(), {fieldOf("Batch", JobField::Kind::text), fieldOf("Lot", JobField::Kind::text)},
              {"{Batch} a", "b {Batch}", "{Lot}"});
    JobFieldsSheet sheet(h.m().fields(), h.m().document(), h.m());
    // Nothing was selected by hand: the sheet opens on the first field, "Batch".
    ASSERT_NE(sheet.settings(), nullptr);
    sheet.settings()->findChild<QPushButton*>("deleteField")->click();
    // The click has already returned while the box is still open, so the question does not block,
    // and the test can answer it from outside.
    QMessageBox* box = sheet.deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete \u201cBatch\u201d?");
    // The count is of texts that hold the placeholder: two of the three set up above.
    EXPECT_EQ(box->informativeText(), "It's in 2 texts or barcodes. They'll show {Batch} as typed.");
    box->reject();
    settle();
    EXPECT_EQ(sheet.draft().drafts.size(), 2u);
    sheet.settings()->findChild<QPushButton*>("deleteField")->click();
    box = sheet.deleteConfirmation();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("delete")->click();
    settle();
    ASSERT_EQ(sheet.draft().drafts.size(), 1u);
    // The selection moves on to the remaining field, as the settings would otherwise describe a
    // deleted one.
    EXPECT_EQ(sheet.draft().selected, sheet.draft().drafts.front().id);

    // Renamed, the remaining field's placeholder follows in the texts.
    auto* name = sheet.settings()->findChild<QPlainTextEdit*>("name");
    name->selectAll();
    QTest::keyClicks(name, "Lot number");
    sheet.doneButton()->click();
    EXPECT_EQ(h.m().document().undoLabel(), "Edit Fields");
    // The last of the three texts held {Lot} and now holds the new name.
    EXPECT_EQ(h.m().document().project().textBlocks->back().text, "{Lot number}");
}

TEST(JobFieldsSheet, KindSwitchKeepsSettingsAndChoicesFollowOptions) {
    shellApp();
    ModelHarness h;
    JobField list = fieldOf("Names", JobField::Kind::list);
    list.values = "Ann, Bo";
    putFields(h.m(), {list});
    JobFieldsSheet sheet(h.m().fields(), h.m().document(), h.m());
    // The same settings object is used through the kind switches below. Its buttons and pickers
    // are looked up again each time.
    JobFieldSettings* s = sheet.settings();
    EXPECT_EQ(s->preview()->text(), "Ann \u00b7 Bo");
    auto kindButton = [&](const QString& label) {
        for (auto* b : s->findChildren<QAbstractButton*>())
            if (b->text() == label) return b;
        // The cast gives both returns the same type, which the lambda needs to deduce its result.
        return static_cast<QAbstractButton*>(nullptr);
    };
    kindButton("Number")->click();
    EXPECT_EQ(s->preview()->text(), "1 \u00b7 2 \u00b7 3 \u2026");
    kindButton("Choice")->click();
    ASSERT_NE(s->chosenPicker(), nullptr);
    // No option was chosen for this field, so the first of the values stands in.
    EXPECT_EQ(s->chosenPicker()->currentText(), "Ann");
    EXPECT_EQ(s->previewTitle()->text(), "Shows");
    kindButton("List")->click();
    // The values typed for a list survive the detour through Number and Choice, so trying out a
    // kind costs nothing.
    EXPECT_EQ(sheet.draft().drafts[0].values, "Ann, Bo");
    EXPECT_EQ(s->preview()->text(), "Ann \u00b7 Bo");
    auto* values = s->findChild<QPlainTextEdit*>("values");
    ASSERT_NE(values, nullptr);
    values->setPlainText("A, B, C");
    // The preview shows up to three values. Two came without an ellipsis, and three come with one.
    EXPECT_EQ(s->preview()->text(), "A \u00b7 B \u00b7 C \u2026");
    EXPECT_EQ(sheet.findChild<QLabel*>("nextValueCaption")->text(), "Starts at A (1 of 3)");
}

TEST(FieldAskSheet, ContinueAppliesChangesThenRunsAndEscapeRunsNothing) {
    shellApp();
    ModelHarness h;
    JobField message = fieldOf("Message", JobField::Kind::text);
    message.askBeforeRunning = true;
    JobField serial = numberOf(1, 1);
    serial.name = "Serial";
    serial.askBeforeRunning = true;
    putFields(h.m(), {message, serial}, {"{Message} {Serial}"});
    // The sheet hands its run to the wait for toolpaths; here the wait is
    // the next turn, as for a job whose toolpaths are all ready.
    h.m().fields().runWhenReadyHandler() = [](AppModel& m, MachineKind, std::function<void()> run) {
        m.clock().post(std::move(run));
    };
    // Counted after putFields, whose own step must not be mistaken for one of the sheet's.
    const auto steps = h.m().document().undoStack().size();
    int runs = 0;
    // Each call makes a request with a new id and the fields as first set up, while the counter is
    // shared by reference over the three blocks.
    auto request = [&] { return Fields::FieldAskRequest{Uuid::random(), MachineKind::router, {message, serial}, [&] { ++runs; }}; };

    {
        FieldAskSheet sheet(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), request());
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Running the clock's pending work shows that Escape queued nothing, not merely that
        // nothing has run yet.
        h.clock.runPending();
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(h.m().document().undoStack().size(), steps);
    }
    {
        FieldAskSheet sheet(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), request());
        sheet.continueButton()->click();
        EXPECT_EQ(h.m().document().undoStack().size(), steps); // nothing changed: no step
        h.clock.runPending();
        EXPECT_EQ(runs, 1);
    }
    {
        FieldAskSheet sheet(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), request());
        sheet.show();
        auto* text = sheet.findChild<QLineEdit*>("text");
        ASSERT_NE(text, nullptr);
        text->setFocus();
        // Typed without Return, so the sheet has to pick up the text by itself when it applies the
        // values.
        QTest::keyClicks(text, "Hi");
        auto* number = sheet.findChild<QLineEdit*>("nextValueNumber");
        ASSERT_NE(number, nullptr);
        // From 1 in steps of 1, the number 4 is position 3.
        typeInto(number, "4");
        // The editor is built here without its Reset button, as HeldField does when reset is
        // false.
        EXPECT_EQ(sheet.findChild<QPushButton*>("reset"), nullptr);
        QTest::keyClick(&sheet, Qt::Key_Return);
        // Two changed fields still make a single undo step.
        ASSERT_EQ(h.m().document().undoStack().size(), steps + 1);
        EXPECT_EQ(h.m().document().undoLabel(), "Field Values");
        EXPECT_EQ((*h.m().document().project().jobFields)[0].text, "Hi");
        EXPECT_EQ((*h.m().document().project().jobFields)[1].position, 3);
        EXPECT_EQ(runs, 1); // the run waits for its turn
        h.clock.runPending();
        EXPECT_EQ(runs, 2);
    }
}

TEST(FieldAskSheet, RowsByKindAndTheListHeight) {
    shellApp();
    ModelHarness h;
    JobField choice = fieldOf("Wood", JobField::Kind::choice);
    choice.values = "Oak 10, Oak 2";
    // The chosen option is not among the values, so the picker falls back to the first one as
    // written, Oak 10. The entries themselves are sorted with numbers read as numbers, which puts
    // Oak 2 first.
    choice.chosen = "Gone";
    JobField date = fieldOf("Due", JobField::Kind::date);
    date.shiftDays = -1;
    FieldAskSheet sheet(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), {Uuid::random(), MachineKind::laser, {choice, date}, [] {}});
    auto* picker = sheet.findChild<QComboBox*>("choice");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(0), "Oak 2");
    EXPECT_EQ(picker->currentText(), "Oak 10");
    EXPECT_EQ(sheet.findChild<QLabel*>("shift")->text(), "Yesterday");
    // The date follows the moment the sheet shows.
    auto* dateLabel = sheet.findChild<QLabel*>("date");
    const QString today = dateLabel->text();
    // Compared with the value the model works out, so the test depends on no fixed date.
    EXPECT_EQ(today.toStdString(), date.value(0, h.m().fields().fieldValues(h.m().document().project())));
    // 86400 seconds is one day. The view setting flipped next has nothing to do with dates; it is
    // a model change that gives the open sheet cause to refresh.
    h.clock.advance(86400);
    h.m().view().setShowDimensions(!h.m().view().showDimensions());
    settle();
    EXPECT_NE(dateLabel->text(), today);
    EXPECT_EQ(dateLabel->text().toStdString(), date.value(0, h.m().fields().fieldValues(h.m().document().project())));
    EXPECT_LT(sheet.list()->height(), FieldAskSheet::maxListHeight);

    std::vector<JobField> many;
    // Twenty rows need more than the limit, so the list's height stops exactly there.
    for (int i = 0; i < 20; ++i) many.push_back(fieldOf("F" + std::to_string(i), JobField::Kind::text));
    FieldAskSheet tall(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), {Uuid::random(), MachineKind::router, many, [] {}});
    EXPECT_EQ(tall.list()->height(), FieldAskSheet::maxListHeight);
}

TEST(JobFieldsModel, AskRequestsNameOnlyAskedFieldsTheMachineUses) {
    shellApp();
    ModelHarness h;
    JobField asked = fieldOf("Asked", JobField::Kind::text);
    asked.askBeforeRunning = true;
    JobField quiet = fieldOf("Quiet", JobField::Kind::text);
    JobField unused = fieldOf("Unused", JobField::Kind::text);
    unused.askBeforeRunning = true;
    putFields(h.m(), {asked, quiet, unused});
    // Two fields ask, but no toolpath uses a text that holds them, so there is nothing to ask
    // about.
    EXPECT_FALSE(h.m().fields().fieldAskRequest(MachineKind::router, [] {}));
    // A router toolpath cuts the letters of a text that holds two of the fields.
    h.m().document().mutate("Cut", [](Project& p) {
        // The search runs from the toolpath to its path, from the path's group id to the text
        // block, and from the text to the placeholders in it. A missing link would leave the field
        // unused.
        TextBlock b;
        b.id = Uuid::random();
        b.text = "{Asked} {Quiet}";
        p.textBlocks.mutate().push_back(b);
        VectorPath letter;
        letter.id = Uuid::random();
        letter.groupID = b.id;
        p.paths.push_back(letter);
        ToolpathSpec cut;
        cut.id = Uuid::random();
        cut.pathIDs = {letter.id};
        p.toolpaths.mutate().push_back(cut);
    });
    int runs = 0;
    const auto request = h.m().fields().fieldAskRequest(MachineKind::router, [&] { ++runs; });
    ASSERT_TRUE(request);
    // "Quiet" is used but does not ask, and "Unused" asks but appears in no text, which leaves one
    // field.
    ASSERT_EQ(request->fields.size(), 1u);
    EXPECT_EQ(request->fields[0].name, "Asked");
    EXPECT_EQ(request->machine, MachineKind::router);
    request->run();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(h.m().fields().fieldAskRequest(MachineKind::laser, [] {}));

    // The export flow's wait replaces the plain next-turn run.
    std::optional<MachineKind> waitedFor;
    // This handler runs the callback on the spot, so the count can be checked without the clock.
    h.m().fields().runWhenReadyHandler() = [&](AppModel&, MachineKind k, std::function<void()> run) {
        waitedFor = k;
        run();
    };
    h.m().fields().runWhenReady(MachineKind::laser, [&] { ++runs; });
    EXPECT_EQ(waitedFor, MachineKind::laser);
    EXPECT_EQ(runs, 2);
}

// The real window opens both sheets from their triggers.
TEST(JobFieldsWindow, TriggersOpenTheSheets) {
    registerJobSheets(true);
    ShellHarness h;
    h.show();
    // An empty project opens Job Setup at launch. It is put away first so that the current sheet
    // below can be no other than the one asked for.
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    h.m().view().setSheetShown(ViewRequests::Sheet::jobFields, true);
    settle();
    QDialog* sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "JobFieldsSheet");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->findChild<QPushButton*>("cancel")->click();
    settle();
    // Cancel has to lower the request flag as well as close the dialog, or the model would still
    // say the sheet is shown.
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobFields));

    int runs = 0;
    h.m().fields().setFieldAsk(Fields::FieldAskRequest{Uuid::random(), MachineKind::router,
                                                {fieldOf("Message", JobField::Kind::text)}, [&] { ++runs; }});
    settle();
    sheet = h.window().presentations().currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), "FieldAskSheet");
    sheet->findChild<QPushButton*>("continue")->click();
    settle();
    h.services.clock.runPending();
    // The job has nothing to cut, so the wait for its toolpaths gives up.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(h.m().messages().toast());
    EXPECT_EQ(h.m().messages().toast()->text, Fields::fieldRunGaveUpText);
    // The request is used up once the sheet has gone on, even though its run never started.
    EXPECT_FALSE(h.m().fields().fieldAsk());

    // Job Setup offers "Fields…", and the insert row "Edit Fields…".
    JobSetupSheet setup({.plugins = h.m().plugins(), .settings = h.m().settings(), .dialogs = h.m().dialogs(), .stores = h.m().stores(), .exports = h.m().exports(), .document = h.m().document(), .fields = h.m().fields(), .view = h.m().view(), .machines = h.m().machines(), .changes = h.m()}, h.m().document().project().job);
    // This sheet is never shown, so isVisible would be false for any button. isHidden tells
    // whether the button itself was hidden.
    EXPECT_FALSE(setup.findChild<QPushButton*>("fieldsButton")->isHidden());
    std::string text;
    FieldInsertRow row(h.m().fields(), h.m().document(), h.m(), [&] { return text; }, [&](std::string t) { text = std::move(t); });
    // Nothing opens the menu here, so its signal is sent by hand before the entries are read.
    row.menuButton()->menu()->aboutToShow();
    bool hasEdit = false;
    for (QAction* a : row.menuButton()->menu()->actions()) hasEdit = hasEdit || a->text() == "Edit Fields…";
    EXPECT_TRUE(hasEdit);
}

// Pictures for people to look at, in both appearances.
TEST(JobFieldsSheet, Screenshots) {
    shellApp();
    ModelHarness h;
    JobField list = fieldOf("Names", JobField::Kind::list);
    list.values = "Ann, Bo, Cy";
    list.position = 1;
    list.askBeforeRunning = true;
    JobField number = numberOf(1, 1, 6);
    number.name = "Plate";
    number.digits = 3;
    JobField date = fieldOf("Due date", JobField::Kind::date);
    date.shiftDays = 5;
    putFields(h.m(), {list, number, date});
    // The palette belongs to the whole application, so it is kept here and put back for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        JobFieldsSheet sheet(h.m().fields(), h.m().document(), h.m());
        sheet.show();
        settle();
        EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/job-fields-" + name + ".png"));
        // A name the rules refuse, on the number field's settings.
        sheet.select(sheet.draft().drafts[1].id);
        auto* field = sheet.settings()->findChild<QPlainTextEdit*>("name");
        field->selectAll();
        // {serial} is a built-in placeholder, so a field may not take that name.
        QTest::keyClicks(field, "Serial");
        settle();
        EXPECT_TRUE(sheet.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/job-fields-problem-" + name + ".png"));
        // Built from the fields as first set up, so the refused name in the other sheet's draft
        // does not appear here.
        FieldAskSheet ask(h.m().fields(), h.m().document(), h.m().arrays(), h.m(), {Uuid::random(), MachineKind::router, {list, number, date}, [] {}});
        ask.show();
        settle();
        EXPECT_TRUE(ask.grab().save(QString(QUARN_SCREENSHOT_DIR) + "/field-check-" + name + ".png"));
    }
    // The checks in the loop are EXPECTs, which do not return, so this is reached after a failed
    // save too.
    QApplication::setPalette(before);
}

} // namespace
