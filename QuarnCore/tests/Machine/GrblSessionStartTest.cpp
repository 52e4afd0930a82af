// Jobs started or resumed at awkward moments of a real session.
#include <gtest/gtest.h>

#include "FakeGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

using quarn::fake::FakeGrblLink;

// Joins a session to a fake controller on one hand-driven queue, so time passes only when a test
// advances it. The queue is declared first because the link and session are built from it, and it
// is then destroyed after them. The callbacks hold this, so a rig must stay where it was built: a
// copy's session would still report into the first one's vectors.
struct EarlyStartRig {
    explicit EarlyStartRig(FakeGrblLink::Options options) {
        link = std::make_shared<FakeGrblLink>(queue, options);
        session = GrblConnection::make(queue);
        session->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        session->logEvents([this](const std::string& line) { log.push_back(line); });
        queue.runPending();
    }
    // Counts over the whole session since the rig was built, so an expected 0 also rules out an
    // event from before the step under test.
    int count(const std::function<bool(const GrblEvent&)>& match) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), match));
    }
    bool logged(const std::string& text) const {
        return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }

    ManualTaskQueue queue{"com.quarn.grbl", 1000, 1000};
    std::shared_ptr<FakeGrblLink> link;
    std::shared_ptr<GrblConnection> session;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;
};

// Forty lines of ten bytes each, line end included. That is 400 bytes, too many for a 127-byte
// buffer to take at once, so the stream must go on while the machine answers.
std::vector<std::string> earlyStartJob() {
    std::vector<std::string> job;
    for (int i = 0; i < 40; ++i) job.push_back("G1X" + std::to_string(i % 9) + "F3000");
    return job;
}

// The start comes at 0.2 s, 0.8 s before the fake's one-second boot delay is over. Finding exactly
// 40 moves at the controller shows that none was lost to the boot and none was sent twice.
TEST(GrblSessionStart, AJobStartedBeforeTheResetBannerWaitsForIt) {
    FakeGrblLink::Options options;
    options.bootDelay = 1.0;
    options.grbl.deafUntilBoot = true;
    EarlyStartRig rig(options);
    rig.session->connect(rig.link, 115200, GrblFlavor::grbl11);
    rig.queue.advance(0.2);
    rig.session->start(earlyStartJob(), "early.nc");
    rig.queue.advance(10);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobEnded>() != nullptr; }), 0);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobFinished>() != nullptr; }), 1);
    EXPECT_TRUE(rig.logged("stream: "));
    const auto& lines = rig.link->grbl().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.text.rfind("G1X", 0) == 0; }),
              40);
}

// The pause comes 0.6 s into a job of 40 blocks at 0.05 s, about 2 s of motion, so the machine is
// still moving. Resume follows 0.1 s later and the check 0.2 s after that, 0.3 s into a slowdown
// of 0.5 s. The resume byte must still be held back then.
TEST(GrblSessionStart, ResumeDuringTheHoldsDecelerationIsSentWhenItStops) {
    FakeGrblLink::Options options;
    options.grbl.decelerationSeconds = 0.5;
    options.grbl.blockSeconds = 0.05;
    EarlyStartRig rig(options);
    rig.session->connect(rig.link, 115200, GrblFlavor::grbl11);
    rig.queue.advance(1.0);
    rig.session->start(earlyStartJob(), "hold.nc");
    rig.queue.advance(0.6);
    rig.session->pause();
    rig.queue.advance(0.1);
    rig.session->resume();
    rig.queue.advance(0.2);
    EXPECT_EQ(rig.link->written().find('~'), std::string::npos); // not while still decelerating
    rig.queue.advance(10);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobFinished>() != nullptr; }), 1);
    // Exactly one resume byte in the whole session: the waiting request is sent once and not
    // repeated.
    EXPECT_EQ(std::count(rig.link->written().begin(), rig.link->written().end(), '~'), 1);
}

// Same timing as the test above, but a second request arrives while the resume is still waiting.
// Each round builds a fresh rig, so bytes written in one can't hide a failure in the next. The 5 s
// wait outlasts the rest of the slowdown, when a resume still waiting would have gone out.
TEST(GrblSessionStart, AWaitingResumeIsDroppedByPauseStopAndDisconnect) {
    for (const std::string then : {"pause", "stop", "disconnect"}) {
        SCOPED_TRACE(then);
        FakeGrblLink::Options options;
        options.grbl.decelerationSeconds = 0.5;
        options.grbl.blockSeconds = 0.05;
        EarlyStartRig rig(options);
        rig.session->connect(rig.link, 115200, GrblFlavor::grbl11);
        rig.queue.advance(1.0);
        rig.session->start(earlyStartJob(), "hold.nc");
        rig.queue.advance(0.6);
        rig.session->pause();
        rig.queue.advance(0.1);
        rig.session->resume();
        if (then == "pause") rig.session->pause();
        if (then == "stop") rig.session->stop();
        if (then == "disconnect") rig.session->disconnect();
        rig.queue.advance(5);
        EXPECT_EQ(rig.link->written().find('~'), std::string::npos);
        EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobFinished>() != nullptr; }), 0);
    }
}

// Job lines written after the last feed hold so far.
long linesAfterHold(const std::string& written) {
    // The search runs from the end, so a second hold restarts the count. Realtime bytes such as
    // status queries carry no line end and don't count.
    const auto hold = written.rfind('!');
    // With -1 for no hold at all, a check for 0 can't pass just because the pause was never sent.
    if (hold == std::string::npos) return -1;
    return std::count(written.begin() + static_cast<long>(hold), written.end(), '\n');
}

long holdsWritten(const std::string& written) { return std::count(written.begin(), written.end(), '!'); }

std::vector<std::string> longJob(int lines) {
    std::vector<std::string> job;
    for (int i = 0; i < lines; ++i) job.push_back("G1X" + std::to_string(i % 9) + "F3000");
    return job;
}

// The fake loses the first hold only. The checks at 0.99 s and 1.01 s after the pause bracket the
// second request at one second. Since that one works, the user sees no problem event. The job of
// 200 blocks at 0.05 s lasts about 10 s, long enough to be still running through all of this.
TEST(GrblSessionStart, APauseTheMachineMissesIsAskedOnceMore) {
    FakeGrblLink::Options options;
    options.grbl.blockSeconds = 0.05;
    EarlyStartRig rig(options);
    rig.link->grbl().loseFeedHolds(1);
    rig.session->connect(rig.link, 115200, GrblFlavor::grbl11);
    rig.queue.advance(1.0);
    rig.session->start(longJob(200), "hold.nc");
    rig.queue.advance(1.0);
    rig.session->pause();
    rig.queue.advance(0.99);
    EXPECT_EQ(holdsWritten(rig.link->written()), 1);
    EXPECT_EQ(linesAfterHold(rig.link->written()), 0); // the machine ran on, but nothing more was sent
    rig.queue.advance(0.02);
    EXPECT_EQ(holdsWritten(rig.link->written()), 2);
    rig.queue.advance(1.0);
    EXPECT_EQ(rig.link->grbl().state(), "Hold:0");
    EXPECT_EQ(rig.session->jobState(), GrblJobState::paused);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::Problem>() != nullptr; }), 0);
    rig.session->resume();
    rig.queue.advance(30);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobFinished>() != nullptr; }), 1);
}

TEST(GrblSessionStart, APauseTheMachineNeverTakesSaysSoAndResumeCarriesOnAtOnce) {
    FakeGrblLink::Options options;
    options.grbl.blockSeconds = 0.2;
    EarlyStartRig rig(options);
    rig.link->grbl().loseFeedHolds(-1);
    rig.session->use("machine");
    rig.session->connect(rig.link, 115200, GrblFlavor::grbl11);
    rig.queue.advance(1.0);
    rig.session->start(longJob(100), "hold.nc");
    rig.queue.advance(1.0);
    rig.session->pause();
    rig.queue.advance(1.99);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::Problem>() != nullptr; }), 0);
    rig.queue.advance(0.02);
    EXPECT_EQ(holdsWritten(rig.link->written()), 2);
    std::vector<GrblEvent::Problem> problems;
    for (const auto& e : rig.events)
        if (auto p = e.as<GrblEvent::Problem>()) problems.push_back(*p);
    // Must stop the test when the count is wrong, since the next check reads the first element.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message,
              "The machine didn't pause: it never reported a hold after Tavren sent the feed hold twice. Tavren sends "
              "it no more lines, so it stops once it has run the ones it has. Press Stop to stop it sooner, or Resume "
              "to carry on.");
    EXPECT_EQ(rig.link->grbl().state(), "Run");
    EXPECT_EQ(linesAfterHold(rig.link->written()), 0);
    // The job counts as paused although the machine runs on: this state follows what the session
    // sends, not what the controller reports.
    EXPECT_EQ(rig.session->jobState(), GrblJobState::paused);
    // Resume from Run: no hold to wait for.
    rig.session->resume();
    // Runs queued work without moving the clock, so a resume that waited for a hold would fail the
    // next check.
    rig.queue.runPending();
    EXPECT_EQ(rig.session->jobState(), GrblJobState::running);
    rig.queue.advance(0.5);
    EXPECT_GT(linesAfterHold(rig.link->written()), 0);
    rig.queue.advance(60);
    EXPECT_EQ(rig.count([](const GrblEvent& e) { return e.as<GrblEvent::JobFinished>() != nullptr; }), 1);
}

} // namespace
} // namespace quarn
