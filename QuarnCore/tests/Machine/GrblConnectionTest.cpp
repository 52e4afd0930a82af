/*
 * Drives a controller session on a hand-moved clock and checks what it writes, which events, log
 * lines and console entries it gives, and when. The peer is either the simulated controller, which
 * answers by itself, or a scripted link where the test delivers the reply bytes. A rig holds the
 * queue, both links, the session and the recorded output; a test connects one link, brings the
 * controller to the identified state where it needs that, acts, and runs the queue. Calls on the
 * session take effect once the queue runs, so a check directly after a call needs runPending or a
 * step of time first. Many tests note the length of the written bytes before acting and compare
 * only what was added after it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeGrblLink.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/Grbl.h"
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
    // Opening only keeps the two handlers and marks the link open. Port number and queue are
    // ignored, and nothing is delivered by itself, so replies come only from a test that calls the
    // stored handler.
    void open(int, TaskQueue&, DataHandler onData, CloseHandler onClose) override {
        data = std::move(onData);
        closed = std::move(onClose);
        isOpen = true;
    }
    void write(const std::string& bytes) override {
        // Writing after a close throws, so a session that went on sending to a closed link would
        // show up in a test instead of passing unnoticed.
        if (!isOpen) throw Error("The connection is closed.");
        written += bytes;
    }
    // Closing calls no handler and keeps the recorded bytes and the handlers. A test can still
    // read what was written, or report a close late through the old handler.
    void close() override { isOpen = false; }
    std::optional<int> receiveBufferLimit() const override { return limit; }
    std::optional<double> aliveAt() const override { return alive; }
    bool isWireless() const override { return wireless; }
    UnconfirmedHandler onUnconfirmedWrite() const override { return unconfirmed; }
    void setOnUnconfirmedWrite(UnconfirmedHandler handler) override { unconfirmed = std::move(handler); }

    // Tests call these handlers directly to play the peer: bytes arriving, the link closing, a
    // write that could not be confirmed. They are empty until the session has set them, and
    // calling an empty std::function throws, so connecting comes first.
    DataHandler data;
    CloseHandler closed;
    UnconfirmedHandler unconfirmed;
    std::string written;
    bool isOpen = false;
    bool wireless = false;
    // The two optional values are what the link tells the session about itself: the most bytes it
    // wants buffered, and the clock time at which it last saw life. Left empty, the link makes no
    // claim.
    std::optional<int> limit;
    std::optional<double> alive;
};

// One session with everything it reports. Both links are built, but a test connects the one it
// needs. The queue is declared first because the links and the session are given a reference to
// it, and so it is also destroyed last. The handlers capture this, so a rig must not be copied or
// moved; a test that hands one out of a function keeps it behind a unique_ptr.
struct Rig {
    ManualTaskQueue queue{"com.quarn.grbl", 1000, 1000};
    std::shared_ptr<FakeGrblLink> link;
    std::shared_ptr<ScriptedLink> scripted;
    std::shared_ptr<GrblConnection> session;
    std::vector<GrblEvent> events;
    std::vector<double> times;
    std::vector<std::string> log;
    std::vector<ConsoleEntry> console;

    explicit Rig(FakeGrblLink::Options options = {}, GrblTimings timings = {}) {
        link = std::make_shared<FakeGrblLink>(queue, options);
        scripted = std::make_shared<ScriptedLink>();
        session = GrblConnection::make(queue, {}, timings);
        session->setOnEvent([this](const GrblEvent& e) {
            // The event and the clock time are stored in the same step, because firstAt finds a
            // position in one vector and reads the time from the other.
            events.push_back(e);
            times.push_back(queue.uptime());
        });
        session->logEvents([this](const std::string& l) { log.push_back(l); });
        session->addConsoleListener([this](const ConsoleEntry& e) { console.push_back(e); });
        // The name given here turns up in the messages shown to the user, which is why later
        // checks build their expected text with the same word.
        session->use("machine");
        queue.runPending();
    }
    // Connecting runs only the work already due and lets no time pass, so the banner, the first
    // poll and the timeouts still lie ahead.
    void connect(GrblFlavor flavor = GrblFlavor::grbl11) {
        session->connect(link, 115200, flavor);
        queue.runPending();
    }
    void connectScripted(GrblFlavor flavor = GrblFlavor::grbl11) {
        session->connect(scripted, 115200, flavor);
        queue.runPending();
    }
    // One call is one chunk as the session sees it. Where a reply is split, or two replies share a
    // delivery, matters to several tests, so text must not be merged or divided between calls
    // without thought.
    void deliver(const std::string& bytes) {
        scripted->data(bytes);
        queue.runPending();
    }
    // Connected, banner heard, settings read.
    void ready(GrblFlavor flavor = GrblFlavor::grbl11) {
        connect(flavor);
        // One second covers the first poll at 0.25 s, the banner, and the questions that follow it
        // with their answers.
        queue.advance(1.0);
    }
    void run(double seconds) { queue.advance(seconds); }
    // Returns the time of the first event of the type, or nothing when none came, so a test has to
    // check for a value before using it.
    template <class T> std::optional<double> firstAt() const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].as<T>()) return times[i];
        return std::nullopt;
    }
    // Gives copies in the order the events came, so the first element is the earliest and back()
    // the latest. The copies stay valid when later events make the vector grow.
    template <class T> std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& e : events)
            if (auto v = e.as<T>()) out.push_back(*v);
        return out;
    }
    // Looks for the text anywhere inside a line, so a test can leave out parts that depend on
    // timing. The counting helper below works the same way and counts lines, not occurrences
    // within a line.
    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }
    int loggedCount(const std::string& text) const {
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }
    std::string writtenLines() const { return link->written(); }
    std::string logText() const {
        std::string out;
        for (const auto& l : log) out += l + "\n";
        return out;
    }
};

std::vector<std::string> squareJob(int lines) {
    std::vector<std::string> job;
    for (int i = 0; i < lines; ++i) job.push_back("G1X" + std::to_string(i) + "Y" + std::to_string(i % 7) + "F3000");
    return job;
}

// Status polls depend on the clock and fall between other bytes, so they are taken out before
// written text is compared. This drops each question mark wherever it stands.
std::string withoutPolls(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '?') out += c;
    return out;
}

} // namespace

// The first poll is due at 0.25 s exactly: nothing may go out at 0.2499 s, and a tenth of a
// millisecond later there is just the question mark. The banner then identifies the controller,
// and the build information and settings are asked for in that order.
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
    // The controller's receive buffer holds 128 bytes and the session fills at most one less.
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
        // A controller that doesn't reset when the link opens prints no banner. The session waits
        // two seconds for one: at 1.99 s only polls have gone out, at 2.01 s the questions have.
        // The nextWave flavor is sent G90 and asked for its offsets instead of the settings.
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
    // The byte count includes the line ends: 4 + 1, 9 + 1 and 2 + 1 make 18.
    EXPECT_TRUE(rig.logged("stream: start 3 lines, 18 bytes; character counting, 127 bytes in flight"));
    auto jobs = rig.all<GrblEvent::Job>();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0], (GrblEvent::Job{GrblJobState::running, 0, 3}));
    // Every "ok" arrives before the next poll; only a later Idle report ends the job.
    rig.run(0.01);
    // An ok says that a line was accepted, not that the machine has carried it out. The streamer
    // is done once the last ok is in, but the finish is announced only when the machine also
    // reports that it is at rest.
    EXPECT_TRUE(rig.session->streamer().jobFinished());
    EXPECT_TRUE(rig.all<GrblEvent::JobFinished>().empty());
    rig.run(0.5);
    ASSERT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    // After the finish the job state goes back to none with both counts at zero, so a display that
    // follows these events clears itself.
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
    // The loop ends at the finish or after 2000 steps of 5 ms. 500 blocks of 10 ms take about 5 s,
    // so the 10 s bound is met only if the job gets stuck. Stepping finely is what lets the
    // largest count of bytes in flight be seen.
    for (int i = 0; i < 2000 && rig.all<GrblEvent::JobFinished>().empty(); ++i) {
        rig.run(0.005);
        maxInFlight = std::max(maxInFlight, rig.session->streamer().inFlightBytes);
    }
    EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_LE(maxInFlight, 127);
    // Both sides of the bookkeeping are checked: the session's own count stays within 127, and the
    // controller saw no overflow and no more than 128 bytes waiting. The last check makes sure
    // that no line was lost on the way.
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
    // A capacity of one byte means one line at a time: the next line waits for the answer to the
    // one before it. The log names this mode instead of a byte count.
    EXPECT_EQ(rig.session->streamer().capacity, 1);
    // Until something proves otherwise, positions from this flavor are read as inches; a later
    // test shows how a finished job can change that.
    EXPECT_EQ(rig.session->assumedUnits(), Units::inches);
}

TEST(GrblConnection, WatchdogLimits) {
    struct Case {
        const char* name;
        bool wireless;
        bool homing;
        double limit;
    };
    // The limits are 3 s on a wire, 60 s while homing and 10 s over a wireless link. Homing is
    // allowed longer because a controller may stay silent for the whole search.
    for (const Case c : {Case{"wired", false, false, 3.0}, Case{"homing", false, true, 60.0},
                         Case{"wireless", true, false, 10.0}}) {
        SCOPED_TRACE(c.name);
        FakeGrblLink::Options o;
        o.wireless = c.wireless;
        // The homing cycle is made far longer than the limit, so it cannot end and answer while
        // the silence is being measured.
        o.grbl.homingSeconds = 1000;
        Rig rig(o);
        rig.ready();
        if (c.homing) {
            rig.session->send("$H");
            rig.queue.runPending();
        }
        rig.run(0.25); // a last answered poll
        rig.link->grbl().setSilent(true);
        // The time taken here is at most one poll later than the last real reply, and the checks
        // below allow for that: the disconnect comes after the limit, but no more than a second
        // after it.
        const double lastReply = rig.queue.uptime();
        rig.run(c.limit + 1.5);
        const auto at = rig.firstAt<GrblEvent::Disconnected>();
        ASSERT_TRUE(at);
        EXPECT_GT(*at - lastReply, c.limit);
        EXPECT_LE(*at - lastReply, c.limit + 1.0); // a wireless link polls at most once a second unanswered
        EXPECT_EQ(rig.all<GrblEvent::Disconnected>()[0].reason,
                  GrblConnection::stoppedAnsweringMessage("machine", false));
        EXPECT_TRUE(rig.logged(std::string(c.wireless ? "wifi" : "watchdog") + ": no reply for"));
        EXPECT_FALSE(rig.logged("stopping and disconnecting; ")); // no job, no stream summary
    }
}

TEST(GrblConnection, WatchdogExactlyAtTheLimitIsNotEnough) {
    FakeGrblLink::Options o;
    o.boots = false;
    o.grbl.plannerBlocks = 15;
    Rig rig(o);
    rig.link->grbl().setSilent(true);
    rig.connect();
    // The silence must be longer than the limit, not equal to it. The check at 3.0 s keeps the
    // link and the next one, a poll interval later at 3.25 s, ends it; the log prints that time as
    // 3.2 s.
    rig.run(3.0); // the tick at exactly 3.0 s of silence
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    rig.run(0.25);
    ASSERT_EQ(rig.all<GrblEvent::Disconnected>().size(), 1u);
    EXPECT_TRUE(rig.logged("watchdog: no reply for 3.2 s (limit 3 s): stopping and disconnecting"));
}

namespace {

// Gives the simulated controller blocks that take time. Without that a job would be through almost
// at once, and there would be no lines in flight and no planner full of motion for a stop, a
// refusal or an alarm to meet.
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
    // Stepping until the error shows stops close to the moment of the refusal, while later lines
    // are still with the controller. The 400 steps bound the wait at four seconds.
    for (int i = 0; i < 400 && rig.all<GrblEvent::LineError>().empty(); ++i) rig.run(0.01);
    const auto errors = rig.all<GrblEvent::LineError>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, job[39]);
    EXPECT_EQ(errors[0].code, 20);
    EXPECT_EQ(errors[0].reason, std::string("Unsupported G-code command.") +
                                    " The lines after it had already reached the controller, so Resume carries on "
                                    "without this line.");
    // The refused line cannot be sent again here, since the lines behind it would then run before
    // it. The job is held instead, and the reason tells the user that resuming goes on without the
    // line.
    EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    const std::string written = rig.link->written();
    EXPECT_NE(written.find('!'), std::string::npos);
    // The length is noted after the hold went out, so that the three seconds that follow can be
    // checked for polls and nothing else.
    const std::size_t held = rig.link->written().size();
    rig.run(3);
    const std::string whileHeld = rig.link->written().substr(held);
    EXPECT_EQ(whileHeld.find_first_not_of('?'), std::string::npos) << whileHeld; // no job line went out
    rig.session->resume();
    rig.run(0.001);
    // The first byte after the held stretch must be the cycle start: job lines sent ahead of it
    // would reach a controller that is still holding.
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
    // The machine had come to rest in the hold before the stop, so the reset that ends the job
    // finds no motion to break off and raises no alarm.
    EXPECT_EQ(rig.link->grbl().alarmsRaised(3), 0);
}

TEST(GrblConnection, AlarmMidJobEndsItAndOnlyPollsFollow) {
    Rig rig(slowBlocks(0.02));
    rig.ready();
    const auto job = squareJob(100);
    // Code 2 is the soft limit alarm. The job ends with the alarm's text as its reason, and
    // exactly one event is expected for the alarm and one for the end.
    rig.link->grbl().alarmOn(job[29], 2);
    rig.session->start(job, "job");
    rig.run(5);
    ASSERT_EQ(rig.all<GrblEvent::Alarm>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Alarm>()[0].code, 2);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason,
              "Alarm: The move would go past the machine's travel (soft limit).");
    EXPECT_EQ(rig.all<GrblEvent::Job>().back(), (GrblEvent::Job{GrblJobState::none, 0, 0}));
    // The five seconds after the alarm must hold polls and not one job line: what had not been
    // sent when the alarm came must not follow it.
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
    // The three kinds of event are gathered into one list because their order matters: first the
    // job ends with its reason, then its state goes to none, and only then is the link reported
    // gone. An owner that clears up at the disconnect has by then heard how the job ended.
    for (const auto& e : rig.events) {
        if (auto j = e.as<GrblEvent::JobEnded>()) order.push_back("ended:" + j->reason);
        if (auto j = e.as<GrblEvent::Job>(); j && j->state == GrblJobState::none)
            order.push_back("job none " + std::to_string(j->acknowledged) + " " + std::to_string(j->total));
        if (auto d = e.as<GrblEvent::Disconnected>()) order.push_back("disconnected:" + d->reason.value_or(""));
    }
    // The second argument of the message function says that a job was running, which changes the
    // text the user reads.
    const std::vector<std::string> expected = {"ended:The controller stopped answering.", "job none 0 0",
                                               "disconnected:" + GrblConnection::stoppedAnsweringMessage("machine", true)};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(rig.logged(": stopping and disconnecting; line ")) << rig.logText();
}

TEST(GrblConnection, LostOkWhileIdleIsReportedOnAWiredLink) {
    GrblTimings t;
    // The time allowed for an answer while the machine is idle is set to 10 s, so that 9.5 s of
    // the test lie inside it and 11.5 s beyond it.
    t.lostLineAfter = 10;
    Rig rig(slowBlocks(0.01), t);
    rig.ready();
    const auto job = squareJob(20);
    // Only the last line's ok is swallowed, so the machine runs the whole job and goes idle while
    // the session still counts that line as unanswered.
    rig.link->grbl().loseOkFor(job.back());
    rig.session->start(job, "job");
    rig.run(9.5);
    EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
    rig.run(2);
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message,
              "The machine is idle, but it never answered the last lines Tavren sent, so the job can't go on. Stop "
              "the job, then resume it from the line it reached.");
    // The problem is reported, but the job is left as it is for the user to decide. After another
    // 20 s the same problem has still been told only once, and Stop ends the job in the usual way.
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
    // With the cable out, a stop, a reset or a poll has nowhere to go, so the written bytes must
    // not grow. The job end and the disconnect carry the same reason, and each comes once.
    EXPECT_EQ(rig.link->written().size(), written);
    EXPECT_FALSE(rig.session->isConnected());
}

TEST(GrblConnection, BannerMidJobEndsItAndAsksAgain) {
    Rig rig(slowBlocks());
    rig.ready();
    const auto job = squareJob(200);
    // The controller resets itself at the job's 51st line. Its new banner means that the buffered
    // lines are gone, so the job cannot go on and ends with the reset as its reason.
    rig.link->grbl().resetOn(job[50]);
    rig.session->start(job, "job");
    rig.run(6);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, GrblConnection::resetReason);
    const std::string w = withoutPolls(rig.link->written());
    std::size_t infos = 0;
    // Counts the requests for build information: one from the connection and one after the
    // unexpected banner, since what was known about the controller is asked for afresh. Searching
    // on from p + 1 counts each request once.
    for (std::size_t p = w.find("$I\n"); p != std::string::npos; p = w.find("$I\n", p + 1)) ++infos;
    EXPECT_EQ(infos, 2u);
}

TEST(GrblConnection, TelnetTakeoverClosesThePort) {
    Rig rig(slowBlocks());
    rig.ready();
    rig.session->start(squareJob(200), "job");
    rig.run(1);
    // The simulated controller prints the line by which it tells that a Telnet session has taken
    // over its stream. The session gives the port up itself then, and the job ends with a reason
    // of its own.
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
    // The first two decelerations end within the ten seconds the session waits for the hold, the
    // third doesn't. Resetting before the machine is at rest raises alarm 3 and loses the
    // position, so the session waits for the hold's end as long as that limit allows.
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
        // The feed hold must be the first thing written after Stop, ahead of polls and job lines.
        EXPECT_EQ(rig.link->written().substr(at).find('!'), 0u);
        // The run covers the deceleration or the ten second limit, whichever is shorter, and a
        // second more for the reports that confirm it.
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
        // With no job and nothing moving there is no deceleration to wait for, so hold and reset
        // go out together. The loop below makes sure that no job events are made up for a job that
        // wasn't there.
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
        // While jogging, Stop sends the jog cancel byte alone. That ends the motion without a
        // reset, so neither the position nor the state of the parser is lost.
        EXPECT_EQ(rig.link->written().substr(at), "\x85");
    }
}

TEST(GrblConnection, RetriesThenHoldsAfterThree) {
    Rig rig;
    rig.ready();
    // The last argument makes the controller refuse the line each time it comes. Without it only
    // the first arrival is refused, which is what the tests rely on where a second try succeeds.
    rig.link->grbl().errorOn("G1X10F500", 2, true);
    rig.session->start({"G0X0", "G1X10F500"}, "job");
    rig.run(5);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(rig.logged("stream: retry " + std::to_string(i) + "/3 of job line 2 \u201CG1X10F500\u201D after \u201Cerror:2\u201D"))
            << i;
    // The line is sent four times in all: once as part of the job and three times as a retry. Then
    // it counts as refused, and the job is held.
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
        // With one line at a time nothing is buffered behind the refused line, so the lines that
        // lift the bit can follow it directly. The check on the written text below relies on this.
        rig.session->forceStreamCapacity(1);
        rig.ready();
        HoldLift lift;
        // In the first case the machine's height is 10 mm while the job itself clears at 15, and
        // the lift is expected at 15.000. In the second no machine height is given, and the job's
        // own 0.5 inch is used with four decimals.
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
        // The refused line is relative, under G91. The lift therefore begins with G90 and the
        // job's unit, as the height would otherwise be read as a distance. The spindle is stopped
        // only after the bit has been raised.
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
    // The eight lines fit into the buffer together. The third is refused and the five behind it
    // are answered with the same error without being run, so 8 - 3 = 5 repeats are put into one
    // log line.
    EXPECT_EQ(rig.loggedCount("stream: grblHAL repeated error:20 for 5 more lines after the first (not run)"), 1);
    ASSERT_FALSE(rig.all<GrblEvent::JobEnded>().empty());
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Line 3 was refused: " + Grbl::errorText(20, ControllerFirmware::grblHAL));
    // The refusal is told as the reason for the job's end. A line error as well would report it
    // twice, and would suggest that the job is held and can be resumed.
    EXPECT_EQ(rig.all<GrblEvent::LineError>().size(), 0u);
}

TEST(GrblConnection, ChunkStamping) {
    Rig rig;
    rig.connectScripted();
    // The banner makes the session ask; an "ok" in the same delivery cannot answer what it asked.
    rig.deliver("Grbl 1.1h ['$' for help]\r\nok\r\n");
    // The questions are written while the chunk is being handled, after the ok had already
    // arrived. Counting that ok as an answer would shift all later replies by one line.
    EXPECT_EQ(rig.scripted->written, "$I\n$$\n");
    EXPECT_TRUE(rig.logged("extra reply ignored: \u201Cok\u201D (it began arriving before \u201C$I\u201D was sent)"));
    // Now both questions are out, and two ok replies in one delivery answer both. The settings
    // event comes with the second of them, though no setting was listed.
    rig.deliver("ok\r\nok\r\n");
    EXPECT_EQ(rig.all<GrblEvent::Settings>().size(), 1u);
    EXPECT_TRUE(rig.session->streamer().inFlight.empty());
    rig.deliver("ok\r\n");
    // The ok too many is dropped, but it is logged along with the line answered last, which helps
    // to tell a doubled reply from a stray one.
    EXPECT_TRUE(rig.logged("extra reply ignored: \u201Cok\u201D (no line was waiting for it)"));
    EXPECT_TRUE(rig.logged("stream: two replies to \u201C$$\u201D: \u201Cok\u201D, then \u201Cok\u201D"));
}

// A Grbl in a limit alarm from before the connection answers nothing until
// it is reset; over a network nothing resets it as the link opens.
TEST(GrblConnection, AControllerSilentFromTheStartOverANetworkGetsOneReset) {
    struct Case {
        const char* name;
        bool wireless;
        const char* heard; // delivered at once; "" for nothing
        bool reset;
    };
    const Case cases[] = {
        {"silent over Wi-Fi", true, "", true},
        {"answering over Wi-Fi", true, "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", false},
        {"silent over USB", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.scripted->wireless = c.wireless;
        rig.connectScripted();
        if (*c.heard) rig.deliver(c.heard);
        rig.run(2.5);
        // At 2.5 s the questions that go out without a banner have been written, but a reset would
        // come too early: the controller may still be starting up.
        EXPECT_NE(rig.scripted->written.find("$I\n$$\n"), std::string::npos);
        EXPECT_EQ(rig.scripted->written.find('\x18'), std::string::npos) << "too soon";
        // This brings the silence to 4.5 s, past the four seconds after which a wireless link that
        // has not delivered one byte gets its reset. Over USB, or after a single report, none is
        // sent.
        rig.run(2.0);
        const auto resets = std::count(rig.scripted->written.begin(), rig.scripted->written.end(), '\x18');
        EXPECT_EQ(resets, c.reset ? 1 : 0);
        if (!c.reset) continue;
        EXPECT_TRUE(rig.logged("connect: not a byte in 4.0 s"));
        // The banner the reset brings: it is identified as always, and no second reset follows.
        const std::size_t at = rig.scripted->written.size();
        rig.deliver("Grbl 1.1h ['$' for help]\r\n[MSG:'$H'|'$X' to unlock]\r\n");
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "$I\n$$\n");
        rig.deliver("[VER:1.1h.20190830:]\r\n[OPT:V,15,128]\r\nok\r\n");
        EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        rig.run(3);
        // The controller goes quiet again after it was identified, and that silence must not bring
        // a second reset: the count stays at the one sent before the banner.
        EXPECT_EQ(std::count(rig.scripted->written.begin(), rig.scripted->written.end(), '\x18'), 1);
        EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    }
}

TEST(GrblConnection, ReplyLinesTooLongAreDroppedToTheirOwnEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
    };
    const std::string longLine(5000, 'x');
    // Each over-long line's tail holds replies that must not answer anything.
    const Case cases[] = {
        {"the end in the next chunk", {longLine, ":ok\r\n"}},
        {"the end in the same chunk", {longLine + "error:9\r\n"}},
        {"a tail of many chunks", {longLine, std::string(3000, 'y'), "ok\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.connectScripted();
        // Each chunk is a delivery of its own. Once a line is too long, the session has to
        // remember across deliveries that it is still inside it; otherwise the ok at the end of
        // the third case would look like a reply.
        for (const auto& chunk : c.chunks) rig.deliver(chunk);
        EXPECT_TRUE(rig.logged("stream: dropped a reply line of ")) << c.name;
        for (const auto& entry : rig.console) {
            // The position must not be zero, which also holds when the text isn't found at all: no
            // console entry may begin like an answer.
            EXPECT_NE(entry.text.find("ok"), 0u) << entry.text;
            EXPECT_NE(entry.text.find("error"), 0u) << entry.text;
        }
        EXPECT_FALSE(rig.logged("extra reply ignored"));
        // After the dropped line has ended, the next one must be read normally, so the banner is
        // recognized.
        rig.deliver("Grbl 1.1h ['$' for help]\r\n");
        EXPECT_EQ(rig.all<GrblEvent::Welcome>().size(), 1u);
    }
    // Up to the limit a line is kept.
    Rig rig;
    rig.connectScripted();
    // Five characters in front, 4090 in the middle and the closing bracket make 4096, the longest
    // line that is kept.
    rig.deliver("[MSG:" + std::string(4090, 'z') + "]\r\n");
    EXPECT_FALSE(rig.logged("stream: dropped"));
    ASSERT_FALSE(rig.console.empty());
    EXPECT_EQ(rig.console.back().text.size(), 4096u);
}

TEST(GrblConnection, RepliesWithBytesPastASCIIAreShown) {
    Rig rig;
    rig.connectScripted();
    // Bytes outside ASCII are shown as one replacement character each and are not decoded
    // together. The single byte in the first line gives one, the two byte letter in the second
    // line gives two.
    rig.deliver("[MSG:Caf\xE9 ready]\r\n[VER:1.1h.20190830:Atelier \xC3\xA9]\r\nok\r\n");
    std::vector<std::string> shown;
    for (const auto& entry : rig.console) shown.push_back(entry.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"[MSG:Caf\uFFFD ready]", "[VER:1.1h.20190830:Atelier \uFFFD\uFFFD]",
                                               "ok"}));
}

TEST(GrblConnection, UnconfirmedWriteResentOnlyWhenRepeatSafe) {
    struct Case {
        std::vector<std::string> job;
        bool resent;
    };
    // After G90 the move names a place, so running it twice ends where running it once does. After
    // G91 the same words are a distance, and a second copy would move the machine twice as far.
    for (const auto& c : {Case{{"G90", "G0X5"}, true}, Case{{"G91", "G0X5"}, false}}) {
        SCOPED_TRACE(c.job[0]);
        Rig rig;
        rig.session->forceStreamCapacity(1);
        rig.connectScripted();
        // The banner and the two answers are delivered by hand so that the session's own questions
        // are settled before the job starts. The mode line is then the first job line in flight,
        // and the move follows its ok.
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
        // The link says that it couldn't confirm the write, so the line may or may not have
        // arrived. The report delivered after this shows the machine idle with the line still
        // unanswered, and only then is a repeat considered.
        rig.scripted->unconfirmed("G0X5\n");
        rig.run(0.6);
        rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
        const std::size_t before = rig.scripted->written.size();
        rig.run(1.2);
        const std::string after = withoutPolls(rig.scripted->written.substr(before));
        // The comparison is true exactly when the line went out once more and nothing else but
        // polls did.
        EXPECT_EQ(after == "G0X5\n", c.resent) << after;
    }
}

TEST(GrblConnection, ProgramWithRealtimeCharactersIsRefused) {
    Rig rig;
    rig.ready();
    const std::size_t at = rig.link->written().size();
    // Grbl takes the byte off the wire inside a comment as well.
    rig.session->start({"G0X0", "(tool!) G1X5F100", "M3S100~"}, "job");
    rig.queue.runPending();
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    EXPECT_NE(rig.all<GrblEvent::Problem>()[0].message.find(
                  "Line 2 \u201C(tool!) G1X5F100\u201D holds \u201C!\u201D"),
              std::string::npos);
    EXPECT_EQ(rig.link->written().size(), at);
    EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
}

TEST(GrblConnection, DestroyingTheSessionClosesTheLinkSilently) {
    Rig rig;
    rig.ready();
    const std::size_t events = rig.events.size();
    // The rig holds the only owning pointer the tests use, so this destroys the session. It closes
    // its link on the way but sends no event, since its owner may be going away as well; the time
    // that passes afterwards shows that no timer is left that would.
    rig.session.reset();
    rig.queue.runPending();
    EXPECT_FALSE(rig.link->isOpen());
    rig.run(5);
    EXPECT_EQ(rig.events.size(), events);
}

namespace {

// Banner, "$I" and "$$" answered by the test: a Grbl 1.1 controller with $13=0.
void readyScripted(Rig& rig) {
    // The first ok answers the build information request, the second the settings. After this
    // nothing is in flight, the firmware is known, and reports are read in millimeters. A test
    // that starts from here can take the next ok as the answer to its own line.
    rig.connectScripted();
    rig.deliver("Grbl 1.1h ['$' for help]\r\n");
    rig.deliver("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
    rig.deliver("$13=0\r\nok\r\n");
}

// Answers every line in flight with "ok", one delivery each.
void answerAll(Rig& rig) {
    // Each delivery may make the session send more, so the list is looked at afresh every time.
    // The bound of 100 lets a session that keeps sending fail its test instead of hanging it.
    for (int i = 0; i < 100 && !rig.session->streamer().inFlight.empty(); ++i) rig.deliver("ok\r\n");
}

const char* const grbl11Banner = "Grbl 1.1h ['$' for help]";
const char* const grblHALBanner = "GrblHAL 1.1f ['$' or '$HELP' for help]";
const char* const fluidNCBanner = "Grbl 3.7 [FluidNC v3.7.8 (noradio) '$' for help]";

// The three banners, and whether the firmware is grblHAL or FluidNC.
struct FamilyBanner {
    const char* banner;
    bool halOrFluidNC;
};
const FamilyBanner familyBanners[] = {{grbl11Banner, false}, {grblHALBanner, true}, {fluidNCBanner, true}};

// Identified by its banner; its queries answered without details.
void identifiedBy(Rig& rig, const std::string& banner) {
    // The answers carry no version or options, so the firmware is known from the banner alone.
    rig.connectScripted();
    rig.deliver(banner + "\r\n");
    answerAll(rig);
}

long polls(const std::string& bytes) { return std::count(bytes.begin(), bytes.end(), '?'); }

bool consoleHas(const Rig& rig, const std::string& text, ConsoleEntry::Kind kind) {
    // Text and kind both have to match in full, unlike the log helpers, which accept a part of a
    // line.
    return std::any_of(rig.console.begin(), rig.console.end(),
                       [&](const ConsoleEntry& e) { return e.text == text && e.kind == kind; });
}

} // namespace

// Lines in flight at a reset may reach the controller after its banner and
// run there, after it already reported being at rest: it then refuses the
// session's "$I" and "$$" as not idle, and the "ok" of such a line can answer
// "$I" in their place, so the refusal of "$I" lands on "$$". The queries go
// again at the next report at rest, a few times at most; a "$$" the user
// typed is refused as any line is.
TEST(GrblConnection, SettingsRefusedAfterAResetMidJobAreAskedAgainAtRest) {
    const std::string idle = "<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", run = "<Run|MPos:1.000,0.000,0.000|FS:3000,0>\r\n";
    const std::string info = "[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> replies; // to the queries after the banner, one delivery each
        int rounds;                       // how often the queries are refused
        bool askedAgain;
    };
    const Case cases[] = {
        {"a line's ok answers $I", {"ok\r\n", "error:8\r\n", "error:8\r\n"}, 1, true},
        {"$$ refused itself", {info, "error:8\r\n"}, 1, true},
        {"refused three times", {"error:8\r\n", "error:8\r\n"}, 3, true},
        {"refused a fourth time", {"error:8\r\n", "error:8\r\n"}, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        readyScripted(rig);
        rig.session->start(squareJob(40), "job");
        rig.queue.runPending();
        // Two lines are answered and the rest stays in flight, which is the state in which a reset
        // leaves old lines on their way to the controller.
        rig.deliver("ok\r\nok\r\n");
        ASSERT_FALSE(rig.session->streamer().inFlight.empty());
        rig.deliver(std::string(grbl11Banner) + "\r\n");
        ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
        // Taken after the banner. The next check expects the questions to appear only now, at the
        // idle report, and not at the banner itself, because old lines may still be arriving.
        std::size_t at = rig.scripted->written.size();
        // Each round asks at rest, gets the refusals and then hears that the controller is
        // running. While it runs nothing may be asked, as the question would be refused again.
        for (int round = 0; round < c.rounds; ++round) {
            rig.deliver(idle);
            EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "$I\n$$\n") << "round " << round;
            at = rig.scripted->written.size();
            for (const auto& r : c.replies) rig.deliver(r);
            rig.deliver(run);
            EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "") << "asked while the controller runs";
        }
        rig.deliver(idle);
        const std::string again = withoutPolls(rig.scripted->written.substr(at));
        if (!c.askedAgain) {
            // After the fourth refusal the session stops asking and shows the refusal. Up to the
            // third, the refusals are kept from the user, who typed none of these lines.
            EXPECT_EQ(again, "");
            ASSERT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
            continue;
        }
        EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty()) << "a refusal of the session's own query was shown";
        ASSERT_EQ(again, "$I\n$$\n");
        rig.deliver(info);
        rig.deliver("$13=0\r\n$110=5000\r\nok\r\n");
        // One settings event comes from the first connection, the second from the repeated
        // question. The new value must be in the second.
        ASSERT_EQ(rig.all<GrblEvent::Settings>().size(), 2u);
        EXPECT_EQ(rig.all<GrblEvent::Settings>()[1].settings.values.at(110), "5000");
    }
    // The user's own "$$" is theirs to see refused.
    Rig rig;
    readyScripted(rig);
    const std::size_t at = rig.scripted->written.size();
    rig.session->send("$$");
    rig.queue.runPending();
    rig.deliver("error:8\r\n");
    rig.deliver(idle);
    EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "$$\n");
    EXPECT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
}

TEST(GrblConnection, SettingWritesTheFirmwareWouldOverride) {
    struct Case {
        const char* name;
        FakeGrbl::Firmware firmware;
        std::optional<ControllerModel> model;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"FluidNC", FakeGrbl::Firmware::fluidNC, std::nullopt, GrblConnection::fluidNCSettingMessage},
        {"Shapeoko", FakeGrbl::Firmware::grbl11, ControllerModel::shapeoko, GrblConnection::carbideSettingMessage},
        {"Grbl", FakeGrbl::Firmware::grbl11, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGrblLink::Options o;
        o.grbl.firmware = c.firmware;
        Rig rig(o);
        // The model is given along with the flavor, because this controller's banner is the
        // ordinary Grbl one and doesn't tell the two cases apart.
        rig.session->connect(rig.link, 115200, GrblFlavor::grbl11, c.model);
        rig.run(1.0);
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        const std::size_t at = rig.link->written().size();
        rig.session->send("$32=1");
        rig.queue.runPending();
        const std::string sent = withoutPolls(rig.link->written().substr(at));
        // Where the firmware would overwrite the setting by itself, nothing is sent and the user
        // is told why, once as a problem and once in the log.
        if (c.refusal) {
            EXPECT_EQ(sent, "");
            ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
            EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message, *c.refusal);
            EXPECT_TRUE(rig.logged("controller: \u201C$32=1\u201D not sent: " + *c.refusal));
        } else {
            // On ordinary Grbl the write goes out and is followed by a request for the settings,
            // so that the session works with what the controller really stored.
            EXPECT_EQ(sent, "$32=1\n$$\n"); // read back
            EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
        }
    }
    // Before the controller is known the write waits like any other motion or setting line.
    Rig rig;
    rig.connectScripted();
    rig.session->send("$30=1000");
    rig.queue.runPending();
    EXPECT_EQ(rig.scripted->written, "");
    EXPECT_TRUE(rig.logged("controller: \u201C$30=1000\u201D waits until the controller is identified"));
    EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
}

TEST(GrblConnection, IdentifyingHoldsMotionThenAnUnknownControllerIsReadOnly) {
    GrblTimings t;
    // The silence limit is raised out of the way; otherwise the watchdog would end the connection
    // at 3 s, long before the 10 s allowed for identification.
    t.silenceLimit = 1000; // the peer says nothing at all
    Rig rig({}, t);
    rig.connectScripted();
    rig.session->send("$I");
    rig.session->send("G0X10");
    rig.session->realtime(Grbl::Realtime::cycleStart);
    rig.session->start({"G0X1", "G0X2"}, "job");
    rig.queue.runPending();
    // The job asks for the settings first, since nobody has yet.
    EXPECT_EQ(rig.scripted->written, "$I\n$I\n$$\n");
    EXPECT_TRUE(rig.logged("controller: \u201CG0X10\u201D waits until the controller is identified"));
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    // The cycle start byte can't wait like a line, since it would act at some later moment nobody
    // chose. It is refused at once, and that is the one problem reported here.
    EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message, ControllerGate::identifyingMessage);

    rig.run(9.99);
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::identifying);
    EXPECT_EQ(withoutPolls(rig.scripted->written).find("G0X"), std::string::npos);
    // From 9.99 to 10.01 s the identification runs out. What was waiting is given up with a word
    // on each: a console error for the move, an end for the job, and one notice naming the start
    // as what was refused.
    rig.run(0.02);
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::readOnly);
    EXPECT_TRUE(rig.logged("controller: not identified (nothing named it within 10 s); heard nothing; the console is "
                           "read-only"));
    EXPECT_TRUE(consoleHas(rig,
                           "\u201CG0X10\u201D wasn't sent: Tavren doesn't know this controller yet, so the console is "
                           "read-only.",
                           ConsoleEntry::Kind::error));
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Tavren doesn't know this controller yet.");
    ASSERT_EQ(rig.all<GrblEvent::Unidentified>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Unidentified>()[0].notice.headline, "Tavren doesn't know this controller yet");
    EXPECT_EQ(rig.all<GrblEvent::Unidentified>()[0].notice.refused, std::optional<std::string>("Start"));

    // Read-only: every motion line and gated byte is refused, with a console error each time.
    rig.session->send("G0X20");
    rig.session->realtime(Grbl::Realtime::cycleStart);
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("controller: \u201CG0X20\u201D refused: the controller isn't identified"));
    EXPECT_TRUE(rig.logged("controller: \u201C~\u201D refused: the controller isn't identified"));
    EXPECT_TRUE(consoleHas(rig, ControllerGate::refusedLine("G0X20"), ConsoleEntry::Kind::error));
    const auto notices = rig.all<GrblEvent::Unidentified>();
    // One notice came at the timeout, and each refused attempt adds one that names what was tried.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[1].notice.refused, std::optional<std::string>("G0X20"));
    EXPECT_EQ(notices[2].notice.refused, std::optional<std::string>("~"));
    const std::string sent = withoutPolls(rig.scripted->written);
    EXPECT_EQ(sent.find("G0X"), std::string::npos) << sent;
    EXPECT_EQ(sent.find('~'), std::string::npos) << sent;

    // A banner that still comes opens the gate again.
    rig.deliver("Grbl 1.1h ['$' for help]\r\n");
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::open);
    EXPECT_EQ(rig.all<GrblEvent::Identified>().size(), 1u);
    // The late banner makes the session ask its questions. They are answered first, so that the
    // text written after the mark is the move alone.
    answerAll(rig);
    const std::size_t at = rig.scripted->written.size();
    // The same kind of line that was refused before now goes straight out, so the read-only state
    // isn't final.
    rig.session->send("G0X30");
    rig.queue.runPending();
    EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "G0X30\n");
}

// A controller an earlier program left mid-job, found over a link that
// doesn't reset it (a TCP bridge): Grbl answers "$I" only at rest, so while it
// holds it can't be identified. Stop, and Resume where Grbl would resume,
// reach it at once, and it is identified once reset or at rest; a controller
// that comes to rest by itself is identified without either.
TEST(GrblConnection, AControllerFoundHeldIsStoppedOrResumedAtOnceThenIdentified) {
    using Wait = std::function<double(double)>; // runs the fake alone for a while; the time after
    struct Case {
        std::string found; // its first report
        std::function<void(FakeGrbl&, const Wait&)> leave;
        bool waits;   // identification waits for Stop or Resume
        bool resumes; // "~" takes it on
    };
    // 20 mm at 600 mm a minute takes two seconds, so half a second later the machine is in the
    // middle of the move and a hold, a door or a reset finds it in motion.
    auto moving = [](FakeGrbl& g, const Wait& wait) {
        g.receive("G21\nG1X20F600\n", wait(0));
        wait(0.5);
    };
    // With one second of deceleration, the 1.5 s wait decides between the states: a hold or an
    // open door is Hold:1 or Door:2 at first, and Hold:0 or Door:1 after it. Closing the door at
    // rest gives Door:0, and resuming from there Door:3. A hold or a closed door at rest can be
    // resumed; an open door and check mode can't, and need Stop.
    const Case cases[] = {
        {"Hold:0", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.receive("!", w(0)); w(1.5); }, true, true},
        {"Hold:1", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.receive("!", w(0)); }, true, true},
        {"Door:0", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.openDoor(w(0)); g.closeDoor(w(1.5)); }, true, true},
        {"Door:1", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.openDoor(w(0)); w(1.5); }, true, false},
        {"Door:2", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.openDoor(w(0)); }, true, false},
        {"Door:3", [&](FakeGrbl& g, const Wait& w) {
             moving(g, w);
             g.openDoor(w(0));
             g.closeDoor(w(1.5));
             g.receive("~", w(0));
         }, false, false},
        {"Check", [](FakeGrbl& g, const Wait& w) { g.receive("$C\n", w(0)); w(0.1); }, true, false},
        {"Alarm", [&](FakeGrbl& g, const Wait& w) { moving(g, w); g.receive("\x18", w(0)); w(0.1); }, false, false},
        {"Run", [&](FakeGrbl& g, const Wait& w) { moving(g, w); }, false, false},
        {"Jog", [](FakeGrbl& g, const Wait& w) { g.receive("$J=G91X10F600\n", w(0)); w(0.1); }, false, false},
    };
    auto rigFor = [](const Case& c) {
        FakeGrblLink::Options options;
        options.boots = false;
        options.grbl.blocksFromFeed = true;
        options.grbl.decelerationSeconds = 1.0; // a hold is seen coming to rest
        auto rig = std::make_unique<Rig>(options);
        FakeGrbl& g = rig->link->grbl();
        Rig* r = rig.get();
        // The link isn't connected yet, so nothing else moves the controller's clock. The function
        // runs the queue for the given time and then brings the controller to the same moment;
        // passing zero just gives the present time.
        c.leave(g, [r, &g](double seconds) {
            r->run(seconds);
            g.advance(r->queue.uptime());
            return r->queue.uptime();
        });
        // Connecting comes last, so the session finds the controller in a state that it had no
        // part in.
        rig->connect();
        return rig;
    };
    auto identified = [](const Rig& rig) { return rig.session->gate() == GrblConnection::Gate::open; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        {
            auto rig = rigFor(c);
            rig->run(0.3);
            const auto reports = rig->all<GrblEvent::Status>();
            ASSERT_FALSE(reports.empty());
            // The first report must show the prepared state. If it didn't, the rest of the case
            // would be testing something else.
            EXPECT_EQ(reports.front().status.state, c.found);
            if (!c.waits) {
                rig->run(3.0);
                EXPECT_TRUE(identified(*rig)) << rig->logText();
                continue;
            }
            // More than five seconds in, the two second fallback has long passed, yet no question
            // was sent, because the controller answers it only at rest.
            rig->run(5.0);
            EXPECT_FALSE(identified(*rig));
            EXPECT_EQ(rig->session->gate(), GrblConnection::Gate::identifying) << "still waiting, not given up";
            EXPECT_EQ(rig->link->written().find("$I"), std::string::npos); // Grbl would refuse it (error:8)
            rig->session->stop();
            rig->run(1.0);
            const auto& bytes = rig->link->grbl().realtimeBytes();
            // The reset has to be found among the bytes the controller received, not just among
            // those the session wrote, and it is what makes the identification possible.
            EXPECT_NE(std::find(bytes.begin(), bytes.end(), 0x18), bytes.end());
            EXPECT_TRUE(identified(*rig)) << rig->logText();
        }
        if (!c.resumes)
            continue;
        // A second rig is prepared for the resume, since Stop has already changed the state of the
        // first one.
        auto rig = rigFor(c);
        rig->run(1.5); // Grbl takes "~" once a hold has come to rest
        rig->session->realtime(Grbl::Realtime::cycleStart); // the console's "~"
        rig->run(0.01);
        const auto& bytes = rig->link->grbl().realtimeBytes();
        EXPECT_NE(std::find(bytes.begin(), bytes.end(), '~'), bytes.end());
        EXPECT_TRUE(rig->all<GrblEvent::Problem>().empty());
        rig->run(3.0);
        EXPECT_EQ(rig->link->grbl().state(), "Idle");
        EXPECT_TRUE(identified(*rig)) << rig->logText();
        // The controller was taken on to its end and identified without being reset, so the motion
        // it had been left with was not lost.
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0x18), 0);
    }
}

// The job window's Resume, without a job of ours, resumes what the
// controller was held in, where Grbl would.
TEST(GrblConnection, ResumeWithoutAJobResumesTheControllersOwnHold) {
    // The controller is put into the door state before the session connects. It moves for half a
    // second, the door opens, and another half second brings it to rest.
    FakeGrblLink::Options options;
    options.boots = false;
    options.grbl.blocksFromFeed = true;
    Rig rig(options);
    FakeGrbl& g = rig.link->grbl();
    g.receive("G21\nG1X20F600\n", 0);
    rig.run(0.5);
    g.advance(rig.queue.uptime());
    g.openDoor(rig.queue.uptime());
    rig.run(0.5);
    g.advance(rig.queue.uptime());
    rig.connect();
    rig.run(0.5);
    // With the door open the call leaves the state as it was. Only after the door is closed and a
    // report has shown Door:0 does a second call resume; the state then passes through Door:3
    // while the controller gets going again.
    rig.session->resume(); // the door is open: Grbl wouldn't resume
    rig.run(0.5);
    EXPECT_EQ(g.state(), "Door:1");
    g.closeDoor(rig.queue.uptime());
    rig.run(0.5);
    rig.session->resume();
    rig.run(0.1);
    EXPECT_EQ(g.state(), "Door:3");
    EXPECT_TRUE(rig.logged("controller: resuming the door stop it was in (Door:0)"));
    rig.run(3.0);
    EXPECT_EQ(g.state(), "Idle");
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::open);
}

TEST(GrblConnection, WakeAfterTimeAway) {
    struct Case {
        bool wireless;
        double quietAt;   // a wake this long after the last reply only asks for status
        double wakeAt;    // past the link's limit
        std::string text; // logged then
    };
    // The times lie on either side of the link's silence limit: 2 and 5 s around 3 s on a wire, 9
    // and 11 s around 10 s over a wireless link.
    const Case cases[] = {
        {false, 2.0, 5.0, "watchdog: back in the foreground after 120 s away (5.0 s since the last reply); asking for "
                          "status now"},
        {true, 9.0, 11.0, "wifi: back in the foreground after 120 s away (11.0 s since the last reply); asking for "
                          "status now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wireless);
        GrblTimings t;
        // With the regular polls pushed beyond the second wake, the polls counted up to there are
        // those the wakes themselves asked for.
        t.pollInterval = c.wakeAt + 1; // the first tick comes just after the wake
        Rig rig({}, t);
        rig.scripted->wireless = c.wireless;
        rig.connectScripted();
        rig.run(c.quietAt);
        rig.session->wake(120);
        rig.queue.runPending();
        EXPECT_EQ(polls(rig.scripted->written), 1);
        // A wake within the limit asks for status without a word in the log; only one after a
        // silence that would have tripped the watchdog is written down.
        EXPECT_FALSE(rig.logged("back in the foreground"));
        rig.run(c.wakeAt - c.quietAt);
        rig.session->wake(120);
        rig.queue.runPending();
        EXPECT_EQ(polls(rig.scripted->written), 2);
        EXPECT_EQ(rig.loggedCount(c.text), 1);
        // The watchdog counts from the wake, so the tick a second later keeps the link.
        rig.run(1.5);
        EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
        EXPECT_TRUE(rig.session->isConnected());
    }
}

TEST(GrblConnection, LongSilencesWhileACardUploads) {
    struct Case {
        bool wireless;
        double limit;
        std::string paused, over;
        std::string source;
    };
    const Case cases[] = {
        {false, 3, "wifi: card upload: watchdog paused",
         "wifi: card upload over: watchdog back (3 s), status polls resume; last reply 100.0 s ago", "watchdog"},
        {true, 10, "wifi: card upload: watchdog paused, status polls held",
         "wifi: card upload over: watchdog back (10 s), status polls resume; last reply 100.0 s ago", "wifi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wireless);
        {
            Rig rig;
            rig.scripted->wireless = c.wireless;
            rig.connectScripted();
            rig.session->allowLongSilence(true);
            // Asking a second time changes nothing, and the log line must appear once and not
            // twice.
            rig.session->allowLongSilence(true);
            rig.run(100);
            EXPECT_EQ(rig.loggedCount("wifi: card upload: watchdog paused"), 1);
            EXPECT_TRUE(rig.logged(c.paused));
            // Wired links keep polling; wireless ones hold their polls.
            EXPECT_EQ(polls(rig.scripted->written) == 0, c.wireless);
            EXPECT_TRUE(rig.session->isConnected());
            rig.session->allowLongSilence(false);
            // Ending the pause restores the normal limit, and the log tells how long ago the last
            // reply was.
            rig.queue.runPending();
            EXPECT_EQ(rig.loggedCount(c.over), 1);
            // The watchdog starts afresh, and a wireless link polls at once.
            if (c.wireless) {
                rig.run(0.25);
                EXPECT_EQ(polls(rig.scripted->written), 1);
            }
            // Half a second before the normal limit the link must still be there, although the
            // last reply is over 100 s old: the count began again when the pause ended. The next
            // 1.5 s go past the limit, and the link is dropped.
            rig.run(c.limit - 0.5);
            EXPECT_TRUE(rig.session->isConnected());
            rig.run(1.5);
            EXPECT_FALSE(rig.session->isConnected());
            EXPECT_FALSE(rig.logged("(card upload)"));
        }
        {
            Rig rig;
            rig.scripted->wireless = c.wireless;
            rig.connectScripted();
            rig.session->allowLongSilence(true);
            // Even during an upload the silence has an end, at 600 s. The two runs stop just
            // before and just after it.
            rig.run(599.9);
            EXPECT_TRUE(rig.session->isConnected());
            rig.run(0.5);
            EXPECT_FALSE(rig.session->isConnected());
            const auto line = std::find_if(rig.log.begin(), rig.log.end(),
                                           [](const std::string& l) { return l.find("no reply for") != std::string::npos; });
            ASSERT_NE(line, rig.log.end());
            // Searching backward from position 0 tests for the start of the line, so the source
            // must come first. The tenths of a second are left open.
            EXPECT_EQ(line->rfind(c.source + ": no reply for 600.", 0), 0u) << *line;
            EXPECT_NE(line->find(" s (limit 600 s) (card upload): stopping and disconnecting"), std::string::npos)
                << *line;
        }
    }
}

TEST(GrblConnection, AHeldJogWithoutRenewalStopsByItself) {
    // The hold lives only as long as the view that shows the pressed button keeps renewing it. If
    // the view goes away without a release, the machine must not keep moving.
    for (const bool renewed : {true, false}) {
        SCOPED_TRACE(renewed ? "renewed every 0.2 s" : "never renewed");
        Rig rig;
        rig.ready();
        rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 600, JogLimits{});
        for (int i = 0; i < 10; ++i) {
            if (renewed) rig.session->jogRenew(JogDirection(1, 0, 0));
            rig.run(0.1);
            rig.run(0.1);
        }
        // Over two seconds with a renewal each 0.2 s the jog goes on; with none it is stopped with
        // a cancel byte and a log line that gives the reason.
        EXPECT_EQ(rig.logged("jog X+ stopped (no renewal)"), !renewed) << rig.logText();
        const std::string w = rig.link->written();
        EXPECT_EQ(w.find('\x85') != std::string::npos, !renewed);
        rig.session->jogRelease(std::nullopt, JogStopReason::release);
        rig.run(1);
    }
}

TEST(GrblConnection, StatusPollsDuringAHeldJogOnGrbl09AreSpaced) {
    struct Case {
        GrblFlavor flavor;
        FakeGrbl::Firmware firmware;
        bool spaced;
    };
    for (const auto& c : {Case{GrblFlavor::nextWave, FakeGrbl::Firmware::grbl09, true},
                          Case{GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11, false}}) {
        SCOPED_TRACE(c.spaced);
        FakeGrblLink::Options o;
        o.grbl.firmware = c.firmware;
        GrblTimings t;
        // The poll interval is set well below the 0.23 s spacing expected on the older firmware,
        // so that the spacing shows and isn't hidden by the interval itself.
        t.pollInterval = 0.1;
        Rig rig(o, t);
        rig.ready(c.flavor);
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        const std::size_t at = rig.link->written().size();
        // Only polls sent after the press are collected, since those before it are not spaced. The
        // starting count just below is taken before any time passes.
        rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 600, JogLimits{});
        std::vector<double> polls;
        std::size_t seen = std::count(rig.link->written().begin(), rig.link->written().end(), '?');
        for (int i = 0; i < 150; ++i) {
            if (i % 20 == 0) rig.session->jogRenew(JogDirection(1, 0, 0)); // as a view renews its hold
            rig.run(0.01);
            const std::size_t now = std::count(rig.link->written().begin(), rig.link->written().end(), '?');
            // Steps of 10 ms give each poll a time that is exact to one step. The loop adds an
            // entry for each new poll, even if two fell into the same step.
            for (; seen < now; ++seen) polls.push_back(rig.queue.uptime());
        }
        const std::string jogLines = withoutPolls(rig.link->written().substr(at));
        ASSERT_FALSE(jogLines.empty()); // the press moved the machine
        ASSERT_GE(polls.size(), 3u);
        double least = 1e9;
        // The smallest gap decides. On 0.9 it must reach 0.23 s, with a tiny allowance for
        // rounding in the summed clock; on 1.1 it stays near the interval of 0.1 s.
        for (std::size_t i = 1; i < polls.size(); ++i) least = std::min(least, polls[i] - polls[i - 1]);
        if (c.spaced)
            EXPECT_GE(least, 0.23 - 1e-9);
        else
            EXPECT_LT(least, 0.15);
        rig.session->jogRelease(std::nullopt, JogStopReason::release);
        rig.run(1);
    }
}

TEST(GrblConnection, RefusedArcDecisions) {
    struct Case {
        std::string before; // the line that puts the machine at the arc's start
        std::string arc;
        std::string expected; // logged
        bool finishes;
    };
    // After a garbled arc the session compares the machine's place with the arc's start and end.
    // In the first row the two are 0.1 mm apart. In the second the end is 0.03 mm from the start
    // on a radius of 5 mm, nearly a whole turn. In the third no Z was named, so the start isn't
    // fully known. Only the last row, 10 mm from start to end, can be decided.
    const Case cases[] = {
        {"G0X10Y10Z1", "G2X10.1Y10I0.05J0F500",
         "stream: not retried: job line 4 \u201CG2X10.1Y10I0.05J0F500\u201D (the arc is too short to tell)", false},
        {"G0X10Y10Z1", "G2X10.03Y10I5J0F500",
         "stream: not retried: job line 4 \u201CG2X10.03Y10I5J0F500\u201D (a full circle)", false},
        {"G0X10Y10", "G2X20Y10I5J0F500",
         "stream: not retried: job line 4 \u201CG2X20Y10I5J0F500\u201D (the arc's start isn't known)", false},
        {"G0X10Y10Z1", "G2X20Y10I5J0F500",
         "stream: the arc on job line 4 didn't run (at its start): sending it again (retry 1/3)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " " + c.arc);
        Rig rig(slowBlocks(0.01));
        rig.session->forceStreamCapacity(1);
        rig.ready();
        const std::vector<std::string> job = {"G21", "G90", c.before, c.arc, "G0X0Y0"};
        rig.session->setArcPositionCheck(static_cast<int>(job.size()));
        // The arc is refused once, so the repeat in the last row is accepted and the job can
        // finish.
        rig.link->grbl().errorOn(c.arc, 2);
        rig.session->start(job, "job");
        rig.run(5);
        EXPECT_TRUE(rig.logged(c.expected)) << rig.logText();
        if (c.finishes) {
            EXPECT_TRUE(rig.logged("stream: checking the arc on job line 4 \u201C" + c.arc +
                                   "\u201D: waiting for the machine to stop"));
            EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
            EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty());
            // The last line names X and Y only, so Z stays at the 1 set before the arc. The
            // position shows that the arc and the line after it ran.
            EXPECT_EQ(rig.link->grbl().position(), (FakeGrbl::Position{0, 0, 1}));
        } else {
            EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
            ASSERT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
            EXPECT_EQ(rig.all<GrblEvent::LineError>()[0].line, c.arc);
            EXPECT_EQ(rig.all<GrblEvent::LineError>()[0].reason, Grbl::errorText(2));
            // The undecidable arcs are held at once, without waiting for the machine to stop, as
            // no report could settle them.
            EXPECT_FALSE(rig.logged("checking the arc"));
        }
    }
}

TEST(GrblConnection, ReceiveBufferFromTheOptionsLine) {
    // The capacity is the reported size less one: 255 gives 254. Sizes of 100 and 20000 are taken
    // as out of range and leave 127 without a note. A link limit of 128 wins over a reported 1024,
    // a running job keeps the capacity it started with, and a forced value stays as it was set.
    struct Case {
        const char* name;
        std::string banner, version;
        int rx;
        std::optional<int> linkLimit;
        std::optional<int> override;
        bool duringJob;
        int capacity;
        std::optional<std::string> note; // none: a size out of range says nothing
    };
    const std::string grbl = grbl11Banner, grblVer = "[VER:1.1h.20190825:]";
    const Case cases[] = {
        {"255", grbl, grblVer, 255, {}, {}, false, 254, "Receive buffer 255 bytes (from $I)"},
        {"100", grbl, grblVer, 100, {}, {}, false, 127, {}},
        {"20000", grbl, grblVer, 20000, {}, {}, false, 127, {}},
        {"wifi", grbl, grblVer, 1024, 128, {}, false, 127, "Receive buffer 1024 bytes (from $I); using 128 over Wi-Fi"},
        {"job", grbl, grblVer, 255, {}, {}, true, 127, "Receive buffer 255 bytes (from $I); not changed during a job"},
        {"override", grbl, grblVer, 255, {}, 50, false, 50,
         "Receive buffer 255 bytes (from $I); streaming 50 bytes at a time (QUARN_STREAM_CAPACITY)"},
        {"FluidNC", fluidNCBanner, "[VER:3.7 FluidNC v3.7.8:]", 1024, {}, {},
         false, 127, "Receive buffer 1024 bytes (from $I); FluidNC keeps 127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.scripted->limit = c.linkLimit;
        if (c.override) rig.session->forceStreamCapacity(c.override);
        rig.connectScripted();
        rig.deliver(c.banner + "\r\n");
        // The banner alone opens the gate; the options line comes later. That is why a job can
        // already be running when the buffer size is learned.
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        if (c.duringJob) {
            rig.session->start({"G0X1"}, "job");
            rig.queue.runPending();
        }
        rig.deliver(c.version + "\r\n[OPT:V,15," + std::to_string(c.rx) + "]\r\nok\r\n");
        EXPECT_EQ(rig.session->streamer().capacity, c.capacity);
        std::string console;
        for (const auto& e : rig.console) console += e.text + "\n";
        if (c.note)
            EXPECT_TRUE(consoleHas(rig, *c.note, ConsoleEntry::Kind::received)) << console;
        else
            EXPECT_EQ(console.find("Receive buffer"), std::string::npos) << console;
    }
}

TEST(GrblConnection, ToolStatePausesOnceAndResumeAcknowledgesTheBit) {
    FakeGrblLink::Options o = slowBlocks(0.05);
    o.grbl.firmware = FakeGrbl::Firmware::grblHAL;
    Rig rig(o);
    rig.ready();
    rig.session->start({"G1X1F100", "M6T2", "G1X2F100"}, "job");
    // The reports repeat the tool state for as long as the controller waits, but the user is to be
    // asked for the bit once, and the job counts as paused, not held on an error.
    rig.run(3); // a dozen "Tool" reports
    EXPECT_EQ(rig.all<GrblEvent::ToolChange>().size(), 1u);
    EXPECT_EQ(rig.loggedCount("stream: Tool state (M6): waiting for the bit change; "), 1);
    EXPECT_EQ(rig.session->jobState(), GrblJobState::paused);
    EXPECT_EQ(rig.all<GrblEvent::Job>().back().state, GrblJobState::paused);
    EXPECT_EQ(rig.link->grbl().state(), "Tool");
    const std::size_t at = rig.link->written().size();
    rig.session->resume();
    rig.queue.runPending();
    // The acknowledgement must come before the cycle start: the controller leaves the tool state
    // with the first byte and takes up the motion with the second.
    EXPECT_EQ(rig.link->written().substr(at), "\xA3~");
    rig.run(3);
    EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::ToolChange>().size(), 1u);
}

// What the travel check judges by follows what the console changes.
TEST(GrblConnection, SettingsAndOffsetsAreReadAgainAfterTheConsoleChangesThem) {
    struct Case {
        const char* line;
        const char* written; // once the line is answered
    };
    const Case cases[] = {
        {"$23=2", "$23=2\n$$\n"},
        {"$130=300", "$130=300\n$$\n"},
        {"$RST=$", "$RST=$\n$$\n$#\n"},
        {"G10 L2 P2 X-50", "G10L2P2X-50\n$#\n"},
        {"G28.1", "G28.1\n$#\n"},
        {"g30.1", "g30.1\n$#\n"},
        {"G92 X0", "G92X0\n$#\n"},
        {"G43.1 Z-2", "G43.1Z-2\n$#\n"},
        {"G0 X1", "G0X1\n"},
        {"$X", "$X\n"},
        {"$J=G91 X1 F100", "$J=G91X1F100\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig;
        readyScripted(rig);
        // Nothing may be left in flight here, since the single ok below has to answer the typed
        // line.
        answerAll(rig);
        const std::size_t at = rig.scripted->written.size();
        rig.session->send(c.line);
        rig.queue.runPending();
        rig.deliver("ok\r\n");
        rig.queue.runPending();
        // A setting is followed by a request for the settings, an offset or stored position by one
        // for the offsets, and the restore command by both. Plain moves, the unlock and jogs ask
        // for nothing. The lines are also sent without blanks and in capitals.
        EXPECT_EQ(rig.scripted->written.substr(at), c.written);
    }
    // The settings read again reach the owner with the new value.
    Rig rig;
    readyScripted(rig);
    answerAll(rig);
    rig.session->send("$23=2");
    rig.queue.runPending();
    rig.deliver("ok\r\n");
    rig.deliver("$23=2\r\nok\r\n");
    ASSERT_FALSE(rig.all<GrblEvent::Settings>().empty());
    EXPECT_EQ(rig.all<GrblEvent::Settings>().back().settings.number(23), 2.0);
}

// Soft limits or homing on: the stored offsets and positions are asked for and kept beside the settings.
TEST(GrblConnection, StoredOffsetsAreAskedForWhereTheTravelIsHeld) {
    // Either soft limits or homing is enough to make the session ask. With the travel check off it
    // saves the question.
    for (const char* setting : {"$20=1", "$22=1", "$20=0"}) {
        SCOPED_TRACE(setting);
        Rig rig;
        rig.connectScripted();
        rig.deliver("Grbl 1.1h ['$' for help]\r\n");
        rig.deliver("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
        const std::size_t at = rig.scripted->written.size();
        rig.deliver(std::string(setting) + "\r\nok\r\n");
        const bool asks = std::string(setting) != "$20=0";
        EXPECT_EQ(rig.scripted->written.substr(at).find("$#\n") != std::string::npos, asks);
        if (!asks) continue;
        rig.deliver("[G54:-300.000,-200.000,-30.000]\r\n[G55:1.000,2.000,3.000]\r\n[G28:5.000,-100.000,-5.000]\r\n"
                    "[G92:0.000,0.000,0.000]\r\n[TLO:1.500]\r\n[PRB:0.000,0.000,0.000:0]\r\nok\r\n");
        const auto settings = rig.all<GrblEvent::Settings>().back().settings;
        // The probe result in the reply is left out of the kept values; the offsets, the stored
        // position and the tool length are kept as the texts the controller sent.
        EXPECT_EQ(settings.parameters, (std::map<std::string, std::string>{{"G54", "-300.000,-200.000,-30.000"},
                                                                            {"G55", "1.000,2.000,3.000"},
                                                                            {"G28", "5.000,-100.000,-5.000"},
                                                                            {"G92", "0.000,0.000,0.000"},
                                                                            {"TLO", "1.500"}}));
        // A job that stores an offset leaves them stale: they are asked again once it is done.
        for (const char* line : {"G0X1", "G10L2P2X1"}) {
            SCOPED_TRACE(line);
            rig.session->start({line}, "job");
            rig.queue.runPending();
            rig.deliver("ok\r\n");
            const std::size_t before = rig.scripted->written.size();
            // The question waits for reports at rest, so that it isn't sent while the job's last
            // motion is still running. Several reports are given because one alone may only settle
            // the job.
            for (int i = 0; i < 3; ++i) rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
            EXPECT_EQ(rig.scripted->written.substr(before).find("$#\n") != std::string::npos,
                      std::string(line) != "G0X1");
            // Answers the question the job brought about, so that the next job starts with nothing
            // in flight.
            answerAll(rig);
        }
    }
}

TEST(GrblConnection, ReportUnitsAndOffsets) {
    // $13=1: reports and offsets are inches.
    {
        Rig rig;
        rig.connectScripted();
        rig.deliver("Grbl 1.1h ['$' for help]\r\n");
        // The first ok belongs to the build information, the second to the settings. From then on
        // 1.000 in a report or offset is 25.4 mm.
        rig.deliver("$13=1\r\nok\r\nok\r\n");
        rig.deliver("<Idle|MPos:1.000,0.000,0.000|FS:0,0>\r\n[G54:1.000,2.000,3.000]\r\n");
        ASSERT_FALSE(rig.all<GrblEvent::Status>().empty());
        ASSERT_TRUE(rig.all<GrblEvent::Status>().back().status.machinePosition);
        EXPECT_DOUBLE_EQ(rig.all<GrblEvent::Status>().back().status.machinePosition->x, 25.4);
        ASSERT_TRUE(rig.session->g54());
        EXPECT_NEAR(rig.session->g54()->x, 25.4, 1e-9);
        EXPECT_NEAR(rig.session->g54()->y, 50.8, 1e-9);
        EXPECT_NEAR(rig.session->g54()->z, 76.2, 1e-9);
    }
    // A change of $13 re-reads the stored offsets in the new unit.
    {
        Rig rig;
        readyScripted(rig);
        rig.deliver("[G54:25.400,0.000,0.000]\r\n");
        ASSERT_TRUE(rig.session->g54());
        EXPECT_DOUBLE_EQ(rig.session->g54()->x, 25.4);
        rig.deliver("$13=1\r\n");
        // The controller's text 25.400 hasn't changed, only its unit. Read as inches it is 25.4
        // times 25.4, about 645.16 mm; a value converted once and kept would still say 25.4.
        EXPECT_DOUBLE_EQ(rig.session->g54()->x, 25.4 * 25.4);
    }
}

TEST(GrblConnection, JobEndMeasuresTheReportUnitOnNextWave) {
    struct Case {
        std::string move;
        std::string report;
        bool measured;
    };
    const Case cases[] = {
        {"G1X50Y20Z1F500", "<Idle,MPos:50.000,20.000,1.000,WPos:50.000,20.000,1.000>", true},
        {"G1X0.5Y0.3Z0.9F500", "<Idle,MPos:0.500,0.300,0.900,WPos:0.500,0.300,0.900>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        Rig rig;
        rig.connectScripted(GrblFlavor::nextWave);
        rig.deliver("Grbl 0.9j ['$' for help]\r\n");
        rig.deliver("ok\r\n"); // "G90"
        ASSERT_EQ(rig.session->streamer().inFlight.size(), 1u);
        ASSERT_EQ(rig.session->streamer().inFlight[0].line, "$#");
        rig.deliver("[G54:1.000,0.000,0.000]\r\nok\r\n");
        // This flavor doesn't answer the settings request, so the unit is a guess at first, and
        // the offset of 1.000 is read as one inch.
        ASSERT_EQ(rig.session->assumedUnits(), Units::inches);
        ASSERT_TRUE(rig.session->g54());
        EXPECT_DOUBLE_EQ(rig.session->g54()->x, 25.4);
        rig.session->start({"G21", "G90", c.move}, "job");
        rig.queue.runPending();
        answerAll(rig);
        // The job ended at a place known in millimeters, and the idle report gives the same place
        // in the controller's unit. 50 mm reported as 50.000 means millimeters, as inches would
        // read about 1.97. In the second case no coordinate reaches 1 mm, and nothing is
        // concluded.
        rig.deliver(c.report + "\r\n");
        ASSERT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
        if (c.measured) {
            EXPECT_TRUE(rig.logged("units: positions are reported in millimeters (the job ended at X50.000 Y20.000 "
                                   "Z1.000 mm, reported 50.0000, 20.0000, 1.0000); was reading them as inches"));
            ASSERT_EQ(rig.all<GrblEvent::PositionUnits>().size(), 1u);
            EXPECT_EQ(rig.all<GrblEvent::PositionUnits>()[0].units, Units::millimeters);
            EXPECT_EQ(rig.session->assumedUnits(), Units::millimeters);
            // The stored offset is read again in the measured unit, so the same text now means 1
            // mm.
            EXPECT_DOUBLE_EQ(rig.session->g54()->x, 1.0);
            // A second job that agrees changes and logs nothing.
            rig.session->start({"G21", "G90", "G1X60Y20Z1F500"}, "again");
            rig.queue.runPending();
            answerAll(rig);
            rig.deliver("<Idle,MPos:60.000,20.000,1.000,WPos:60.000,20.000,1.000>\r\n");
            EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 2u);
            EXPECT_EQ(rig.loggedCount("units: positions are reported"), 1);
            EXPECT_EQ(rig.all<GrblEvent::PositionUnits>().size(), 1u);
            EXPECT_DOUBLE_EQ(rig.session->g54()->x, 1.0);
        } else {
            EXPECT_FALSE(rig.logged("the job ended at"));
            EXPECT_TRUE(rig.all<GrblEvent::PositionUnits>().empty());
            EXPECT_DOUBLE_EQ(rig.session->g54()->x, 25.4);
        }
    }
}

TEST(GrblConnection, UnconfirmedStopIsForcedAtTheDeadline) {
    Rig rig;
    readyScripted(rig);
    rig.session->start({"G1X10F100", "G1X20F100"}, "job");
    rig.queue.runPending();
    rig.run(0.1);
    const std::size_t at = rig.scripted->written.size();
    const double began = rig.queue.uptime();
    rig.session->stop();
    rig.queue.runPending();
    // Only the hold goes out at first. The reset waits for a report that the machine has come to
    // rest, and this controller never sends one.
    EXPECT_EQ(rig.scripted->written.substr(at), "!");
    // The controller never reports: no hold confirmation, no sign of motion.
    while (rig.queue.uptime() - began < 1.49) rig.run(0.01);
    EXPECT_EQ(rig.scripted->written.find('\x18', at), std::string::npos);
    EXPECT_TRUE(rig.all<GrblEvent::JobEnded>().empty());
    rig.run(0.26);
    EXPECT_NE(rig.scripted->written.find('\x18', at), std::string::npos);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, "Stopped.");
}

TEST(GrblConnection, ConnectionSettings) {
    struct Limit {
        double wired;
        std::optional<double> wireless;
        double expected;
    };
    // The wireless limit has no value of its own in the first two rows. With the usual 3 s on the
    // wire it comes out as 10 s; a wired limit of 5 s is taken over as it is. A value set for
    // wireless wins.
    for (const Limit c : {Limit{3.0, {}, 10.0}, Limit{5.0, {}, 5.0}, Limit{3.0, 7.0, 7.0}}) {
        GrblTimings t;
        t.silenceLimit = c.wired;
        t.wifiSilenceLimit = c.wireless;
        Rig rig({}, t);
        EXPECT_EQ(rig.session->wifiSilence(), c.expected) << c.wired;
    }
    struct Flavor {
        GrblFlavor flavor;
        std::optional<int> override;
        int capacity;
        Units units;
    };
    // A forced capacity below one is raised to 1, or no line could ever be sent. A higher one also
    // lets the nextWave flavor stream several lines, but leaves its assumed unit alone.
    for (const Flavor c : {Flavor{GrblFlavor::grbl11, {}, 127, Units::millimeters},
                           Flavor{GrblFlavor::nextWave, {}, 1, Units::inches},
                           Flavor{GrblFlavor::grbl11, 0, 1, Units::millimeters},
                           Flavor{GrblFlavor::nextWave, -5, 1, Units::inches},
                           Flavor{GrblFlavor::nextWave, 40, 40, Units::inches}}) {
        SCOPED_TRACE(c.capacity);
        Rig rig;
        if (c.override) rig.session->forceStreamCapacity(c.override);
        rig.connectScripted(c.flavor);
        EXPECT_EQ(rig.session->streamer().capacity, c.capacity);
        EXPECT_EQ(rig.session->assumedUnits(), c.units);
    }
}

TEST(GrblConnection, ConnectingAgainClosesTheOldLinkQuietly) {
    Rig rig;
    rig.connectScripted();
    rig.connect();
    // The owner asked for the new connection, so the end of the old one isn't reported as a
    // disconnect.
    EXPECT_FALSE(rig.scripted->isOpen);
    EXPECT_TRUE(rig.link->isOpen());
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    // A late close report of the old link changes nothing.
    rig.scripted->closed(std::string("The machine was disconnected."));
    rig.queue.runPending();
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    EXPECT_TRUE(rig.session->isConnected());
    rig.run(1);
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::open);
}

TEST(GrblConnection, UnansweredPollsAreSpacedOnlyOnWireless) {
    for (const bool wireless : {false, true}) {
        SCOPED_TRACE(wireless);
        GrblTimings t;
        // Both limits are set far beyond the three seconds of the test, so that the watchdog can't
        // end it.
        t.silenceLimit = 100;
        t.wifiSilenceLimit = 100;
        Rig rig({}, t);
        rig.scripted->wireless = wireless;
        rig.connectScripted();
        std::vector<double> at;
        long seen = 0;
        for (int i = 0; i < 300; ++i) {
            rig.run(0.01);
            for (const long n = polls(rig.scripted->written); seen < n; ++seen) at.push_back(rig.queue.uptime());
        }
        ASSERT_GE(at.size(), 2u);
        double least = 1e9;
        for (std::size_t i = 1; i < at.size(); ++i) least = std::min(least, at[i] - at[i - 1]);
        if (wireless)
            EXPECT_GE(least, 1.0 - 1e-9);
        else
            EXPECT_NEAR(least, 0.25, 1e-6);
    }
}

TEST(GrblConnection, BytesTheControllerActsOnNeverLeaveInAProgramOrAConsoleLine) {
    // Grbl 1.1 takes several bytes above 0x7F as commands (0x84 opens the
    // safety door), and 0x18 anywhere is a soft reset.
    struct Case {
        // The message names the byte by its value and quotes the line; the reset byte is quoted as
        // ^X because it can't be shown. For a character of several bytes the first one outside
        // ASCII is named.
        std::string line;
        std::string shown; // the line as the message quotes it
        std::string named;
    };
    const Case cases[] = {
        {"G1X5\x18Y2", "G1X5^XY2", "holds the control byte 0x18 (soft reset)"},
        {"M117 50\xC2\xB0", "M117 50\xC2\xB0", "holds a character outside ASCII (byte 0xC2)"},
        {"G1X\xC4\x84", "G1X\xC4\x84", "holds a character outside ASCII (byte 0xC4)"},
        {"G1X1\x84", "G1X1\x84", "holds a character outside ASCII (byte 0x84)"},
    };
    // The rule is the same for the three firmwares, although they differ in which high bytes they
    // act on.
    for (const auto& family : familyBanners) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(family.banner) + " / " + c.named);
            Rig rig;
            identifiedBy(rig, family.banner);
            ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
            const std::size_t at = rig.scripted->written.size();
            rig.session->start({"G1X1F100", c.line, "M5"}, "job");
            rig.queue.runPending();
            ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
            EXPECT_NE(rig.all<GrblEvent::Problem>()[0].message.find("Line 2 \u201C" + c.shown + "\u201D " + c.named),
                      std::string::npos)
                << rig.all<GrblEvent::Problem>()[0].message;
            EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
            // The console's typed line follows the same rule.
            rig.session->send(c.line);
            rig.queue.runPending();
            // The typed line brings a problem of its own, with the same reason and the words for a
            // line that wasn't sent. Neither the job nor the line may have written anything.
            ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 2u);
            EXPECT_NE(rig.all<GrblEvent::Problem>()[1].message.find(c.named), std::string::npos)
                << rig.all<GrblEvent::Problem>()[1].message;
            EXPECT_NE(rig.all<GrblEvent::Problem>()[1].message.find("didn't send it"), std::string::npos);
            EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "");
        }
        // Inside comments such bytes are removed with the comment, and the line goes.
        SCOPED_TRACE(family.banner);
        Rig rig;
        identifiedBy(rig, family.banner);
        const std::size_t at = rig.scripted->written.size();
        rig.session->send("G0X1 (Z\xC4\x84 \x18)");
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows it. The first line is a comment only and disappears; the others lose their
        // comments and are sent as plain words.
        rig.session->start(Grbl::program("(Gr\xC3\xBC\xC3\x9F" "e \xC4\x84)\nG1X5F100 (50\xC2\xB0)\nM5\n"), "job");
        rig.queue.runPending();
        EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "G0X1\nG1X5F100\nM5\n");
    }
}

TEST(GrblConnection, EveryLineRefusedWithLinesInFlightIsReportedOnceInOrder) {
    // A program whose arcs all fail (no feed given): Grbl refuses the first and
    // each later arc that was already in its buffer.
    Rig rig(slowBlocks());
    rig.ready();
    std::vector<std::string> job = {"G0X0Y0"};
    for (int i = 1; i <= 8; ++i) job.push_back("G2X" + std::to_string(2 * i) + "Y0I1J0");
    for (int i = 1; i <= 8; ++i) rig.link->grbl().errorOn(job[static_cast<std::size_t>(i)], 22);
    rig.session->start(job, "job");
    rig.run(3);
    ASSERT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    // How many arcs had reached the controller depends on the streaming, so the number of refusals
    // is counted from the log and not written down. Fewer than two would make the test pointless.
    const int refused = rig.loggedCount("stream: error:22");
    ASSERT_GE(refused, 2) << rig.logText(); // more than one line was refused
    const auto errors = rig.all<GrblEvent::LineError>();
    ASSERT_EQ(static_cast<int>(errors.size()), refused);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        // The first job line is a plain move that is accepted, so the first error belongs to the
        // line at index 1. Each refused line is told once, in the order it was sent.
        EXPECT_EQ(errors[i].line, job[i + 1]);
        EXPECT_EQ(errors[i].code, 22);
    }
}

TEST(GrblConnection, AStopSendsOneFeedHoldWhateverTheReportsSay) {
    Rig rig;
    readyScripted(rig);
    rig.session->start(squareJob(20), "job");
    rig.queue.runPending();
    const std::size_t at = rig.scripted->written.size();
    rig.session->stop();
    rig.queue.runPending();
    // Reports that still say Run: the hold was asked for and is on its way.
    for (int i = 0; i < 4; ++i) rig.deliver("<Run|MPos:1.000,2.000,0.000|FS:100,0>\r\n");
    const std::string after = rig.scripted->written.substr(at);
    // A Run report after the hold only means that the machine hasn't slowed down yet. Sending the
    // hold again for each such report would flood a controller that is already obeying.
    EXPECT_EQ(std::count(after.begin(), after.end(), '!'), 1) << after;
    rig.deliver("<Hold:0|MPos:1.000,2.000,0.000|FS:0,0>\r\n");
    const std::string ended = rig.scripted->written.substr(at);
    EXPECT_EQ(std::count(ended.begin(), ended.end(), '!'), 1) << ended;
    // The report of a hold at rest is what releases the reset, and the reset ends the job.
    EXPECT_NE(ended.find('\x18'), std::string::npos);
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
}

TEST(GrblConnection, CommandsJogsAndRealtimeBytesPerDialect) {
    struct Case {
        const char* name;
        GrblFlavor flavor;
        FakeGrbl::Firmware firmware;
        // The action gets the identified session, and what it writes is compared as a whole, so a
        // byte or line too many fails as well as one too few.
        std::function<void(GrblConnection&)> act;
        std::string written; // without polls
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"$$ on Next Wave", GrblFlavor::nextWave, FakeGrbl::Firmware::grbl09, [](GrblConnection& s) { s.send("$$"); }, "",
         "This controller's settings are locked; it doesn't answer $$."},
        {"$$ on Grbl", GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11, [](GrblConnection& s) { s.send("$$"); }, "$$\n", {}},
        {"feed + on Next Wave", GrblFlavor::nextWave, FakeGrbl::Firmware::grbl09,
         [](GrblConnection& s) { s.realtime(Grbl::Realtime::feedPlus); }, "", {}},
        {"feed + on Grbl", GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11,
         [](GrblConnection& s) { s.realtime(Grbl::Realtime::feedPlus); }, "\x91", {}},
        {"bit changed on Grbl", GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11,
         [](GrblConnection& s) { s.realtime(Grbl::Realtime::toolChangeAck); }, "", {}},
        {"bit changed on grblHAL", GrblFlavor::grbl11, FakeGrbl::Firmware::grblHAL,
         [](GrblConnection& s) { s.realtime(Grbl::Realtime::toolChangeAck); }, "\xA3", {}},
        // Step jogs; one without a distance sends nothing.
        {"step jog on Grbl", GrblFlavor::grbl11, FakeGrbl::Firmware::grbl11,
         [](GrblConnection& s) {
             s.jog(10, 0, -2.5, 0);
             s.jog(0, 0, 0, 100);
         },
         "$J=G91G21X10.000Z-2.500F1\n", {}},
        {"step jog on Next Wave", GrblFlavor::nextWave, FakeGrbl::Firmware::grbl09,
         [](GrblConnection& s) {
             s.jog(10, 0, -2.5, 0);
             s.jog(0, 0, 0, 100);
         },
         "G21G91G1X10.000Z-2.500F1\nG90\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGrblLink::Options o;
        o.grbl.firmware = c.firmware;
        Rig rig(o);
        rig.ready(c.flavor);
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        const std::size_t at = rig.link->written().size();
        // An axis without a distance is left out of the jog line, and a feed of 0 is raised to F1.
        // Where there is no jog command the same move is sent as a relative G1, followed by G90,
        // so that later lines are read as absolute again. Realtime bytes the firmware doesn't know
        // are dropped without a problem.
        c.act(*rig.session);
        rig.queue.runPending();
        EXPECT_EQ(withoutPolls(rig.link->written().substr(at)), c.written);
        const auto problems = rig.all<GrblEvent::Problem>();
        if (c.problem) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0].message, *c.problem);
        } else {
            EXPECT_TRUE(problems.empty());
        }
    }
}

TEST(GrblConnection, OffsetChangesOnNextWaveAskForTheOffsets) {
    FakeGrblLink::Options o = slowBlocks(0.2);
    o.grbl.firmware = FakeGrbl::Firmware::grbl09;
    {
        Rig rig(o);
        rig.ready(GrblFlavor::nextWave);
        const std::size_t at = rig.link->written().size();
        rig.session->send("G92X0Y0");
        // Outside a job the offsets are asked for as soon as the change has been answered.
        rig.run(0.5);
        EXPECT_EQ(withoutPolls(rig.link->written().substr(at)), "G92X0Y0\n$#\n");
    }
    {
        Rig rig(o);
        rig.ready(GrblFlavor::nextWave);
        rig.session->start({"G1X1F100", "G1X2F100", "G1X3F100"}, "job");
        rig.queue.runPending();
        const std::size_t at = rig.link->written().size();
        rig.session->send("G92X0Y0");
        rig.run(0.3);
        const std::string during = withoutPolls(rig.link->written().substr(at));
        // During a job the question has to wait: it would take the place of a job line in the
        // exchange. It must still come once the job is over, or the session would go on with the
        // old offsets.
        EXPECT_EQ(during.find("$#"), std::string::npos) << during;
        rig.run(5);
        ASSERT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
        const std::string after = withoutPolls(rig.link->written().substr(at));
        EXPECT_NE(after.find("$#\n"), std::string::npos) << after;
    }
}

TEST(GrblConnection, RefusedJogPresses) {
    struct Case {
        const char* name;
        // Brings the rig into the state that forbids jogging. In the first row nothing is
        // connected at all, and the press must be turned down without writing to the closed link.
        std::function<void(Rig&)> arrange;
        std::string reason;
        bool problem;
    };
    const Case cases[] = {
        {"not connected", [](Rig&) {}, "not connected", false},
        {"identifying", [](Rig& r) { r.connectScripted(); }, "the controller isn't identified yet", true},
        {"alarm",
         [](Rig& r) {
             readyScripted(r);
             r.deliver("<Alarm|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
         },
         "the controller is in alarm", false},
        {"job",
         [](Rig& r) {
             readyScripted(r);
             r.session->start({"G1X1F100"}, "job");
             r.queue.runPending();
         },
         "a job is running", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        const std::size_t at = rig.scripted->written.size();
        rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 1000, JogLimits{});
        rig.queue.runPending();
        EXPECT_TRUE(rig.logged("jog X+ refused: " + c.reason)) << rig.logText();
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(std::min(at, rig.scripted->written.size()))), "");
        const auto problems = rig.all<GrblEvent::Problem>();
        // Only the controller that isn't identified yet is worth a message to the user; the other
        // refusals are written to the log alone.
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u);
        if (c.problem && !problems.empty()) { EXPECT_EQ(problems[0].message, ControllerGate::identifyingMessage); }
    }
}

TEST(GrblConnection, HeldJogOnNextWaveCancelsWithoutTheJogCancelByte) {
    FakeGrblLink::Options o;
    o.grbl.firmware = FakeGrbl::Firmware::grbl09;
    Rig rig(o);
    rig.ready(GrblFlavor::nextWave);
    rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 600, JogLimits{});
    rig.run(0.6);
    rig.session->jogRelease(std::nullopt, JogStopReason::release);
    rig.run(2);
    const std::string w = rig.link->written();
    EXPECT_NE(w.find("G1"), std::string::npos) << w;
    // The 0.9 firmware has no jog cancel byte, so the session ends the motion by other means, and
    // the machine must still come to rest.
    EXPECT_EQ(w.find('\x85'), std::string::npos);
    EXPECT_EQ(rig.link->grbl().state(), "Idle");
    // A press that is still held when the link goes leaves no timer behind.
    rig.session->jogPress(JogDirection(0, 1, 0), 1.0, 600, JogLimits{});
    rig.run(0.3);
    rig.session->disconnect();
    rig.queue.runPending();
    // A timer that outlived the connection would try to extend or stop a jog on a link that is
    // gone.
    EXPECT_FALSE(rig.session->hasJogTimer());
}

TEST(GrblConnection, HeldWithTheBitWhereItIsAndWhy) {
    struct Case {
        const char* name;
        std::optional<int> arcCheckBefore; // none: a laser job
        bool lastLine;
        std::string logged;
    };
    const std::vector<std::string> job = {"G21", "G90", "G0Z5", "G0X0Y0", "M3S10000", "G1Z-1F300",
                                          "G1X5F500", "G1X10F500", "G1X15F500", "G0Z6"};
    const Case cases[] = {
        {"laser part", std::nullopt, false, "stream: held at job line 8 with a feed hold (the laser part)"},
        {"last line", 10, true, "stream: held at job line 10 with a feed hold (the job's last line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(slowBlocks(0.05));
        rig.ready();
        HoldLift lift;
        lift.machine.safeZ = 10.0;
        lift.spindleControlled = true;
        rig.session->setHoldLift(lift);
        // Leaving this empty marks the job as a laser job, where raising a bit makes no sense. The
        // value 10 in the other row covers the whole job; there the refused line is the last one,
        // and it is held with a feed hold as well.
        rig.session->setArcPositionCheck(c.arcCheckBefore);
        const std::string refused = c.lastLine ? job.back() : job[7];
        // The refusal repeats, so the retries run out and the job really ends up held.
        rig.link->grbl().errorOn(refused, 2, true);
        rig.session->start(job, "job");
        rig.run(5);
        EXPECT_TRUE(rig.logged(c.logged)) << rig.logText();
        EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
        ASSERT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::LineError>()[0].line, refused);
        // The reason shown to the user must not say that the bit was lifted when it was left where
        // it is.
        EXPECT_FALSE(GrblConnection::saysLifted(rig.all<GrblEvent::LineError>()[0].reason));
        EXPECT_EQ(withoutPolls(rig.link->written()).find("G0Z15"), std::string::npos);
    }
}

TEST(GrblConnection, RetryBudgets) {
    struct Case {
        const char* name;
        int lines;
        double blockSeconds;
        int plannerBlocks;
        std::string held;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        // One error per line, each retried at once: the sixth within a minute is not.
        {"garbling", 8, 0.01, 15, "(the USB link keeps garbling lines)", GrblConnection::linkUnreliableMessage},
        // Lines 16 s apart never make five a minute, but a job gets twenty retries.
        {"per job", 22, 16, 1, "(20 retries used in this job)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGrblLink::Options o = slowBlocks(c.blockSeconds);
        // With a planner of one block, each line's answer waits for the block before it. That
        // spreads the errors 16 s apart in the second row, fewer than five in a minute, so only
        // the limit for the whole job is met.
        o.grbl.plannerBlocks = c.plannerBlocks;
        Rig rig(o);
        rig.session->forceStreamCapacity(1);
        rig.ready();
        std::vector<std::string> job;
        for (int i = 0; i < c.lines; ++i) {
            job.push_back("G1X" + std::to_string(i + 1) + "F600");
            // Each line is refused once and accepted on its retry, so the three tries per line are
            // never used up, and the wider limits decide.
            rig.link->grbl().errorOn(job.back(), 2);
        }
        rig.session->start(job, "job");
        rig.run(c.blockSeconds * c.lines + 20);
        EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError) << rig.logText();
        // Five retries within a minute are allowed, so the sixth error is held; in the slow job
        // twenty are allowed and the 21st error is held.
        const int heldAt = c.problem ? 6 : 21;
        EXPECT_TRUE(rig.logged("stream: not retried: job line " + std::to_string(heldAt) + " \u201C" +
                               job[static_cast<std::size_t>(heldAt - 1)] + "\u201D " + c.held))
            << rig.logText();
        const auto problems = rig.all<GrblEvent::Problem>();
        EXPECT_EQ(problems.size(), c.problem ? 1u : 0u);
        if (c.problem && !problems.empty()) { EXPECT_EQ(problems[0].message, *c.problem); }
    }
}

namespace {

// A send-response job whose fourth line, an arc, was refused: the test plays
// the controller from there.
void refusedArc(Rig& rig) {
    // The session now waits to see where the machine stops. The steps must keep this order: one
    // line at a time, so that the arc is the only line in flight when its error comes. A failed
    // ASSERT leaves only this function, so the calling test goes on and fails in its own checks.
    rig.session->forceStreamCapacity(1);
    readyScripted(rig);
    const std::vector<std::string> job = {"G21", "G90", "G0X10Y10Z1", "G2X20Y10I5J0F500", "G0X0Y0"};
    rig.session->setArcPositionCheck(static_cast<int>(job.size()));
    rig.session->start(job, "job");
    rig.queue.runPending();
    for (int i = 0; i < 3; ++i) rig.deliver("ok\r\n");
    ASSERT_EQ(rig.session->streamer().inFlight.size(), 1u);
    ASSERT_EQ(rig.session->streamer().inFlight[0].line, job[3]);
    rig.deliver("error:2\r\n");
    ASSERT_TRUE(rig.logged("stream: checking the arc on job line 4 \u201CG2X20Y10I5J0F500\u201D: waiting for the machine "
                           "to stop"));
    // The check doesn't use reports that may have been on their way when the error came; this time
    // has to pass before the test's reports count.
    rig.run(0.6);
}

} // namespace

TEST(GrblConnection, ArcCheckWaitsForTwoIdleReportsAtOnePlace) {
    {
        Rig rig;
        refusedArc(rig);
        rig.deliver("<Run|MPos:15.000,12.000,1.000|FS:500,0|WCO:0.000,0.000,0.000>\r\n");
        rig.deliver("<Idle|MPos:20.000,10.000,1.000|FS:0,0>\r\n");
        // One idle report at the arc's end isn't enough, since the machine may be at rest only for
        // a moment. The next line must not have been sent yet.
        EXPECT_FALSE(rig.logged("already ran"));
        EXPECT_EQ(withoutPolls(rig.scripted->written).find("G0X0Y0"), std::string::npos);
        // The second report is 0.01 mm off, which still counts as the same place and as the arc's
        // end at X20 Y10. The arc has run, so it isn't sent again and the job goes on.
        rig.deliver("<Idle|MPos:20.010,10.000,1.000|FS:0,0>\r\n");
        EXPECT_TRUE(rig.logged("stream: the arc on job line 4 already ran (at its end): carrying on"));
        const std::string w = withoutPolls(rig.scripted->written);
        // The last seven characters are the next job line with its newline.
        EXPECT_EQ(w.substr(w.size() - 7), "G0X0Y0\n");
        EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty());
    }
    {
        Rig rig;
        refusedArc(rig);
        // A hold means that the machine stopped for another reason and may be in the middle of the
        // arc. Neither sending it again nor carrying on would be right, so the line is reported as
        // refused.
        rig.deliver("<Hold:0|MPos:15.000,12.000,1.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
        EXPECT_TRUE(rig.logged("stream: not retried: job line 4 \u201CG2X20Y10I5J0F500\u201D (the machine is Hold:0)"));
        ASSERT_EQ(rig.all<GrblEvent::LineError>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::LineError>()[0].reason,
                  Grbl::errorText(2) + " " + GrblConnection::arcCheckSpinNote);
        EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    }
}

TEST(GrblConnection, JogRefusals) {
    {
        Rig rig;
        readyScripted(rig);
        rig.session->jog(10, 0, 0, 1000);
        rig.queue.runPending();
        // A refused jog has moved nothing and belongs to no job, so it is told as a problem in
        // plain words and not as a line error.
        rig.deliver("error:15\r\n");
        ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message, "That jog would go past the machine's travel.");
        EXPECT_TRUE(rig.logged("jog: error:15 on \u201C$J=G91G21X10.000F1000\u201D: That jog would go past the "
                               "machine's travel"));
        EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty());
    }
    {
        // Chosen by the user and confirmed by its reports, the controller never said it runs 1.1.
        Rig rig;
        // The user picks the model, so the first matching report is enough to open the gate, and
        // the version stays unknown.
        rig.session->connect(rig.scripted, 115200, GrblFlavor::grbl11, ControllerModel::grbl);
        rig.queue.runPending();
        rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        rig.session->jog(10, 0, 0, 1000);
        rig.queue.runPending();
        EXPECT_EQ(rig.scripted->written, "$J=G91G21X10.000F1000\n");
        // An error in words instead of a number is how GRBL 0.9 answers. The session learns the
        // version from it, but doesn't send the jog again: the user may no longer expect the
        // movement.
        rig.deliver("error:Invalid statement\r\n");
        EXPECT_TRUE(rig.logged("jog: \u201C$J=G91G21X10.000F1000\u201D refused with \u201Cerror:Invalid statement\u201D "
                               "(GRBL 0.9): not re-sent; later jogs use G-code moves"));
        EXPECT_TRUE(rig.session->legacyGrbl());
        ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message,
                  "This controller runs GRBL 0.9, so Tavren jogs it with G-code moves; feed and spindle overrides "
                  "aren't available.");
        EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty());
        const std::size_t at = rig.scripted->written.size();
        rig.session->jog(10, 0, 0, 1000);
        rig.queue.runPending();
        // From now on the jog is a relative move followed by G90, as on other 0.9 controllers.
        EXPECT_EQ(rig.scripted->written.substr(at), "G21G91G1X10.000F1000\nG90\n");
    }
}

TEST(GrblConnection, LegacyFromTheBannerOrACommentedSetting) {
    struct Case {
        const char* name;
        std::string first; // what identifies the controller
        bool legacy;
    };
    const Case cases[] = {
        {"0.9 banner", "Grbl 0.9j ['$' for help]", true},
        {"1.1 banner", "Grbl 1.1h ['$' for help]", false},
        {"chosen, reports only", "<Idle|MPos:0.000,0.000,0.000|FS:0,0>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.session->connect(rig.scripted, 115200, GrblFlavor::grbl11, ControllerModel::grbl);
        rig.queue.runPending();
        rig.deliver(c.first + "\r\n");
        ASSERT_EQ(rig.session->gate(), GrblConnection::Gate::open);
        // GRBL 0.9 prints an explanation behind each setting. That counts as a sign of the old
        // version when nothing has named one, but not against a banner that says 1.1.
        rig.deliver("$13=0 (report inches, bool)\r\n");
        EXPECT_EQ(rig.session->legacyGrbl(), c.legacy);
        // On an old controller the user is told once that overrides aren't available and jogs are
        // done with moves.
        EXPECT_EQ(rig.all<GrblEvent::Problem>().size(), c.legacy ? 1u : 0u);
    }
}

TEST(GrblConnection, InfoWithoutAFirmwareNameLeavesTheConsoleReadOnly) {
    Rig rig;
    rig.connectScripted();
    // Two seconds without a banner bring the session's own questions.
    rig.run(2.0);
    ASSERT_EQ(withoutPolls(rig.scripted->written), "$I\n$$\n");
    rig.deliver("ok\r\n");
    // The bare ok answers the request without naming a firmware. There is nothing left to wait
    // for, so the console becomes read-only at once and not after ten seconds.
    EXPECT_EQ(rig.session->gate(), GrblConnection::Gate::readOnly);
    EXPECT_TRUE(rig.logged("controller: not identified ($I didn't say which firmware it runs); heard "));
    EXPECT_EQ(rig.all<GrblEvent::Unidentified>().size(), 1u);
}

TEST(GrblConnection, NoUnitMeasurementWhenTheSettingIsKnown) {
    Rig rig;
    readyScripted(rig);
    rig.session->start({"G21", "G90", "G1X50Y20Z1F500"}, "job");
    rig.queue.runPending();
    answerAll(rig);
    // The end position would allow the same comparison as in the nextWave test, but here the
    // controller has already said in which unit it reports, and its word isn't put in doubt.
    rig.deliver("<Idle|MPos:50.000,20.000,1.000|FS:0,0|WCO:0.000,0.000,0.000>\r\n");
    ASSERT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_FALSE(rig.logged("units:")) << rig.logText();
    EXPECT_TRUE(rig.all<GrblEvent::PositionUnits>().empty());
}

TEST(GrblConnection, ReportsWithoutAnOffsetUseTheStoredOne) {
    Rig rig;
    readyScripted(rig);
    rig.deliver("<Idle|MPos:15.000,0.000,0.000|FS:0,0|WCO:10.000,0.000,0.000>\r\n");
    rig.deliver("<Idle|MPos:20.000,2.000,0.000|FS:0,0>\r\n");
    const auto reports = rig.all<GrblEvent::Status>();
    ASSERT_EQ(reports.size(), 2u);
    // The second report has no offset of its own, so the last one is used: 20 - 10 = 10 in X and 2
    // - 0 = 2 in Y.
    EXPECT_EQ(reports[1].status.workPosition, (std::optional<Vec3>(Vec3{10, 2, 0})));
    EXPECT_EQ(rig.session->offset(), (std::optional<Vec3>(Vec3{10, 0, 0})));
}

TEST(GrblConnection, AlarmWhileJoggingLogsTheStreamAndTheJog) {
    Rig rig;
    rig.scripted->wireless = true;
    readyScripted(rig);
    rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 1000, JogLimits{});
    rig.queue.runPending();
    // Makes sure that the jog was really sent; otherwise the alarm would not fall into a jog.
    ASSERT_NE(rig.scripted->written.find("$J="), std::string::npos);
    rig.deliver("ALARM:1\r\n");
    EXPECT_TRUE(rig.logged("stream: ALARM:1 (" + Grbl::alarmText(1, ControllerFirmware::grbl)));
    // The alarm is logged for the stream and for the jog, but it reaches the owner as one event.
    EXPECT_TRUE(rig.logged("jog: ALARM:1 while jogging (" + Grbl::alarmText(1, ControllerFirmware::grbl)));
    EXPECT_EQ(rig.all<GrblEvent::Alarm>().size(), 1u);
}

TEST(GrblConnection, HomingStateKeepsTheLongLimitOnlyWhereHomingReportsIt) {
    for (const auto& c : familyBanners) {
        SCOPED_TRACE(c.banner);
        Rig rig;
        identifiedBy(rig, c.banner);
        // Only grblHAL and FluidNC report a homing state and so get the 60 s limit. On Grbl 1.1
        // the word changes nothing, and the link is dropped after the usual 3 s.
        rig.deliver("<Home|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
        rig.run(3.5);
        EXPECT_EQ(rig.session->isConnected(), c.halOrFluidNC) << rig.logText();
        rig.run(56); // 59.5 s of silence
        EXPECT_EQ(rig.session->isConnected(), c.halOrFluidNC);
        // This brings the silence to 60.5 s, just over the homing limit, where the other two are
        // dropped as well.
        rig.run(1);
        EXPECT_FALSE(rig.session->isConnected());
        EXPECT_EQ(rig.logged("(homing): stopping and disconnecting"), c.halOrFluidNC) << rig.logText();
    }
}

TEST(GrblConnection, ALinkThatReportsLifeKeepsTheWatchdogQuiet) {
    Rig rig;
    rig.connectScripted();
    rig.run(2.5);
    // The link saw life at 2.5 s although no bytes came. The silence is counted from there, so at
    // 5.25 s it is 2.75 s and within the limit; half a second later it is 3.25 s and too long.
    rig.scripted->alive = rig.queue.uptime();
    rig.run(2.75); // 5.25 s without bytes, 2.75 s since the link last saw life
    EXPECT_TRUE(rig.session->isConnected());
    rig.run(0.5);
    EXPECT_FALSE(rig.session->isConnected());
}

TEST(GrblConnection, StreamProgressLogAndTheWifiStall) {
    struct Case {
        bool wireless;
        int progressLines; // in 125 s of a running job
    };
    for (const Case c : {Case{false, 2}, Case{true, 12}}) {
        SCOPED_TRACE(c.wireless);
        FakeGrblLink::Options o = slowBlocks(1.0);
        o.wireless = c.wireless;
        o.grbl.plannerBlocks = 2;
        Rig rig(o);
        rig.ready();
        const auto job = squareJob(200);
        // The answer to a line near the end is lost. Blocks of a second each put that moment after
        // the first 125 s, which are used to count the progress lines: about one a minute on a
        // wire and one each ten seconds over a wireless link.
        rig.link->grbl().loseOkFor(job[150]);
        rig.session->start(job, "job");
        rig.run(125);
        EXPECT_EQ(rig.loggedCount("stream: running line "), c.progressLines) << rig.logText();
        EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
        // By the end of this run the motion is over, and the controller has been idle with bytes
        // unanswered for long enough to be called stalled. The advice depends on the link, but in
        // both cases the job is left running for the user to stop.
        rig.run(100); // the lost "ok": the controller idles with bytes unanswered
        const auto problems = rig.all<GrblEvent::Problem>();
        EXPECT_EQ(rig.loggedCount("stream: stalled: the controller is Idle but "), 1);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].message,
                  c.wireless ? "The machine is idle, but it never answered the last lines Tavren sent over Wi-Fi, so the "
                               "job can't go on. Stop the job, then run it from the machine's memory card or over USB."
                             : "The machine is idle, but it never answered the last lines Tavren sent, so the job can't "
                               "go on. Stop the job, then resume it from the line it reached.");
        EXPECT_EQ(rig.session->jobState(), GrblJobState::running);
    }
}

TEST(GrblConnection, ALineWithARealtimeByteRefusesTheJobByTheFilesLineNumber) {
    struct Row {
        std::string line;
        std::string holds;
    };
    const Row rows[] = {
        {"G0X1!", "\u201C!\u201D"},
        {"~", "\u201C~\u201D"},
        {std::string("G0X1") + '\x18', "the control byte 0x18 (soft reset)"},
        {"G0X1?", "\u201C?\u201D"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.holds);
        Rig rig;
        readyScripted(rig);
        const std::size_t before = rig.scripted->written.size();
        rig.session->setLineNumbers({7, 12});
        rig.session->start({"G21", row.line}, "file.nc");
        rig.queue.runPending();
        const auto problems = rig.all<GrblEvent::Problem>();
        ASSERT_EQ(problems.size(), 1u);
        // Searching from position 0 only accepts the number at the very beginning of the message.
        EXPECT_EQ(problems[0].message.rfind("Line 12 ", 0), 0u) << problems[0].message;
        EXPECT_NE(problems[0].message.find(" holds " + row.holds + ", which the controller acts on the moment it "
                                           "arrives, so Tavren didn't start the job."),
                  std::string::npos)
            << problems[0].message;
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(before)), "");
        EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
    }
}

// The session holds a job to what its lines may carry as well: a "$" line the
// controller would answer mid-job never goes out, nor any line before it.
TEST(GrblConnection, ADollarLineAJobMayNotCarryRefusesTheJobBeforeAnythingIsSent) {
    struct Row {
        std::string line, says;
    };
    const Row rows[] = {
        {"$Q", "Line 12 \u201C$Q\u201D is a \u201C$\u201D command GRBL 1.1 doesn't know"},
        {"$C", "Line 12 \u201C$C\u201D switches the controller to checking lines only"},
        {"$J=G91X1F100", "Line 12 \u201C$J=G91X1F100\u201D is a jog"},
        {"$G", "Line 12 \u201C$G\u201D asks the controller for its parser state"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        Rig rig;
        readyScripted(rig);
        const std::size_t before = rig.scripted->written.size();
        rig.session->setLineNumbers({7, 8, 12, 13});
        rig.session->start({"G21", "G0X1", row.line, "G0X2"}, "file.nc");
        rig.queue.runPending();
        const auto problems = rig.all<GrblEvent::Problem>();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].message.rfind(row.says, 0), 0u) << problems[0].message;
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(before)), "");
        EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
    }
    // Homing and unlocking go.
    Rig rig;
    readyScripted(rig);
    rig.session->start({"$H", "G21", "$X", "G0X1"}, "file.nc");
    rig.queue.runPending();
    EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
    EXPECT_EQ(rig.session->jobState(), GrblJobState::running);
}

TEST(GrblConnection, LinesRefusedBehindTheFirstAreEachReportedWithTheirNumbers) {
    Rig rig;
    readyScripted(rig);
    rig.session->setLineNumbers({3, 4, 5, 6, 8});
    rig.session->start({"G21", "G1X1F100", "G43Z100", "G0X5", "G0X6Z0"}, "file.nc");
    rig.queue.runPending();
    // The five lines take 33 bytes with their line ends, so they are all in the controller before
    // the first answer.
    ASSERT_EQ(rig.session->streamer().inFlight.size(), 5u);
    rig.deliver("ok\r\nok\r\n");
    rig.deliver("error:20\r\n");
    // The second refusal arrives while the job is already being held for the first. It must get an
    // event of its own, with the file's number for that line.
    rig.deliver("error:20\r\n");
    rig.deliver("ok\r\n");
    EXPECT_EQ(rig.session->jobState(), GrblJobState::heldOnError);
    const auto errors = rig.all<GrblEvent::LineError>();
    ASSERT_EQ(errors.size(), 2u) << rig.logText();
    EXPECT_EQ(errors[0].line, "G43Z100");
    EXPECT_EQ(errors[0].lineNumber, 5);
    EXPECT_TRUE(errors[0].reliedOn); // the next move keeps Z where the retract should have left it
    EXPECT_EQ(errors[1].line, "G0X5");
    EXPECT_EQ(errors[1].lineNumber, 6);
    EXPECT_FALSE(errors[1].reliedOn); // the next move is a rapid that names X again
}

// A cut or an arc after a refused move runs from where the machine is, even
// when it names every axis again: the rejection says so.
TEST(GrblConnection, ACutAfterARefusedArcIsSaidToStartWhereTheMachineIs) {
    struct Row {
        std::string next;
        bool reliedOn;
    };
    const Row rows[] = {{"G1X20Y0", true}, {"G3X0Y0R10", true}, {"G0X20Y0", false}, {"G0X20", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.next);
        Rig rig;
        readyScripted(rig);
        rig.session->start({"G21", "G0X0Y0", "G1F100", "G2X10Y0R4", row.next}, "file.nc");
        rig.queue.runPending();
        ASSERT_EQ(rig.session->streamer().inFlight.size(), 5u);
        // The fourth reply refuses the arc, and the fifth accepts the line behind it. That line
        // decides the result: a rapid that names X and Y again doesn't depend on the arc, while
        // one that names X alone keeps the Y the arc should have reached.
        rig.deliver("ok\r\nok\r\nok\r\nerror:34\r\nok\r\n");
        const auto errors = rig.all<GrblEvent::LineError>();
        ASSERT_EQ(errors.size(), 1u) << rig.logText();
        EXPECT_EQ(errors[0].code, 34);
        EXPECT_EQ(errors[0].reliedOn, row.reliedOn);
    }
}

// A refused G20 changes nothing the controller reports: positions are read in
// the units the controller reports them in, never in the program's.
TEST(GrblConnection, ARefusedInchLineLeavesPositionsInTheReportedUnits) {
    struct Row {
        const char* settings; // the reply to "$$"
        const char* z;        // the reported work Z after a 0.125 mm move
        double mm;
    };
    const Row rows[] = {
        {"$13=0\r\nok\r\n", "0.125", 0.125},
        {"$13=1\r\nok\r\n", "0.0049", 0.0049 * 25.4},
        {"ok\r\n", "0.125", 0.125},
    };
    // The third row gives no unit at all, and the report is then read in millimeters. In the
    // second row 0.0049 inch is 0.0049 times 25.4, about 0.1245 mm, close to the move of 0.125 mm.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        Rig rig;
        rig.connectScripted();
        rig.deliver("Grbl 1.1h ['$' for help]\r\n");
        rig.deliver("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
        rig.deliver(row.settings);
        rig.session->send("G20");
        rig.queue.runPending();
        // Had the session taken the refused line as a change of unit, the values below would come
        // out 25.4 times too large.
        rig.deliver("error:20\r\n");
        rig.session->send("G0Z0.125");
        rig.queue.runPending();
        rig.deliver("ok\r\n");
        for (int i = 0; i < 3; ++i) {
            rig.run(0.25);
            rig.deliver(std::string("<Idle|WPos:0.000,0.000,") + row.z + "|FS:0,0>\r\n");
        }
        const auto statuses = rig.all<GrblEvent::Status>();
        ASSERT_FALSE(statuses.empty());
        ASSERT_TRUE(statuses.back().status.workPosition);
        EXPECT_NEAR(statuses.back().status.workPosition->z, row.mm, 1e-9);
        EXPECT_TRUE(rig.all<GrblEvent::PositionUnits>().empty());
    }
}

// Grbl empties its planner before a dwell and reports Idle while it dwells, so
// the dwell's "ok" comes long after the last one: only silence while idle, past
// every dwell still in the controller, is a stall.
TEST(GrblConnection, TheStallCountsFromTheFirstIdleReportAndClearsWhenOksResume) {
    struct Case {
        const char* name;
        std::vector<std::string> job;
        int okFirst;     // lines answered before the machine runs
        double run;      // seconds of "Run" reports
        double idle;     // seconds of "Idle" reports without an answer
        bool stalled;
    };
    const std::vector<std::string> dwelling = {"G1X10F100", "G1X20", "G4P0.5", "G1X30"};
    const std::vector<std::string> plain = {"G1X10F100", "G1X20", "G1X30"};
    const Case cases[] = {
        {"a dwell after 25 s of motion", dwelling, 2, 25, 0.6, false},
        {"idle 9 s after 25 s of motion", plain, 2, 25, 9, false},
        {"idle and silent for 11 s", plain, 1, 0, 11, true},
        {"a dwell whose ok never comes", dwelling, 2, 25, 11, true},
    };
    for (const bool wireless : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wireless ? " (Wi-Fi)" : " (USB)"));
            Rig rig;
            rig.scripted->wireless = wireless;
            readyScripted(rig);
            rig.session->start(c.job, "job");
            rig.queue.runPending();
            // Answering only some of the lines leaves the others with the controller, where each
            // of them is either motion, a dwell or an answer that got lost.
            for (int i = 0; i < c.okFirst; ++i) rig.deliver("ok\r\n");
            auto report = [&](const char* state, double seconds) {
                // A report comes after each 0.2 s. The small allowance keeps the rounding of the
                // summed steps from adding one more round.
                for (double t = 0; t < seconds - 1e-9; t += 0.2) {
                    rig.run(0.2);
                    rig.deliver(std::string("<") + state + "|MPos:1.000,0.000,0.000|FS:100,0>\r\n");
                }
            };
            report("Run", c.run);
            report("Idle", c.idle);
            const auto problems = rig.all<GrblEvent::Problem>();
            if (!c.stalled) {
                // The text behind the check is built only when it fails, so front() isn't reached
                // on an empty list.
                EXPECT_TRUE(problems.empty()) << problems.front().message;
                answerAll(rig);
                rig.run(0.5);
                EXPECT_TRUE(rig.all<GrblEvent::Problem>().empty());
                continue;
            }
            ASSERT_EQ(problems.size(), 1u) << rig.logText();
            const std::string stall =
                wireless ? "The machine is idle, but it never answered the last lines Tavren sent over Wi-Fi, so the "
                           "job can't go on. Stop the job, then run it from the machine's memory card or over USB."
                         : "The machine is idle, but it never answered the last lines Tavren sent, so the job can't "
                           "go on. Stop the job, then resume it from the line it reached.";
            // The limit is ten seconds of idle reports. 25 s of motion before it don't count, so 9
            // s more are no stall, while 11 s are, with or without a dwell.
            EXPECT_EQ(problems[0], (GrblEvent::Problem{stall, false}));
            // Answered after all: the problem no longer holds.
            rig.deliver("ok\r\n");
            const auto later = rig.all<GrblEvent::Problem>();
            ASSERT_EQ(later.size(), 2u);
            // The same text comes again, marked as cleared, so that the owner can find and remove
            // the message it is showing.
            EXPECT_EQ(later[1], (GrblEvent::Problem{stall, true}));
            answerAll(rig);
            report("Idle", 0.6);
            EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
            EXPECT_EQ(rig.all<GrblEvent::Problem>().size(), 2u);
        }
    }
}

TEST(GrblConnection, UnconfirmedWriteUnderCharacterCountingIsNeverResent) {
    Rig rig;
    readyScripted(rig);
    rig.session->start({"G0X5", "G0X6"}, "job");
    rig.queue.runPending();
    ASSERT_EQ(rig.session->streamer().inFlight.size(), 2u);
    // With several lines in flight a repeat would arrive behind lines already sent and change
    // their order, and the count of bytes in the controller's buffer would no longer be right. The
    // write is taken as delivered, even for moves that could be repeated.
    rig.scripted->unconfirmed("G0X5\nG0X6\n");
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("USB write unconfirmed (not responding): counted as delivered, never resent (character "
                           "counting); waiting for its ok: \u201CG0X5\nG0X6\u201D"))
        << rig.logText();
    const std::size_t at = rig.scripted->written.size();
    rig.run(0.6);
    rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    // Neither the idle report nor the time that passes brings the lines out again.
    rig.run(2);
    EXPECT_EQ(withoutPolls(rig.scripted->written.substr(at)), "");
}

namespace {

// Send-response: "G0X5" is in flight and the link could not confirm its write.
void unconfirmedJobLine(Rig& rig) {
    // The mode must be forced before the job starts. G90 is answered first, so the move that
    // follows is absolute and may be repeated; the third line shows whether the job goes on too
    // early.
    rig.session->forceStreamCapacity(1);
    readyScripted(rig);
    rig.session->start({"G90", "G0X5", "G0X7"}, "job");
    rig.run(0.01);
    rig.deliver("ok\r\n"); // G90
    ASSERT_EQ(rig.session->streamer().inFlight[0].line, "G0X5");
    rig.scripted->unconfirmed("G0X5\n");
}

} // namespace

TEST(GrblConnection, RepliesToAResentLine) {
    struct Case {
        const char* name;
        std::string second; // a second reply within the window
        std::string logged;
    };
    const Case cases[] = {
        {"twice", "ok",
         "extra reply ignored: \u201Cok\u201D (no line was waiting for it); the resent line arrived twice"},
        {"then an error", "error:2",
         "stream: two replies to job line 2 \u201CG0X5\u201D: \u201Cok\u201D, then \u201Cerror:2\u201D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        unconfirmedJobLine(rig);
        rig.run(0.6);
        rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
        const std::size_t before = rig.scripted->written.size();
        // The resend comes only after the waiting time and an idle report, and just once.
        rig.run(1.2);
        ASSERT_EQ(withoutPolls(rig.scripted->written.substr(before)), "G0X5\n"); // resent once
        rig.deliver("ok\r\n");
        // The resent copy may be answered too: nothing goes out meanwhile.
        const std::size_t answered = rig.scripted->written.size();
        rig.run(0.1);
        EXPECT_EQ(withoutPolls(rig.scripted->written.substr(answered)), "");
        // Both copies of the line arrived and both are answered. The second reply belongs to the
        // copy, so it is logged and not counted for the next job line.
        rig.deliver(c.second + "\r\n");
        EXPECT_TRUE(rig.logged(c.logged)) << rig.logText();
    }
}

TEST(GrblConnection, ProgramOksReachTheConsoleEventButNotTheListeners) {
    Rig rig;
    readyScripted(rig);
    // Listeners feed the visible console, while the event carries all traffic. Counting both
    // before and after shows which of them an ok reached.
    auto listenedOks = [&] {
        return std::count_if(rig.console.begin(), rig.console.end(), [](const ConsoleEntry& e) { return e.text == "ok"; });
    };
    auto eventOks = [&] {
        const auto all = rig.all<GrblEvent::Console>();
        return std::count_if(all.begin(), all.end(), [](const GrblEvent::Console& e) { return e.line == "ok" && !e.sent; });
    };
    const auto listened = listenedOks();
    const auto evented = eventOks();
    rig.session->start({"G0X5"}, "job");
    rig.queue.runPending();
    rig.deliver("ok\r\n");
    // A job brings an ok for each of its lines, which would bury everything else in the console,
    // so these go to the event only.
    EXPECT_EQ(listenedOks(), listened);
    EXPECT_EQ(eventOks(), evented + 1);
    // A console line's "ok" reaches both.
    rig.session->send("G0X1");
    rig.queue.runPending();
    rig.deliver("ok\r\n");
    EXPECT_EQ(listenedOks(), listened + 1);
}

TEST(GrblConnection, AJobStartedWhileIdentifyingWaitsForTheGate) {
    Rig rig;
    rig.connectScripted();
    rig.session->start({"G0X1", "G0X2"}, "job");
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("stream: waiting for the controller to be identified before the job's first line"));
    EXPECT_EQ(rig.scripted->written, "$I\n$$\n"); // the settings are asked ahead of the job
    rig.run(1);
    // Time alone doesn't let the job out: a second later the questions are still the only lines
    // written.
    EXPECT_EQ(withoutPolls(rig.scripted->written), "$I\n$$\n");
    // Identified by its "$I" answer (a banner now would mean the board reset and end the job).
    rig.deliver("[VER:1.1h.20190825:]\r\n[OPT:V,15,128]\r\nok\r\n");
    EXPECT_TRUE(rig.logged("stream: controller identified; the job starts"));
    answerAll(rig);
    EXPECT_TRUE(rig.all<GrblEvent::JobEnded>().empty());
    const std::string w = withoutPolls(rig.scripted->written);
    // Both lines must follow each other in order, with nothing put between them.
    EXPECT_NE(w.find("G0X1\nG0X2\n"), std::string::npos) << w;
}

TEST(GrblConnection, AnUnconfirmedLineAnsweredInTimeIsNotResent) {
    Rig rig;
    unconfirmedJobLine(rig);
    rig.run(0.3);
    // The answer comes before the waiting time is over, so the line did arrive, and a repeat would
    // only move the machine needlessly.
    rig.deliver("ok\r\n");
    EXPECT_TRUE(rig.logged("USB write unconfirmed (not responding): reply arrived, not resent: \u201CG0X5\u201D"));
    rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    rig.run(0.6); // past the window that catches a second reply
    answerAll(rig);
    rig.run(2);
    const std::string w = withoutPolls(rig.scripted->written);
    // The digit 5 stands in no other line sent here, so counting it counts how often the move went
    // out.
    EXPECT_EQ(std::count(w.begin(), w.end(), '5'), 1) << w; // "G0X5" went out once
    EXPECT_NE(w.find("G0X7\n"), std::string::npos) << w;
}

// A tap's jog ends only at an Idle report that came once its line was answered:
// the report already on its way when the line went out still says Idle, and
// Grbl refuses G-code (error 9) until the jog is over.
TEST(GrblConnection, AJogEndsAtTheFirstIdleReportAfterItsLineWasAnswered) {
    Rig rig;
    readyScripted(rig);
    rig.deliver("<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n");
    auto settled = [&rig] {
        const auto reports = rig.all<GrblEvent::Status>();
        // The number in the latest report says how many presses are over by then. Before a report
        // has come there is no value.
        return reports.empty() ? std::optional<long long>() : reports.back().jogsSettled;
    };
    EXPECT_EQ(settled(), 0);
    // Nothing else in flight, so the next "ok" is the jog line's.
    answerAll(rig);
    rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 600, JogLimits{});
    // Pressing and releasing before the queue runs is a short tap: one jog line is sent, and the
    // release comes before its answer.
    rig.session->jogRelease(JogDirection(1, 0, 0), JogStopReason::release);
    rig.queue.runPending();
    const auto& inFlight = rig.session->streamer().inFlight;
    ASSERT_EQ(inFlight.size(), 1u) << rig.scripted->written;
    ASSERT_TRUE(inFlight.front().jog) << inFlight.front().line;
    struct Step {
        const char* reply;
        long long settled; // presses over after it
    };
    const Step steps[] = {
        {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n", 0}, // asked before the jog line was read
        {"ok\r\n", 0},
        {"<Jog|MPos:0.400,0.000,0.000|FS:600,0>\r\n", 0},
        {"<Idle|MPos:1.000,0.000,0.000|FS:0,0>\r\n", 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reply);
        rig.deliver(step.reply);
        // Only status reports carry the number, so the ok in the middle is delivered without a
        // check of its own.
        if (std::string(step.reply).starts_with("<")) {
            EXPECT_EQ(settled(), step.settled);
        }
    }
    // A press the session refuses ends at the next Idle report too.
    rig.deliver("<Alarm|MPos:1.000,0.000,0.000|FS:0,0>\r\n");
    rig.session->jogPress(JogDirection(1, 0, 0), 1.0, 600, JogLimits{});
    rig.queue.runPending();
    EXPECT_TRUE(rig.logged("jog X+ refused: the controller is in alarm"));
    rig.deliver("<Idle|MPos:1.000,0.000,0.000|FS:0,0>\r\n");
    // The refused press sent nothing, yet it is counted as over. Otherwise someone waiting for its
    // end would wait for ever.
    EXPECT_EQ(settled(), 2);
}

// After ALARM:1 or ALARM:2 Grbl 1.1h prints "[MSG:Reset to continue]" and reads
// nothing but a soft reset, not even "?": the session keeps the link, and Stop
// resets it at once. The replies are those grbl-sim prints.
TEST(GrblConnection, ALimitAlarmMidJobWaitsForStopToResetIt) {
    const auto job = squareJob(100);
    struct Case {
        const char* name;
        int code;
        std::function<void(Rig&)> raise;
    };
    const std::vector<Case> cases = {
        {"soft limit", 2, [&job](Rig& rig) { rig.link->grbl().alarmOn(job[29], 2); }},
        {"hard limit", 1,
         [](Rig& rig) {
             rig.run(0.5);
             rig.link->grbl().tripLimit(rig.queue.uptime());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(slowBlocks(0.02));
        rig.ready();
        // The soft limit is tied to a job line, so it is set up before the start. The hard limit
        // switch is tripped half a second into the job and needs it running.
        if (c.code == 2) c.raise(rig);
        rig.session->start(job, "job");
        if (c.code == 1) c.raise(rig);
        rig.run(2);
        ASSERT_EQ(rig.all<GrblEvent::Alarm>().size(), 1u);
        EXPECT_EQ(rig.all<GrblEvent::Alarm>()[0].code, c.code);
        const std::size_t heard = rig.all<GrblEvent::Console>().size();
        rig.run(60); // many times the silence limit, polled all along
        EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty()) << rig.logText();
        // The controller has gone silent completely: a minute later the number of console events
        // is still the same, although the polls went on.
        EXPECT_EQ(rig.all<GrblEvent::Console>().size(), heard);
        EXPECT_TRUE(rig.logged("it answers nothing until it is reset")) << rig.logText();
        const std::size_t at = rig.link->written().size();
        const double stopped = rig.queue.uptime();
        rig.session->stop();
        rig.run(1);
        // The reset is the first byte. A feed hold before it would be wasted, since the controller
        // reads nothing else in this state.
        EXPECT_EQ(rig.link->written().substr(at, 1), "\x18");
        EXPECT_TRUE(std::any_of(rig.times.begin(), rig.times.end(), [&](double t) { return t > stopped; }) &&
                    rig.events.back().as<GrblEvent::Status>())
            << rig.logText();
        bool reset = false;
        for (std::size_t i = 0; i < rig.events.size(); ++i)
            reset = reset || (rig.events[i].as<GrblEvent::Welcome>() && rig.times[i] >= stopped);
        // A banner after the stop proves that the reset arrived. The controller comes back in
        // alarm and has to be homed or unlocked, but it answers again.
        EXPECT_TRUE(reset);
        rig.run(1);
        ASSERT_FALSE(rig.all<GrblEvent::Status>().empty());
        EXPECT_EQ(rig.all<GrblEvent::Status>().back().status.state, "Alarm");
        EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
    }
}

// At connect: a controller that names a limit alarm, or that falls silent right
// after its banner, waits for a reset; it is not taken for gone.
TEST(GrblConnection, SilenceAfterALimitAlarmOrABannerAtConnectWaitsForAReset) {
    struct Case {
        const char* name;
        std::string heard;
        bool problem; // the session explains the silence itself
    };
    const std::vector<Case> cases = {
        {"an alarm", "ALARM:2\r\n[MSG:Reset to continue]\r\n", false},
        {"its message", "[MSG:Reset to continue]\r\n", true},
        {"a banner", "\r\nGrbl 1.1h ['$' for help]\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.connectScripted();
        rig.deliver(c.heard);
        rig.run(60);
        EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty()) << rig.logText();
        EXPECT_TRUE(rig.all<GrblEvent::Unidentified>().empty()) << rig.logText();
        std::vector<std::string> problems;
        for (const auto& p : rig.all<GrblEvent::Problem>()) problems.push_back(p.message);
        // An alarm named by its number is explained by its own event. After the message alone or a
        // plain banner there is no such event, so the session tells the user itself that a reset
        // is awaited.
        EXPECT_EQ(problems, c.problem ? std::vector<std::string>{GrblConnection::resetAwaitedMessage("machine")}
                                      : std::vector<std::string>{});
        const std::size_t at = rig.scripted->written.size();
        rig.session->stop();
        rig.queue.runPending();
        EXPECT_EQ(rig.scripted->written.substr(at), "\x18");
        rig.deliver("ok\r\n\r\nGrbl 1.1h ['$' for help]\r\n[MSG:'$H'|'$X' to unlock]\r\n");
        rig.deliver("<Alarm|MPos:0.000,0.000,-1.000|FS:0,0|Pn:PXYZRHS|WCO:0.000,0.000,0.000>\r\n");
        EXPECT_FALSE(rig.all<GrblEvent::Welcome>().empty());
        // Once the controller speaks again the message no longer holds, so its last event must be
        // marked as cleared.
        if (c.problem) {
            EXPECT_TRUE(rig.all<GrblEvent::Problem>().back().cleared);
        }
    }
    // Nothing heard at all: gone, as before.
    Rig rig;
    rig.connectScripted();
    rig.run(60);
    EXPECT_EQ(rig.all<GrblEvent::Disconnected>().size(), 1u);
}

// Disconnected while it waits for a reset, the controller is silent on the next
// connection too: that silence is the alarm's, and Stop ends it.
TEST(GrblConnection, AControllerLeftInALimitAlarmIsStillWaitingForAResetOnTheNextConnection) {
    auto o = slowBlocks(0.02);
    o.boots = false; // a network bridge: opening it resets nothing
    Rig rig(o);
    rig.ready();
    rig.run(0.5);
    // The switch is tripped with no job running, and the session hears the alarm before it
    // disconnects.
    rig.link->grbl().tripLimit(rig.queue.uptime());
    rig.run(1);
    rig.session->disconnect();
    rig.queue.runPending();
    // What the first connection reported is dropped, so the checks below see only the second one.
    rig.events.clear();
    rig.connect();
    rig.run(30);
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty()) << rig.logText();
    ASSERT_EQ(rig.all<GrblEvent::Problem>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::Problem>()[0].message, GrblConnection::resetAwaitedMessage("machine"));
    EXPECT_TRUE(rig.all<GrblEvent::Problem>()[0].awaitsReset); // the window takes it for the alarm's state
    rig.session->stop();
    rig.run(2);
    // Stop sent the reset although this connection had not heard a single byte. The banner and the
    // identification after it show that the session recovers fully.
    EXPECT_TRUE(rig.firstAt<GrblEvent::Welcome>());
    EXPECT_FALSE(rig.all<GrblEvent::Identified>().empty());
    EXPECT_TRUE(rig.all<GrblEvent::Disconnected>().empty());
}
