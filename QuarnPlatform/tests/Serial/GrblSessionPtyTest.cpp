/*
 * Runs a GrblConnection over a serial port and a pseudo-terminal against a fake Grbl, and checks
 * both the events the session reports and the bytes the fake has read. Tests call the session from
 * their own thread; its callbacks append events and log lines to vectors in PtyRig under one mutex
 * and signal one condition variable. After connecting, a test starts a job or a jog, waits for an
 * event or for bytes at the far end, then compares. Status polls can turn up anywhere in those
 * bytes, so the comparisons have to allow for '?'.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "FakeGrblPty.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "SessionThread.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblPty;

namespace {

// Time limits, in seconds, short enough for a test to sit through. Their ratios matter: the
// silence limit of 0.3 spans fifteen polls of 0.02, and the stop deadline of 0.1 is well inside
// the 0.5 s slowdown that the stop test gives the fake.
GrblTimings shrunk() {
    GrblTimings t;
    t.pollInterval = 0.02;
    t.silenceLimit = 0.3;
    t.stopDeadline = 0.1;
    t.stopLimit = 5;
    t.recentReport = 0.1;
    t.lostLineAfter = 0.5;
    t.recentReply = 0.2;
    return t;
}

// A Grbl session on its own thread, over a real serial port opened on the
// slave side of a pseudo-terminal where the fake Grbl answers.
struct PtyRig {
    QtTaskQueue queue{"com.quarn.grbl"};
    FakeGrblPty pty;
    std::shared_ptr<GrblConnection> session;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;
    // The highest unanswered byte count seen at the moment an event was delivered; bursts between
    // two events don't show in it.
    int inFlightPeak = 0;

    explicit PtyRig(FakeGrbl::Options options = {}, GrblTimings timings = shrunk()) : pty(options, 0.05) {
        session = GrblConnection::make(queue, SerialPort::factory(), timings);
        // The handler captures `this` and writes members declared after the session, so it must
        // not run once they are being destroyed; the destructor therefore releases the session in
        // its body, before any member goes.
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            events.push_back(e);
            inFlightPeak = std::max(inFlightPeak, session->streamer().inFlightBytes);
            changed.notify_all();
        });
        session->logEvents([this](const std::string& l) {
            std::lock_guard g(lock);
            log.push_back(l);
            changed.notify_all();
        });
        session->use("machine");
    }
    ~PtyRig() { serialtest::release(queue, session); }
    void drain() { serialtest::drain(queue); }
    void connect(GrblFlavor flavor = GrblFlavor::grbl11) { session->connect(pty.path(), 115200, flavor); }
    // The predicate runs under the rig's lock, once before any waiting and again after every wake.
    // It must not call all() or another method that takes the lock, since std::mutex can't be
    // locked twice by one thread. Fractions of a millisecond are cut off.
    template <class P> bool waitFor(P predicate, double seconds = 20) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                                [&] { return predicate(events); });
    }
    // Matches any event since the rig was made, so it returns at once if that type has already
    // arrived. To wait for a second one, count them with waitFor, as the reset test does.
    template <class T> bool waitForEvent(double seconds = 20) {
        return waitFor([](const std::vector<GrblEvent>& es) {
            return std::any_of(es.begin(), es.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
        }, seconds);
    }
    template <class T> std::vector<T> all() { return serialtest::eventsOf<T>(lock, events); }
    std::string bytesIn() {
        std::string s;
        pty.with([&](FakeGrbl& g) { s = g.bytesIn(); });
        return s;
    }
    // Waits until the peer has seen `text`.
    bool peerSaw(const std::string& text, double seconds = 10) { return peerSawAfter(0, text, seconds); }
    // The peer read `text` at or after byte `from` of what it has read.
    bool peerSawAfter(std::size_t from, const std::string& text, double seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            if (bytesIn().find(text, from) != std::string::npos) return true;
            // Nothing signals `changed` when the fake reads bytes, so the sleep is capped at 5 ms
            // and the history is searched again. An event or log line only cuts the sleep short.
            std::unique_lock g(lock);
            changed.wait_for(g, std::chrono::milliseconds(5));
        }
        return false;
    }
    // The settings request follows the identification, so once its answer is in, a test may start
    // a job. The method returns void because gtest's ASSERT macros leave through a bare return.
    void ready() {
        connect();
        ASSERT_TRUE(waitForEvent<GrblEvent::Settings>());
    }
};

// The coordinates make every line distinct, so a test can find or fault a single one by its text:
// index 1234 gives `G1X234Y1F9000`. Below 1000 lines Y stays 0, which is the form the waits for
// early lines spell out.
std::vector<std::string> ptyJob(int lines) {
    std::vector<std::string> job;
    for (int i = 0; i < lines; ++i) job.push_back("G1X" + std::to_string(i % 1000) + "Y" + std::to_string(i / 1000) + "F9000");
    return job;
}

// A poll is one byte without a newline and may land inside a line, as in `G1X?5`. Dropping every
// '?' gives back the program text.
std::string withoutStatusPolls(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '?') out += c;
    return out;
}

} // namespace

TEST(GrblSessionPty, PollFirstThenIdentifiedThenSettings) {
    PtyRig rig;
    rig.connect();
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Identified>());
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Settings>());
    const std::string in = rig.bytesIn();
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in[0], '?');
    EXPECT_EQ(withoutStatusPolls(in).substr(0, 6), "$I\n$$\n");
}

TEST(GrblSessionPty, LongJobsFinishAfterIdleWithoutOverflow) {
    struct Case {
        int lines;
        bool paced;
    };
    for (const Case c : {Case{5000, false}, Case{500, true}}) {
        SCOPED_TRACE(c.lines);
        FakeGrbl::Options o;
        o.blockSeconds = 0.0002;
        o.paced = c.paced;
        PtyRig rig(o);
        rig.ready();
        const auto job = ptyJob(c.lines);
        rig.session->start(job, "job");
        ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobFinished>(120));
        rig.drain();
        int overflows = 0, blocks = 0;
        double lastAnswer = 0;
        rig.pty.with([&](FakeGrbl& g) {
            overflows = g.overflows();
            blocks = g.blocksRun();
            for (const auto& l : g.lines())
                if (l.answered) lastAnswer = std::max(lastAnswer, *l.answered);
        });
        EXPECT_EQ(overflows, 0);
        EXPECT_EQ(blocks, c.lines);
        // With its newline a job line here is 12 to 14 bytes, so 127 bytes is nine or ten
        // unanswered lines at most.
        EXPECT_LE(rig.inFlightPeak, 127);
        // The finishing report came after the last "ok" and said Idle.
        std::vector<GrblEvent> events;
        {
            std::lock_guard g(rig.lock);
            events = rig.events;
        }
        std::optional<std::string> stateBefore;
        // Overwrites the state until JobFinished is met, which leaves the last status before it.
        // With no status at all the optional stays empty and the check fails.
        for (const auto& e : events) {
            if (auto s = e.as<GrblEvent::Status>()) stateBefore = s->status.state;
            if (e.as<GrblEvent::JobFinished>()) break;
        }
        EXPECT_EQ(stateBefore, std::optional<std::string>("Idle"));
    }
}

TEST(GrblSessionPty, PauseResumeAndStopWithoutAnAlarm) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.05;
    o.decelerationSeconds = 0.5; // longer than the shrunk 0.1 s deadline
    PtyRig rig(o);
    rig.ready();
    rig.session->start(ptyJob(200), "job");
    ASSERT_TRUE(rig.peerSaw("G1X3Y0F9000"));
    rig.session->pause();
    ASSERT_TRUE(rig.peerSaw("!"));
    rig.session->resume();
    ASSERT_TRUE(rig.peerSaw("~"));
    // Marked after the '~', because the pause has already put a '!' in the history and the search
    // below must find the stop's own.
    const std::size_t before = rig.bytesIn().size();
    rig.session->stop();
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobEnded>());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Stopped.");
    ASSERT_TRUE(rig.peerSaw("\x18"));
    const std::string after = rig.bytesIn().substr(before);
    ASSERT_NE(after.find('!'), std::string::npos);
    EXPECT_LT(after.find('!'), after.find('\x18'));
    int alarms = 0;
    // Alarm 3 is the one Grbl raises when it is reset while moving, which loses the position.
    rig.pty.with([&](FakeGrbl& g) { alarms = g.alarmsRaised(3); });
    EXPECT_EQ(alarms, 0);
    // The reset came only once the report said the hold was complete.
    bool sawHold1 = false;
    for (const auto& s : rig.all<GrblEvent::Status>()) sawHold1 = sawHold1 || s.status.state == "Hold:1";
    EXPECT_TRUE(sawHold1);
}

TEST(GrblSessionPty, StepJogAndLegacyJog) {
    {
        PtyRig rig;
        rig.ready();
        rig.session->jog(10, 0, 0, 1000);
        EXPECT_TRUE(rig.peerSaw("$J=G91G21X10.000F1000\n"));
    }
    {
        FakeGrbl::Options o;
        // The older firmware has no `$J`, so the step goes out as an ordinary relative move
        // followed by G90 to restore absolute mode. ready() connects with grbl11 here too, so the
        // choice follows what the firmware answers and not the flavor passed in.
        o.firmware = FakeGrbl::Firmware::grbl09;
        PtyRig rig(o);
        rig.ready();
        rig.session->jog(10, 0, 0, 1000);
        EXPECT_TRUE(rig.peerSaw("G21G91G1X10.000F1000\nG90\n"));
    }
}

TEST(GrblSessionPty, HeldJogEndsWithJogCancel) {
    PtyRig rig;
    rig.ready();
    JogLimits limits;
    rig.session->jogPress(JogDirection(1, 0, 0), 1, 1000, limits);
    // Held past the tap: the planner streams increments.
    ASSERT_TRUE(rig.waitFor([&](const std::vector<GrblEvent>&) {
        // The predicate renews the hold each time it is evaluated, with the rig's lock held, so
        // jogRenew must not wait for the event handler, which needs that lock.
        rig.session->jogRenew(JogDirection(1, 0, 0)); // as a view renews its hold
        const std::string in = rig.bytesIn();
        // Each `$J=` line holds one '=', so three of them show the jog went on past a single step.
        return std::count(in.begin(), in.end(), '=') >= 3;
    }));
    rig.session->jogRelease(std::nullopt, JogStopReason::release);
    EXPECT_TRUE(rig.peerSaw("\x85"));
}

TEST(GrblSessionPty, RefusedLineHoldsThenResumeFinishes) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.02;
    PtyRig rig(o);
    rig.ready();
    const auto job = ptyJob(100);
    rig.pty.with([&](FakeGrbl& g) { g.errorOn(job[39], 20); });
    rig.session->start(job, "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::LineError>());
    const auto error = rig.all<GrblEvent::LineError>()[0];
    EXPECT_EQ(error.line, job[39]);
    EXPECT_EQ(error.code, 20);
    EXPECT_EQ(error.reason, "Unsupported G-code command. The lines after it had already reached the controller, so "
                            "Resume carries on without this line.");
    ASSERT_TRUE(rig.peerSaw("!"));
    ASSERT_TRUE(rig.waitFor([](const std::vector<GrblEvent>& es) {
        for (const auto& e : es)
            if (auto j = e.as<GrblEvent::Job>(); j && j->state == GrblJobState::heldOnError) return true;
        return false;
    }));
    // Grbl takes a cycle start only once the hold has completed.
    ASSERT_TRUE(rig.waitFor([](const std::vector<GrblEvent>& es) {
        // Only the newest event counts, so the test goes on while the machine is known to be held.
        // An older Hold:0 further back would not show that.
        return !es.empty() && es.back().as<GrblEvent::Status>() && es.back().as<GrblEvent::Status>()->status.state == "Hold:0";
    }));
    rig.session->resume();
    ASSERT_TRUE(rig.peerSaw("~"));
    EXPECT_TRUE(rig.waitForEvent<GrblEvent::JobFinished>());
}

TEST(GrblSessionPty, AlarmEndsTheJob) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.02;
    PtyRig rig(o);
    rig.ready();
    const auto job = ptyJob(100);
    rig.pty.with([&](FakeGrbl& g) { g.alarmOn(job[29], 2); });
    rig.session->start(job, "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobEnded>());
    EXPECT_EQ(rig.all<GrblEvent::Alarm>().at(0).code, 2);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Alarm: The move would go past the machine's travel (soft limit).");
    // Lines written before the alarm can still be on their way through the
    // pty; once two status polls made after the end have been read, they are
    // all in, and from then on only polls may come.
    ASSERT_TRUE(rig.peerSawAfter(rig.bytesIn().size(), "??", 5));
    const std::size_t at = rig.bytesIn().size();
    // A second pair of polls past the mark makes sure there is something to inspect; an empty tail
    // would pass the check below without proving anything.
    ASSERT_TRUE(rig.peerSawAfter(at, "??", 5));
    const std::string after = rig.bytesIn().substr(at);
    EXPECT_EQ(after.find_first_not_of('?'), std::string::npos) << after;
}

TEST(GrblSessionPty, SilenceEndsTheJobThenDisconnects) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.05;
    PtyRig rig(o);
    rig.ready();
    rig.session->start(ptyJob(200), "job");
    ASSERT_TRUE(rig.peerSaw("G1X2Y0F9000"));
    rig.pty.with([](FakeGrbl& g) { g.setSilent(true); });
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Disconnected>());
    std::vector<std::string> order;
    for (const auto& e : rig.events) {
        if (auto j = e.as<GrblEvent::JobEnded>()) order.push_back(j->reason);
        // A Job report with state none is the job being cleared. Comparing the whole vector fixes
        // its place between the job's end and the disconnection, and rules out extra reports of
        // these three kinds.
        if (auto j = e.as<GrblEvent::Job>(); j && j->state == GrblJobState::none) order.push_back("none");
        if (auto d = e.as<GrblEvent::Disconnected>()) order.push_back(d->reason.value_or(""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"The controller stopped answering.", "none",
                                               GrblConnection::stoppedAnsweringMessage("machine", true)}));
}

TEST(GrblSessionPty, LostOkIsReportedAndStopStillWorks) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.001;
    PtyRig rig(o);
    rig.ready();
    const auto job = ptyJob(30);
    // The fake still runs the last line but its "ok" never comes, so the machine goes idle with
    // one line unanswered.
    rig.pty.with([&](FakeGrbl& g) { g.loseOkFor(job.back()); });
    rig.session->start(job, "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Problem>());
    EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message,
              "The machine is idle, but it never answered the last lines Tavren sent, so the job can't go on. Stop "
              "the job, then resume it from the line it reached.");
    EXPECT_TRUE(rig.all<GrblEvent::JobEnded>().empty());
    rig.session->stop();
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobEnded>());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Stopped.");
}

TEST(GrblSessionPty, UnplugClosesOnce) {
    FakeGrbl::Options o;
    o.blockSeconds = 0.05;
    PtyRig rig(o);
    rig.ready();
    rig.session->start(ptyJob(200), "job");
    ASSERT_TRUE(rig.peerSaw("G1X2Y0F9000"));
    rig.pty.unplug();
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::Disconnected>());
    rig.drain();
    const auto closes = rig.all<GrblEvent::Disconnected>();
    ASSERT_EQ(closes.size(), 1u);
    const std::string reason = closes[0].reason.value_or("");
    EXPECT_TRUE(reason == "The machine was disconnected." || reason == "The machine was disconnected (Input/output error).")
        << reason;
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>().at(0).reason, reason);
    EXPECT_FALSE(rig.session->isConnected());
}

TEST(GrblSessionPty, ResetBannerMidJobAndTelnetTakeover) {
    {
        FakeGrbl::Options o;
        o.blockSeconds = 0.02;
        PtyRig rig(o);
        rig.ready();
        const auto job = ptyJob(200);
        rig.pty.with([&](FakeGrbl& g) { g.resetOn(job[50]); });
        rig.session->start(job, "job");
        ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobEnded>());
        EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "The controller reset. Start the job again when ready.");
        // One Settings event comes from ready() and the second from the session asking again after
        // the reset.
        EXPECT_TRUE(rig.waitFor([](const std::vector<GrblEvent>& es) {
            return std::count_if(es.begin(), es.end(), [](const GrblEvent& e) { return e.as<GrblEvent::Settings>(); }) == 2;
        }));
    }
    {
        FakeGrbl::Options o;
        o.blockSeconds = 0.05;
        PtyRig rig(o);
        rig.ready();
        rig.session->start(ptyJob(200), "job");
        ASSERT_TRUE(rig.peerSaw("G1X2Y0F9000"));
        rig.pty.with([&](FakeGrbl& g) { g.say("[MSG:INFO: Telnet Stream Active]", rig.pty.now()); });
        ASSERT_TRUE(rig.waitForEvent<GrblEvent::Disconnected>());
        const auto reason = rig.all<GrblEvent::Disconnected>()[0].reason.value_or("");
        EXPECT_NE(reason.find("(Telnet)"), std::string::npos) << reason;
        EXPECT_FALSE(rig.session->isConnected());
    }
}

namespace {

// What the controller read, with the unprintable bytes spelled out.
std::string transcriptOf(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        // char may be signed, and 0xC4 would then be negative and print wrongly as hex.
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\n') out += "\\n";
        else if (b < 0x20 || b >= 0x7F) out += fmt::format("<{:02X}>", b);
        else out += ch;
    }
    return out;
}

} // namespace

TEST(GrblSessionPty, BytesTheControllerActsOnNeverReachIt) {
    PtyRig rig;
    rig.ready();
    const std::size_t at = rig.bytesIn().size();
    // A soft reset inside a program line, a UTF-8 letter holding 0x84 (the
    // safety door) outside a comment, and the same letter typed at the console.
    rig.session->start({"G21", "G1X5\x18Y2F100", "M5"}, "job");
    rig.session->start(Grbl::program("G21\nG1X1F100 (\xC4\x84)\nG1X2\xC4\x84\n"), "job");
    rig.session->send("G0X1\xC4\x84");
    ASSERT_TRUE(rig.waitFor([](const std::vector<GrblEvent>& es) {
        return std::count_if(es.begin(), es.end(), [](const GrblEvent& e) { return e.as<GrblEvent::Problem>(); }) >= 3;
    }));
    // In comments the same bytes go with the comment; the job runs.
    rig.session->start(Grbl::program("(Gr\xC3\xBC\xC3\x9F""e \xC4\x84 \x18)\nG1X1F500\nM5\n"), "job");
    ASSERT_TRUE(rig.waitForEvent<GrblEvent::JobFinished>());
    const std::string transcript = rig.bytesIn().substr(at);
    RecordProperty("transcript", transcriptOf(transcript));
    EXPECT_EQ(transcriptOf(withoutStatusPolls(transcript)), "G1X1F500\\nM5\\n");
    std::vector<unsigned char> realtime;
    rig.pty.with([&](FakeGrbl& g) { realtime = g.realtimeBytes(); });
    EXPECT_TRUE(std::all_of(realtime.begin(), realtime.end(), [](unsigned char b) { return b == '?'; }));
    const auto problems = rig.all<GrblEvent::Problem>();
    ASSERT_EQ(problems.size(), 3u);
    // Control bytes are shown in caret form: 0x18 plus 0x40 is 0x58, the letter X, hence `^X`.
    EXPECT_NE(problems[0].message.find("Line 2 \u201CG1X5^XY2F100\u201D holds the control byte 0x18"), std::string::npos);
    EXPECT_NE(problems[1].message.find("Line 3 \u201CG1X2\xC4\x84\u201D holds a character outside ASCII (byte 0xC4)"),
              std::string::npos);
    EXPECT_NE(problems[2].message.find("didn't send it"), std::string::npos);
}
