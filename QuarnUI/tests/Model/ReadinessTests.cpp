#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Fields.h"

namespace quarn {
namespace {

using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;
using testing::waitUntil;

const std::string noVectorsText = "No vectors are selected for this toolpath.";

ToolpathSpec readinessSpec(const Project& p, const char* kind, const Uuid& path, const std::string& name) {
    if (const auto strategy = ToolpathRegistry::shared().strategy(ToolpathKind(kind)))
        return strategy->defaultSpec(name, Tool::defaults().front(), {path}, p.job);
    ToolpathSpec s = ToolpathRegistry::shared().strategy(ToolpathKind("profile"))
                         ->defaultSpec(name, Tool::defaults().front(), {path}, p.job);
    s.kind = ToolpathKind(kind);
    return s;
}

// One project whose toolpaths are in every state a readiness report tells
// apart, router and laser. Generations are held by the gate.
struct ReadinessJob : ::testing::Test {
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    VectorPath rect = rectanglePath(10, 10, 40, 30);
    Uuid offLayer, otherLayer;
    // Router: ready, computing, stale, failed (strategy), failed (no vectors),
    // unticked, two on an output-off layer, a kind without a strategy;
    // laser: ready, failed (no vectors).
    Uuid ready, computing, stale, failed, noVectors, unticked, off1, off2, strategyless, laserReady, laserNoVectors;

    ~ReadinessJob() override { gate.releaseAll(); }

    ReadinessJob() {
        AppModel& m = h.m();
        m.editing().addPaths({rect}, true, "Draw");
        m.layers().addLayer();
        offLayer = *m.layers().activeLayerID();
        m.layers().addLayer();
        otherLayer = *m.layers().activeLayerID();
        m.layers().renameLayer(offLayer, "Off layer");
        m.layers().renameLayer(otherLayer, "Other");
        m.layers().setLayerOutput(offLayer, false);

        const auto add = [&](const char* kind, const std::string& name,
                             const std::function<void(ToolpathSpec&)>& adjust = {}) {
            ToolpathSpec s = readinessSpec(m.document().project(), kind, rect.id, name);
            if (adjust) adjust(s);
            m.document().mutate("Create toolpath " + name, [&](Project& p) { p.toolpaths.mutate().push_back(s); });
            return s.id;
        };
        ready = add("profile", "Ready");
        computing = add("profile", "Computing");
        stale = add("profile", "Stale");
        failed = add("profile", "Failed");
        noVectors = add("profile", "No vectors");
        unticked = add("profile", "Unticked", [](ToolpathSpec& s) { s.exportEnabled = false; });
        off1 = add("profile", "Off 1", [&](ToolpathSpec& s) { s.layerID = offLayer; });
        off2 = add("pocket", "Off 2", [&](ToolpathSpec& s) { s.layerID = offLayer; });
        strategyless = add("no-such-strategy", "Mystery");
        laserReady = add("laser-cut", "Laser ready");
        laserNoVectors = add("laser-cut", "Laser no vectors");

        for (const Uuid& id : {ready, laserReady}) publishResult(id);
        publishError(failed, "This toolpath needs closed vectors.");
        publishError(noVectors, noVectorsText);
        publishError(laserNoVectors, noVectorsText);
        m.generation().compute(computing);
        gate.awaitStarted(1);
    }

    const ToolpathSpec& spec(const Uuid& id) const {
        for (const ToolpathSpec& s : *h.model->document().project().toolpaths)
            if (s.id == id) return s;
        throw std::logic_error("no toolpath");
    }
    void publishResult(const Uuid& id) {
        ToolpathResult r;
        r.specID = id;
        h.m().generation().publish(r, spec(id), h.m().document().project());
    }
    void publishError(const Uuid& id, const std::string& text) { h.m().generation().publish(text, spec(id), h.m().document().project()); }
};

TEST_F(ReadinessJob, ClassifiesEveryStateForEachMachine) {
    using IDs = std::vector<Uuid>;
    struct Row {
        const char* what;
        std::optional<MachineKind> machine;
        IDs ready, computing, stale, failed, failedNoVectors, unticked, layerOff;
        std::vector<std::string> offLayerNames;
        bool nothingToCut;
    };
    const Row rows[] = {
        {"all machines", std::nullopt, {ready, laserReady}, {computing}, {stale, strategyless},
         {failed, noVectors, laserNoVectors}, {noVectors, laserNoVectors}, {unticked}, {off1, off2}, {"Off layer"},
         false},
        // The kind without a strategy counts as router.
        {"router", MachineKind::router, {ready}, {computing}, {stale, strategyless}, {failed, noVectors}, {noVectors},
         {unticked}, {off1, off2}, {"Off layer"}, false},
        // Every failed laser toolpath has no vectors: nothing to cut.
        {"laser", MachineKind::laser, {laserReady}, {}, {}, {laserNoVectors}, {laserNoVectors}, {}, {}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolpathReadiness r = h.m().toolpaths().toolpathReadiness(row.machine);
        EXPECT_EQ(r.machine, row.machine);
        EXPECT_EQ(r.ready, row.ready);
        EXPECT_EQ(r.computing, row.computing);
        EXPECT_EQ(r.stale, row.stale);
        EXPECT_EQ(r.failed, row.failed);
        EXPECT_EQ(r.failedNoVectors, row.failedNoVectors);
        EXPECT_EQ(r.unticked, row.unticked);
        EXPECT_EQ(r.layerOff, row.layerOff);
        EXPECT_EQ(r.offLayerNames, row.offLayerNames);
        EXPECT_EQ(r.failedHaveNothingToCut(), row.nothingToCut);
    }
    EXPECT_EQ(h.m().toolpaths().noVectorToolpaths(), (std::set<Uuid>{noVectors, laserNoVectors}));
}

TEST_F(ReadinessJob, RecalculateQueuesOnlyStaleToolpathsThatStillExist) {
    AppModel& m = h.m();
    GenerationScheduler& scheduler = m.generation().scheduler();
    QSignalSpy schedulerChanges(&scheduler, &GenerationScheduler::changed);

    // Stale ids that are all gone: nothing queued, the scheduler untouched.
    ToolpathReadiness gone;
    gone.stale = {Uuid::random(), Uuid::random()};
    scheduler.setModel(nullptr);
    m.toolpaths().recalculate(gone);
    EXPECT_EQ(scheduler.model(), nullptr);
    EXPECT_EQ(schedulerChanges.count(), 0);
    EXPECT_TRUE(scheduler.pending().empty());

    // A computing id is neither cancelled nor queued again.
    ToolpathReadiness running;
    running.stale = {computing};
    m.toolpaths().recalculate(running);
    EXPECT_TRUE(scheduler.isRunning(computing));
    EXPECT_EQ(gate.started().size(), 1u);
    EXPECT_EQ(scheduler.model(), &m);
    EXPECT_EQ(schedulerChanges.count(), 0);
}

TEST(ReadinessRecalculate, TwoStaleIdsJoinTheEndOfTheQueueInReportOrder) {
    GatedGenerator gate;
    ComputeBudget one = ComputeBudget::macFor(8);
    one.maxConcurrentGenerations = 1;
    ModelHarness h(gate.generate(), std::vector<std::shared_ptr<QuarnPlugin>>{}, std::nullopt, one);
    AppModel& m = h.m();
    const VectorPath rect = rectanglePath(0, 0, 20, 20);
    m.editing().addPaths({rect}, true, "Draw");
    std::vector<Uuid> ids;
    for (const char* name : {"A", "B", "C", "D"}) {
        const ToolpathSpec s = readinessSpec(m.document().project(), "profile", rect.id, name);
        m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        ids.push_back(s.id);
    }
    m.generation().compute(ids[0]);
    m.generation().compute(ids[1]); // urgent: first in the queue while A runs
    gate.awaitStarted(1);
    ASSERT_EQ(m.generation().scheduler().pending(), std::vector<Uuid>{ids[1]});

    const ToolpathReadiness report = m.toolpaths().toolpathReadiness(std::nullopt);
    ASSERT_EQ(report.stale, (std::vector<Uuid>{ids[2], ids[3]}));
    ToolpathReadiness reversed = report;
    reversed.stale = {ids[3], ids[2]};
    m.toolpaths().recalculate(reversed);
    EXPECT_EQ(m.generation().scheduler().pending(), (std::vector<Uuid>{ids[1], ids[3], ids[2]}));
    EXPECT_TRUE(m.generation().computing().contains(ids[2]));
    EXPECT_TRUE(m.generation().computing().contains(ids[3]));
    gate.releaseAll();
}

TEST_F(ReadinessJob, DeleteQuestionWordingAndButtons) {
    AppModel& m = h.m();
    auto& dialogs = h.dialogs;
    const std::size_t before = m.document().project().toolpaths->size();

    ToolpathReadiness none;
    m.toolpaths().confirmDeleteFailedToolpaths(none, true);
    EXPECT_TRUE(dialogs.asked.empty());

    struct Row {
        std::vector<Uuid> failed;
        std::string title;
    };
    const Row rows[] = {{{failed}, "Delete 1 toolpath that couldn't be calculated?"},
                        {{failed, noVectors, laserNoVectors}, "Delete 3 toolpaths that couldn't be calculated?"}};
    for (const Row& row : rows) {
        ToolpathReadiness report;
        report.failed = row.failed;
        dialogs.answers = {0}; // Cancel
        m.toolpaths().confirmDeleteFailedToolpaths(report, true);
        ASSERT_FALSE(dialogs.asked.empty());
        EXPECT_EQ(dialogs.asked.back(), row.title);
        EXPECT_EQ(dialogs.messages.back(), "Their settings go too. Edit \u203a Undo brings them back.");
        ASSERT_EQ(dialogs.buttonSets.back().size(), 2u);
        EXPECT_EQ(dialogs.buttonSets.back()[0].title, "Cancel");
        EXPECT_EQ(dialogs.buttonSets.back()[0].role, DialogService::Role::cancel);
        EXPECT_EQ(dialogs.buttonSets.back()[1].title, "Delete");
        EXPECT_EQ(dialogs.buttonSets.back()[1].role, DialogService::Role::destructive);
    }
    // Cancel changed nothing.
    EXPECT_EQ(m.document().project().toolpaths->size(), before);
    EXPECT_NE(m.document().undoLabel(), std::optional<std::string>("Delete Toolpaths"));

    // Delete classifies afresh and removes every failed toolpath.
    dialogs.answers = {1};
    m.toolpaths().confirmDeleteFailedToolpaths(m.toolpaths().toolpathReadiness(std::nullopt), true);
    EXPECT_EQ(m.document().project().toolpaths->size(), before - 3);
    EXPECT_EQ(m.document().undoLabel(), std::optional<std::string>("Delete Toolpaths"));
}

TEST_F(ReadinessJob, DeletingFailedToolpathsIsOneUndoStepThatRecalculatesOnUndo) {
    AppModel& m = h.m();
    // The failed router toolpath has recorded moves that go with it.
    const ImportedMoves record(failed, ImportedMoves::Bytes{});
    const ImportedMoves keep(ready, ImportedMoves::Bytes{});
    m.document().mutate("Import moves", [&](Project& p) { p.importedMoves.mutate() = {record, keep}; });
    // New recorded moves made both stale; they fail and succeed again.
    publishError(failed, "This toolpath needs closed vectors.");
    publishResult(ready);

    const std::size_t before = m.document().project().toolpaths->size();
    const std::size_t undoDepth = m.document().undoStack().size();
    EXPECT_EQ(m.toolpaths().deleteFailedToolpaths(m.toolpaths().toolpathReadiness(MachineKind::router), true), 3u);
    EXPECT_EQ(m.document().project().toolpaths->size(), before - 3);
    EXPECT_EQ(m.document().undoStack().size(), undoDepth + 1);
    EXPECT_EQ(m.document().undoLabel(), std::optional<std::string>("Delete Toolpaths"));
    ASSERT_EQ(m.document().project().importedMoves->size(), 1u);
    EXPECT_EQ(m.document().project().importedMoves->front().specID, ready);

    m.document().undo();
    EXPECT_EQ(m.document().project().toolpaths->size(), before);
    EXPECT_EQ(m.document().project().importedMoves->size(), 2u);
    for (const Uuid& id : {failed, noVectors, laserNoVectors}) EXPECT_TRUE(m.generation().computing().contains(id));
}

TEST_F(ReadinessJob, ALaserReportWithoutAllDeletesOnlyFailedLaserToolpaths) {
    AppModel& m = h.m();
    ToolpathReadiness laser(MachineKind::laser);
    laser.failed = {failed}; // an old report: its lists are not used
    EXPECT_EQ(m.toolpaths().deleteFailedToolpaths(laser, false), 1u);
    std::vector<Uuid> left;
    for (const ToolpathSpec& s : *m.document().project().toolpaths) left.push_back(s.id);
    EXPECT_EQ(std::count(left.begin(), left.end(), laserNoVectors), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), failed), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), noVectors), 1);
}

TEST_F(ReadinessJob, FailedToolpathsOnALockedLayerStay) {
    AppModel& m = h.m();
    m.document().mutate("Move", [&](Project& p) {
        for (ToolpathSpec& s : p.toolpaths.mutate())
            if (s.id == noVectors || s.id == laserNoVectors) s.layerID = otherLayer;
    });
    publishError(noVectors, noVectorsText);
    publishError(laserNoVectors, noVectorsText);
    m.layers().setLayerFlag(otherLayer, std::nullopt, true);

    EXPECT_EQ(m.toolpaths().deleteFailedToolpaths(ToolpathReadiness(), true), 1u);
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Layer is locked");
    EXPECT_EQ(
        m.messages().alert()->message,
        "\u201cNo vectors\u201d is on the locked layer \u201cOther\u201d. Unlock the layer to change it.");
    EXPECT_EQ(m.document().project().toolpaths->size(), 10u);

    // All that is left is locked: nothing goes, no undo step, the alert again.
    m.messages().setAlert(std::nullopt);
    const std::size_t undoDepth = m.document().undoStack().size();
    EXPECT_EQ(m.toolpaths().deleteFailedToolpaths(ToolpathReadiness(), true), 0u);
    EXPECT_EQ(m.document().undoStack().size(), undoDepth);
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Layer is locked");
    EXPECT_TRUE(m.toolpaths().unlockedToolpath(spec(ready)));
    EXPECT_FALSE(m.toolpaths().unlockedToolpath(spec(laserNoVectors)));
}

// Suggestions and bit advice live and die with the result they were made from.
TEST(ResultTables, FollowTheStalenessRules) {
    ModelHarness h;
    AppModel& m = h.m();
    const VectorPath rectA = rectanglePath(0, 0, 20, 20);
    const VectorPath rectB = rectanglePath(40, 0, 20, 20);
    const VectorPath unused = rectanglePath(80, 0, 20, 20);
    m.editing().addPaths({unused, rectA, rectB}, false, "Draw");
    m.layers().addLayer();
    const Uuid layer2 = *m.layers().activeLayerID();
    const ToolpathSpec a = readinessSpec(m.document().project(), "pocket", rectA.id, "A");
    const ToolpathSpec b = readinessSpec(m.document().project(), "pocket", rectB.id, "B");
    m.document().mutate("Create toolpaths", [&](Project& p) { p.toolpaths.mutate() = {a, b}; });
    const Project start = m.document().project();

    const auto seed = [&] {
        m.fields().replaceSilently(start, false);
        for (const ToolpathSpec& s : *start.toolpaths) {
            ToolpathResult r;
            r.specID = s.id;
            m.generation().publish(r, s, m.document().project());
            m.generation().setSuggestion(s.id, ToolpathSuggestion{"Clear the bulk first", "Add clearance bit",
                                                     ToolpathSuggestion::Action::clearance(Tool::defaults()[1])});
            BitAdvisor::Finding f;
            f.specID = s.id;
            f.headline = "Bit too big";
            m.generation().setBitAdvice(s.id, {f});
        }
    };
    const auto editA = [](const std::function<void(ToolpathSpec&)>& change) {
        return [change](Project& p) {
            for (ToolpathSpec& s : p.toolpaths.mutate())
                if (s.name == "A") change(s);
        };
    };
    struct Row {
        const char* what;
        std::function<void(Project&)> edit;
        bool keepA, keepB;
    };
    const Row rows[] = {
        {"hide", editA([](ToolpathSpec& s) { s.visible = false; }), true, true},
        {"untick", editA([](ToolpathSpec& s) { s.exportEnabled = false; }), true, true},
        {"another layer", editA([&](ToolpathSpec& s) { s.layerID = layer2; }), true, true},
        {"priority", editA([](ToolpathSpec& s) { s.priority = 3; }), true, true},
        {"from layer", editA([](ToolpathSpec& s) { s.fromLayer = true; }), true, true},
        {"rename", editA([](ToolpathSpec& s) { s.name = "A2"; }), false, true},
        {"path move", [&](Project& p) { p.transformVectors({rectA.id}, Transform2D::translation(1, 0), false); },
         false, true},
        {"thickness", [](Project& p) { p.job.thickness += 1; }, false, false},
        {"delete", [&](Project& p) { std::erase_if(p.toolpaths.mutate(), [&](auto& s) { return s.id == a.id; }); },
         false, true},
        // Lists of another length are matched by id.
        {"vector added", [](Project& p) { p.paths.push_back(rectanglePath(0, 50, 5, 5)); }, true, true},
        {"unused vector deleted", [&](Project& p) { p.paths.eraseIf([&](auto& v) { return v.id == unused.id; }); },
         true, true},
        {"A's vector deleted", [&](Project& p) { p.paths.eraseIf([&](auto& v) { return v.id == rectA.id; }); },
         false, true},
        {"router", [](Project& p) { p.job.routerName = "Other router"; }, true, true},
        {"post", [](Project& p) { p.job.routerPostID = "grbl-arcs"; }, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        seed();
        m.document().mutate(row.what, row.edit);
        EXPECT_EQ(m.generation().results().contains(a.id), row.keepA);
        EXPECT_EQ(m.generation().suggestions().contains(a.id), row.keepA);
        EXPECT_EQ(m.generation().bitAdvice().contains(a.id), row.keepA);
        EXPECT_EQ(m.generation().suggestions().contains(b.id), row.keepB);
        EXPECT_EQ(m.generation().bitAdvice().contains(b.id), row.keepB);
    }
}

TEST(ResultTables, WritesNotifyAndEmptyAdviceIsNeverStored) {
    ModelHarness h;
    AppModel& m = h.m();
    std::vector<AppModel::Change> spy;
    QObject::connect(&m, &AppModel::changed, [&](AppModel::Change c) { spy.push_back(c); });
    const Uuid id = Uuid::random();
    m.generation().setBitAdvice(id, {});
    EXPECT_TRUE(spy.empty());
    EXPECT_FALSE(m.generation().bitAdvice().contains(id));
    BitAdvisor::Finding f;
    m.generation().setBitAdvice(id, {f});
    ASSERT_EQ(spy.size(), 1u);
    EXPECT_TRUE(spy.back().testFlag(AppModel::Topic::Results));
    m.generation().setBitAdvice({{id, {}}, {Uuid::random(), {f}}});
    EXPECT_FALSE(m.generation().bitAdvice().contains(id));
    EXPECT_EQ(m.generation().bitAdvice().size(), 1u);

    spy.clear();
    ToolpathDraft draft;
    draft.spec.id = id;
    draft.isNew = true;
    m.generation().setToolpathDraft(draft);
    ASSERT_EQ(spy.size(), 1u);
    EXPECT_TRUE(spy.back().testFlag(AppModel::Topic::Sheets));
    EXPECT_EQ(m.generation().toolpathDraft(), draft);
    m.generation().setToolpathDraft(std::nullopt);
    EXPECT_FALSE(m.generation().toolpathDraft());
}

TEST(ZZeroAdviceOnTheModel, IsWorkedOutAfreshOnEachRead) {
    ModelHarness h;
    AppModel& m = h.m();
    EXPECT_FALSE(m.toolpaths().zZeroAdviceDismissed());
    Project withModel = m.document().project();
    const Uuid frameID = testing::placeModel(withModel, 0, 0, 50, 50, HeightMap(1, 1, {0.f}), 12).frameID;
    withModel.job.thickness = 19;
    m.fields().replaceSilently(withModel, false);
    const VectorPath frame = *m.document().project().path(frameID);
    Tool flat = Tool::defaults().front();
    flat.type = ToolType::endMill;
    flat.diameter = 6;
    Tool ball = flat;
    ball.id = Uuid::random();
    ball.type = ToolType::ballNose;
    ball.diameter = 3;
    ToolpathSpec rough = readinessSpec(m.document().project(), "3d-rough", frame.id, "Rough");
    rough.tool = flat;
    rough.parameters.set("backgroundDepth", 8.0);
    rough.parameters.set("clearAround", ParameterValue::ofString("board"));
    ToolpathSpec finish = readinessSpec(m.document().project(), "3d-finish", frame.id, "Finish");
    finish.tool = ball;
    m.document().mutate("Add", [&](Project& p) { p.toolpaths.mutate() = {rough}; });
    EXPECT_FALSE(m.toolpaths().zZeroAdvice()); // nothing follows the clearing
    m.document().mutate("Add finish", [&](Project& p) { p.toolpaths.mutate().push_back(finish); });
    const std::optional<ZZeroAdvice> advice = m.toolpaths().zZeroAdvice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->toolpathID, finish.id);
    EXPECT_EQ(advice->floor, 8);
    m.document().mutate("Z on the bed", [](Project& p) { p.job.zOrigin = ZOrigin::machineBed; });
    EXPECT_FALSE(m.toolpaths().zZeroAdvice());
    m.toolpaths().setZZeroAdviceDismissed(true);
    EXPECT_TRUE(m.toolpaths().zZeroAdviceDismissed());
}

} // namespace
} // namespace quarn
