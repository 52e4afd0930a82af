#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/tests/fixtures/GatedGenerator.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

using testing::GatedGenerator;
using testing::ModelHarness;
using testing::rectanglePath;
using testing::waitUntil;

ToolpathSpec profileOver(const Project& p, const std::vector<Uuid>& paths, const std::string& name = "Profile 1") {
    const auto strategy = ToolpathRegistry::shared().strategy("profile");
    return strategy->defaultSpec(name, Tool::defaults().front(), paths, p.job);
}

// A rectangle and a profile toolpath around it, computed by the real generator.
struct RealGeneration : ::testing::Test {
    ModelHarness h;
    VectorPath rect = rectanglePath(20, 20, 60, 40);
    ToolpathSpec profile;

    RealGeneration() {
        AppModel& m = h.m();
        m.editing().addPaths({rect}, true, "Draw");
        profile = profileOver(m.document().project(), {rect.id});
        m.document().mutate("Create toolpath Profile 1", [&](Project& p) { p.toolpaths.mutate().push_back(profile); });
    }
};

TEST_F(RealGeneration, ComputesOnTheWorkersDropsOnEditAndRecomputesAfterTheDelay) {
    AppModel& m = h.m();
    EXPECT_TRUE(m.generation().autoRecalcPending());
    m.generation().compute(profile.id);
    EXPECT_TRUE(m.generation().computing().contains(profile.id));
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(profile.id); }));
    EXPECT_FALSE(m.generation().computing().contains(profile.id));
    EXPECT_FALSE(m.generation().results().at(profile.id).moves.empty());
    const std::uint64_t published = m.generation().resultRevision(profile.id);
    EXPECT_GT(published, 0u);

    // The automatic recalculation scheduled by the creation finds nothing left to do.
    h.clock.advance(0.6);
    EXPECT_FALSE(m.generation().autoRecalcPending());
    EXPECT_FALSE(m.generation().computing().contains(profile.id));

    m.editing().transformSelection(Transform2D::translation(10, 0), "Move");
    EXPECT_FALSE(m.generation().results().contains(profile.id));
    EXPECT_GT(m.generation().resultRevision(profile.id), published);
    EXPECT_TRUE(m.generation().autoRecalcPending());

    h.clock.advance(0.49);
    EXPECT_FALSE(m.generation().computing().contains(profile.id));
    h.clock.advance(0.02);
    EXPECT_TRUE(m.generation().computing().contains(profile.id));
    EXPECT_FALSE(m.generation().autoRecalcPending());
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(profile.id); }));
    // The new result follows the moved rectangle.
    double minX = 1e9;
    for (const Move& mv : m.generation().results().at(profile.id).moves) minX = std::min(minX, mv.to.x);
    EXPECT_GT(minX, 20);
}

TEST_F(RealGeneration, EditsThatChangeNothingKeepResults) {
    AppModel& m = h.m();
    m.generation().compute(profile.id);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(profile.id); }));
    const ToolpathResult before = m.generation().results().at(profile.id);
    m.document().mutate("Nothing", [](Project&) {});
    // Hiding or unticking a toolpath keeps its result; renaming drops it.
    m.document().mutate("Hide", [&](Project& p) { p.toolpaths.mutate().front().visible = false; });
    EXPECT_EQ(m.generation().results().at(profile.id), before);
    // The job's name is no input of a toolpath: renaming the job keeps the
    // result and queues nothing.
    const std::uint64_t revision = m.generation().resultRevision(profile.id);
    m.document().mutate("Rename job", [](Project& p) { p.job.name = "Sign for the porch"; });
    EXPECT_EQ(m.generation().resultRevision(profile.id), revision);
    EXPECT_FALSE(m.generation().hasStaleToolpaths());
    EXPECT_TRUE(m.generation().computing().empty());
    m.document().mutate("Rename", [&](Project& p) { p.toolpaths.mutate().front().name = "Outline"; });
    EXPECT_FALSE(m.generation().results().contains(profile.id));
}

struct GatedGeneration : ::testing::Test {
    GatedGenerator gate;
    ModelHarness h{gate.generate()};
    VectorPath rect = rectanglePath(0, 0, 50, 50);

    ~GatedGeneration() override { gate.releaseAll(); }

    std::vector<Uuid> addProfiles(int n) {
        std::vector<Uuid> ids;
        AppModel& m = h.m();
        if (!m.document().project().path(rect.id)) m.editing().addPaths({rect}, true, "Draw");
        for (int i = 0; i < n; ++i) {
            const ToolpathSpec s = profileOver(m.document().project(), {rect.id}, "Profile " + std::to_string(i + 1));
            m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
            ids.push_back(s.id);
        }
        return ids;
    }
};

TEST_F(GatedGeneration, AResultWhoseInputsChangedMeanwhileIsDropped) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    m.generation().compute(id);
    gate.awaitStarted(1);
    // A silent write that renames the toolpath: nothing cancels the generation,
    // so the result arrives for inputs that no longer hold.
    Project renamed = m.document().project();
    renamed.toolpaths.mutate().front().name = "Renamed";
    m.document().setProject(renamed);
    gate.release(id);
    ASSERT_TRUE(waitUntil(m, [&] { return !m.generation().computing().contains(id); }));
    EXPECT_FALSE(m.generation().results().contains(id));
    EXPECT_FALSE(m.generation().errors().contains(id));
    EXPECT_EQ(m.generation().resultRevision(id), 0u);
}

TEST_F(GatedGeneration, MovingTheVectorsCancelsTheRunningGeneration) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    m.generation().compute(id);
    gate.awaitStarted(1);
    EXPECT_TRUE(m.generation().scheduler().isRunning(id));
    m.editing().transformSelection(Transform2D::translation(1, 0), "Move");
    EXPECT_FALSE(m.generation().scheduler().isRunning(id));
    EXPECT_FALSE(m.generation().computing().contains(id));
    gate.release(id);
    m.generation().scheduler().waitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m.generation().results().contains(id));
}

TEST_F(GatedGeneration, PublishChecksEveryInputItNames) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    const Project from = m.document().project();
    const ToolpathSpec spec = from.toolpaths->front();
    ToolpathResult r;
    r.specID = id;

    struct Case {
        const char* what;
        std::function<void(Project&)> change;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"vector moved", [&](Project& p) { p.transformVectors({rect.id}, Transform2D::translation(1, 0), false); }, false},
        {"depth changed", [](Project& p) { p.toolpaths.mutate().front().cutDepth += 1; }, false},
        {"thickness changed", [](Project& p) { p.job.thickness += 1; }, false},
        {"toolpath deleted", [](Project& p) { p.toolpaths.mutate().clear(); }, false},
        {"router chosen", [](Project& p) { p.job.routerName = "Shapeoko"; }, true},
        {"job renamed", [](Project& p) { p.job.name = "Sign"; }, true},
        {"export unticked", [](Project& p) { p.toolpaths.mutate().front().exportEnabled = false; }, true},
        {"moved to a layer", [](Project& p) { p.toolpaths.mutate().front().layerID = Uuid::random(); }, true},
        {"priority set", [](Project& p) { p.toolpaths.mutate().front().priority = 5; }, true},
    };
    for (const Case& c : cases) {
        Project changed = from;
        c.change(changed);
        m.document().setProject(changed);
        m.generation().publish(r, spec, from);
        EXPECT_EQ(m.generation().results().contains(id), c.accepted) << c.what;
        // A job edit drops whatever the case left, and the next case starts clean.
        m.document().setProject(from);
        m.document().mutate("Forget", [&](Project& p) { p.job.safeZ += 1; });
        ASSERT_TRUE(m.generation().results().empty());
    }
}

TEST_F(GatedGeneration, AFailedGenerationKeepsTheOlderResult) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    const ToolpathSpec spec = m.document().project().toolpaths->front();
    ToolpathResult r;
    r.specID = id;
    m.generation().publish(r, spec, m.document().project());
    m.generation().publish(std::string("No vectors are selected for this toolpath."), spec, m.document().project());
    EXPECT_TRUE(m.generation().results().contains(id));
    EXPECT_EQ(m.generation().errors().at(id), "No vectors are selected for this toolpath.");
    // A failed toolpath waits for an edit: the automatic recalculation skips it.
    EXPECT_TRUE(m.generation().autoRecalcCandidates().empty());
}

// A published result is stored as the worker made it, and the bit advice that
// follows reads that very result on its worker: a result of millions of moves
// copied on the main thread stopped the window.
TEST_F(GatedGeneration, APublishedResultIsStoredAndAdvisedWithoutACopy) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    const ToolpathSpec spec = m.document().project().toolpaths->front();
    ToolpathResult r;
    r.specID = id;
    r.tool = spec.tool;
    std::vector<Move> moves{{MoveKind::rapid, {0, 0, 5}}};
    for (int i = 0; i < 20000; ++i) moves.emplace_back(MoveKind::feed, Vec3{double(i % 50), double(i / 50), -1});
    r.moves = std::move(moves);
    const Move* madeAt = r.moves.records()->data();

    // Both follow-up workers held, so the advice waits with whatever it keeps.
    std::promise<void> hold;
    const std::shared_future<void> held = hold.get_future().share();
    std::atomic<int> holding = 0;
    for (int i = 0; i < 2; ++i)
        m.generation().runFollowUp([held, &holding] {
            ++holding;
            held.wait();
        });
    m.generation().publish(std::move(r), spec, m.document().project());
    const std::shared_ptr<const ToolpathResult> stored = m.generation().results().shared(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->moves.records()->data(), madeAt) << "the outcome's moves were copied into the table";
    // The table, this test and the waiting advice hold the one result.
    EXPECT_EQ(stored.use_count(), 3) << "the advice keeps a copy of its own, or none";
    hold.set_value();
    m.generation().waitForFollowUps();
    EXPECT_EQ(holding.load(), 2);
    EXPECT_EQ(stored.use_count(), 2);
}

// A model whose budget allows `limit` generations at once, a rectangle and `n`
// profile toolpaths over it.
struct LimitedModel {
    GatedGenerator& gate;
    ModelHarness h;
    std::vector<Uuid> ids;

    // A failed check must not leave workers waiting while the model waits for them.
    ~LimitedModel() { gate.releaseAll(); }

    LimitedModel(GatedGenerator& g, int limit, int n)
        : gate(g), h(g.generate(), std::vector<std::shared_ptr<QuarnPlugin>>{}, std::nullopt, budgetWith(limit)) {
        AppModel& m = h.m();
        const VectorPath rect = rectanglePath(0, 0, 50, 50);
        m.editing().addPaths({rect}, true, "Draw");
        for (int i = 0; i < n; ++i) {
            const ToolpathSpec s = profileOver(m.document().project(), {rect.id}, "P" + std::to_string(i));
            m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
            ids.push_back(s.id);
        }
    }
    static ComputeBudget budgetWith(int limit) {
        ComputeBudget b = ComputeBudget::macFor(8);
        b.maxConcurrentGenerations = limit;
        return b;
    }
};

TEST(GenerationLimits, ThreeRunAtOnceAndTheRestFollowAsTheyFinish) {
    GatedGenerator gate;
    LimitedModel lm(gate, 3, 5);
    AppModel& m = lm.h.m();
    const std::vector<Uuid>& ids = lm.ids;
    m.generation().computeAllStale();
    gate.awaitStarted(3);
    EXPECT_EQ(m.generation().scheduler().pending(), (std::vector<Uuid>{ids[3], ids[4]}));
    EXPECT_EQ(m.generation().computing().size(), 5u);
    gate.release(ids[1]);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(ids[1]); }));
    gate.awaitStarted(4);
    EXPECT_EQ(gate.started()[3], ids[3]);
    gate.releaseAll();
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().size() == 5; }));
    EXPECT_TRUE(m.generation().scheduler().isIdle());
    EXPECT_TRUE(m.generation().computing().empty());
}

TEST(GenerationLimits, KeptGridBlocksAreReleasedWhenTheBatchEnds) {
    // Each generation frees a 1 MB grid block into the shared cache as it ends.
    GatedGenerator gate;
    const auto gated = gate.generate();
    constexpr std::size_t block = std::size_t{1} << 20;
    ModelHarness h(
        [gated](const ToolpathSpec& spec, const Project& p, const ToolpathRegistry& r,
                std::shared_ptr<GenerationContext> c) {
            ToolpathResult result = gated(spec, p, r, std::move(c));
            BulkBlockCache::shared().give(std::malloc(block), block);
            return result;
        },
        std::vector<std::shared_ptr<QuarnPlugin>>{}, std::nullopt, LimitedModel::budgetWith(1));
    struct ReleaseGate {
        GatedGenerator& g;
        ~ReleaseGate() { g.releaseAll(); }
    } releaseOnExit{gate};
    AppModel& m = h.m();
    const VectorPath rect = rectanglePath(0, 0, 50, 50);
    m.editing().addPaths({rect}, true, "Draw");
    std::vector<Uuid> ids;
    for (int i = 0; i < 2; ++i) {
        const ToolpathSpec s = profileOver(m.document().project(), {rect.id}, "P" + std::to_string(i));
        m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        ids.push_back(s.id);
    }
    m.generation().computeAllStale();
    gate.awaitStarted(1);
    gate.release(ids[0]);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(ids[0]); }));
    // The second generation still runs: the block waits for it.
    EXPECT_GE(BulkBlockCache::shared().keptBytes(), block);
    gate.release(ids[1]);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().size() == 2; }));
    EXPECT_TRUE(m.generation().scheduler().isIdle());
    // The bit advice that follows each result may still reuse them.
    m.generation().waitForFollowUps();
    EXPECT_EQ(BulkBlockCache::shared().keptBytes(), 0u);
    EXPECT_EQ(BulkBlockCache::shared().uses(), 0u);
}

// A V-carved sign, cleared and carved through distance fields, with the
// clearance trials and bit advice that follow each result. Once all of it has
// ended, no grid block is kept; generating again from fresh memory, and again
// from blocks the previous batch wrote, gives the same toolpaths.
TEST(GenerationGridBlocks, NoneKeptOnceIdleAndTheSameToolpathsFromFreshOrReusedBlocks) {
    ModelHarness h;
    AppModel& m = h.m();
    m.document().setProject(BenchmarkFixtures::signVCarve(0.5).project);
    std::vector<Uuid> ids;
    for (const ToolpathSpec& s : *m.document().project().toolpaths) ids.push_back(s.id);
    ASSERT_FALSE(ids.empty());
    BulkBlockCache& blocks = BulkBlockCache::shared();
    const auto generate = [&] {
        m.generation().computeInOrder(ids);
        EXPECT_TRUE(waitUntil(m, [&] { return m.generation().computing().empty() && m.generation().results().size() == ids.size(); }, 120));
        m.generation().waitForFollowUps();
        QCoreApplication::processEvents();
        std::map<Uuid, ToolpathResult> results;
        for (const auto& [id, result] : m.generation().results()) results.emplace(id, result);
        return results;
    };
    const auto first = generate();
    EXPECT_EQ(blocks.uses(), 0u);
    EXPECT_EQ(blocks.keptBlocks(), 0u);
    EXPECT_EQ(generate(), first) << "from fresh blocks";
    {
        const BulkBlockCache::Use held;
        generate();
        ASSERT_GT(blocks.keptBlocks(), 0u) << "the batch frees its grids into the cache";
        EXPECT_EQ(generate(), first) << "from blocks the previous batch wrote";
    }
    EXPECT_EQ(blocks.keptBlocks(), 0u);
}

TEST(GenerationLimits, ALimitOfZeroRunsOneAtATimeAndUrgentGoesFirst) {
    GatedGenerator gate;
    LimitedModel lm(gate, 0, 3);
    AppModel& m = lm.h.m();
    const std::vector<Uuid>& ids = lm.ids;
    m.generation().computeAllStale(); // ids[0] runs, 1 and 2 wait
    gate.awaitStarted(1);
    m.generation().compute(ids[2]);   // urgent: ahead of ids[1]
    EXPECT_EQ(m.generation().scheduler().pending(), (std::vector<Uuid>{ids[2], ids[1]}));
    m.generation().scheduler().enqueue(ids[1], false); // twice: once in the queue, at the back
    EXPECT_EQ(m.generation().scheduler().pending(), (std::vector<Uuid>{ids[2], ids[1]}));
    m.generation().scheduler().cancel(ids[1]);
    EXPECT_EQ(m.generation().scheduler().pending(), (std::vector<Uuid>{ids[2]}));
    EXPECT_FALSE(m.generation().computing().contains(ids[1]));
    gate.releaseAll();
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(ids[2]); }));
    EXPECT_EQ(gate.started(), (std::vector<Uuid>{ids[0], ids[2]}));
    EXPECT_FALSE(m.generation().results().contains(ids[1]));
}

// Generations that finish as soon as they run, on a model holding the drawn rectangle.
struct ReleasedGeneration : GatedGeneration {
    ReleasedGeneration() {
        gate.releaseAll();
        h.m().editing().addPaths({rect}, true, "Draw");
    }
};

TEST_F(ReleasedGeneration, UndoingADeletionRequeuesTheToolpathsItBringsBack) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    m.document().mutate("Delete toolpath Profile 1", [&](Project& p) { p.toolpaths.mutate().clear(); });
    m.document().mutableUndoStack().back().recalculate = {id};
    m.document().undo();
    EXPECT_TRUE(m.generation().computing().contains(id));
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    m.document().redo();
    EXPECT_TRUE(m.generation().results().empty());
    EXPECT_TRUE(m.generation().computing().empty());
}

// A step's results wait with the document it left and come back with it: a
// long 3D roughing is not calculated again for an undo and a redo.
TEST_F(ReleasedGeneration, UndoAndRedoBringBackTheResultsTheyDropped) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    auto madeFor = [&] { return m.generation().results().at(id).warnings; }; // the generator writes the name
    m.generation().compute(id);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    m.document().mutate("Rename", [&](Project& p) { p.toolpaths.mutate().front().name = "Outline"; });
    m.generation().compute(id);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    EXPECT_EQ(madeFor(), std::vector<std::string>{"Outline"});

    // The edit dropped the first result, so the undo calculates it again.
    m.document().undo();
    EXPECT_FALSE(m.generation().results().contains(id));
    h.clock.advance(0.6);
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    EXPECT_EQ(madeFor(), std::vector<std::string>{"Profile 1"});
    const std::size_t generations = gate.started().size();

    m.document().redo();
    ASSERT_TRUE(m.generation().results().contains(id));
    EXPECT_EQ(madeFor(), std::vector<std::string>{"Outline"});
    m.document().undo();
    ASSERT_TRUE(m.generation().results().contains(id));
    EXPECT_EQ(madeFor(), std::vector<std::string>{"Profile 1"});

    // Undoing the toolpath's creation and redoing it: the toolpath comes back with its result.
    m.document().undo();
    EXPECT_TRUE(m.generation().results().empty());
    m.document().redo();
    ASSERT_TRUE(m.generation().results().contains(id));
    EXPECT_EQ(madeFor(), std::vector<std::string>{"Profile 1"});
    EXPECT_TRUE(m.generation().computing().empty());
    EXPECT_FALSE(m.generation().autoRecalcPending());
    h.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.started().size(), generations); // nothing was calculated again

    // A deletion redone and undone again: the same.
    m.document().mutate("Delete toolpath Profile 1", [&](Project& p) { p.toolpaths.mutate().clear(); });
    m.document().mutableUndoStack().back().recalculate = {id};
    m.document().undo();
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    const std::size_t afterDeletion = gate.started().size();
    m.document().redo();
    EXPECT_TRUE(m.generation().results().empty());
    m.document().undo();
    EXPECT_TRUE(m.generation().results().contains(id));
    EXPECT_TRUE(m.generation().computing().empty());
    h.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.started().size(), afterDeletion);
}

TEST_F(ReleasedGeneration, RecalculateQueuesStaleFirstThenEveryOutput) {
    AppModel& m = h.m();
    EXPECT_TRUE(m.generation().recalculateToolpaths().empty());
    ToolpathSpec a = profileOver(m.document().project(), {rect.id}, "A");
    ToolpathSpec b = profileOver(m.document().project(), {rect.id}, "B");
    b.exportEnabled = false;
    m.document().mutate("Create", [&](Project& p) { p.toolpaths.mutate() = {a, b}; });
    EXPECT_EQ(m.generation().recalculateToolpaths(), (std::set<Uuid>{a.id, b.id}));
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().size() == 2; }));
    EXPECT_FALSE(m.generation().hasStaleToolpaths());
    EXPECT_EQ(m.generation().recalculateToolpaths(), (std::set<Uuid>{a.id}));
    EXPECT_EQ(m.generation().results().size(), 2u); // kept until the new ones arrive
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().computing().empty(); }));
}

TEST_F(ReleasedGeneration, EditsLessThanTheDelayApartRecalculateOnce) {
    AppModel& m = h.m();
    const Uuid id = addProfiles(1).front();
    for (int i = 0; i < 3; ++i) {
        m.editing().transformSelection(Transform2D::translation(1, 0), "Nudge");
        h.clock.advance(0.2);
        EXPECT_TRUE(m.generation().autoRecalcPending());
        EXPECT_TRUE(m.generation().computing().empty());
    }
    h.clock.advance(0.3);
    EXPECT_FALSE(m.generation().autoRecalcPending());
    EXPECT_TRUE(m.generation().computing().contains(id));
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().contains(id); }));
    EXPECT_EQ(gate.started().size(), 1u);

    // An edit that leaves no candidate cancels a scheduled run.
    m.document().mutate("Job", [](Project& p) { p.job.safeZ += 1; }); // drops the result: a candidate
    EXPECT_TRUE(m.generation().autoRecalcPending());
    m.document().mutate("Delete", [](Project& p) { p.toolpaths.mutate().clear(); });
    EXPECT_FALSE(m.generation().autoRecalcPending());
    h.clock.advance(1);
    EXPECT_EQ(gate.started().size(), 1u);
}

} // namespace
} // namespace quarn
