// Every road into the design holds the limit the project reader holds, so a
// saved project always opens again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnUI/inspector/SelectionEditor.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

constexpr double limit = 1'000'000; // mm, written out: the reader's limit
// Title of the refusal alert; the tests compare it to tell a refusal from any other alert.
constexpr const char* refusedTitle = "That goes past any machine";

// Two squares, 10…40 mm across together, selected, with the vector tools loaded.
struct LimitApp {
    // The harness and both squares are initialised before the constructor body, which places the
    // squares.
    ModelHarness h{{}, VectorToolsPlugins::all()};
    VectorPath a = rectanglePath(10, 10, 20, 20), b = rectanglePath(20, 20, 20, 20);

    LimitApp() { place(0); }
    AppModel& m() { return h.m(); }
    // The squares moved right by dx, as the document already holds them.
    void place(double dx) {
        // Replaces the whole project by a direct write, so placing the squares is not an edit with
        // an undo step. The moved copies are selected by the original ids, so this relies on a
        // transform keeping them.
        const Transform2D t = Transform2D::translation(dx, 0);
        m().document().setProject(Project(Project::defaultJob(), {a.transformed(t), b.transformed(t)}, {}));
        m().editing().setSelection({a.id, b.id});
    }
    // Runs a vector command by its id on the current selection. An unknown id is a test failure,
    // since a silent return would look like a command that changed nothing.
    void run(const std::string& id, const ParameterValues& values) {
        for (const auto& c : h.model->plugins().vectorCommandList())
            if (c->id() == id) return m().editing().run(c, values);
        ADD_FAILURE() << "no command " << id;
    }
    // Returns an empty string when the project was saved and decoded again, otherwise the reason,
    // so that a failed comparison with "" prints what went wrong.
    std::string saveAndReopen(const std::string& name) {
        const std::string path = h.dataDir.filePath(QString::fromStdString(name)).toStdString();
        if (!m().document().writeProject(path, true))
            return "not saved: " + (m().messages().alert() ? m().messages().alert()->message : "");
        // Binary mode hands the decoder the exact bytes on disk, with no newline translation.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        try {
            (void)Project::decode(bytes);
        } catch (const std::exception& e) {
            return std::string("does not reopen: ") + e.what();
        }
        return "";
    }
};

ParameterValues values(std::initializer_list<std::pair<const char*, ParameterValue>> list) {
    ParameterValues v;
    for (const auto& [key, value] : list) v.set(key, value);
    return v;
}

// Runs a table of edits twice: once ending at or just short of the limit, where the edit must be
// made, and once ending past it, where it must be refused with nothing changed. Both results must
// survive a save and reopen.
TEST(CoordinateLimit, EveryRoadStopsAtTheLimitTheReaderHolds) {
    // Stops the build if the constant in PathCurve and the number written here drift apart, since
    // the distances in the table are worked out from this number.
    static_assert(PathCurve::maxCoordinate == limit);
    using Edit = std::function<void(LimitApp&)>;
    // The inspector's fields count from the job's origin, so this offset is subtracted from a
    // canvas position before it is committed.
    const auto origin = [](LimitApp& app) { return SelectionEditor::originOffset(app.m().document().project().job); };
    // Adds a square 20 mm wide with its left edge at x: limit - 20 ends exactly at the limit,
    // limit - 19.5 ends half a millimetre past it.
    const auto addFar = [](double x, const char* label) {
        return [x, label](LimitApp& app) { app.m().editing().addPaths({rectanglePath(x, 0, 20, 20)}, true, label); };
    };
    // The 99 gaps alone come to 990,000 mm and 100 copies of the 30 mm wide pair add at most 3,000
    // mm, so from the unshifted place the row stays below the limit. Started 50,000 mm further
    // right, the same array runs past it.
    const auto gridArray = [](LimitApp& app) {
        app.run("com.quarn.vector.grid-array",
                values({{"columns", ParameterValue::ofInteger(100)}, {"rows", ParameterValue::ofInteger(1)},
                        {"gapX", ParameterValue::ofDouble(10'000.0)}}));
    };
    // The pair's right edge lies at the shift plus 40. Shifted by limit - 10,140 it ends at limit
    // - 10,100 and grows to limit - 100; shifted by limit - 9,040 it grows to limit + 1,000.
    const auto offset = [](LimitApp& app) {
        app.run("com.quarn.vector.offset", values({{"distance", ParameterValue::ofDouble(10'000.0)}}));
    };
    // A turn's drawing, handed over whole as the assistant does.
    const auto assistantDraws = [](double x) {
        return [x](LimitApp& app) {
            Project working = app.m().document().project();
            working.paths.push_back(rectanglePath(x, 0, 20, 20));
            // Swaps in a complete project, so the limit has to be checked on the result of the
            // mutation and not just in the calls that add or move paths.
            app.m().document().mutate("Draw a sign", [&working](Project& p) { p = working; });
        };
    };
    // A one-letter text whose letter ends at the limit, placed at `originX`.
    const auto text = [](double originX) {
        return [originX](LimitApp& app) {
            TextBlock block;
            block.id = Uuid::random();
            block.text = "T";
            block.origin = {originX, 0};
            // The glyph ends at the limit in both cases. With an origin of limit + 5 the text's
            // origin is therefore the one thing out of range, which shows that it is checked as
            // well as the outlines.
            VectorPath glyph = rectanglePath(limit - 20, 0, 20, 20);
            glyph.groupID = block.id;
            app.m().texts().addText(block, {glyph}, std::nullopt, "Add text");
        };
    };
    // The feed move's x is the value under test: exactly the limit is accepted, twice the limit is
    // refused.
    const auto importedMoves = [](double x) {
        return [x](LimitApp& app) {
            app.m().document().mutate("Place toolpath", [x](Project& p) {
                p.importedMoves.mutate().push_back(ImportedMoves(
                    Uuid::random(), std::vector<Move>{Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::feed, {x, 0, -1})}));
            });
        };
    };
    // A row has two starting shifts because the array and the offset run the same edit from
    // different places. Where the shift is 0 the pair's right edge is at 40, so a nudge of limit -
    // 40 lands on the limit and a nudge of limit goes 40 mm beyond.
    struct Road {
        const char* name;
        double atShift; // where the squares lie before the edit
        Edit atLimit;   // brings something to the limit, or as near as the road goes
        double pastShift;
        Edit past; // none where the road cannot lead past it
    } roads[] = {
        {"inspector X", 0, [&](LimitApp& app) { SelectionEditor::commitX(app.m().document(), app.m().editing(), limit - 30 - origin(app).x); }, 0,
         [](LimitApp& app) { SelectionEditor::commitX(app.m().document(), app.m().editing(), 5'000'000); }},
        {"inspector Y", 0, [&](LimitApp& app) { SelectionEditor::commitY(app.m().document(), app.m().editing(), limit - 30 - origin(app).y); }, 0,
         [](LimitApp& app) { SelectionEditor::commitY(app.m().document(), app.m().editing(), 5'000'000); }},
        {"inspector W", 0, [](LimitApp& app) { SelectionEditor::commitWidth(app.m().editing(), limit - 11, false); }, 0,
         [](LimitApp& app) { SelectionEditor::commitWidth(app.m().editing(), 2 * limit, false); }},
        {"inspector H", 0, [](LimitApp& app) { SelectionEditor::commitHeight(app.m().editing(), limit - 11, true); }, 0,
         [](LimitApp& app) { SelectionEditor::commitHeight(app.m().editing(), 2 * limit, true); }},
        {"arrow keys with a large step", 0,
         [](LimitApp& app) { app.m().editing().transformSelection(Transform2D::translation(limit - 40, 0), "Nudge"); }, 0,
         [](LimitApp& app) { app.m().editing().transformSelection(Transform2D::translation(limit, 0), "Nudge"); }},
        {"paste", 0, addFar(limit - 20, "Paste"), 0, addFar(limit - 19.5, "Paste")},
        {"grid array of 100 columns, 10,000 mm apart", 0, gridArray, 50'000, gridArray},
        {"offset by 10,000 mm", limit - 10'100 - 40, offset, limit - 9'000 - 40, offset},
        {"nesting onto the material", limit - 40, [](LimitApp& app) { app.run("com.quarn.vector.nest", {}); }, 0, {}},
        {"the assistant's commands", 0, assistantDraws(limit - 20), 0, assistantDraws(limit)},
        {"a text", 0, text(limit), 0, text(limit + 5)},
        {"a toolpath's placement", 0, importedMoves(limit), 0, importedMoves(2 * limit)},
    };
    for (const Road& road : roads) {
        // Adds the row's name to failures below, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE(road.name);
        {
            // A new app for each half keeps alerts and undo steps of one run out of the next.
            LimitApp app;
            app.place(road.atShift);
            // Counted after the squares are placed, so the difference is due to the edit alone.
            const std::size_t steps = app.m().document().undoStack().size();
            road.atLimit(app);
            // Other alerts are allowed here. The streamed message is evaluated only on failure,
            // and the expectation fails only if an alert exists, so the dereference holds.
            EXPECT_FALSE(app.m().messages().alert() && app.m().messages().alert()->title == refusedTitle)
                << app.m().messages().alert()->message;
            // Exactly one new step also catches an edit that was dropped without an alert.
            EXPECT_EQ(app.m().document().undoStack().size(), steps + 1) << "the edit at the limit is made";
            EXPECT_EQ(app.saveAndReopen("at.quarn"), "");
        }
        // An empty std::function tests false; calling it would throw. Nesting is the row without a
        // second edit.
        if (!road.past) continue;
        {
            LimitApp app;
            app.place(road.pastShift);
            const Project before = app.m().document().project();
            const std::size_t steps = app.m().document().undoStack().size();
            road.past(app);
            // Fatal, because the lines below dereference the alert.
            ASSERT_TRUE(app.m().messages().alert());
            EXPECT_EQ(app.m().messages().alert()->title, refusedTitle);
            EXPECT_NE(app.m().messages().alert()->message.find("more than 1,000,000 mm from the origin"),
                      std::string::npos)
                << app.m().messages().alert()->message;
            // Compares the whole project, so an edit that was applied in part would show up too.
            EXPECT_TRUE(app.m().document().project() == before);
            EXPECT_EQ(app.m().document().undoStack().size(), steps);
            EXPECT_EQ(app.saveAndReopen("past.quarn"), "");
        }
    }
}

// While a live edit is open the far position is written directly and accepted. The refusal comes
// when the edit ends, and the project handed to endLiveEdit is what the document returns to.
TEST(CoordinateLimit, ALiveEditPastTheLimitIsTakenBackWhole) {
    LimitApp app;
    const Project before = app.m().document().project();
    const std::size_t steps = app.m().document().undoStack().size();
    app.m().editing().beginLiveEditWithLabel("Move");
    Project dragged = before;
    dragged.transformVectors({app.a.id, app.b.id}, Transform2D::translation(3 * limit, 0), false);
    app.m().document().setProject(dragged);
    app.m().editing().endLiveEdit(before);
    EXPECT_TRUE(app.m().document().project() == before);
    EXPECT_EQ(app.m().document().undoStack().size(), steps);
    ASSERT_TRUE(app.m().messages().alert());
    EXPECT_EQ(app.m().messages().alert()->title, refusedTitle);
}

TEST(CoordinateLimit, ASaveThatMeetsAPointPastTheLimitRefusesAndKeepsTheOldFile) {
    LimitApp app;
    const std::string path = app.h.dataDir.filePath("kept.quarn").toStdString();
    ASSERT_TRUE(app.m().document().writeProject(path, true));
    std::ifstream first(path, std::ios::binary);
    // Read before the second save, as the reference for the comparison at the end.
    const std::string old{std::istreambuf_iterator<char>(first), {}};
    // Written past the edit entry, as no edit can.
    Project far = app.m().document().project();
    far.paths.push_back(rectanglePath(5'000'000, 0, 10, 10));
    // setProject takes the vector at 5,000,000 mm without refusing it, which leaves the save as
    // the step that has to notice.
    app.m().document().setProject(far);
    EXPECT_FALSE(app.m().document().writeProject(path, false));
    ASSERT_TRUE(app.m().messages().alert());
    EXPECT_EQ(app.m().messages().alert()->title, "Couldn't save project");
    EXPECT_EQ(app.m().messages().alert()->message, "The project could not be saved: a vector lies beyond "
                                                   "1,000,000 mm, past any machine, and could not be "
                                                   "opened again.");
    std::ifstream again(path, std::ios::binary);
    // Comparing every byte also catches a file that was emptied or partly rewritten before the
    // save was refused.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), old);
}

} // namespace
} // namespace quarn
