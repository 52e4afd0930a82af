/*
 * Checks the run sheet's texts and the way its edits, card drops and print gate act on a live
 * project. Apart from the text test, each case builds a sheet over a sign job's toolpaths, exports
 * and document, acts through the sheet and reads the outcome back from the project. The project is
 * thus the shared state: ticks, notes and added steps live in its run sheet, and editing a
 * toolpath there changes what the sheet allows.
 */
#include <gtest/gtest.h>

#include "QuarnUI/model/RunSheetModel.h"
#include "QuarnUI/tests/fixtures/SignJob.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

TEST(RunSheetModel, TimeTextsAndSummary) {
    // The count is in seconds and the wording turns at a full minute: 59 still reads "under", 60
    // reads "about 1 min".
    EXPECT_EQ(RunSheetModel::summary(1, 59), "1 file \u00B7 under 1 min of cutting");
    EXPECT_EQ(RunSheetModel::summary(1, 60), "1 file \u00B7 about 1 min of cutting");
    EXPECT_EQ(RunSheetModel::summary(3, 3900).rfind("3 files \u00B7 about ", 0), 0u);
    EXPECT_EQ(RunSheetModel::timeText(45), "under 1 min");
}

TEST(RunSheetModel, EditsGoStraightIntoTheProjectWithoutUndo) {
    testing::SignJob job;
    AppModel& m = job.m();
    RunSheetModel sheet(m.toolpaths(), m.exports(), m.document());
    // Taken before the first edit and compared after the last, so an undo step left by either
    // toggle or either note would show.
    const auto undo = m.document().undoStack().size();
    sheet.toggle("router-a");
    EXPECT_TRUE(sheet.ticked("router-a"));
    EXPECT_TRUE(m.document().dirty());
    // Two blanks are not an empty note: the text is kept untrimmed, and only "" takes the key out
    // of the map.
    sheet.setNote("router-a", "  ");
    EXPECT_EQ(m.document().project().runSheet->notes.at("router-a"), "  ") << "stored as typed";
    sheet.setNote("router-a", "");
    EXPECT_FALSE(m.document().project().runSheet->notes.contains("router-a")) << "a cleared note removes the entry";
    sheet.toggle("router-a");
    EXPECT_FALSE(sheet.ticked("router-a"));
    EXPECT_EQ(m.document().undoStack().size(), undo);
}

TEST(RunSheetModel, DropsMoveOnlyAddedStepsBeforeTheirTarget) {
    testing::SignJob job;
    RunSheetModel sheet(job.m().toolpaths(), job.m().exports(), job.m().document());
    const RunStep a = sheet.addStep(std::nullopt);
    const RunStep b = sheet.addStep(std::nullopt);
    // The third card starts in another step's group, so dropping it on b has to change its group
    // as well as its place.
    const RunStep c = sheet.addStep(std::string("router-x"));
    const std::string payload = RunSheetModel::dragPayload(c.id);
    EXPECT_EQ(payload.rfind("runstep:", 0), 0u);
    // Eight is the length of "runstep:"; what follows must be the id in upper case.
    EXPECT_EQ(payload.substr(8), [&] {
        std::string s = c.id.string();
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    }());
    const auto order = [&] {
        std::vector<Uuid> ids;
        for (const RunStep& s : job.m().document().project().runSheet->extraSteps) ids.push_back(s.id);
        return ids;
    };
    const auto before = order();
    EXPECT_FALSE(sheet.drop(RunSheetModel::dragPayload(a.id), a.id)) << "onto itself";
    EXPECT_FALSE(sheet.drop("some text", a.id));
    EXPECT_FALSE(sheet.drop("runstep:not-a-uuid", a.id));
    // A step deleted meanwhile: the drop is taken and nothing is written.
    const Project unchanged = job.m().document().project();
    EXPECT_TRUE(sheet.drop(RunSheetModel::dragPayload(Uuid::random()), a.id));
    EXPECT_EQ(job.m().document().project(), unchanged);
    EXPECT_EQ(order(), before);
    // From a, b, c the card lands in front of its target, giving a, c, b.
    ASSERT_TRUE(sheet.drop(payload, b.id));
    EXPECT_EQ(order(), (std::vector<Uuid>{a.id, c.id, b.id}));
    EXPECT_EQ(job.m().document().project().runSheet->extraSteps[1].afterStepID, std::nullopt) << "joins the target's group";
    // Moving the first card up changes nothing.
    const auto project = job.m().document().project();
    sheet.nudge(a.id, true);
    EXPECT_EQ(job.m().document().project(), project);
}

TEST(RunSheetModel, PrintingWaitsForUpToDateToolpaths) {
    testing::SignJob job;
    RunSheetModel sheet(job.m().toolpaths(), job.m().exports(), job.m().document());
    // The print checks below rest on the job starting with two steps.
    ASSERT_EQ(sheet.steps().size(), 2u);
    EXPECT_TRUE(sheet.printEnabled());
    EXPECT_EQ(sheet.printToolTip(), "");
    job.m().document().mutate("Deeper", [&](Project& p) { p.toolpaths.mutate()[0].cutDepth = 2; });
    EXPECT_FALSE(sheet.printEnabled());
    EXPECT_EQ(sheet.printToolTip(), "Some ticked toolpaths aren't up to date yet.");
}

} // namespace
} // namespace quarn
