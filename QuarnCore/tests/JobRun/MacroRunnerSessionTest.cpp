/*
 * Runs macros through a real controller session over a fake link, on a task queue whose time is
 * moved by hand. The rig connects, starts a runner and collects the outcomes it reports, so a test
 * can compare them with the bytes written to the link.
 */
#include <gtest/gtest.h>

#include "FakeGrblLink.h"
#include "QuarnCore/JobRun/MacroRunner.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

// The queue is declared first because the link and session are built on it; members are destroyed
// in reverse order, so it also goes last.
struct MacroSessionRig {
    ManualTaskQueue queue{"com.quarn.grbl", 100, 100};
    std::shared_ptr<fake::FakeGrblLink> link;
    std::shared_ptr<GrblConnection> session;
    std::vector<MacroRunner::Outcome> outcomes;

    MacroSessionRig() {
        fake::FakeGrblLink::Options o;
        o.grbl.homingSeconds = 30;
        link = std::make_shared<fake::FakeGrblLink>(queue, o);
        session = GrblConnection::make(queue);
        session->logEvents([](const std::string&) {});
        session->connect(link, 115200, GrblFlavor::grbl11);
        queue.advance(1);
    }
    std::shared_ptr<MacroRunner> run(const Macro& macro) {
        // The callback captures the rig, so the rig must outlive the runner.
        auto runner = MacroRunner::make(*session, macro, queue,
                                        [this](const MacroRunner::Outcome& o) { outcomes.push_back(o); });
        runner->start();
        queue.runPending();
        return runner;
    }
};

} // namespace

TEST(MacroRunnerOnGrblSession, HomingWaitsOutTheFakesThirtySeconds) {
    MacroSessionRig rig;
    auto runner = rig.run(Macro{"Home", {"$H", "G0X5"}});
    // 29 s falls just short of the 30 s homing, and 2 more pass it.
    rig.queue.advance(29);
    EXPECT_TRUE(rig.outcomes.empty());
    rig.queue.advance(2);
    ASSERT_EQ(rig.outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MacroRunner::Finished>(rig.outcomes[0]));
    std::string lines;
    // Status queries are mixed into the written bytes and would split the expected sequence.
    for (char c : rig.link->written())
        if (c != '?') lines += c;
    EXPECT_NE(lines.find("$H\nG0X5\n"), std::string::npos) << lines;
    EXPECT_TRUE(rig.session->isConnected());
}

TEST(MacroRunnerOnGrblSession, ARefusedLineStopsTheMacro) {
    MacroSessionRig rig;
    auto runner = rig.run(Macro{"Probe", {"G0X1", "G5X2", "G0X3"}});
    rig.queue.advance(1);
    ASSERT_EQ(rig.outcomes.size(), 1u);
    const auto* failed = std::get_if<MacroRunner::Failed>(&rig.outcomes[0]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "The controller rejected \u201CG5X2\u201D: Unsupported G-code command. The macro stopped.");
    // The line after the refused one must not reach the controller.
    EXPECT_EQ(rig.link->written().find("G0X3"), std::string::npos);
}
