#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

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

int niceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Profiles over one rectangle; their ids in order.
std::vector<Uuid> addWorkerProfiles(AppModel& m, int n) {
    const VectorPath rect = rectanglePath(0, 0, 30, 30);
    m.editing().addPaths({rect}, true, "Draw");
    std::vector<Uuid> ids;
    for (int i = 0; i < n; ++i) {
        const ToolpathSpec s = ToolpathRegistry::shared().strategy(ToolpathKind("profile"))
                                   ->defaultSpec("P" + std::to_string(i), Tool::defaults().front(), {rect.id},
                                                 m.document().project().job);
        m.document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
        ids.push_back(s.id);
    }
    return ids;
}

TEST(GenerationWorkers, RunNicerThanTheMainThread) {
    const int mainNice = niceOfThisThread();
    GatedGenerator gate;
    gate.releaseAll();
    ModelHarness h(gate.generate());
    AppModel& m = h.m();
    const std::vector<Uuid> ids = addWorkerProfiles(m, 3);
    m.generation().computeAllStale();
    ASSERT_TRUE(waitUntil(m, [&] { return m.generation().results().size() == 3; }));
    // Nice 5, unless the whole process already runs nicer.
    EXPECT_EQ(gate.nices(), std::vector<int>(3, std::max(mainNice, 5)));
    EXPECT_EQ(niceOfThisThread(), mainNice);
}

// Destroying the model while a generation runs inside its strategy: the
// generation is cancelled, the model waits for the worker, and nothing the
// worker still reads (registry, project copy) is freed under it.
TEST(GenerationShutdown, TheModelCancelsAndWaitsForARunningGeneration) {
    GatedGenerator gate;
    ModelHarness h(gate.generate());
    AppModel& m = h.m();
    const Uuid id = addWorkerProfiles(m, 1).front();
    int published = 0;
    m.generation().followUps().bitAdvice = [&published](AppModel&, const ToolpathSpec&, std::shared_ptr<const ToolpathResult>) {
        ++published;
    };
    m.generation().compute(id);
    gate.awaitStarted(1);

    std::atomic<bool> sawCancel = false;
    // Lets the worker go once the model has cancelled it, or after a while
    // when it never does, so that a fault fails instead of hanging.
    std::thread releaser([&] {
        sawCancel = gate.awaitCancelled(0, std::chrono::seconds(10));
        gate.releaseAll();
    });
    h.model.reset();
    EXPECT_EQ(gate.returned(), 1u); // the worker had ended before the model was gone
    releaser.join();
    EXPECT_TRUE(sawCancel);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(published, 0);
}

} // namespace
} // namespace quarn
