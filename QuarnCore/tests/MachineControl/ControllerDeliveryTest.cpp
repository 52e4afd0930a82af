/*
 * Checks how what the sessions emit reaches the LaserController. A session's events and console
 * lines are queued for the main queue and change the controller's fields when a test runs that
 * queue. Events are applied from whichever session sends them, while console lines must come from
 * the session active at delivery. In the other direction, the controller's send goes to the active
 * session.
 */
#include "ControllerTestSupport.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;

ConsoleEntry pollReply() { return {"<Idle|MPos:0,0,0>", ConsoleEntry::Kind::received, true}; }

TEST(ControllerDelivery, SessionsAreToldTheNounAndLocalIsActive) {
    ControllerRig rig("machine");
    EXPECT_EQ(rig.local->calls, std::vector<std::string>{"use machine"});
    EXPECT_EQ(rig.marlin->calls, std::vector<std::string>{"use machine"});
    EXPECT_EQ(rig.buildbotics->calls, std::vector<std::string>{"use machine"});
    EXPECT_TRUE(rig.network->calls.empty()); // the relay is not told
    EXPECT_EQ(&rig.controller->connection(), rig.local.get());
}

// Order matters because a later problem replaces an earlier one: both are logged, but "Second." is
// what remains in the field.
TEST(ControllerDelivery, EventsApplyLaterOnTheMainQueueInEmissionOrder) {
    ControllerRig rig;
    rig.local->emit({GrblEvent::Connected{}});
    rig.local->emit({GrblEvent::Welcome{"Grbl 1.1h"}});
    rig.local->emit({GrblEvent::Problem{"First."}});
    rig.local->emit({GrblEvent::Problem{"Second."}});
    EXPECT_FALSE(rig.controller->fields().connected); // nothing happens on the session's thread
    rig.main.runPending();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"event: connected", "event: controller says Grbl 1.1h",
                                                  "event: problem First.", "event: problem Second."}));
    EXPECT_EQ(rig.controller->fields().problem, "Second.");
}

// The local session is the active one here, yet the event from the Buildbotics session still marks
// the controller connected.
TEST(ControllerDelivery, EventsOfInactiveSessionsCountToo) {
    ControllerRig rig;
    rig.deliver(*rig.buildbotics, {GrblEvent::Connected{}});
    EXPECT_TRUE(rig.controller->fields().connected);
}

TEST(ControllerDelivery, NothingArrivesAfterTheControllerIsGone) {
    ControllerRig rig;
    int changes = 0;
    rig.controller->setOnChange([&](LaserController::Topics) { ++changes; });
    rig.local->emit({GrblEvent::Problem{"Late."}});
    rig.local->console(ConsoleEntry::received("ok"));
    // Destroyed with two tasks still queued. Both still run, as the count of 2 shows, so they must
    // notice that the controller is gone and do nothing.
    rig.controller.reset();
    EXPECT_EQ(rig.main.runPending(), 2u);
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(changes, 0);
}

TEST(ControllerDelivery, AConsoleLineShowsOnlyIfItsSessionIsActiveAtDelivery) {
    ControllerRig rig;
    // Gives the controller a serial port, which connectMarlin below relies on.
    rig.devices = {"/dev/ttyACM0"};
    rig.controller->refreshPorts(false);
    rig.local->console(ConsoleEntry::received("ok"));
    rig.marlin->console(ConsoleEntry::received("from marlin"));
    rig.main.runPending();
    ASSERT_EQ(rig.controller->fields().console.lines().size(), 1u);
    EXPECT_EQ(rig.controller->fields().console.lines()[0].entry.text, "ok");

    // Produced while the Grbl session was active, delivered after Marlin took over.
    rig.local->console(ConsoleEntry::received("late grbl line"));
    rig.controller->connectMarlin(250000);
    rig.marlin->console(ConsoleEntry::received("echo:start"));
    rig.main.runPending();
    const auto& lines = rig.controller->fields().console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].entry.text, "echo:start");
}

TEST(ControllerDelivery, StatusPollsShowOnlyWhenAskedFor) {
    ControllerRig rig;
    // Both the poll and its reply carry the poll flag, and both stay hidden while the setting is
    // off.
    rig.local->console({"?", ConsoleEntry::Kind::sent, true});
    rig.local->console(pollReply());
    rig.main.runPending();
    EXPECT_TRUE(rig.controller->fields().console.lines().empty());

    rig.controller->setShowStatusPolls(true);
    EXPECT_EQ(rig.settings.boolean("console.showStatusPolls"), true);
    rig.local->console(pollReply());
    rig.main.runPending();
    ASSERT_EQ(rig.controller->fields().console.lines().size(), 1u);
    EXPECT_TRUE(rig.controller->fields().console.lines()[0].entry.isStatusPoll);

    // The store is filled before the controller is built, so this shows the saved setting being
    // read at startup.
    ControllerRig again("laser", [](MemorySettingsStore& s) { s.setValue("console.showStatusPolls", true); });
    EXPECT_TRUE(again.controller->fields().showStatusPolls);
}

TEST(ControllerDelivery, SendClearsTheProblemAndGoesToTheActiveSession) {
    ControllerRig rig;
    rig.deliver({GrblEvent::Problem{"Old."}});
    // An empty list sends nothing but still clears the problem, so the call log below goes
    // straight from "use laser" to "send $H".
    rig.controller->send({});
    EXPECT_FALSE(rig.controller->fields().problem);
    rig.controller->send({"$H", "G0X0"});
    EXPECT_EQ(rig.local->calls, (std::vector<std::string>{"use laser", "send $H", "send G0X0"}));
}

} // namespace
} // namespace quarn
