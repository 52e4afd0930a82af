// Jobs started or resumed at awkward moments of a real session.
#include <gtest/gtest.h>

#include "FakeGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

using quarn::fake::FakeGrblLink;

struct EarlyStartRig {
    explicit EarlyStartRig(FakeGrblLink::Options options) {
        link = std::make_shared<FakeGrblLink>(queue, options);
        session = GrblConnection::make(queue);
        session->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        session->logEvents([this](const std::string& line) { log.push_back(line); });
        queue.runPending();
    }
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

std::vector<std::string> earlyStartJob() {
    std::vector<std::string> job;
    for (int i = 0; i < 40; ++i) job.push_back("G1X" + std::to_string(i % 9) + "F3000");
    return job;
}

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
    EXPECT_EQ(std::count(rig.link->written().begin(), rig.link->written().end(), '~'), 1);
}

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

} // namespace
} // namespace quarn
