/*
 * Drives a whole MarlinConnection without hardware or real time. ScriptLink stands in for the port
 * and records what is written, Session collects the events, log lines and console entries, and a
 * ManualTaskQueue moves time only when a test advances it. A call on the connection takes effect
 * once the queue runs, so tests call runPending, or feed a reply, before they look at results. The
 * session sends a line and waits for its "ok", which is why most tests step forward by answering
 * "ok" and then checking the last line written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

// A link whose peer is the test: it records the lines written and hands the
// test's replies to the session on the queue.
class ScriptLink : public MachineLink {
  public:
    int baud = 0;
    std::vector<std::string> lines;
    std::string failWrites; // a write containing this throws
    bool closed = false;
    DataHandler onData;
    CloseHandler onClose;

    // Keeping the handlers is what lets a test play the board: calling onData delivers bytes,
    // calling onClose reports a lost port. The queue argument is unused because tests run the
    // queue themselves.
    void open(int b, TaskQueue&, DataHandler d, CloseHandler c) override {
        baud = b;
        onData = std::move(d);
        onClose = std::move(c);
    }
    void write(const std::string& bytes) override {
        // Checked before recording, so a write that throws leaves no trace in lines.
        if (!failWrites.empty() && bytes.find(failWrites) != std::string::npos) throw std::runtime_error("Cable pulled.");
        // Each write must be one complete line; the newline is then removed so tests can compare
        // plain text.
        ASSERT_EQ(bytes.back(), '\n');
        lines.push_back(bytes.substr(0, bytes.size() - 1));
    }
    // Only notes the call and does not report back through onClose, so a Disconnected event seen
    // after it comes from the session itself.
    void close() override { closed = true; }
    long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
};

// One connection together with everything it reported, in order of arrival. The constructor
// already opens the first link, so a test starts with the port open and the session waiting for
// the board.
struct Session {
    // Declared before the connection, so it is built first and destroyed last.
    ManualTaskQueue queue{"com.quarn.marlin"};
    std::shared_ptr<MarlinConnection> s;
    // One entry per port opening. Old links are kept so a test can check that they were closed or
    // make them report late.
    std::vector<std::shared_ptr<ScriptLink>> links;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;
    std::vector<ConsoleEntry> console;

    explicit Session(MarlinTimings t = {}) {
        s = MarlinConnection::make(queue, {}, t);
        // The listeners are attached before connect, otherwise the Connected event and the first
        // log lines would be missed.
        s->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        s->logEvents([this](const std::string& l) { log.push_back(l); });
        s->addConsoleListener([this](const ConsoleEntry& e) { console.push_back(e); });
        // The factory runs again for each rate the session tries, so links.size() counts the
        // attempts.
        s->connect([this] {
            links.push_back(std::make_shared<ScriptLink>());
            return links.back();
        }, {250000, 115200});
        queue.runPending();
    }
    ScriptLink& link() { return *links.back(); }
    // The text goes in as raw bytes, without adding a line end, so tests can also deliver part of
    // a line or several lines at once.
    void say(const std::string& text) {
        link().onData(text);
        queue.runPending();
    }
    void line(const std::string& text) { say(text + "\n"); }
    // Identifies as a Marlin with the given capability lines, then answers the first poll.
    void identify(const std::vector<std::string>& caps = {"Cap:EMERGENCY_PARSER:1"}) {
        line("start");
        // A "start" from the board shortens the wait before M115 to 0.3 s; without it the session
        // waits 2.5 s.
        queue.advance(0.3);
        EXPECT_EQ(link().lines.back(), "M115");
        line("FIRMWARE_NAME:Marlin 2.1.2.1 (Github) MACHINE_TYPE:Ender-3");
        // Capabilities must come before the "ok", since that ends the answer to M115 and settles
        // who the controller is.
        for (const auto& c : caps) line(c);
        line("ok");
        okAll();
    }
    // Answers "ok" to everything written until the session writes nothing new.
    void okAll(int limit = 100000) {
        // The last "ok" is always one more than needed: it is the one that brings no new line. The
        // loop also ends when the session is waiting on a timer, such as the pause after M410, so
        // such tests advance the queue and call this again. The limit keeps a session that always
        // has another line from looping forever.
        for (int i = 0; i < limit; ++i) {
            const std::size_t before = link().lines.size();
            line("ok");
            if (link().lines.size() == before) return;
        }
    }
    // Picks out the events of one type and keeps their order, so back() is the latest one of that
    // type.
    template <class T> std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto p = e.as<T>()) out.push_back(*p);
        return out;
    }
    bool logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }
    // For log lines that end in a duration or other changing text; logged() needs the whole line
    // to match.
    bool loggedPrefix(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
};

// At each rate the session waits 2.5 s for the board to boot, sends M115 and allows 4 s for an
// answer. The checks just before and at 2.5 s and 4 s fix both limits. After the last rate it
// stays connected but read-only.
TEST(MarlinSessionIdentify, NoAnswerTriesBothRatesThenReadOnly) {
    Session t;
    ASSERT_EQ(t.links.size(), 1u);
    EXPECT_EQ(t.link().baud, 250000);
    EXPECT_EQ(t.all<GrblEvent::Connected>().size(), 1u);
    t.queue.advance(2.49);
    EXPECT_TRUE(t.link().lines.empty());
    t.queue.advance(0.01);
    EXPECT_EQ(t.link().lines, std::vector<std::string>{"M115"});
    const int first = t.s->attempt();
    t.queue.advance(3.99);
    EXPECT_EQ(t.links.size(), 1u);
    t.queue.advance(0.01);
    ASSERT_EQ(t.links.size(), 2u);
    EXPECT_TRUE(t.links[0]->closed);
    EXPECT_EQ(t.link().baud, 115200);
    // The attempt number goes up with each reopened port, which tells the tries apart.
    EXPECT_EQ(t.s->attempt(), first + 1);
    EXPECT_TRUE(t.logged("marlin: no answer to M115 at 250000 baud; trying 115200"));
    // The old link's late close report is not this session's business.
    t.links[0]->onClose(std::string("gone"));
    t.queue.runPending();
    EXPECT_TRUE(t.all<GrblEvent::Disconnected>().empty());
    // One full round at the second rate, 6.5 s in all, with no third attempt after it.
    t.queue.advance(2.5 + 4);
    EXPECT_EQ(t.link().count("M115"), 1);
    EXPECT_EQ(t.s->gate(), MarlinConnection::Gate::readOnly);
    EXPECT_TRUE(t.logged("controller: not identified (no answer to M115 at 250000 or 115200 baud); heard nothing; "
                         "the console is read-only"));
    ASSERT_EQ(t.all<GrblEvent::Unidentified>().size(), 1u);
    EXPECT_EQ(t.all<GrblEvent::Unidentified>()[0].notice,
              ControllerNotice(ControllerFamily::marlin, "machine", std::nullopt, std::nullopt));
    // M115 never shows on the console.
    for (const auto& e : t.console) EXPECT_NE(e.text, "M115");
}

// A board that answers but is not Marlin is settled at once, without trying the other rate. The
// log quotes what was heard but leaves out the "ok", so the second row lists just "start".
TEST(MarlinSessionIdentify, AnswersThatAreNotMarlin) {
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"FIRMWARE_NAME:Grbl 1.1h", "ok"}, "controller: not identified (M115 says \u201CGrbl 1.1h\u201D); heard "
                                            "\u201Cstart\u201D, \u201CFIRMWARE_NAME:Grbl 1.1h\u201D; the console is read-only"},
        {{"ok"}, "controller: not identified (M115 didn't name the firmware); heard \u201Cstart\u201D; the console is "
                  "read-only"},
    };
    for (const auto& [replies, logLine] : rows) {
        Session t;
        t.line("start");
        t.queue.advance(0.3);
        // Still inside the 4 s allowed for the answer, so the session goes on waiting for the
        // reply to its one M115.
        t.queue.advance(2.5); // the boot wait does not ask again
        EXPECT_EQ(t.link().count("M115"), 1);
        for (const auto& r : replies) t.line(r);
        EXPECT_EQ(t.s->gate(), MarlinConnection::Gate::readOnly);
        EXPECT_TRUE(t.logged(logLine)) << logLine;
        EXPECT_EQ(t.all<GrblEvent::Unidentified>().size(), 1u);
    }
}

// Lines typed too early are held, already stripped of their comments, and go out in the order they
// came. G90 precedes them so they run in absolute mode, and the first position poll, M114, comes
// after them.
TEST(MarlinSessionIdentify, IdentifiedReplaysHeldLinesInOrder) {
    Session t;
    t.s->send("M503 ; settings");
    t.s->send("G0 X1");
    t.queue.runPending();
    EXPECT_TRUE(t.logged("controller: \u201CM503\u201D waits until the controller is identified"));
    t.identify();
    EXPECT_TRUE(t.logged("controller: Marlin 2.1.2.1 (Ender-3) (from its M115), 250000 baud"));
    EXPECT_NE(std::find(t.console.begin(), t.console.end(),
                        ConsoleEntry{"Controller: Marlin 2.1.2.1 (Ender-3)", ConsoleEntry::Kind::received, false}),
              t.console.end());
    ASSERT_EQ(t.all<GrblEvent::Identified>().size(), 1u);
    EXPECT_EQ(t.all<GrblEvent::Identified>()[0].identity.board, "Ender-3");
    EXPECT_EQ(t.link().lines, (std::vector<std::string>{"M115", "G90", "M503", "G0 X1", "M114"}));
}

// When identification fails, the held lines are sorted rather than dropped together: the read-only
// ones, m114 and M119, are sent as typed, and G28 and G0 X5 are refused. A single notice covers
// the lot.
TEST(MarlinSessionIdentify, ReadOnlyGateNamesTheFirstRefusedLine) {
    Session t;
    t.s->send("m114");
    t.s->send("G28");
    t.s->send("M119");
    t.s->send("G0 X5");
    t.s->start({"G0 X1"}, "job");
    // No "start" was heard, so the full boot wait has to pass before M115 goes out. The bare "ok"
    // that follows names no firmware and leaves the gate read-only.
    t.queue.advance(2.5);
    t.line("ok");
    t.okAll();
    EXPECT_EQ(t.link().lines, (std::vector<std::string>{"M115", "m114", "M119"}));
    auto notices = t.all<GrblEvent::Unidentified>();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].notice.refused, "Start"); // a waiting job outranks the lines
    EXPECT_NE(std::find(t.console.begin(), t.console.end(),
                        ConsoleEntry{"\u201CG28\u201D wasn't sent: Tavren doesn't know this controller yet, so the "
                                     "console is read-only.",
                                     ConsoleEntry::Kind::error, false}),
              t.console.end());
    t.s->send("m 1 1 2");
    t.s->jog(1, 0, 0, 100);
    t.queue.runPending();
    notices = t.all<GrblEvent::Unidentified>();
    // One notice from before plus one for each of the two refusals. An emergency stop typed as "m
    // 1 1 2" is turned down like other lines while the gate is read-only, and the notice quotes it
    // as typed.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[1].notice.refused, "m 1 1 2");
    EXPECT_EQ(notices[2].notice.refused, "Jog");
    EXPECT_TRUE(t.logged("controller: \u201CJog\u201D refused: the controller isn't identified"));
    EXPECT_EQ(t.link().count("M112"), 0);
}

TEST(MarlinSessionIdentify, RefusedLineWithoutAJob) {
    Session t;
    t.s->send("M114");
    t.s->send("G28");
    // Both rates in turn, 2.5 s of boot wait and 4 s for the answer each. M114 is allowed, so the
    // first refused line is G28.
    t.queue.advance(2.5 + 4 + 2.5 + 4);
    auto notices = t.all<GrblEvent::Unidentified>();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].notice.refused, "G28");
}

// The comment-only first line is dropped before counting, so the job has 2 lines and G0 X0 is N1.
TEST(MarlinSessionJob, NumberedLinesResendsAndFinish) {
    Session t;
    t.identify();
    t.link().lines.clear();
    t.s->start({"; header", "G0 X0", "G1 X10 F600 (cut)"}, "job");
    t.queue.runPending();
    // M110 N0 resets the board's line counter, so the first job line can be N1. N1 itself goes out
    // at the second "ok".
    EXPECT_EQ(t.link().lines, std::vector<std::string>{"M110 N0"});
    t.line("ok");
    t.line("ok");
    EXPECT_EQ(t.link().lines.back(), "N1 G0 X0*96");
    // The board asks for N1 again: same line, same number, the count does not move.
    t.line("Error:checksum mismatch, Last Line: 0");
    t.line("Resend: 1");
    // The resend waits for this "ok". The board sends one after its request, and writing earlier
    // would leave the replies one step ahead of the lines.
    t.line("ok");
    EXPECT_EQ(t.link().lines.back(), "N1 G0 X0*96");
    EXPECT_TRUE(t.logged("stream: Marlin asked for line N1 again (job line 1), resend 1"));
    EXPECT_EQ(t.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::running, 0, 2}));
    t.line("ok");
    EXPECT_EQ(t.link().lines.back(), Marlin::numbered(2, "G1 X10 F600"));
    t.line("ok");
    // M400 makes the board answer only when its planned moves are done, so the job counts as
    // finished when the motion ends and not when the last line is accepted.
    EXPECT_EQ(t.link().lines.back(), "M400");
    t.line("ok");
    t.queue.runPending();
    EXPECT_EQ(t.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_EQ(t.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::none, 0, 0}));
    // A job reports either JobFinished or JobEnded; here it ran to its end, so there must be no
    // JobEnded.
    EXPECT_TRUE(t.all<GrblEvent::JobEnded>().empty());
    EXPECT_TRUE(t.loggedPrefix("stream: finished 2 lines in "));
}

// A line that keeps arriving damaged must not be repeated forever. The session serves five resends
// and holds the job at the sixth request.
TEST(MarlinSessionJob, SixthResendHoldsAndResumeSendsAgain) {
    Session t;
    t.identify();
    t.s->start({"G0 X0", "G0 X1"}, "job");
    t.queue.runPending();
    t.line("ok");
    t.line("ok");
    ASSERT_EQ(t.link().lines.back(), "N1 G0 X0*96");
    for (int i = 0; i < 6; ++i) {
        t.line("Resend: 1");
        t.line("ok");
    }
    // One first send plus five resends makes 6; the sixth pass of the loop writes nothing.
    EXPECT_EQ(t.link().count("N1 G0 X0*96"), 6); // five resends served
    ASSERT_EQ(t.all<GrblEvent::LineError>().size(), 1u);
    EXPECT_EQ(t.all<GrblEvent::LineError>()[0], (GrblEvent::LineError{"G0 X0", 0, MarlinText::resendFailed}));
    EXPECT_EQ(t.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::heldOnError, 0, 2}));
    t.s->resume();
    t.queue.runPending();
    // Resume sends the held line again under the same number, so nothing is skipped.
    EXPECT_EQ(t.link().count("N1 G0 X0*96"), 7);
}

// The long line has 6 + 84 = 90 characters. "N2 ", the asterisk and a three-digit checksum would
// bring it to 97, past the 95 that Marlin reads, so it goes out without number and checksum. The
// line with a backslash is sent plain too.
TEST(MarlinSessionJob, LinesThatCannotBeNumbered) {
    Session t;
    t.identify();
    const std::string long90 = "G1 X1 " + std::string(84, '0');
    t.s->start({"G0 X0", long90, "M117 a\\b", "G0 X2"}, "job");
    t.queue.runPending();
    t.okAll();
    const auto& w = t.link().lines;
    EXPECT_NE(std::find(w.begin(), w.end(), long90), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), "M117 a\\b"), w.end());
    // Plain lines use up no number: G0 X2 is the fourth line of the job but only the second
    // numbered one, hence N2.
    EXPECT_NE(std::find(w.begin(), w.end(), Marlin::numbered(2, "G0 X2")), w.end());
}

// A refused program must leave the board untouched, so the count of written lines stays the same
// and not even M110 is sent. Arcs are refused here because the board reported ARCS:0.
TEST(MarlinSessionJob, RefusedPrograms) {
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"G20"}, "Line 1 asks for inches (G20), which Marlin ignores: the file would run with its inch numbers as "
                  "millimeters. Write the file with the Marlin post (millimeters)."},
        {{"G0 X0", "G2 X1 Y1 I1"}, MarlinText::noArcs},
        // A Grbl command in the job would be skipped, the rest run without it.
        {{"G21", "$H", "G0 X1"},
         "Line 2 \u201C$H\u201D is a GRBL command, which Marlin doesn't run: it would skip the line and run the rest "
         "of the job without it. Make the file with the Marlin post, then run it."},
    };
    for (const auto& [program, problem] : rows) {
        Session t;
        t.identify({"Cap:ARCS:0"});
        const auto before = t.link().lines.size();
        t.s->start(program, "job");
        t.queue.runPending();
        EXPECT_EQ(t.all<GrblEvent::Problem>().back().message, problem);
        EXPECT_TRUE(t.logged("stream: not started: " + problem));
        EXPECT_EQ(t.link().lines.size(), before);
    }
}

TEST(MarlinSessionJob, UnknownMotionHoldsTheJob) {
    Session t;
    t.identify();
    t.s->start({"G5 X1", "G0 X1"}, "job");
    t.queue.runPending();
    t.line("ok");
    t.line("ok");
    // Comes while N1 is in flight. The board has skipped a move, so going on would cut from the
    // wrong place; the job is held at once, before the "ok" arrives.
    t.line("echo:Unknown command: \"G5 X1\"");
    EXPECT_EQ(t.s->jobState(), GrblJobState::heldOnError);
    EXPECT_EQ(t.all<GrblEvent::LineError>().size(), 1u);
    EXPECT_TRUE(t.logged("stream: Marlin skipped \u201CG5 X1\u201D (unknown command)"));
}

// The order of a stop is fixed: answer to the line in flight, M410, its "ok", 1.2 s of settling,
// then M5, M107 and G90. JobEnded comes only after that.
TEST(MarlinSessionStop, QuickStopThenSpindleAndFanOff) {
    Session t;
    t.identify();
    t.s->start({"G0 X0", "G0 X1", "G0 X2"}, "job");
    t.queue.runPending();
    t.line("ok");
    t.line("ok"); // N1 in flight
    t.s->stop();
    t.queue.runPending();
    // The job's own total, not the lines sent before the stop.
    EXPECT_EQ(t.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::stopping, 0, 3}));
    t.line("ok");
    // M410 waits for the "ok" of N1, since the session keeps one line in flight at a time.
    EXPECT_EQ(t.link().lines.back(), "M410");
    t.line("ok");
    EXPECT_TRUE(t.s->stopping());
    // Just short of the 1.2 s settling time, the job must still count as stopping.
    t.queue.advance(1.19);
    EXPECT_TRUE(t.all<GrblEvent::JobEnded>().empty());
    t.queue.advance(0.01);
    t.okAll();
    const auto& w = t.link().lines;
    const auto at = std::find(w.begin(), w.end(), "M410");
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 4), (std::vector<std::string>{"M5", "M107", "G90"}));
    EXPECT_EQ(t.all<GrblEvent::JobEnded>(), std::vector<GrblEvent::JobEnded>{{MarlinText::stopped}});
    EXPECT_FALSE(t.s->stopping());
}

// A board with the emergency parser acts on M112 as it arrives, so the session writes it past the
// line in flight, closes the link and ends the job. Without that capability the board reads M112
// in its turn; the link stays open and the user is told so.
TEST(MarlinSessionStop, EmergencyStopByCapability) {
    {
        Session t;
        t.identify({"Cap:EMERGENCY_PARSER:1"});
        t.s->start({"G0 X0", "G0 X1"}, "job");
        t.queue.runPending();
        t.line("ok");
        t.line("ok");
        t.s->send("m 1 1 2");
        t.queue.runPending();
        EXPECT_EQ(t.link().lines.back(), "M112");
        EXPECT_TRUE(t.link().closed);
        EXPECT_EQ(t.all<GrblEvent::Disconnected>(),
                  std::vector<GrblEvent::Disconnected>{{std::string(MarlinText::emergencyStop)}});
        EXPECT_EQ(t.all<GrblEvent::JobEnded>(), std::vector<GrblEvent::JobEnded>{{MarlinText::emergencyStop}});
    }
    {
        Session t;
        // Empty braces pass an empty capability list here, not the default one with the emergency
        // parser.
        t.identify({});
        t.s->send("M112");
        t.queue.runPending();
        EXPECT_EQ(t.link().lines.back(), "M112");
        EXPECT_FALSE(t.link().closed);
        EXPECT_EQ(t.all<GrblEvent::Problem>().back().message, MarlinText::emergencyStopQueued);
    }
}

// Three ways a board can give up during a job. Halted needs a reset, so the session disconnects.
// Stopped can be cleared, so it raises an alarm and stays connected. A "start" means the board has
// rebooted, and the job is lost.
TEST(MarlinSessionReplies, HaltStoppedAndRestart) {
    {
        Session t;
        t.identify();
        t.s->start({"G0 X0"}, "job");
        t.queue.runPending();
        t.line("Error:Printer halted. kill() called!");
        EXPECT_EQ(t.all<GrblEvent::Disconnected>(),
                  std::vector<GrblEvent::Disconnected>{{MarlinText::halted("Printer halted. kill() called!")}});
    }
    {
        Session t;
        t.identify();
        t.s->start({"G0 X0"}, "job");
        t.queue.runPending();
        t.line("Error:Printer stopped due to errors. Fix the error and use M999 to restart.");
        EXPECT_EQ(t.all<GrblEvent::Alarm>().size(), 1u);
        EXPECT_EQ(t.all<GrblEvent::JobEnded>().size(), 1u);
        EXPECT_EQ(t.all<GrblEvent::Status>().back().status.state, "Alarm");
        // Unlock sends M999, but the state turns to Idle only with the next position report.
        t.s->unlock();
        t.queue.runPending();
        t.okAll();
        EXPECT_EQ(t.link().count("M999"), 1);
        t.line("X:0.00 Y:0.00 Z:0.00");
        EXPECT_EQ(t.all<GrblEvent::Status>().back().status.state, "Idle");
    }
    {
        Session t;
        t.identify();
        t.s->start({"G0 X0"}, "job");
        t.queue.runPending();
        t.line("start");
        EXPECT_EQ(t.all<GrblEvent::JobEnded>(),
                  std::vector<GrblEvent::JobEnded>{{"The controller reset. Start the job again when ready."}});
        EXPECT_EQ(t.all<GrblEvent::Welcome>(), std::vector<GrblEvent::Welcome>{{"start"}});
        // The restarted board is still the same controller, so it is not identified again.
        EXPECT_EQ(t.s->gate(), MarlinConnection::Gate::open);
    }
}

// A sent line may stay unanswered for a limited time. The short limit is for ordinary commands. A
// job line may take long without a sign of life, so it gets the long limit until the board has
// shown that it sends busy reports.
TEST(MarlinSessionWatchdog, LimitsAndKeepAlive) {
    MarlinTimings times;
    times.silenceLimit = 20;
    times.longSilenceLimit = 180;
    {
        // A plain command: strictly after 20 s.
        Session t(times);
        t.identify();
        t.s->send("G0 X1");
        t.queue.runPending();
        t.queue.advance(20);
        EXPECT_TRUE(t.all<GrblEvent::Disconnected>().empty());
        // Exactly 20 s is still allowed; the next quarter second goes over the limit.
        t.queue.advance(0.25);
        ASSERT_EQ(t.all<GrblEvent::Disconnected>().size(), 1u);
        EXPECT_EQ(t.all<GrblEvent::Disconnected>()[0].reason, MarlinText::stoppedAnswering("machine", false));
    }
    {
        // A job line before any busy report: the long limit.
        Session t(times);
        t.identify();
        t.s->start({"G1 X100 F10"}, "job");
        t.queue.runPending();
        t.line("ok");
        t.line("ok");
        // Five times the short limit but below the 180 s that apply to this line.
        t.queue.advance(100);
        EXPECT_TRUE(t.all<GrblEvent::Disconnected>().empty());
        // After a busy report the ordinary limit holds, and busy lines keep the watchdog quiet.
        for (int i = 0; i < 100; ++i) {
            // 200 s in total, longer than either limit, but never more than 2 s without a report.
            t.line("echo:busy: processing");
            t.queue.advance(2);
        }
        EXPECT_TRUE(t.all<GrblEvent::Disconnected>().empty());
        // The last busy line is already 2 s old, so this makes 20.5 s of silence. That the session
        // gives up here shows the short limit now applies to the job line.
        t.queue.advance(18.5);
        ASSERT_EQ(t.all<GrblEvent::Disconnected>().size(), 1u);
        EXPECT_EQ(t.all<GrblEvent::JobEnded>(),
                  std::vector<GrblEvent::JobEnded>{{"The controller stopped answering."}});
        EXPECT_TRUE(t.loggedPrefix("watchdog: no reply for 20.2 s (limit 20 s) to \u201CN1 G1 X100 F10*"));
    }
}

// However the connection is lost, the user must get one Disconnected, one JobEnded with the same
// reason and one return to no job. The four cases are a line in flight, M410 in flight, the
// settling time after M410, and a write that throws.
TEST(MarlinSessionClose, EachEndGivesOneOfEverything) {
    enum class When { midJob, midStop, inSettle, writeFails };
    for (When when : {When::midJob, When::midStop, When::inSettle, When::writeFails}) {
        Session t;
        t.identify();
        t.s->start({"G0 X0", "G0 X1", "G0 X2"}, "job");
        t.queue.runPending();
        t.line("ok");
        if (when == When::writeFails) {
            // Set after the first "ok", so the lines before N1 still go through and the failure
            // hits the first job line.
            t.link().failWrites = "N1";
            t.line("ok");
        } else {
            t.line("ok");
            if (when != When::midJob) {
                t.s->stop();
                t.queue.runPending();
                t.line("ok");
                if (when == When::inSettle) t.line("ok");
            }
            t.link().onClose(std::string("The port closed."));
            t.queue.runPending();
        }
        // Longer than the 1.2 s settling time, so a timer left over from the stop would fire here
        // and show up as a second event.
        t.queue.advance(2);
        const std::string reason = when == When::writeFails ? "Cable pulled." : "The port closed.";
        EXPECT_EQ(t.all<GrblEvent::Disconnected>(), std::vector<GrblEvent::Disconnected>{{reason}});
        EXPECT_EQ(t.all<GrblEvent::JobEnded>(), std::vector<GrblEvent::JobEnded>{{reason}});
        EXPECT_EQ(std::count(t.events.begin(), t.events.end(), GrblEvent{GrblEvent::Job{GrblJobState::none, 0, 0}}), 1);
        EXPECT_FALSE(t.s->stopping());
    }
}

// Grbl commands, homing and overrides each get their own explanation, in the order they were asked
// for.
TEST(MarlinSessionCommands, ConsoleJogHomeAndOverrides) {
    Session t;
    t.identify();
    t.console.clear();
    t.s->send("$H");
    t.s->home();
    t.s->realtime(Grbl::Realtime::feedPlus);
    t.queue.runPending();
    const auto problems = t.all<GrblEvent::Problem>();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].message, MarlinText::grblCommand);
    EXPECT_EQ(problems[1].message, *MachineCapabilities::marlin().reason(MachineFeature::home));
    EXPECT_EQ(problems[2].message, "Marlin has no feed or spindle overrides while a job runs.");
    t.s->jog(1, 0, 0, 600);
    // Both jogs arrive before any "ok", so the first one's move is still queued behind its G91.
    // The second is dropped, not stacked up, which keeps the machine from running on after the
    // user lets go.
    t.s->jog(0, 1, 0, 600);
    t.queue.runPending();
    EXPECT_TRUE(t.logged("jog: dropped (the last jog hasn't gone yet)"));
    t.okAll();
    EXPECT_EQ(t.link().count("G1 X1.000 F600"), 1);
    EXPECT_EQ(t.link().count("G1 Y1.000 F600"), 0);
    EXPECT_NE(std::find(t.console.begin(), t.console.end(), ConsoleEntry{"G91", ConsoleEntry::Kind::sent, false}),
              t.console.end());
}

// Bytes without a line end must not pile up. Once a line is too long it is dropped and logged
// once, and the second chunk still belongs to that same line.
TEST(MarlinSessionReceive, OverlongAndNonAsciiLinesAreLogged) {
    Session t;
    t.identify();
    t.say(std::string(5000, 'x'));
    t.say(std::string(5000, 'x'));
    EXPECT_TRUE(t.logged("marlin: dropped 5000 bytes without a line end"));
    EXPECT_EQ(std::count_if(t.log.begin(), t.log.end(),
                            [](const std::string& l) { return l.find("without a line end") != std::string::npos; }),
              1);
    // "tail" ends the overlong line and goes with it; the position after the line end is read
    // normally again.
    t.say("tail\nX:1.00 Y:2.00 Z:3.00\n");
    EXPECT_EQ(t.all<GrblEvent::Status>().back().status.workPosition, Vec3(1, 2, 3));
    // Two bytes outside ASCII, a space and "ok" make the 5 bytes logged. The line end is not
    // counted, and the "ok" in it is not taken as an answer.
    t.say("\xff\xfe ok\n");
    EXPECT_TRUE(t.logged("marlin: dropped a line that isn't ASCII (5 bytes)"));
}

// A board may print "start" twice; the second one must not schedule another M115, and neither must
// the 2.5 s boot wait. No Status event is sent before a position is known.
TEST(MarlinSessionIdentify, StartAsksOnceAndStatusWaitsForAPosition) {
    Session t;
    t.line("start");
    t.line("start");
    t.queue.advance(0.3);
    t.queue.advance(2.5);
    EXPECT_EQ(t.link().count("M115"), 1);
    EXPECT_TRUE(t.all<GrblEvent::Status>().empty());
    t.line("X:1.00 Y:2.00 Z:0.00");
    EXPECT_EQ(t.all<GrblEvent::Status>().size(), 1u);
}

// M0 makes the board wait for its user.
TEST(MarlinSessionJob, ProgramPauseNeedsTheBoardsButton) {
    // The M0 in flight: with the emergency parser Resume writes M108 at once, otherwise it says to press the button.
    for (bool parser : {true, false}) {
        Session t;
        t.identify(parser ? std::vector<std::string>{"Cap:EMERGENCY_PARSER:1"} : std::vector<std::string>{});
        t.s->start({"G0 X0", "M0", "G0 X1"}, "job");
        t.queue.runPending();
        // The third "ok" answers N1 and brings N2 M0 in flight, so one of three lines is done when
        // the pause comes.
        for (int i = 0; i < 3; ++i) t.line("ok");
        ASSERT_EQ(t.link().lines.back(), Marlin::numbered(2, "M0"));
        t.s->pause();
        t.queue.runPending();
        EXPECT_TRUE(t.logged("stream: paused at line 1/3 (no more lines sent; Marlin finishes its planned moves)"));
        EXPECT_EQ(t.all<GrblEvent::Status>().back().status.state, "Hold:0");
        t.s->resume();
        t.queue.runPending();
        if (parser) {
            // M108 ends the wait on the board. It works here because the emergency parser sees it
            // while M0 still blocks the queue.
            EXPECT_EQ(t.link().lines.back(), "M108");
            EXPECT_TRUE(t.all<GrblEvent::Problem>().empty());
        } else {
            EXPECT_EQ(t.link().lines.back(), Marlin::numbered(2, "M0"));
            EXPECT_EQ(t.all<GrblEvent::Problem>().back().message, MarlinText::waitsForButton);
        }
    }
}

// With the last line already in flight there is nothing left to hold back, so its "ok" still leads
// to M400 and the finish instead of a job stuck in pause.
TEST(MarlinSessionJob, PauseOnTheLastLineStillFinishes) {
    Session t;
    t.identify();
    t.s->start({"G0 X0"}, "job");
    t.queue.runPending();
    t.line("ok");
    t.line("ok");
    t.s->pause();
    t.queue.runPending();
    t.line("ok");
    EXPECT_EQ(t.link().lines.back(), "M400");
    t.line("ok");
    EXPECT_EQ(t.all<GrblEvent::JobFinished>().size(), 1u);
}

// The last field of an entry marks background traffic. The M114 poll, its position, its "ok" and
// busy lines carry it, while typed commands, their answers and errors do not. An "ok" with nothing
// in flight counts as ordinary.
TEST(MarlinSessionConsole, EntryKinds) {
    Session t;
    t.identify();
    t.console.clear();
    t.s->send("M503");
    t.queue.runPending();
    t.line("echo:  M92 X80.00");
    t.line("ok");
    t.s->realtime(Grbl::Realtime::status);
    t.queue.runPending();
    t.line("X:0.00 Y:0.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0");
    t.line("ok");
    t.line("echo:busy: processing");
    t.line("Error:Unknown thing");
    t.line("ok"); // nothing in flight
    using E = ConsoleEntry;
    using C = ConsoleEntry::Kind;
    const std::vector<E> want{
        {"M503", C::sent, false},
        {"echo:  M92 X80.00", C::received, false},
        {"ok", C::received, false},
        {"M114", C::sent, true},
        {"X:0.00 Y:0.00 Z:0.00 E:0.00 Count X:0 Y:0 Z:0", C::received, true},
        {"ok", C::received, true},
        {"echo:busy: processing", C::received, true},
        {"Error:Unknown thing", C::error, false},
        {"ok", C::received, false},
    };
    EXPECT_EQ(t.console, want);
}

// Unlike typed lines, which are held, these requests are refused at once while the controller is
// being identified, so a stale jog cannot start later.
TEST(MarlinSessionCommands, IdentifyingAndQueuedRequests) {
    Session t;
    t.s->jog(1, 0, 0, 100);
    t.s->setWorkPosition(0, 0, std::nullopt);
    t.s->unlock();
    t.queue.runPending();
    for (const auto& p : t.all<GrblEvent::Problem>()) EXPECT_EQ(p.message, MarlinText::identifying);
    // The loop above would pass with no events at all, so the count is checked as well.
    EXPECT_EQ(t.all<GrblEvent::Problem>().size(), 3u);
    t.identify();
    t.s->setWorkPosition(0, 0, std::nullopt);
    t.queue.runPending();
    EXPECT_EQ(t.link().lines.back(), "G92 X0 Y0");
    // A stop without a job: the same lines, no job events.
    t.line("ok");
    t.s->stop();
    t.queue.runPending();
    EXPECT_TRUE(t.logged("stream: stop: M410, then M5 and M107"));
    t.okAll();
    // The settling time after M410 applies without a job too; M5 and M107 follow it.
    t.queue.advance(1.2);
    t.okAll();
    EXPECT_EQ(t.link().count("M107"), 1);
    EXPECT_TRUE(t.all<GrblEvent::Job>().empty());
    EXPECT_TRUE(t.all<GrblEvent::JobEnded>().empty());
    t.s->disconnect();
    t.queue.runPending();
    // A disconnect the user asked for has no reason, and a second request must not report it
    // again.
    EXPECT_EQ(t.all<GrblEvent::Disconnected>(), std::vector<GrblEvent::Disconnected>{{std::nullopt}});
    t.s->disconnect();
    t.queue.runPending();
    EXPECT_EQ(t.all<GrblEvent::Disconnected>().size(), 1u);
}

// The first job is started before identification and waits. identify() answers "ok" until nothing
// new comes, which also carries that job through to its end.
TEST(MarlinSessionLog, JobAndConnectionLines) {
    Session t;
    t.s->start({"G0 X0", "G0 X1"}, "job");
    t.queue.runPending();
    t.identify(); // runs the waiting job to its end
    EXPECT_EQ(t.all<GrblEvent::JobFinished>().size(), 1u);
    t.s->start({"G0 X0", "G0 X1"}, "job");
    t.queue.runPending();
    t.line("ok");
    // The job's setup is still under way; with the emergency parser M112 doesn't wait for it.
    t.s->send("M112");
    t.queue.runPending();
    for (const char* line : {"marlin: port open at 250000 baud; waiting for the board to start",
                             "stream: waiting for the controller to be identified before the job's first line",
                             "stream: start 2 lines; one line at a time with line numbers and checksums (Marlin)",
                             "stream: M112 (emergency stop) sent; disconnecting"})
        EXPECT_TRUE(t.logged(line)) << line;
    EXPECT_TRUE(t.loggedPrefix("stream: ended (" + std::string(MarlinText::emergencyStop) + "); line "));
}

} // namespace
