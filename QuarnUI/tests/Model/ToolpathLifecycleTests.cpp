/*
 * Follows toolpaths through the model from the first draft to deletion: choosing a bit,
 * committing, naming, ordering, moving between layers, companions and inlay halves, and the checks
 * made on finished results. Most tests share a fixture with one selected rectangle and a generator
 * that holds its work at a gate, so that computing stays out of a test's way until it is let go. A
 * test usually commits a draft and then compares the project, the undo stack or the alert. Some
 * publish results by hand instead, to check the advice and warnings that follow.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;

Tool bit(const std::string& name, ToolType type, double diameter) { return testing::testBit(name, type, diameter); }

Tool laserSetting(const std::string& name) { return Tool::laser(name, "Test", 0.5, 1000, 0.1); }

std::vector<std::string> names(const Project& p) {
    std::vector<std::string> out;
    for (const ToolpathSpec& s : *p.toolpaths) out.push_back(s.name);
    return out;
}

// Names may repeat, and then the first match wins. The pointer leads into the given project, so it
// must not be kept across a change to it.
const ToolpathSpec* byName(const Project& p, const std::string& name) {
    for (const ToolpathSpec& s : *p.toolpaths)
        if (s.name == name) return &s;
    return nullptr;
}

// One drawn rectangle, selected, a gate that holds every generation, and a
// tool library the test fills.
struct Lifecycle : ::testing::Test {
    // Declared before the harness, whose generations run through it, so it is destroyed later.
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    VectorPath rect = rectanglePath(10, 10, 40, 30);

    Lifecycle() {
        h.m().stores().toolLibrary().setTools(
            {bit("6 mm end mill", ToolType::endMill, 6), bit("60° V", ToolType::vBit, 12)});
        h.m().editing().addPaths({rect}, true, "Draw");
    }
    // Runs while the members still exist, so nothing is left waiting at the gate when the model is
    // destroyed.
    ~Lifecycle() override { gate.releaseAll(); }

    AppModel& m() { return h.m(); }
    // A new toolpath committed as the user would.
    ToolpathSpec create(const char* kind, const std::function<void(ToolpathDraft&)>& adjust = {}) {
        // The draft takes its vectors from the selection, and an earlier step of a test may have
        // changed it.
        m().editing().setSelection({rect.id});
        m().toolpaths().newToolpath(ToolpathKind(kind), std::nullopt);
        // Not an ASSERT, because that macro returns without a value and this function has to
        // return a spec.
        EXPECT_TRUE(m().generation().toolpathDraft()) << kind;
        ToolpathDraft d = *m().generation().toolpathDraft();
        if (adjust) adjust(d);
        m().toolpaths().commitDraft(d);
        // Found by the draft's name, so with two toolpaths of that name this gives the earlier one
        // in the list.
        return *byName(m().document().project(), d.spec.name);
    }
    Uuid lockedLayer(const std::string& name) {
        m().layers().addLayer();
        // Adding a layer also makes it the active one, which is how its id is learned.
        const Uuid id = *m().layers().activeLayerID();
        m().layers().renameLayer(id, name);
        m().layers().setLayerFlag(id, std::nullopt, true);
        return id;
    }
};

TEST_F(Lifecycle, NewToolpathRefusalsRaiseOneAlertAndChangeNothing) {
    // This layer holds no vectors either, yet its row expects the message about the lock: the lock
    // is checked before the emptiness.
    const Uuid locked = lockedLayer("Top");
    m().layers().addLayer();
    const Uuid empty = *m().layers().activeLayerID();
    m().layers().renameLayer(empty, "Empty");
    struct Row {
        const char* kind;
        std::optional<Uuid> layer;
        bool select;
        std::string title, message;
    };
    // The first three rows have a selection that would do, so their refusals come from the kind or
    // the layer and not from missing vectors.
    const Row rows[] = {
        {"no-such", std::nullopt, true, "Toolpath unavailable", "No strategy is installed for \u201cno-such\u201d."},
        {"area-clearance", std::nullopt, true, "Add it from another toolpath",
         "A " + ToolpathRegistry::shared().strategy(ToolpathKind("area-clearance"))->label() +
             " toolpath goes with a V-Carve, V-Carve Inlay or Pocket: turn on \u201cClear the bulk first with a "
             "bigger end mill\u201d in that toolpath's settings."},
        {"profile", locked, true, "Layer is locked", "Unlock \u201cTop\u201d to add toolpaths to it."},
        {"profile", empty, false, "No vectors on \u201cEmpty\u201d",
         "Draw or move vectors onto the layer first, then add the toolpath."},
        {"profile", std::nullopt, false, "Select vectors first",
         "Select the vectors to machine in the 2D view, then create the toolpath."},
        // A layer id that names no layer falls through to the selection.
        {"profile", Uuid::random(), false, "Select vectors first",
         "Select the vectors to machine in the 2D view, then create the toolpath."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        m().editing().setSelection(row.select ? std::set<Uuid>{rect.id} : std::set<Uuid>{});
        const Project before = m().document().project();
        // The last two rows expect the same alert, so without clearing it the last could pass on
        // the one before.
        m().messages().setAlert(std::nullopt);
        m().toolpaths().newToolpath(ToolpathKind(row.kind), row.layer);
        ASSERT_TRUE(m().messages().alert());
        EXPECT_EQ(m().messages().alert()->title, row.title);
        EXPECT_EQ(m().messages().alert()->message, row.message);
        EXPECT_FALSE(m().generation().toolpathDraft());
        EXPECT_EQ(m().document().project(), before);
    }
}

TEST_F(Lifecycle, NewToolpathTakesItsBitFromTheBitList) {
    const Tool endMill = bit("End mill", ToolType::endMill, 6);
    const Tool ball = bit("Ball", ToolType::ballNose, 6);
    const Tool vee = bit("Vee", ToolType::vBit, 12);
    const Tool burn = laserSetting("Burn");
    struct Row {
        const char* what;
        std::vector<Tool> library;
        const char* kind;
        Tool expected;
    };
    // The preferred type beats library order, and router and laser strategies each look for their
    // own sort first. A router strategy falls back to a laser setting when there is nothing else;
    // a laser strategy falls back to a built-in setting and does not take the end mill.
    const Row rows[] = {
        {"preferred type", {endMill, vee}, "vcarve", vee},
        {"no preferred type: first router bit", {ball, endMill}, "vcarve", ball},
        {"laser strategy: first laser setting", {endMill, burn}, "laser-cut", burn},
        {"laser strategy without one: built-in setting", {endMill}, "laser-cut", Tool::laserDefaults().front()},
        {"only laser settings: a router strategy gets the first", {burn}, "profile", burn},
    };
    // No row commits its draft, so each new one has to replace the draft still open from the row
    // before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m().stores().toolLibrary().setTools(row.library);
        m().editing().setSelection({rect.id});
        m().toolpaths().newToolpath(ToolpathKind(row.kind), std::nullopt);
        ASSERT_TRUE(m().generation().toolpathDraft());
        EXPECT_EQ(m().generation().toolpathDraft()->spec.tool.id, row.expected.id);
        EXPECT_TRUE(m().generation().toolpathDraft()->isNew);
    }
}

TEST_F(Lifecycle, DetailPassesTakeTheSmallestBallNose) {
    const Tool big = bit("Big ball", ToolType::ballNose, 6);
    const Tool small = bit("Small ball", ToolType::ballNose, 3);
    // The larger ball nose is listed first, so taking the first of the right type would fail.
    m().stores().toolLibrary().setTools({bit("End mill", ToolType::endMill, 6), big, small});
    m().toolpaths().newToolpath(ToolpathKind("3d-detail"), std::nullopt);
    ASSERT_TRUE(m().generation().toolpathDraft());
    EXPECT_EQ(m().generation().toolpathDraft()->spec.tool.id, small.id);
}

TEST_F(Lifecycle, NamesCountTheKindAndMayRepeat) {
    const ToolpathSpec first = create("profile");
    create("profile");
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 1", "Profile 2"}));
    EXPECT_EQ(create("profile").name, "Profile 3");
    m().toolpaths().deleteToolpath(first.id);
    // The number is the count of the kind plus one. With Profile 1 deleted, Profile 2 and Profile
    // 3 remain, so the next is number 3 again and the name occurs twice.
    EXPECT_EQ(create("profile").name, "Profile 3");
}

TEST_F(Lifecycle, CommitIsOneStepAndComputesAtOnce) {
    const ToolpathSpec made = create("profile");
    EXPECT_EQ(m().document().undoLabel(), "Create toolpath Profile 1");
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
    EXPECT_FALSE(m().generation().toolpathDraft());
    // Blocks until the generator has been entered; started() could still be empty before that.
    gate.awaitStarted(1);
    EXPECT_EQ(gate.started().front(), made.id);

    m().toolpaths().editToolpath(made.id);
    ASSERT_TRUE(m().generation().toolpathDraft());
    ToolpathDraft edit = *m().generation().toolpathDraft();
    EXPECT_FALSE(edit.isNew);
    edit.spec.cutDepth = 2.5;
    const std::size_t steps = m().document().undoStack().size();
    m().toolpaths().commitDraft(edit);
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(m().document().undoLabel(), "Edit toolpath Profile 1");

    // Deleted while the editor was open: committing appends it again.
    m().toolpaths().editToolpath(made.id);
    const ToolpathDraft open = *m().generation().toolpathDraft();
    m().toolpaths().deleteToolpath(made.id);
    ASSERT_TRUE(m().document().project().toolpaths->empty());
    m().toolpaths().commitDraft(open);
    // Only the toolpath committed from the draft is back, under its old id, which the next edit
    // uses.
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 1"}));

    // An unchanged edit records nothing.
    m().toolpaths().editToolpath(made.id);
    const std::size_t before = m().document().undoStack().size();
    m().toolpaths().commitDraft(*m().generation().toolpathDraft());
    EXPECT_EQ(m().document().undoStack().size(), before);
}

TEST_F(Lifecycle, ImportedMovesOpenWithTheirShiftAndLoseItAtZero) {
    // Starts as a default profile and is then given the kind of imported moves, whose moves are
    // recorded in the project under the same id.
    ToolpathSpec spec = ToolpathRegistry::shared().strategy(ToolpathKind::profile)
                            ->defaultSpec("Imported", Tool::defaults().front(), {rect.id}, m().document().project().job);
    spec.kind = ToolpathKind("imported-moves");
    // The first cut goes down to -1 and the deepest to -6, which the draft shows as a start of 1
    // and a cut of 6. The shift of 0.5 raises both: 1 - 0.5 gives a start depth of 0.5, and 6 -
    // 0.5 a cut depth of 5.5.
    const std::vector<Move> moves{{MoveKind::rapid, {0, 0, 5}},
                                  {MoveKind::plunge, {0, 0, -1}},
                                  {MoveKind::feed, {10, 0, -6}},
                                  {MoveKind::rapid, {10, 0, 5}}};
    m().document().mutate("Import", [&](Project& p) {
        p.toolpaths.mutate().push_back(spec);
        p.importedMoves.mutate().push_back(
            ImportedMoves(spec.id, moves, std::nullopt, std::nullopt, std::nullopt, 0.5));
    });
    m().toolpaths().editToolpath(spec.id);
    ASSERT_TRUE(m().generation().toolpathDraft());
    ToolpathDraft d = *m().generation().toolpathDraft();
    ASSERT_TRUE(d.imported);
    EXPECT_DOUBLE_EQ(d.imported->start, 1.0);
    EXPECT_DOUBLE_EQ(d.imported->cut, 6.0);
    EXPECT_DOUBLE_EQ(d.imported->shift, 0.5);
    EXPECT_DOUBLE_EQ(d.spec.startDepth, 0.5);
    EXPECT_DOUBLE_EQ(d.spec.cutDepth, 5.5);

    // Zero is stored as no shift at all, while the recorded moves stay.
    d.imported->shift = 0;
    m().toolpaths().commitDraft(d);
    ASSERT_NE(m().document().project().importedMovesFor(spec.id), nullptr);
    EXPECT_FALSE(m().document().project().importedMovesFor(spec.id)->zShift());
}

TEST_F(Lifecycle, ANewInlayPocketGetsItsPlugAndCompanions) {
    m().stores().toolLibrary().setTools(
        {bit("6 mm end mill", ToolType::endMill, 6), bit("60° V", ToolType::vBit, 12)});
    const Tool clear = bit("Clear", ToolType::endMill, 6);
    // Committing one pocket draft also makes the plug, and the clearance bit chosen in the draft
    // serves the plug as well.
    create("vcarve-inlay", [&](ToolpathDraft& d) {
        d.spec.name = "Heart";
        d.clearanceTool = clear;
    });
    const Project& p = m().document().project();
    const ToolpathSpec* pocket = byName(p, "Heart");
    const ToolpathSpec* plug = byName(p, "Heart plug");
    ASSERT_TRUE(pocket && plug);
    EXPECT_EQ(VCarveInlayStrategy::partOf(*plug), VCarveInlayStrategy::Part::plug);
    const auto plugClearance = AreaClearanceStrategy::companion(plug->id, p);
    ASSERT_TRUE(plugClearance);
    EXPECT_EQ(plugClearance->tool.id, clear.id);
    // The plug is the last step recorded, so its label is the one on top.
    EXPECT_EQ(m().document().undoLabel(), "Create inlay plug");

    // With makePlug off, the pocket stands alone.
    create("vcarve-inlay", [&](ToolpathDraft& d) {
        d.spec.name = "Star";
        d.spec.parameters.set(VCarveInlayStrategy::makePlug.key, false);
    });
    EXPECT_FALSE(byName(m().document().project(), "Star plug"));
}

TEST_F(Lifecycle, InlayTestCutsCopyTheRealHalves) {
    // The plug comes with it, since makePlug is left as it is by default.
    const ToolpathSpec pocket = create("vcarve-inlay", [](ToolpathDraft& d) { d.spec.name = "Heart"; });
    const Uuid plugID = byName(m().document().project(), "Heart plug")->id;
    m().toolpaths().makeInlayTestCut(plugID, 40);
    EXPECT_EQ(m().document().undoLabel(), "Make inlay test cut");
    std::vector<std::string> expected{"Heart", "Heart plug", "Heart test", "Heart plug test"};
    EXPECT_EQ(names(m().document().project()), expected);
    for (const char* n : {"Heart test", "Heart plug test"}) {
        const ToolpathSpec* t = byName(m().document().project(), n);
        EXPECT_DOUBLE_EQ(t->parameters.doubleValue(VCarveInlayStrategy::testSize), 40);
        EXPECT_FALSE(t->parameters.boolValue(VCarveInlayStrategy::makePlug));
    }
    // From the pocket, a second pair copies the real ones, not the tests.
    m().toolpaths().makeInlayTestCut(pocket.id, 30);
    // The new pair gets the same names as the first pair, since both derive from Heart and Heart
    // plug.
    expected.insert(expected.end(), {"Heart test", "Heart plug test"});
    EXPECT_EQ(names(m().document().project()), expected);

    // With no real toolpath left, both halves come from the test itself.
    const Uuid testID = byName(m().document().project(), "Heart test")->id;
    m().document().mutate("Remove", [&](Project& p) {
        std::erase_if(p.toolpaths.mutate(), [](const ToolpathSpec& s) { return s.name == "Heart" || s.name == "Heart plug"; });
    });
    m().toolpaths().makeInlayTestCut(testID, 20);
    const std::vector<std::string> after = names(m().document().project());
    // Both names now build on Heart test, the toolpath it was started from, with the half named in
    // between.
    EXPECT_EQ(after[after.size() - 2], "Heart test pocket test");
    EXPECT_EQ(after.back(), "Heart test plug test");
}

TEST_F(Lifecycle, ClearanceCandidatesAreBigFlatEndMillsOncePerSize) {
    const Tool a = bit("Quarter", ToolType::endMill, 6.35);
    const Tool b = bit("Quarter too", ToolType::endMill, 6.349);
    const Tool big = bit("Half", ToolType::endMill, 12.7);
    // Sizes from 3 to 12.7 mm pass, while 2.9 and 12.8 do not. The ball nose is out by type and
    // the 8 mm surfacing bit by its name. 6.349 counts as the same size as 6.35, and the one
    // listed first stays. The result runs from large to small.
    const std::vector<Tool> library{bit("Tiny", ToolType::endMill, 2.9),
                                    a,
                                    bit("Huge", ToolType::endMill, 12.8),
                                    bit("Ball", ToolType::ballNose, 6),
                                    bit("SURFACING bit", ToolType::endMill, 8),
                                    b,
                                    big,
                                    bit("Three", ToolType::endMill, 3)};
    const std::vector<Tool> got = Toolpaths::clearanceCandidates(library);
    std::vector<std::string> gotNames;
    for (const Tool& t : got) gotNames.push_back(t.name);
    EXPECT_EQ(gotNames, (std::vector<std::string>{"Half", "Quarter", "Three"}));
}

TEST_F(Lifecycle, SetClearanceRetargetsInsertsOrRemovesOneRow) {
    const ToolpathSpec pocket = create("pocket");
    const ToolpathSpec profile = create("profile");
    const Tool first = bit("First", ToolType::endMill, 8);
    const Tool second = bit("Second", ToolType::endMill, 10);
    // A working copy: the static functions below change only this, and the document stays as the
    // reference for the last check.
    Project p = m().document().project();

    Toolpaths::setClearance(first, pocket, p);
    ASSERT_EQ(p.toolpaths->size(), 3u);
    // The clearance pass goes directly before the pocket in the list.
    EXPECT_EQ((*p.toolpaths)[0].kind.rawValue, AreaClearanceStrategy::kindID);
    EXPECT_EQ((*p.toolpaths)[1].id, pocket.id);
    const ToolpathSpec companion = (*p.toolpaths)[0];

    Toolpaths::setClearance(second, pocket, p);
    ASSERT_EQ(p.toolpaths->size(), 3u);
    // Same id and name with another bit: the existing companion is retargeted, not replaced, so
    // whatever refers to it still holds.
    EXPECT_EQ((*p.toolpaths)[0].id, companion.id);
    EXPECT_EQ((*p.toolpaths)[0].name, companion.name);
    EXPECT_EQ((*p.toolpaths)[0].tool.id, second.id);

    // A profile takes no clearance; a toolpath outside the project changes nothing.
    const Project held = p;
    Toolpaths::setClearance(first, profile, p);
    ToolpathSpec stranger = pocket;
    // Otherwise equal to the pocket, so only the unknown id can be the reason for doing nothing.
    stranger.id = Uuid::random();
    Toolpaths::setClearance(first, stranger, p);
    EXPECT_EQ(p, held);

    Toolpaths::setClearance(std::nullopt, pocket, p);
    EXPECT_EQ(names(p), names(m().document().project()));
}

TEST_F(Lifecycle, DeletingTakesTheCompanionInOneStep) {
    const ToolpathSpec vcarve = create("vcarve", [](ToolpathDraft& d) {
        d.spec.name = "Heart";
        d.clearanceTool = bit("Clear", ToolType::endMill, 6);
    });
    ASSERT_EQ(m().document().project().toolpaths->size(), 2u);
    const std::size_t steps = m().document().undoStack().size();
    m().toolpaths().deleteToolpath(vcarve.id);
    EXPECT_TRUE(m().document().project().toolpaths->empty());
    // One step for both, so one undo brings both back.
    EXPECT_EQ(m().document().undoStack().size(), steps + 1);
    EXPECT_EQ(m().document().undoLabel(), "Delete toolpath Heart");
    m().document().undo();
    EXPECT_EQ(m().document().project().toolpaths->size(), 2u);
}

TEST_F(Lifecycle, DuplicatesAreTheUsersOwnAndCarryRecordedMoves) {
    ToolpathSpec spec = create("profile");
    m().document().mutate("Mark", [&](Project& p) {
        // Set by hand, so that the copy has a mark to lose.
        p.toolpaths.mutate().front().fromLayer = true;
        // The moves are stored in the project under the toolpath's id, so a copied spec alone
        // would have none.
        p.importedMoves.mutate().push_back(ImportedMoves(spec.id, std::vector<Move>{{MoveKind::feed, {1, 1, -1}}}));
    });
    m().toolpaths().duplicateToolpath(spec.id);
    EXPECT_EQ(m().document().undoLabel(), "Duplicate toolpath");
    const ToolpathSpec* copy = byName(m().document().project(), "Profile 1 copy");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->fromLayer);
    EXPECT_TRUE(byName(m().document().project(), "Profile 1")->fromLayer);
    ASSERT_NE(m().document().project().importedMovesFor(copy->id), nullptr);
    EXPECT_EQ(m().document().project().importedMovesFor(copy->id)->packed, m().document().project().importedMovesFor(spec.id)->packed);

    // Companions belong to their parent.
    create("pocket", [](ToolpathDraft& d) { d.clearanceTool = bit("Clear", ToolType::endMill, 6); });
    // The loop runs over this copy, because duplicating could change the list in the open project
    // while it is being walked.
    const Project before = m().document().project();
    for (const ToolpathSpec& s : *before.toolpaths)
        if (s.kind.rawValue == AreaClearanceStrategy::kindID) m().toolpaths().duplicateToolpath(s.id);
    EXPECT_EQ(m().document().project(), before);
}

TEST_F(Lifecycle, FlagsMarkTheDocumentWithoutAnUndoStep) {
    const ToolpathSpec spec = create("profile");
    // Creating the toolpath has marked the document as changed, so the mark is cleared to see the
    // flags set it again.
    m().document().setDirty(false);
    const std::size_t steps = m().document().undoStack().size();
    m().toolpaths().setToolpathFlag(spec.id, false, false);
    EXPECT_TRUE(m().document().dirty());
    EXPECT_EQ(m().document().undoStack().size(), steps);
    EXPECT_FALSE(m().document().project().toolpaths->front().visible);
    EXPECT_FALSE(m().document().project().toolpaths->front().exportEnabled);
    // nullopt leaves a flag alone: only visibility comes back, and export stays off.
    m().toolpaths().setToolpathFlag(spec.id, true, std::nullopt);
    EXPECT_TRUE(m().document().project().toolpaths->front().visible);
    EXPECT_FALSE(m().document().project().toolpaths->front().exportEnabled);
}

TEST_F(Lifecycle, ReorderingFollowsTheListMoveRule) {
    for (int i = 0; i < 4; ++i) create("profile");
    // The target is a gap in the list as it stands before the move. Moving row 3 to gap 2 puts
    // Profile 4 before Profile 3, and below, moving row 0 to gap 2 shifts it down by one and not
    // two.
    m().toolpaths().moveToolpath(std::set<std::size_t>{3}, 2); // up one place
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 4", "Profile 3"}));
    EXPECT_EQ(m().document().undoLabel(), "Reorder toolpaths");
    m().toolpaths().moveToolpath(std::set<std::size_t>{0}, 2); // down one place
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 2", "Profile 1", "Profile 4", "Profile 3"}));
    // Rows 0 and 2 are Profile 2 and Profile 4; gap 4 is the end of the list, and they keep their
    // order there.
    m().toolpaths().moveToolpath(std::set<std::size_t>{0, 2}, 4);
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 1", "Profile 3", "Profile 2", "Profile 4"}));
}

TEST_F(Lifecycle, MovingBetweenLayersIsLabelledAndRefusedOnLockedLayers) {
    const ToolpathSpec spec = create("profile");
    m().layers().addLayer();
    const Uuid other = *m().layers().activeLayerID();
    m().layers().renameLayer(other, "Other");
    m().toolpaths().moveToolpath(spec.id, other, std::nullopt);
    EXPECT_EQ(m().document().undoLabel(), "Move Profile 1 to Other");

    const ToolpathSpec second = create("profile");
    m().toolpaths().moveToolpath(second.id, other, spec.id);
    const std::string label = *m().document().undoLabel();
    m().toolpaths().moveToolpath(second.id, other, std::nullopt);
    // It already was in that layer, so this counts as reordering and not as a move to it.
    EXPECT_EQ(m().document().undoLabel(), "Reorder toolpaths") << label;

    const Uuid locked = lockedLayer("Locked");
    m().messages().setAlert(std::nullopt);
    const Project before = m().document().project();
    m().toolpaths().moveToolpath(spec.id, locked, std::nullopt);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Layer is locked");
    EXPECT_EQ(m().messages().alert()->message, "Unlock \u201cLocked\u201d to move toolpaths on or off it.");
    EXPECT_EQ(m().document().project(), before);
    // Both locked: the present layer is named.
    m().layers().setLayerFlag(other, std::nullopt, true);
    // Taken anew after the second lock, so the comparison covers just the refused move.
    const Project bothLocked = m().document().project();
    // The alert is not cleared first, but the earlier one named Locked, so the new text shows that
    // another was raised.
    m().toolpaths().moveToolpath(spec.id, locked, std::nullopt);
    EXPECT_EQ(m().messages().alert()->message, "Unlock \u201cOther\u201d to move toolpaths on or off it.");
    EXPECT_EQ(m().document().project(), bothLocked);
}

TEST_F(Lifecycle, ToolpathDropsOnLayers) {
    const ToolpathSpec spec = create("profile");
    const Uuid first = m().document().project().firstLayerID();
    const Uuid locked = lockedLayer("Locked");
    const std::string payload = "toolpath:" + spec.id.string();
    // Dropping a toolpath on itself is not accepted.
    EXPECT_FALSE(m().layers().dropInLayers({payload}, first, spec.id));
    m().messages().setAlert(std::nullopt);
    m().layers().dropInLayers({payload}, locked, std::nullopt);
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Layer is locked");
}

TEST(ToolpathMatching, NameThenNumberThenContainedName) {
    const auto spec = [](const std::string& name) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = name;
        return s;
    };
    const std::vector<ToolpathSpec> plain{spec("Outline"), spec("Pocket B"), spec("Area 10")};
    // Here one name is also a number: it stands at position 3, while position 2 holds Pocket. An
    // exact name goes before a position, so 2 finds the name.
    const std::vector<ToolpathSpec> numbered{spec("Outline"), spec("Pocket"), spec("2")};
    struct Row {
        const std::vector<ToolpathSpec>* list;
        const char* text;
        std::optional<std::string> expected;
    };
    // Spaces around the text and letter case do not count. +3 is read as position 3; 4 is past the
    // three entries and in no name, so nothing is found.
    const Row rows[] = {
        {&plain, " 2 ", "Pocket B"},
        {&numbered, " 2 ", "2"},
        {&plain, "pocket b", "Pocket B"},
        {&plain, "+3", "Area 10"},
        {&plain, "0", "Area 10"},  // not a position: a name containing 0
        {&plain, "10", "Area 10"}, // past the end: searched in names
        {&plain, "4", std::nullopt},
        {&plain, "LINE", "Outline"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto found = Toolpaths::toolpathMatching(row.text, *row.list);
        EXPECT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, row.expected);
    }
}

TEST_F(Lifecycle, DeleteQuestionsNameTheCompanion) {
    const ToolpathSpec heart = create("pocket", [](ToolpathDraft& d) {
        d.spec.name = "Heart";
        d.clearanceTool = bit("Clear", ToolType::endMill, 6);
    });
    // A name of its own shows that the question quotes the companion's current name.
    m().document().mutate("Rename", [](Project& p) {
        for (ToolpathSpec& s : p.toolpaths.mutate())
            if (s.kind.rawValue == AreaClearanceStrategy::kindID) s.name = "Clearance 1";
    });
    const ToolpathSpec plain = create("profile");
    const auto q = m().toolpaths().toolpathDeleteQuestion(heart);
    EXPECT_EQ(q.title, "Delete \"Heart\"?");
    EXPECT_EQ(q.message, "Its clearance toolpath \"Clearance 1\" is deleted too. You can undo this.");
    EXPECT_EQ(m().toolpaths().toolpathDeleteQuestion(plain).message, "You can undo this.");

    // With true the question is up at once; with false, as in the next test, it waits.
    m().toolpaths().askToDeleteToolpath(heart.id, true);
    ASSERT_TRUE(m().toolpaths().pendingToolpathDeleteQuestion());
    EXPECT_EQ(*m().toolpaths().pendingToolpathDeleteQuestion(), q);
    m().toolpaths().confirmToolpathDelete(heart.id);
    EXPECT_FALSE(m().toolpaths().pendingToolpathDelete());
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{"Profile 1"}));
}

TEST_F(Lifecycle, FromThePopoverTheQuestionWaitsForItToClose) {
    const ToolpathSpec spec = create("profile");
    m().toolpaths().setToolpathListShown(true);
    m().toolpaths().askToDeleteToolpath(spec.id, false);
    EXPECT_FALSE(m().toolpaths().toolpathListShown());
    EXPECT_FALSE(m().toolpaths().pendingToolpathDelete());
    // The clock is moved by hand. At 0.34 s the question is still held back, and at 0.36 s it is
    // up, so the delay lies in between.
    h.clock.advance(0.34);
    EXPECT_FALSE(m().toolpaths().pendingToolpathDelete());
    h.clock.advance(0.02);
    EXPECT_EQ(m().toolpaths().pendingToolpathDelete(), spec.id);

    // Undone away before the delay: no question.
    m().toolpaths().setPendingToolpathDelete(std::nullopt);
    m().toolpaths().setToolpathListShown(true);
    m().toolpaths().askToDeleteToolpath(spec.id, false);
    // Undo takes back the creation, so when the delay ends the id no longer names a toolpath.
    m().document().undo();
    ASSERT_TRUE(m().document().project().toolpaths->empty());
    h.clock.advance(1);
    EXPECT_FALSE(m().toolpaths().pendingToolpathDelete());
}

TEST_F(Lifecycle, DefaultLayerBitPrefersTheStrategysType) {
    const Tool burn = laserSetting("Burn");
    const Tool ball = bit("Ball", ToolType::ballNose, 6);
    const Tool vee = bit("Vee", ToolType::vBit, 12);
    const Tool mill = bit("Mill", ToolType::endMill, 6);
    struct Row {
        std::vector<Tool> library;
        const char* kind;
        Uuid expected;
    };
    // The laser setting comes first in each library and is passed over. Without a preferred type
    // an end mill beats a ball nose listed before it. With laser settings alone a built-in bit is
    // taken, unlike for a new toolpath, which takes the laser setting.
    const Row rows[] = {
        {{burn, ball, vee}, "vcarve", vee.id},
        {{burn, ball, mill}, "no-such", mill.id},
        {{burn, ball}, "no-such", ball.id},
        {{burn}, "profile", Tool::defaults().front().id},
    };
    for (const Row& row : rows) {
        m().stores().toolLibrary().setTools(row.library);
        EXPECT_EQ(m().toolpaths().defaultLayerToolpathBit(ToolpathKind(row.kind)).id, row.expected) << row.kind;
    }
}

TEST_F(Lifecycle, LaserToolpathsFromLayersReport) {
    m().messages().setAlert(std::nullopt);
    m().toolpaths().toolpathsFromLayers();
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "No laser layers");
    EXPECT_TRUE(m().document().project().toolpaths->empty());

    // The fixture's rectangle lies on the first layer, so making that a laser layer gives one
    // toolpath.
    m().document().mutate("Laser layer", [](Project& p) { p.layers.mutate().front().laser = LayerLaserSettings(); });
    m().messages().setAlert(std::nullopt);
    // Puts the sidebar on another tab, so that the switch to the toolpaths can be seen.
    m().view().setSidebarTab(SidebarTab::design);
    m().toolpaths().toolpathsFromLayers();
    EXPECT_FALSE(m().messages().alert());
    EXPECT_EQ(m().document().undoLabel(), "Toolpaths from layers");
    EXPECT_EQ(m().view().sidebarTab(), SidebarTab::toolpaths);
    ASSERT_EQ(m().document().project().toolpaths->size(), 1u);
    gate.awaitStarted(1);
    EXPECT_EQ(gate.started().front(), m().document().project().toolpaths->front().id);

    // A second run finds nothing to change and says so in place of adding duplicates.
    m().toolpaths().toolpathsFromLayers();
    ASSERT_TRUE(m().messages().alert());
    EXPECT_EQ(m().messages().alert()->title, "Toolpaths from layers");
    EXPECT_EQ(m().messages().alert()->message, "The toolpaths already match the layers.");

    // A depth in a layer's name asks how to burn it first.
    m().layers().renameLayer(m().document().project().firstLayerID(), "Layer 3mm");
    // These checks run only if the new name was read as a depth.
    if (m().document().project().hasLayerDepths()) {
        const std::size_t steps = m().document().undoStack().size();
        m().toolpaths().toolpathsFromLayers();
        EXPECT_TRUE(m().view().sheetShown(ViewRequests::Sheet::laserLayerToolpaths));
        EXPECT_EQ(m().document().undoStack().size(), steps);
    }
}

TEST_F(Lifecycle, ApplyingTheCutOrderKeepsGainsAndLosses) {
    const ToolpathSpec a = create("profile");
    const ToolpathSpec b = create("profile");
    const ToolpathSpec c = create("profile");
    // Stands for an order that is worked out on a copy while the document moves on.
    Project working = m().document().project();
    std::reverse(working.toolpaths.mutate().begin(), working.toolpaths.mutate().end());
    working.cutOrderOptions = CutOrderOptions{true};
    // Meanwhile the document lost b and gained d.
    m().toolpaths().deleteToolpath(b.id);
    // The document now holds a, c and d, while the working copy still has c, b and a.
    const ToolpathSpec d = create("pocket");

    const std::size_t steps = m().document().undoStack().size();
    m().toolpaths().applyCutOrder(m().document().project());
    EXPECT_EQ(m().document().undoStack().size(), steps);

    m().toolpaths().applyCutOrder(working);
    EXPECT_EQ(m().document().undoLabel(), "Cut order");
    // c and a follow the working order, b stays deleted, and d, unknown to the working copy, goes
    // to the end.
    EXPECT_EQ(names(m().document().project()), (std::vector<std::string>{c.name, a.name, d.name}));
    ASSERT_TRUE(m().document().project().cutOrderOptions);
    EXPECT_TRUE(m().document().project().cutOrderOptions->groupByBit);
}

TEST(ShortestTravel, OneSwitchOverTheTravelKinds) {
    const auto spec = [](const char* kind, std::optional<bool> stored) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = ToolpathKind(kind);
        if (stored) s.parameters.set("optimiseTravel", *stored);
        return s;
    };
    struct Row {
        const char* what;
        std::vector<ToolpathSpec> list;
        bool reads;
    };
    // A missing value counts as on, and one travel kind that is off turns the whole answer off.
    // Pocket and laser fill are not travel kinds, so their stored false does not count.
    const Row rows[] = {
        {"no travel kinds", {spec("pocket", false), spec("laser-fill", false)}, true},
        {"one profile off", {spec("profile", std::nullopt), spec("profile", false), spec("profile", std::nullopt)}, false},
        {"mixed kinds", {spec("laser-cut", true), spec("profile", false)}, false},
        {"all on", {spec("laser-cut", true), spec("profile", std::nullopt)}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Project p;
        p.toolpaths = row.list;
        EXPECT_EQ(CutOrder::optimizesTravel(p), row.reads);
        const Project before = p;
        // Set to the opposite of what was read, so each row has a change to make.
        CutOrder::setOptimizeTravel(p, !row.reads);
        for (std::size_t i = 0; i < p.toolpaths->size(); ++i) {
            const ToolpathSpec& s = (*p.toolpaths)[i];
            // Travel kinds get the value written out even if they had none; the others must stay
            // equal in all fields, with their stored false.
            if (CutOrder::travelKinds().contains(s.kind))
                EXPECT_EQ(s.parameters.get("optimiseTravel"), ParameterValue::ofBool(!row.reads));
            else
                EXPECT_EQ(s, (*before.toolpaths)[i]);
        }
    }
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// A V-carve cut with an end mill: the advisor always has something to say.
struct FollowUps : Lifecycle {
    // Put in directly with mutate, because the normal route would choose a V bit for this kind.
    ToolpathSpec wrongBit() {
        ToolpathSpec s = ToolpathRegistry::shared().strategy(ToolpathKind::vcarve)
                             ->defaultSpec("Carve", bit("Mill", ToolType::endMill, 6), {rect.id}, m().document().project().job);
        m().document().mutate("Create toolpath Carve", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        return s;
    }
    // Advice is worked out in the background and handed over through the event queue, so both
    // waits are needed in this order.
    void settle() {
        m().generation().waitForFollowUps();
        QCoreApplication::processEvents();
    }
};

TEST_F(FollowUps, AFailedGenerationIsAdvisedAndNoFindingsRemoveTheEntry) {
    const ToolpathSpec carve = wrongBit();
    // A string in place of a result reports a failed generation.
    m().generation().publish(std::string("This toolpath needs closed vectors."), carve, m().document().project());
    settle();
    ASSERT_TRUE(m().generation().bitAdvice().contains(carve.id));
    EXPECT_EQ(m().generation().bitAdvice().at(carve.id).front().kind, BitAdvisor::Kind::wrongType);

    // A profile with its own end mill draws no finding: earlier advice goes.
    const ToolpathSpec profile = create("profile");
    // Lets go of the generation that create() started, since the result below is published by
    // hand.
    gate.releaseAll();
    // Plants the carve's advice on the profile; otherwise a missing entry at the end would prove
    // nothing.
    m().generation().setBitAdvice(profile.id, m().generation().bitAdvice().at(carve.id));
    ToolpathResult r;
    r.specID = profile.id;
    m().generation().publish(r, profile, m().document().project());
    settle();
    EXPECT_FALSE(m().generation().bitAdvice().contains(profile.id));
}

TEST_F(FollowUps, AnswersFromAnOlderBasisAreDropped) {
    const ToolpathSpec carve = wrongBit();
    // The advice is computed for the project as it is now, without a clearance pass, and is not
    // taken up until settle().
    m().generation().publish(std::string("This toolpath needs closed vectors."), carve, m().document().project());
    // Its settings, paths and job stay; the clearance it is generated with does not.
    m().document().mutate("Clearance", [&](Project& p) { Toolpaths::setClearance(bit("Clear", ToolType::endMill, 6), carve, p); });
    settle();
    EXPECT_FALSE(m().generation().bitAdvice().contains(carve.id));
}

TEST(ReliefReach, NoModelsNoAnswerAndTheCacheEmptiesPastItsLimit) {
    EXPECT_FALSE(Toolpaths::reliefReach(Tool::defaults().front(), {}, {}));
    std::vector<float> values(16 * 16, 0.5f);
    // Raises the diagonal, because i * 16 + i is row i, column i; the relief is not flat.
    for (int i = 0; i < 16; ++i) values[static_cast<std::size_t>(i * 16 + i)] = 1.0f;
    const Toolpaths::ReliefModel model{Uuid::random(), std::make_shared<const HeightMap>(16, 16, values), 40, 5, 1};
    Tool ball = Tool::defaults().front();
    ball.type = ToolType::ballNose;
    ball.diameter = 3;
    // The count may already be above zero if something ran before, so the loop compares with the
    // last size, not with i.
    std::size_t previous = Toolpaths::reliefReachCacheSize();
    bool emptied = false;
    for (int i = 0; i < 70; ++i) {
        // A new id makes a new cache key even for the same shape, so each round adds an entry.
        ball.id = Uuid::random();
        ASSERT_TRUE(Toolpaths::reliefReach(ball, {ball}, {model}));
        const std::size_t now = Toolpaths::reliefReachCacheSize();
        EXPECT_LE(now, Toolpaths::reliefReachCacheLimit + 1);
        // The size falls only when the cache is over its limit, and then all the old entries go at
        // once and the one just made is left, which gives 1.
        if (now < previous) {
            EXPECT_EQ(previous, Toolpaths::reliefReachCacheLimit + 1);
            EXPECT_EQ(now, 1u);
            emptied = true;
        }
        previous = now;
    }
    // Guards the loop itself: 70 rounds have to be enough to pass the limit, or the checks on
    // emptying would be skipped unnoticed.
    EXPECT_TRUE(emptied);
    // The same check again is answered from the cache, and a changed height
    // map is not.
    const std::size_t held = Toolpaths::reliefReachCacheSize();
    Toolpaths::reliefReach(ball, {ball}, {model});
    EXPECT_EQ(Toolpaths::reliefReachCacheSize(), held);
    Toolpaths::ReliefModel refitted = model;
    // The height data is the same; the changed fingerprint alone has to give another key.
    refitted.fingerprint = 2;
    EXPECT_NE(Toolpaths::reliefReachKey(ball, {ball}, {model}), Toolpaths::reliefReachKey(ball, {ball}, {refitted}));
}

} // namespace
} // namespace quarn

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"

namespace quarn {
namespace {

TEST_F(Lifecycle, FocusWarningsOnceWhenTheReliefLeavesTheFocus) {
    struct Row {
        const char* what;
        const char* kind;
        double focusDepth;
        bool hasZ;
        bool warned;
    };
    const Row rows[] = {
        {"3 mm over 2 mm", "laser-fill", 2, false, true},
        {"an equal range", "laser-fill", 3, false, false},
        {"a Z-axis laser", "laser-fill", 2, true, false},
        {"a router strategy", "profile", 2, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LaserMachine laser;
        laser.id = Uuid::random();
        laser.name = "Diode";
        laser.focusDepth = row.focusDepth;
        laser.hasZAxis = row.hasZ;
        m().machines().lasers().setMachines({laser});
        ToolpathSpec spec = ToolpathRegistry::shared().strategy(ToolpathKind(row.kind))
                                ->defaultSpec(row.what, laserSetting("Burn"), {rect.id}, m().document().project().job);
        m().document().mutate("Create", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
        ToolpathResult r;
        r.specID = spec.id;
        // The cuts run from -1 to -4, a range of 3 mm. The rapid at 5 must not count, or the range
        // would be 9 and the row with a 3 mm focus depth would warn too.
        r.moves = {{MoveKind::rapid, {0, 0, 5}}, {MoveKind::feed, {0, 0, -1}}, {MoveKind::feed, {5, 0, -4}}};
        m().generation().publish(r, spec, m().document().project());
        // Called directly after publishing; the warning has to be in the result exactly once and
        // not doubled.
        m().toolpaths().completeFocusWarning(spec, r);
        const auto& warnings = m().generation().results().at(spec.id).warnings;
        const auto focus = std::count_if(warnings.begin(), warnings.end(),
                                         [](const std::string& w) { return w.starts_with("The surface varies "); });
        EXPECT_EQ(focus, row.warned ? 1 : 0);
        EXPECT_EQ(m().toolpaths().focusWarning(spec.id).has_value(), row.warned);
    }
    EXPECT_FALSE(m().toolpaths().focusWarning(Uuid::random()));
}

TEST_F(Lifecycle, LaserPresetsKeepTypedNamesInAMaterialFolder) {
    const Tool burn = laserSetting("Burn");
    struct Row {
        const char* name;
        const char* material;
        std::string expectedName, expectedGroup;
    };
    // A name of spaces alone falls back to the setting's own, but a typed one keeps its spaces.
    // The material is trimmed, and an empty one gives the folder My Materials.
    const Row rows[] = {
        {"   ", " Oak ", "Burn", "Laser / Oak"},
        {" A ", "", " A ", "Laser / My Materials"},
        {"", "\t", "Burn", "Laser / My Materials"},
    };
    for (const Row& row : rows) {
        const Tool saved = m().toolpaths().saveLaserPreset(burn, row.name, row.material);
        // Saved as a new tool at the end of the library; the setting it came from keeps its id.
        EXPECT_NE(saved.id, burn.id);
        EXPECT_EQ(saved.name, row.expectedName);
        EXPECT_EQ(saved.group, row.expectedGroup);
        EXPECT_EQ(m().stores().toolLibrary().tools().back(), saved);
    }
}

} // namespace
} // namespace quarn

#include "QuarnCore/Machine/RouterMachine.h"

namespace quarn {
namespace {

struct Feeds : Lifecycle {
    Feeds() {
        RouterMachine router;
        router.id = Uuid::random();
        router.name = "Router";
        // Limits that the feeds of 2500 used below exceed, while a plunge of 300 stays within
        // them.
        router.maxFeed = 2000;
        router.maxPlunge = 1000;
        m().machines().routers().setMachines({router});
    }
    void limitFeed(double limit) {
        // Changes only the feed limit and keeps the router's id, so whatever names this router
        // still finds it.
        RouterMachine router = m().machines().routers().machines().front();
        router.maxFeed = limit;
        m().machines().routers().setMachines({router});
    }
    ToolpathSpec profileAt(double feed, double plunge) {
        const ToolpathSpec s = create("profile", [&](ToolpathDraft& d) {
            d.spec.tool.feedRate = feed;
            d.spec.tool.plungeRate = plunge;
        });
        return s;
    }
    const Tool& toolOf(const Uuid& id) { return toolpathWithIDForTest(id)->tool; }
    // Reads the current project, because a spec returned by create() keeps the old feed after a
    // change.
    const ToolpathSpec* toolpathWithIDForTest(const Uuid& id) {
        for (const ToolpathSpec& s : *m().document().project().toolpaths)
            if (s.id == id) return &s;
        return nullptr;
    }
};

TEST_F(Feeds, HalvingAndTypedSpeedsStayWithinTheLimits) {
    struct Row {
        const char* what;
        Units units;
        double limit, feed;
        std::optional<double> typed;
        double expected;
    };
    // Half of 1500 mm/min is 750, or 29.5 in/min; an inch job rounds that to 30, which is 762
    // mm/min. A typed 0 is raised to 1. A typed 100 in an inch job means 2540 mm/min and is held
    // at the limit of 2000.
    const Row rows[] = {
        {"halve 2000", Units::millimeters, 2000, 2500, std::nullopt, 1000},
        {"halve 1500 in an inch job", Units::inches, 1500, 2000, std::nullopt, 762},
        {"halve 8", Units::millimeters, 8, 10, std::nullopt, 4},
        {"typed 0", Units::millimeters, 2000, 2500, 0, 1},
        {"typed 100 in an inch job", Units::inches, 2000, 2500, 100, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m().document().mutate("Units", [&](Project& p) { p.job.units = row.units; });
        limitFeed(row.limit);
        const ToolpathSpec s = profileAt(row.feed, 300);
        // Each feed is over its row's limit, so there is something to correct; afterwards the same
        // check has to find nothing.
        ASSERT_TRUE(m().toolpaths().cncSpeedCheck(s));
        if (row.typed) m().toolpaths().applyFeedsToJobCNC({s.id}, *row.typed);
        else m().toolpaths().halveFeedsToJobCNC({s.id});
        EXPECT_NEAR(toolOf(s.id).feedRate, row.expected, 1e-9);
        EXPECT_DOUBLE_EQ(toolOf(s.id).plungeRate, 300); // within its limit: untouched
        EXPECT_EQ(m().document().undoLabel(), row.typed ? "Apply speed" : "Set to half the machine's limit");
        EXPECT_FALSE(m().toolpaths().cncSpeedCheck(*toolpathWithIDForTest(s.id)));
    }
}

TEST_F(Feeds, ExcessesFollowExportAndRouterSelectionsFollowWhatIsShown) {
    const ToolpathSpec hiddenExported = profileAt(2500, 300);
    const ToolpathSpec shownUnexported = profileAt(2500, 300);
    // One toolpath is hidden but exported, the other shown but not exported, so a mix-up of the
    // two flags picks the wrong one.
    m().toolpaths().setToolpathFlag(hiddenExported.id, false, std::nullopt);
    m().toolpaths().setToolpathFlag(shownUnexported.id, std::nullopt, false);
    for (const ToolpathSpec* s : {&hiddenExported, &shownUnexported}) {
        ToolpathResult r;
        r.specID = s->id;
        // The spec is read anew, since the flags changed after the local copies were made.
        m().generation().publish(r, *toolpathWithIDForTest(s->id), m().document().project());
    }
    const auto excesses = m().toolpaths().cncSpeedExcesses();
    ASSERT_EQ(excesses.size(), 1u);
    EXPECT_EQ(excesses.front().id, hiddenExported.id);
    const auto shown = m().toolpaths().calculatedRouterResults();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().specID, shownUnexported.id);
    EXPECT_TRUE(m().toolpaths().uncalculatedRouterToolpaths().empty());
}

} // namespace
} // namespace quarn

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

// Over a flat model every ball nose reaches everything, so the reach check
// names the biggest one, not the first of the preferred type.
TEST_F(Lifecycle, FinishingPassesTakeTheReachChecksBestBit) {
    // The small one comes first in the library, so taking the first ball nose would fail.
    const Tool small = bit("Small ball", ToolType::ballNose, 3);
    const Tool large = bit("Large ball", ToolType::ballNose, 6);
    m().stores().toolLibrary().setTools({bit("End mill", ToolType::endMill, 6), small, large});
    Project p = m().document().project();
    const PlacedModel model =
        testing::placeModel(p, 0, 0, 100, 100, HeightMap(8, 8, std::vector<float>(64, 0.5f)), 10);
    m().document().install(p);
    // The frame stands for the model in the selection, and it alone becomes the toolpath's path.
    m().editing().setSelection({model.frameID});
    m().toolpaths().newToolpath(ToolpathKind("3d-finish"), std::nullopt);
    ASSERT_TRUE(m().generation().toolpathDraft());
    EXPECT_EQ(m().generation().toolpathDraft()->spec.tool.id, large.id);
    EXPECT_EQ(m().generation().toolpathDraft()->spec.pathIDs, std::vector<Uuid>{model.frameID});
}

} // namespace
} // namespace quarn
