#include <gtest/gtest.h>

#include <algorithm>

#include "FakeGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblLink;

namespace {

// A link whose peer is the test itself: it records what was written and lets
// the test deliver bytes as chunks.
class ScriptedLink : public MachineLink {
  public:
    void open(int, TaskQueue&, DataHandler onData, CloseHandler onClose) override {
        data = std::move(onData);
        closed = std::move(onClose);
        isOpen = true;
    }
    void write(const std::string& bytes) override {
        if (!isOpen) throw Error("The connection is closed.");
        written += bytes;
    }
    void close() override { isOpen = false; }
    UnconfirmedHandler onUnconfirmedWrite() const override { return unconfirmed; }
    void setOnUnconfirmedWrite(UnconfirmedHandler handler) override { unconfirmed = std::move(handler); }

    DataHandler data;
    CloseHandler closed;
    UnconfirmedHandler unconfirmed;
    std::string written;
    bool isOpen = false;
};

struct Rig {
    ManualTaskQueue queue{"com.quarn.grbl", 1000, 1000};
    std::shared_ptr<FakeGrblLink> link;
    std::shared_ptr<ScriptedLink> scripted;
    std::shared_ptr<GrblConnection> session;
    std::vector<GrblEvent> events;
    std::vector<double> times;
    std::vector<std::string> log;

    explicit Rig(FakeGrblLink::Options options = {}, GrblTimings timings = {}) {
        link = std::make_shared<FakeGrblLink>(queue, options);
        scripted = std::make_shared<ScriptedLink>();
        session = GrblConnection::make(queue, {}, timings);
        session->setOnEvent([this](const GrblEvent& e) {
            events.push_back(e);
            times.push_back(queue.uptime());
        });
        session->logEvents([this](const std::string& l) { log.push_back(l); });
        session->use("machine");
        queue.runPending();
    }
    void connect(GrblFlavor flavor = GrblFlavor::grbl11) {
        session->connect(link, 115200, flavor);
        queue.runPending();
    }
    void connectScripted(GrblFlavor flavor = GrblFlavor::grbl11) {
        session->connect(scripted, 115200, flavor);
        queue.runPending();
    }
    void deliver(const std::string& bytes) {
        scripted->data(bytes);
        queue.runPending();
    }
    // Connected, banner heard, settings read.
    void ready(GrblFlavor flavor = GrblFlavor::grbl11) {
        connect(flavor);
        queue.advance(1.0);
    }
    void run(double seconds) { queue.advance(seconds); }
    template <class T> std::optional<double> firstAt() const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].as<T>()) return times[i];
        return std::nullopt;
    }
    template <class T> std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto v = e.as<T>()) out.push_back(*v);
        return out;
    }
    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }
    int loggedCount(const std::string& text) const {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }
    std::string writtenLines() const { return link->written(); }
};

std::vector<std::string> squareJob(int lines) {
    std::vector<std::string> job;
    for (int i = 0; i < lines; ++i) job.push_back("G1X" + std::to_string(i) + "Y" + std::to_string(i % 7) + "F3000");
    return job;
}

std::string withoutPolls(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '?') out += c;
    return out;
}

} // namespace

TEST(GrblConnection, FirstBytePollThenBannerThenQueries) {
    Rig rig;
    rig.connect();
    EXPECT_EQ(rig.link->written(), "");
    rig.run(0.2499);
    EXPECT_EQ(rig.link->written(), "");
    rig.run(0.0001);
    EXPECT_EQ(rig.link->written(), "?");
    rig.run(1.0);
    ASSERT_FALSE(rig.all<GrblEvent::Identified>().empty());
    EXPECT_EQ(rig.all<GrblEvent::Identified>()[0].identity.source, ControllerIdentity::Source::banner);
    const std::string w = withoutPolls(rig.link->written());
    EXPECT_NE(w.find("$I\n$$\n"), std::string::npos);
    ASSERT_EQ(rig.all<GrblEvent::Settings>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Settings>()[0].settings.number(110), 500);
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::open);
    EXPECT_EQ(rig.session->streamer().capacity, 127);
}

TEST(GrblConnection, SettingsFallbackWithoutBanner) {
    struct Case {
        GrblFlavor flavor;
        bool boots;
        std::string expected; // queries written by 2.5 s, polls left out
    };
    const Case cases[] = {
        {GrblFlavor::grbl11, false, "$I\n$$\n"},
        {GrblFlavor::nextWave, false, "G90\n$#\n"},
    };
    for (const auto& c : cases) {
        FakeGrblLink::Options o;
        o.boots = c.boots;
        if (c.flavor == GrblFlavor::nextWave) o.grbl.firmware = FakeGrbl::Firmware::grbl09;
        Rig rig(o);
        rig.connect(c.flavor);
        rig.run(1.99);
        EXPECT_EQ(withoutPolls(rig.link->written()), "");
        rig.run(0.02);
        EXPECT_EQ(withoutPolls(rig.link->written()).substr(0, c.expected.size()), c.expected);
    }
    // A banner before 2 s asks once, not twice.
    Rig rig;
    rig.connect();
    rig.run(5);
    const std::string w = withoutPolls(rig.link->written());
    EXPECT_EQ(std::count(w.begin(), w.end(), 'I'), 1) << w;
}

TEST(GrblConnection, StartLogsAndFinishesOnlyAfterIdle) {
    Rig rig;
    rig.ready();
    rig.session->start({"G0X0", "G1X10F500", "M5"}, "job");
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("stream: start 3 lines, 18 bytes; character counting, 127 bytes in flight"));
    auto jobs = rig.all<GrblEvent::Job>();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0], (GrblEvent::Job{GrblJobState::running, 0, 3}));
    // Every "ok" arrives before the next poll; only a later Idle report ends the job.
    rig.run(0.01);
    EXPECT_TRUE(rig.session->streamer().jobFinished());
    EXPECT_TRUE(rig.all<GrblEvent::JobFinished>().empty());
    rig.run(0.5);
    ASSERT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::none, 0, 0}));
}

TEST(GrblConnection, LongJobNeverOverflowsTheController) {
    FakeGrblLink::Options o;
    o.grbl.blockSeconds = 0.01;
    Rig rig(o);
    rig.ready();
    const auto job = squareJob(500);
    rig.session->start(job, "job");
    int maxInFlight = 0;
    for (int i = 0; i < 2000 && rig.all<GrblEvent::JobFinished>().empty(); ++i) {
        rig.run(0.005);
        maxInFlight = std::max(maxInFlight, rig.session->streamer().inFlightBytes);
    }
    EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_LE(maxInFlight, 127);
    EXPECT_EQ(rig.link->grbl().overflows(), 0);
    EXPECT_LE(rig.link->grbl().receiveHighWater(), 128);
    EXPECT_EQ(rig.link->grbl().blocksRun(), 500);
}

TEST(GrblConnection, NextWaveStartsOneLineAtATimeAfterG90) {
    FakeGrblLink::Options o;
    o.grbl.firmware = FakeGrbl::Firmware::grbl09;
    Rig rig(o);
    rig.ready(GrblFlavor::nextWave);
    rig.session->start({"G0X0", "G1X10F500", "M5"}, "job");
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("stream: start 3 lines, 18 bytes; one line at a time (send-response)"));
    EXPECT_EQ(rig.session->streamer().capacity, 1);
    EXPECT_EQ(rig.session->assumedUnits(), Units::inches);
}

TEST(GrblConnection, WatchdogLimits) {
    struct Case {
        const char* name;
        bool wireless;
        bool homing;
        double limit;
    };
    for (const Case c : {Case{"wired", false, false, 3.0}, Case{"homing", false, true, 60.0},
                         Case{"wireless", true, false, 10.0}}) {
        SCOPED_TRACE(c.name);
        FakeGrblLink::Options o;
        o.wireless = c.wireless;
        o.grbl.homingSeconds = 1000;
        Rig rig(o);
        rig.ready();
        if (c.homing) {
            rig.session->send("$H");
            rig.queue.runPending();
        }
        rig.run(0.25); // a last answered poll
        rig.link->grbl().setSilent(true);
        const double lastReply = rig.queue.uptime();
        rig.run(c.limit + 1.5);
        const auto at = rig.firstAt<GrblEvent::Disconnected>();
        ASSERT_TRUE(at);
        EXPECT_GT(*at - lastReply, c.limit);
        EXPECT_LE(*at - lastReply, c.limit + 1.0); // a wireless link polls at most once a second unanswered
        EXPECT_EQ(rig.all<GrblEvent::Disconnected>()[0].reason,
                  GrblConnection::stoppedAnsweringMessage("machine", false));
        EXPECT_TRUE(rig.logged(std::string(c.wireless ? "wifi" : "watchdog") + ": no reply for"));
    }
}

TEST(GrblConnection, WatchdogExactlyAtTheLimitIsNotEnough) {
    FakeGrblLink::Options o;
    o.boots = false;
    o.grbl.plannerBlocks = 15;
    Rig rig(o);
    rig.link->grbl().setSilent(true);
    rig.connect();
    rig.run(3.0); // the tick at exactly 3.0 s of silence
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    rig.run(0.25);
    ASSERT_EQ(rig.all<GrblEvent::Disconnected>().size(), 1u);
    EXPECT_TRUE(rig.logged("watchdog: no reply for 3.2 s (limit 3 s): stopping and disconnecting"));
}

namespace {

FakeGrblLink::Options slowBlocks(double seconds = 0.05) {
    FakeGrblLink::Options o;
    o.grbl.blockSeconds = seconds;
    return o;
}

} // namespace

TEST(GrblConnection, RefusedLineWithLaterLinesInFlightHoldsThenResumes) {
    Rig rig(slowBlocks());
    rig.ready();
    const auto job = squareJob(100);
    rig.link->grbl().errorOn(job[39], 20);
    rig.session->start(job, "job");
    for (int i = 0; i < 400 && rig.all<GrblEvent::LineError>().empty(); ++i) rig.run(0.01);
    const auto errors = rig.all<GrblEvent::LineError>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, job[39]);
    EXPECT_EQ(errors[0].code, 20);
    EXPECT_EQ(errors[0].reason, std::string("Unsupported G-code command.") +
                                    " The lines after it had already reached the controller, so Resume carries on "
                                    "without this line.");
    EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    const std::string written = rig.link->written();
    EXPECT_NE(written.find('!'), std::string::npos);
    const std::size_t held = rig.link->written().size();
    rig.run(3);
    const std::string whileHeld = rig.link->written().substr(held);
    EXPECT_EQ(whileHeld.find_first_not_of('?'), std::string::npos) << whileHeld; // no job line went out
    rig.session->resume();
    rig.run(0.001);
    EXPECT_EQ(rig.link->written().substr(held + whileHeld.size(), 1), "~");
    rig.run(20);
    EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
}

TEST(GrblConnection, StopAfterAHoldOnErrorEndsStopped) {
    Rig rig(slowBlocks());
    rig.ready();
    const auto job = squareJob(100);
    rig.link->grbl().errorOn(job[39], 20);
    rig.session->start(job, "job");
    rig.run(4);
    ASSERT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    rig.session->stop();
    rig.run(3);
    ASSERT_FALSE(rig.all<GrblEvent::JobEnded>().empty());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>().back().reason, "Stopped.");
    EXPECT_EQ(rig.link->grbl().alarmsRaised(3), 0);
}

TEST(GrblConnection, AlarmMidJobEndsItAndOnlyPollsFollow) {
    Rig rig(slowBlocks(0.02));
    rig.ready();
    const auto job = squareJob(100);
    rig.link->grbl().alarmOn(job[29], 2);
    rig.session->start(job, "job");
    rig.run(5);
    ASSERT_EQ(rig.all<GrblEvent::Alarm>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Alarm>()[0].code, 2);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason,
              "Alarm: The move would go past the machine's travel (soft limit).");
    EXPECT_EQ(rig.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::none, 0, 0}));
    const std::size_t at = rig.link->written().size();
    rig.run(5);
    const std::string after = rig.link->written().substr(at);
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(after.find_first_not_of('?'), std::string::npos) << after;
}

TEST(GrblConnection, SilenceMidJobEndsJobThenDisconnects) {
    Rig rig(slowBlocks());
    rig.ready();
    rig.session->start(squareJob(200), "job");
    rig.run(1);
    rig.link->grbl().setSilent(true);
    rig.run(5);
    std::vector<std::string> order;
    for (const auto& e : rig.events) {
        if (auto j = e.as<GrblEvent::JobEnded>()) order.push_back("ended:" + j->reason);
        if (auto j = e.as<GrblEvent::Job>(); j && j->state == GrblJobState::none)
            order.push_back("job none " + std::to_string(j->acknowledged) + " " + std::to_string(j->total));
        if (auto d = e.as<GrblEvent::Disconnected>()) order.push_back("disconnected:" + d->reason.value_or(""));
    }
    const std::vector<std::string> expected = {"ended:The controller stopped answering.", "job none 0 0",
                                               "disconnected:" + GrblConnection::stoppedAnsweringMessage("machine", true)};
    EXPECT_EQ(order, expected);
}

TEST(GrblConnection, LostOkWhileIdleIsReportedOnAWiredLink) {
    GrblTimings t;
    t.lostLineAfter = 10;
    Rig rig(slowBlocks(0.01), t);
    rig.ready();
    const auto job = squareJob(20);
    rig.link->grbl().loseOkFor(job.back());
    rig.session->start(job, "job");
    rig.run(9.5);
    EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
    rig.run(2);
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message,
              "The machine is idle, but it never answered the last lines Tavren sent, so the job can't go on. Stop "
              "the job, then resume it from the line it reached.");
    EXPECT_EQ(rig.session->jobState(), GrblJobState::running);
    rig.run(20);
    EXPECT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    rig.session->stop();
    rig.run(2);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Stopped.");
}

TEST(GrblConnection, UnpluggedMidJobClosesOnceAndWritesNothingMore) {
    Rig rig(slowBlocks());
    rig.ready();
    rig.session->start(squareJob(200), "job");
    rig.run(1);
    const std::size_t written = rig.link->written().size();
    rig.link->unplug();
    rig.run(5);
    ASSERT_EQ(rig.all<GrblEvent::Disconnected>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Disconnected>()[0].reason, std::optional<std::string>("The machine was disconnected."));
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "The machine was disconnected.");
    EXPECT_EQ(rig.link->written().size(), written);
    EXPECT_FALSE(rig.session->isConnected());
}

TEST(GrblConnection, BannerMidJobEndsItAndAsksAgain) {
    Rig rig(slowBlocks());
    rig.ready();
    const auto job = squareJob(200);
    rig.link->grbl().resetOn(job[50]);
    rig.session->start(job, "job");
    rig.run(6);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, GrblConnection::resetReason);
    const std::string w = withoutPolls(rig.link->written());
    std::size_t infos = 0;
    for (std::size_t p = w.find("$I\n"); p != std::string::npos; p = w.find("$I\n", p + 1)) ++infos;
    EXPECT_EQ(infos, 2u);
}

TEST(GrblConnection, TelnetTakeoverClosesThePort) {
    Rig rig(slowBlocks());
    rig.ready();
    rig.session->start(squareJob(200), "job");
    rig.run(1);
    rig.link->grbl().say("[MSG:INFO: Telnet Stream Active]", rig.queue.uptime());
    rig.link->sync();
    rig.run(0.1);
    ASSERT_EQ(rig.all<GrblEvent::Disconnected>().size(), 1u);
    const auto reason = rig.all<GrblEvent::Disconnected>()[0].reason.value_or("");
    EXPECT_NE(reason.find("(Telnet)"), std::string::npos) << reason;
    EXPECT_EQ(reason, GrblConnection::takenOverMessage("machine", "Telnet", true));
    EXPECT_FALSE(rig.link->isOpen());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, GrblConnection::takenOverReason);
}

TEST(GrblConnection, StopWaitsForTheHoldToEndBeforeResetting) {
    struct Case {
        double deceleration;
    };
    for (const Case c : {Case{0.2}, Case{3.0}, Case{30.0}}) {
        SCOPED_TRACE(c.deceleration);
        FakeGrblLink::Options o = slowBlocks(0.5);
        o.grbl.decelerationSeconds = c.deceleration;
        Rig rig(o);
        rig.ready();
        rig.session->start(squareJob(100), "job");
        rig.run(1);
        const std::size_t at = rig.link->written().size();
        rig.session->stop();
        rig.queue.runPending();
        EXPECT_EQ(rig.link->written().substr(at).find('!'), 0u);
        rig.run(std::min(c.deceleration, 10.0) + 1);
        const std::string after = rig.link->written().substr(at);
        ASSERT_NE(after.find('\x18'), std::string::npos);
        ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Stopped.");
        // Only a deceleration longer than the 10 s limit is cut short by a reset.
        EXPECT_EQ(rig.link->grbl().alarmsRaised(3), c.deceleration > 10 ? 1 : 0);
    }
}

TEST(GrblConnection, StopWithoutAJob) {
    {
        Rig rig;
        rig.ready();
        const std::size_t at = rig.link->written().size();
        const std::size_t events = rig.events.size();
        rig.session->stop();
        rig.queue.runPending();
        EXPECT_EQ(rig.link->written().substr(at, 2), "!\x18");
        for (std::size_t i = events; i < rig.events.size(); ++i)
            EXPECT_FALSE(rig.events[i].as<GrblEvent::Job>() || rig.events[i].as<GrblEvent::JobEnded>());
    }
    {
        FakeGrblLink::Options o;
        o.grbl.jogCancelSeconds = 0.1;
        Rig rig(o);
        rig.ready();
        rig.session->jog(100, 0, 0, 100);
        rig.run(0.5); // jogging, seen by a poll
        const std::size_t at = rig.link->written().size();
        rig.session->stop();
        rig.queue.runPending();
        EXPECT_EQ(rig.link->written().substr(at), "\x85");
    }
}

TEST(GrblConnection, RetriesThenHoldsAfterThree) {
    Rig rig;
    rig.ready();
    rig.link->grbl().errorOn("G1X10F500", 2, true);
    rig.session->start({"G0X0", "G1X10F500"}, "job");
    rig.run(5);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(rig.logged("stream: retry " + std::to_string(i) + "/3 of job line 2 \u201CG1X10F500\u201D after \u201Cerror:2\u201D"))
            << i;
    EXPECT_TRUE(rig.logged("stream: not retried: job line 2 \u201CG1X10F500\u201D (3 retries used)"));
    EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
}

TEST(GrblConnection, LiftLinesOnAHeldRouterJob) {
    struct Case {
        std::vector<std::string> job;
        std::optional<double> safeZ;
        std::string expected;
    };
    const Case cases[] = {
        {{"G21", "G90", "G0Z15", "G0X0Y0", "M3S10000", "G1Z2F300", "G91", "G1X5F500", "G90", "G1X10F500", "M5", "G0Z15"},
         10.0,
         "G90\nG21\nG0Z15.000\nM5\n"},
        {{"G20", "G90", "G0Z0.5", "G0X0Y0", "M3S10000", "G1Z0.08F10", "G91", "G1X0.2F20", "G90", "G1X0.4F20", "M5",
          "G0Z0.5"},
         std::nullopt,
         "G90\nG20\nG0Z0.5000\nM5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Rig rig(slowBlocks(0.01));
        rig.session->forceStreamCapacity(1);
        rig.ready();
        HoldLift lift;
        lift.machine.safeZ = c.safeZ;
        lift.spindleControlled = true;
        rig.session->setHoldLift(lift);
        rig.session->setArcPositionCheck(static_cast<int>(c.job.size()));
        rig.link->grbl().errorOn(c.job[7], 2);
        rig.session->start(c.job, "job");
        rig.run(5);
        ASSERT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::LineError>()[0].reason, Grbl::errorText(2) + " " + GrblConnection::liftedNote);
        const std::string w = withoutPolls(rig.link->written());
        EXPECT_NE(w.find(c.job[7] + "\n" + c.expected), std::string::npos) << w;
        EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
        // Resume lowers the bit back in and finishes the job.
        rig.session->resume();
        rig.run(5);
        EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    }
}

TEST(GrblConnection, GrblHALErrorStopsTheJobAndAbsorbsTheBurst) {
    FakeGrblLink::Options o = slowBlocks(0.5);
    o.grbl.firmware = FakeGrbl::Firmware::grblHAL;
    Rig rig(o);
    rig.ready();
    const std::vector<std::string> job = {"G1X1F100", "G1X2F100", "G1X3F100", "G1X4F100",
                                          "G1X5F100", "G1X6F100", "G1X7F100", "G1X8F100"};
    rig.link->grbl().errorOn(job[2], 20);
    rig.session->start(job, "job");
    rig.run(5);
    EXPECT_EQ(rig.loggedCount("stream: grblHAL repeated error:20 for 5 more lines after the first (not run)"), 1);
    ASSERT_FALSE(rig.all<GrblEvent::JobEnded>().empty());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Line 3 was refused: " + Grbl::errorText(20, ControllerFirmware::grblHAL));
    EXPECT_EQ(rig.all<GrblEvent::LineError>().size(), 0u);
}

TEST(GrblConnection, ChunkStamping) {
    Rig rig;
    rig.connectScripted();
    // The banner makes the session ask; an "ok" in the same delivery cannot answer what it asked.
    rig.deliver("Grbl 1.1h ['$' for help]\r\nok\r\n");
    EXPECT_EQ(rig.scripted->written, "$I\n$$\n");
    EXPECT_TRUE(rig.logged("extra reply ignored: \u201Cok\u201D (it began arriving before \u201C$I\u201D was sent)"));
    rig.deliver("ok\r\nok\r\n");
    EXPECT_EQ(rig.all<GrblEvent::Settings>().size(), 1u);
    EXPECT_TRUE(rig.session->streamer().inFlight.empty());
    rig.deliver("ok\r\n");
    EXPECT_TRUE(rig.logged("extra reply ignored: \u201Cok\u201D (no line was waiting for it)"));
    EXPECT_TRUE(rig.logged("stream: two replies to \u201C$$\u201D: \u201Cok\u201D, then \u201Cok\u201D"));
}

TEST(GrblConnection, ReceivedBytesWithoutLineEndsAreBounded) {
    Rig rig;
    rig.connectScripted();
    rig.deliver(std::string(4000, 'x'));
    EXPECT_FALSE(rig.logged("stream: dropped"));
    rig.deliver(std::string(1000, 'x'));
    EXPECT_TRUE(rig.logged("stream: dropped 5000 bytes without a line end"));
    rig.deliver("Grbl 1.1h ['$' for help]\r\n");
    EXPECT_EQ(rig.all<GrblEvent::Welcome>().size(), 1u);
}

TEST(GrblConnection, UnconfirmedWriteResentOnlyWhenRepeatSafe) {
    struct Case {
        std::vector<std::string> job;
        bool resent;
    };
    for (const auto& c : {Case{{"G90", "G0X5"}, true}, Case{{"G91", "G0X5"}, false}}) {
        SCOPED_TRACE(c.job[0]);
        Rig rig;
        rig.session->forceStreamCapacity(1);
        rig.connectScripted();
        rig.deliver("Grbl 1.1h ['$' for help]\r\n");
        rig.run(0.01);
        rig.deliver("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
        rig.run(0.01);
        rig.deliver("$13=0\r\nok\r\n");
        rig.session->start(c.job, "job");
        rig.run(0.01);
        rig.deliver("ok\r\n"); // G90 / G91
        ASSERT_EQ(rig.session->streamer().inFlight.size(), 1u);
        ASSERT_EQ(rig.session->streamer().inFlight[0].line, "G0X5");
        rig.scripted->unconfirmed("G0X5\n");
        rig.run(0.6);
        rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
        const std::size_t before = rig.scripted->written.size();
        rig.run(1.2);
        const std::string after = withoutPolls(rig.scripted->written.substr(before));
        EXPECT_EQ(after == "G0X5\n", c.resent) << after;
    }
}

TEST(GrblConnection, ProgramWithRealtimeCharactersIsRefused) {
    Rig rig;
    rig.ready();
    const std::size_t at = rig.link->written().size();
    rig.session->start({"G0X0", "(tool!) G1X5F100", "M3S100~"}, "job");
    rig.queue.runPending();
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    EXPECT_NE(rig.all<GrblEvent::Problem>()[0].message.find("Line 3 \u201CM3S100~\u201D holds \u201C~\u201D"),
              std::string::npos);
    EXPECT_EQ(rig.link->written().size(), at);
    EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
}

TEST(GrblConnection, StepJogLines) {
    struct Case {
        GrblFlavor flavor;
        FakeGrbl::Firmware firmware;
        std::string expected;
    };
    for (const auto& c : {Case{GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11, "$J=G91G21X10.000Z-2.500F1\n"},
                          Case{GrblFlavor::nextWave, FakeGrbl::Firmware::grbl09, "G21G91G1X10.000Z-2.500F1\nG90\n"}}) {
        FakeGrblLink::Options o;
        o.grbl.firmware = c.firmware;
        Rig rig(o);
        rig.ready(c.flavor);
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        const std::size_t at = rig.link->written().size();
        rig.session->jog(10, 0, -2.5, 0);
        rig.session->jog(0, 0, 0, 100);
        rig.queue.runPending();
        EXPECT_EQ(withoutPolls(rig.link->written().substr(at)), c.expected);
    }
}

TEST(GrblConnection, DestroyingTheSessionClosesTheLinkSilently) {
    Rig rig;
    rig.ready();
    const std::size_t events = rig.events.size();
    rig.session.reset();
    rig.queue.runPending();
    EXPECT_FALSE(rig.link->isOpen());
    rig.run(5);
    EXPECT_EQ(rig.events.size(), events);
}
