/*
 * Follows text fields from a stored placeholder to the letters drawn for it, and checks what makes
 * them redraw: a clock tick, a project edit or the advance after a run. Edits only queue a
 * refresh, so the tests run the event loop before reading the rendered text, while the clock is
 * moved by hand. Redraws caused by the clock or the counter are also checked for what they must
 * leave alone, above all the undo stack.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::idsOf;
using testing::lettersOf;
using testing::straightBlock;
using testing::TextHarness;

struct FieldTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();

    // Returns the block as it was handed in. Later state, such as the rendered text, has to be
    // looked up in the project by the block's id. Events are processed before returning, so a
    // refresh queued by the add does not leak into the test's own counts.
    TextBlock addText(const std::string& text) {
        TextBlock b = straightBlock(text, {20, 50}, 10, "left");
        // The sheet lays out the filled-in text; the stored text keeps its placeholders.
        TextBlock shown = b;
        shown.text = TextFields::substitute(text, m.fields().fieldValues(m.document().project()));
        m.texts().addText(b, lettersOf(shown), std::nullopt, "Add text");
        QCoreApplication::processEvents();
        return b;
    }
};

TEST_F(FieldTest, TheClockRedrawsTimeFieldsSilentlyAndKeepsThemSelected) {
    const TextBlock b = addText("At {time:HH:mm:ss}");
    EXPECT_TRUE(m.fields().fieldClockRunning());
    ASSERT_TRUE(m.document().project().textBlock(b.id)->renderedText);
    // Adding the text changed the project, so the flag is cleared here; otherwise the check after
    // the tick could not tell whether the tick had set it.
    m.document().setDirty(false);
    EXPECT_FALSE(m.generation().autoRecalcPending());
    const std::string shown = *m.document().project().textBlock(b.id)->renderedText;
    const std::set<Uuid> lettersBefore = idsOf(m.document().project().groupPaths(b.id));
    const auto undo = m.document().undoStack().size();
    const auto logged = m.document().project().changeLog->size();

    // Moves the harness clock by exactly one interval. No real time passes, and the format shows
    // seconds, so the rendered text has to differ afterwards.
    h.clock.advance(Fields::fieldClockInterval);

    EXPECT_NE(*m.document().project().textBlock(b.id)->renderedText, shown);
    EXPECT_NE(m.document().project().groupPaths(b.id), std::vector<VectorPath>(m.document().project().groupPaths(b.id).size()));
    // A tick is not an edit by the user: it must not add an undo step, write to the change log,
    // mark the project as changed or schedule a recalculation. Otherwise an open project with a
    // time field would fill its history by itself.
    EXPECT_EQ(m.document().undoStack().size(), undo);
    EXPECT_TRUE(m.document().redoStack().empty());
    EXPECT_EQ(m.document().project().changeLog->size(), logged);
    EXPECT_FALSE(m.document().dirty());
    EXPECT_FALSE(m.generation().autoRecalcPending());
    // The selection must match the ids of the letters now in the group, so it stays on the text
    // after the redraw.
    EXPECT_EQ(m.editing().selection(), idsOf(m.document().project().groupPaths(b.id)));
    EXPECT_FALSE(lettersBefore.empty());

    // Without the field the next refresh stops the clock.
    TextBlock plain = *m.document().project().textBlock(b.id);
    plain.text = "At noon";
    m.texts().updateText(plain);
    QCoreApplication::processEvents();
    // With no placeholder left there is nothing to render, so the rendered text is cleared and not
    // kept as a copy of the plain text.
    EXPECT_FALSE(m.document().project().textBlock(b.id)->renderedText);
    EXPECT_FALSE(m.fields().fieldClockRunning());
}

TEST_F(FieldTest, ManyEditsInOneTurnGiveOneRefresh) {
    addText("File {file}");
    int refreshes = 0;
    // Installed after the text was added, so only the edits below are counted. The wrapper still
    // does the real refresh, which is what could queue another one.
    m.fields().fieldRefresher() = [&refreshes](AppModel& model) {
        ++refreshes;
        model.fields().refreshFields(model.clock().wallClock(), false);
    };
    const VectorPath r = testing::rectanglePath(0, 0, 5, 5);
    m.editing().addPaths({r}, false, "Draw");
    for (int i = 0; i < 10; ++i)
        m.document().mutate("Nudge", [&](Project& p) { p.transformVectors({r.id}, Transform2D::translation(1, 0), false); });
    // The first pass runs the refresh queued by the eleven edits. The second would run a
    // follow-up, so a count of 1 also shows that a refresh does not trigger itself.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(FieldTest, AProjectWithoutFieldsQueuesNoRefresh) {
    int refreshes = 0;
    m.fields().fieldRefresher() = [&refreshes](AppModel&) { ++refreshes; };
    m.editing().addPaths({testing::rectanglePath(0, 0, 5, 5)}, false, "Draw");
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 0);
}

TEST_F(FieldTest, TheCounterAdvancesAfterARunWithoutAnUndoStep) {
    const TextBlock b = addText("No {counter}");
    // The counter has no stored value until it first advances; a missing value reads as 1.
    EXPECT_FALSE(m.document().project().pluginValue(std::string(TextFields::counterKey)));
    EXPECT_EQ(*m.document().project().textBlock(b.id)->renderedText, "No 1");
    m.document().setDirty(false);
    const auto undo = m.document().undoStack().size();
    const auto letters = m.document().project().groupPaths(b.id);

    m.fields().advanceTextCounter();

    EXPECT_EQ(m.document().project().pluginValue(std::string(TextFields::counterKey)), nlohmann::json(2));
    EXPECT_EQ(*m.document().project().textBlock(b.id)->renderedText, "No 2");
    EXPECT_NE(m.document().project().groupPaths(b.id), letters);
    // Unlike a clock tick, the advance marks the project as changed, because the new count has to
    // be saved. It still adds no undo step.
    EXPECT_TRUE(m.document().dirty());
    EXPECT_EQ(m.document().undoStack().size(), undo);

    // Undo keeps the run state: the counter does not go back.
    m.document().undo();
    EXPECT_EQ(m.document().project().textCounter(), 2);
}

TEST_F(FieldTest, AListThatWrapsSaysSoInAToast) {
    JobField names;
    names.name = "Names";
    names.kind = JobField::Kind::list;
    names.values = "Ann,Bob";
    // Positions count from 0, so the list stands at Bob, its last value. The advance would reach
    // 2, the number of values, and goes back to 0 instead.
    names.position = 1;
    m.document().mutate("Job fields", [&](Project& p) { p.jobFields.mutate().push_back(names); });
    addText("Hi {Names}");
    m.fields().advanceTextCounter();
    ASSERT_TRUE(m.messages().toast());
    // The local copy still has the position from before the advance, and the expected note is
    // built from that.
    EXPECT_EQ(m.messages().toast()->text, JobFields::wrapNote(names));
    EXPECT_EQ(m.messages().toast()->symbol, "arrow.counterclockwise");
    EXPECT_FALSE(m.messages().toast()->detail);
    EXPECT_EQ(m.document().project().jobFields->front().position, 0);
}

TEST_F(FieldTest, AValueThatGivesNoLettersKeepsTheOldOnes) {
    m.document().mutate("Job", [](Project& p) { p.job.name = "Oak"; });
    const TextBlock b = addText("{job}");
    const auto letters = m.document().project().groupPaths(b.id);
    ASSERT_FALSE(letters.empty());
    m.document().mutate("Job", [](Project& p) { p.job.name = " "; });
    QCoreApplication::processEvents();
    // The rendered text does move on to the blank value; only the letters stay, so the block keeps
    // something on the canvas that can be selected.
    EXPECT_EQ(*m.document().project().textBlock(b.id)->renderedText, " ");
    EXPECT_EQ(m.document().project().groupPaths(b.id), letters);
}

} // namespace
} // namespace quarn
