// Typed console lines, realtime keys and macros.
#include "ControllerTestSupport.h"

namespace quarn {
namespace {

using controllertest::connectIdentified;
using controllertest::ControllerRig;
using controllertest::streamJob;

// Builds the entry the fake session logs for a realtime key, which holds the byte as a decimal
// number.
std::string realtimeCall(Grbl::Realtime byte) { return "realtime " + std::to_string(int(byte)); }

// Keeps the order and drops kind and poll flag, so tests that care about those read the entry
// itself.
std::vector<std::string> consoleTexts(const LaserController& c) {
    std::vector<std::string> out;
    for (const auto& line : c.fields().console.lines()) out.push_back(line.entry.text);
    return out;
}

// During a job the three permitted keys become the session's job calls pause, resume and stop, not
// raw realtime bytes. Spaces around a key are ignored, and ctrl-x and ^X mean the same. A refused
// entry sends nothing and leaves one console line quoting it; even ? is refused, although it is a
// realtime key.
TEST(ControllerConsole, TypedKeysDuringAJobHoldResumeAndStopAndEverythingElseIsRefused) {
    struct Row {
        const char* typed;
        std::vector<std::string> calls;
        std::vector<std::string> console;
    };
    const std::vector<Row> rows = {
        {"!", {"pause"}, {}},
        {" ~ ", {"resume"}, {}},
        {"ctrl-x", {"stop"}, {}},
        {"^X", {"stop"}, {}},
        {"?",
         {},
         {"\u201C?\u201D wasn't sent: a job is running. Only ! (hold), ~ (resume) and ^X (soft reset) can be sent until "
          "it ends."}},
        {"G0 X1", {}, {"\u201CG0 X1\u201D wasn't sent: a job is running. Only ! (hold), ~ (resume) and ^X (soft "
                       "reset) can be sent until it ends."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ControllerRig rig;
        connectIdentified(rig);
        rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
        // Drops what the setup logged, such as "use laser", so the comparison sees the typed
        // entry's calls alone.
        rig.local->calls.clear();
        rig.controller->sendTyped(row.typed);
        EXPECT_EQ(rig.local->calls, row.calls);
        EXPECT_EQ(consoleTexts(*rig.controller), row.console);
    }
}

TEST(ControllerConsole, IdleLinesAreCleanedAndAQuestionMarkShowsTheNextReplyOnce) {
    ControllerRig rig;
    rig.controller->sendTyped("G0 X1");
    EXPECT_TRUE(rig.local->calls.size() == 1 && rig.local->calls[0] == "use laser"); // not connected: history only
    EXPECT_EQ(rig.controller->fields().history.entries(), std::vector<std::string>{"G0 X1"});

    connectIdentified(rig);
    // Leaves a problem standing so the check below can show that typing a line clears it.
    rig.deliver({GrblEvent::Problem{"Earlier."}});
    rig.local->calls.clear();
    // Comments and spaces are removed before sending: "G0 X10 ; go" goes out as G0X10, and a line
    // that is nothing but a comment leaves nothing to send.
    rig.controller->sendTyped("G0 X10 ; go");
    rig.controller->sendTyped("(only a comment)");
    EXPECT_EQ(rig.local->calls, std::vector<std::string>{"send G0X10"});
    EXPECT_FALSE(rig.controller->fields().problem);

    rig.local->calls.clear();
    rig.controller->sendTyped("?");
    EXPECT_EQ(rig.local->calls, std::vector<std::string>{realtimeCall(Grbl::Realtime::status)});
    // Status replies are normally hidden by their poll flag. After a typed ? the next one is shown
    // with the flag cleared, and the second, identical reply is hidden again, so the console ends
    // with two lines and not three.
    const ConsoleEntry reply{"<Idle|MPos:0,0,0>", ConsoleEntry::Kind::received, true};
    rig.local->console(reply);
    rig.local->console(reply);
    rig.main.runPending();
    EXPECT_EQ(consoleTexts(*rig.controller), (std::vector<std::string>{"?", "<Idle|MPos:0,0,0>"}));
    EXPECT_FALSE(rig.controller->fields().console.lines().back().entry.isStatusPoll);
}

TEST(ControllerMacros, RefusalsComeInOrderWithTheirWords) {
    const std::string stillFinding =
        "Macro \u201CInfo\u201D wasn't run: Tavren is still finding out which controller this is. Try again in a moment.";
    // The before step brings the rig into the state that causes the refusal. The macro is named
    // Info in every row, so the whole message can be compared.
    struct Row {
        const char* name;
        std::function<void(ControllerRig&)> before;
        std::vector<std::string> lines;
        std::string refusal;
    };
    // Connected, but identification has ended without a result. This differs from the first row,
    // where it is still going on and the user is told to try again.
    auto unknown = [](ControllerRig& rig) {
        rig.deliver({GrblEvent::Connected{}});
        rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
    };
    auto running = [](ControllerRig& rig) {
        connectIdentified(rig);
        rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
    };
    const std::vector<Row> rows = {
        {"identifying", [](ControllerRig& rig) { rig.deliver({GrblEvent::Connected{}}); }, {"$X"}, stillFinding},
        {"unknown and not read-only", unknown, {"$I", "$H"},
         "Macro \u201CInfo\u201D: \u201CInfo\u201D wasn't sent: Tavren doesn't know this controller yet, so the "
         "console is read-only."},
        {"unknown and a resume key", unknown, {"~"},
         "Macro \u201CInfo\u201D: \u201CInfo\u201D wasn't sent: Tavren doesn't know this controller yet, so the "
         "console is read-only."},
        {"a job runs", running, {"!", "G0X1"},
         "Macro \u201CInfo\u201D: \u201CG0X1\u201D wasn't sent: a job is running. Only ! (hold), ~ (resume) and ^X "
         "(soft reset) can be sent until it ends."},
        {"a Marlin board", [](ControllerRig& rig) {
             rig.controller->useFamily(ControllerFamily::marlin, std::nullopt);
             connectIdentified(rig);
         },
         {"G28", " $H"}, "Macro \u201CInfo\u201D wasn't run: Marlin doesn't use $ commands."},
        {"a Next Wave controller", [](ControllerRig& rig) {
             // The port must be listed before connect, which here selects the Next Wave flavor
             // that the refusal depends on.
             rig.devices = {"/dev/ttyUSB0"};
             rig.controller->refreshPorts(false);
             rig.controller->connect(115200, GrblFlavor::nextWave, std::nullopt, {});
             connectIdentified(rig);
         },
         {"$ $"}, "Macro \u201CInfo\u201D wasn't run: this controller doesn't answer $$ (its settings are locked)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerRig rig;
        row.before(rig);
        rig.local->calls.clear();
        rig.controller->run(Macro{"Info", row.lines});
        // Runs whatever a runner might have queued, so the empty call list shows that none was
        // started.
        rig.macro.runPending();
        EXPECT_TRUE(rig.local->calls.empty());
        EXPECT_EQ(consoleTexts(*rig.controller), std::vector<std::string>{row.refusal});
        EXPECT_FALSE(rig.controller->fields().macroRunning);
    }
}

TEST(ControllerMacros, AnUnknownControllerRunsReadOnlyMacrosAndNamesTheRefusedOne) {
    ControllerRig rig;
    rig.deliver({GrblEvent::Connected{}});
    rig.deliver({GrblEvent::Unidentified{ControllerNotice("laser", std::nullopt, std::nullopt)}});
    rig.controller->run(Macro{"Look", {"$H"}});
    // The refused macro is also recorded in the controller notice, under its own name.
    EXPECT_EQ(rig.controller->fields().controllerNotice->refused, "Macro \u201CLook\u201D");
    EXPECT_EQ(rig.log.back(), "controller: \u201CMacro \u201CLook\u201D\u201D refused: the controller isn't identified");

    rig.local->calls.clear();
    // Both commands only read, so an unidentified controller may get them. The empty line is
    // skipped: three lines lead to two sends.
    rig.controller->run(Macro{"Info", {"$I", "", "$$"}});
    rig.macro.runPending();
    EXPECT_EQ(rig.controller->fields().macroRunning, "Info");
    EXPECT_EQ(rig.local->calls, std::vector<std::string>{"send $I"});
    // One macro runs at a time, even if the second has the same name. The refusal must not disturb
    // the first, which goes on below.
    rig.controller->run(Macro{"Info", {"$I"}});
    EXPECT_EQ(consoleTexts(*rig.controller).back(), "\u201CInfo\u201D wasn't run: \u201CInfo\u201D is still running.");

    // The runner waits for each answer, then reports back on the main queue.
    for (const std::string line : {"$I", "$$"}) {
        rig.local->console({line, ConsoleEntry::Kind::sent, false});
        rig.local->console({"ok", ConsoleEntry::Kind::received, false});
        rig.macro.runPending();
    }
    EXPECT_EQ(rig.local->calls, (std::vector<std::string>{"send $I", "send $$"}));
    // The runner has finished on its own queue, but macroRunning clears when the main queue takes
    // its report.
    rig.main.runPending();
    EXPECT_FALSE(rig.controller->fields().macroRunning);
    EXPECT_FALSE(rig.controller->fields().problem);
}

// The limit depends on the line: 10 s for a move, 120 s for homing with $H. At 9.9 s and 119.9 s
// the macro must still be running, and the last tenth makes it fail.
TEST(ControllerMacros, ALineWithoutAnswerFailsAfterItsLimit) {
    struct Row {
        const char* line;
        double quiet;   // still waiting after this long
        double limit;
    };
    for (const auto& row : std::vector<Row>{{"G0X1", 9.9, 10}, {"$H", 119.9, 120}}) {
        SCOPED_TRACE(row.line);
        ControllerRig rig;
        connectIdentified(rig);
        rig.controller->run(Macro{"Home", {row.line}});
        rig.macro.runPending();
        rig.local->console({row.line, ConsoleEntry::Kind::sent, false});
        // The limit runs on the macro queue's clock, so that one is advanced. The main queue then
        // runs to let a report through, if there is one.
        rig.macro.advance(row.quiet);
        rig.main.runPending();
        EXPECT_EQ(rig.controller->fields().macroRunning, "Home");
        rig.macro.advance(row.limit - row.quiet);
        rig.main.runPending();
        const std::string failure = "Macro \u201CHome\u201D: No answer to \u201C" + std::string(row.line) + "\u201D after " +
                                    std::to_string(int(row.limit)) + " s; the macro stopped.";
        EXPECT_FALSE(rig.controller->fields().macroRunning);
        // The failure is shown twice with the same words, as the problem and as the last console
        // line, marked as an error.
        EXPECT_EQ(rig.controller->fields().problem, failure);
        EXPECT_EQ(rig.controller->fields().console.lines().back().entry,
                  (ConsoleEntry{failure, ConsoleEntry::Kind::error, false}));
    }
}

TEST(ControllerMacros, ADisconnectCancelsTheRunningMacro) {
    ControllerRig rig;
    connectIdentified(rig);
    rig.controller->run(Macro{"Home", {"$H"}});
    rig.macro.runPending();
    // The disconnect is applied on the main queue, the runner notices the cancel on its own, and
    // its report comes back to the main queue. That is why the two are run in this order.
    rig.deliver({GrblEvent::Disconnected{}});
    rig.macro.runPending();
    rig.main.runPending();
    EXPECT_FALSE(rig.controller->fields().macroRunning);
    EXPECT_EQ(rig.controller->fields().problem, "Macro \u201CHome\u201D: Canceled.");
}

// The lines go straight to the Buildbotics session in order, with ? sent as a realtime key between
// the two moves. Nothing waits for an answer, so no task is queued and macroRunning stays empty.
// The log was not cleared, hence "use laser" in front.
TEST(ControllerMacros, ABuildboticsMacroIsSentAtOnceWithoutARunner) {
    ControllerRig rig;
    const NetworkController onefinity{"onefinity.local", "", ""};
    rig.controller->useFamily(ControllerFamily::buildbotics, onefinity);
    rig.controller->connectBuildbotics(onefinity);
    connectIdentified(rig, rig.buildbotics.get());
    rig.controller->run(Macro{"Park", {"G0 Z5", "?", "G0 X0 Y0"}});
    EXPECT_EQ(rig.buildbotics->calls, (std::vector<std::string>{"use laser", "send G0Z5",
                                                                realtimeCall(Grbl::Realtime::status), "send G0X0Y0"}));
    EXPECT_FALSE(rig.controller->fields().macroRunning);
    EXPECT_EQ(rig.macro.pendingTasks(), 0u);
}

// A macro made up of permitted keys is let through during a job and handled like typed ones: !
// becomes pause. It needs no runner, so the call is there without running the macro queue.
TEST(ControllerMacros, ABusyControllerTakesAMacroOfRealtimeKeysAsJobCommands) {
    ControllerRig rig;
    connectIdentified(rig);
    rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 10}});
    rig.local->calls.clear();
    rig.controller->run(Macro{"Pause", {"!"}});
    EXPECT_EQ(rig.local->calls, std::vector<std::string>{"pause"});
    EXPECT_FALSE(rig.controller->fields().macroRunning);
}

} // namespace
} // namespace quarn
