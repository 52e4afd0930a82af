#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeGrblPty.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/JobRun/ResumePlan.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "SessionThread.h"

using namespace quarn;
using quarn::fake::FakeGrbl;
using quarn::fake::FakeGrblPty;

namespace {

// A router program whose cutting path is a zigzag moving steadily along X,
// so it never crosses itself and a position names one move.
std::vector<std::string> zigzagProgram(int lines) {
    std::vector<std::string> program = {"G21", "G90", "G0Z5", "G0X0Y0", "M3S10000", "G1Z-1F300"};
    const int cuts = lines - static_cast<int>(program.size()) - 2;
    char buffer[64];
    for (int i = 1; i <= cuts; ++i) {
        std::snprintf(buffer, sizeof buffer, "G1X%.3fY%.3fF1200", i * 0.4, (i % 2) * 0.6);
        program.push_back(buffer);
    }
    program.push_back("M5");
    program.push_back("G0Z5");
    return program;
}

// Keeps the job's resume record the way the application's controller model
// does: begun at start, acknowledged lines and the last work position copied
// in, saved at most once a second, and saved with the reason when the job ends.
struct RecordKeeper {
    const JobResumeStore& store;
    JobResumeRecord record;
    long long startLine = 0;
    int preamble = 0;
    std::chrono::steady_clock::time_point lastSave{};
    long long sessionAcknowledged = 0; // the session's own count, as last reported

    void on(const GrblEvent& e) {
        if (auto job = e.as<GrblEvent::Job>(); job && job->state != GrblJobState::none) {
            sessionAcknowledged = job->acknowledged;
            record.acknowledged = startLine + std::max(0, job->acknowledged - preamble);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastSave >= std::chrono::seconds(1)) {
                lastSave = now;
                store.save(record);
            }
        }
        if (auto status = e.as<GrblEvent::Status>(); status && status->status.workPosition)
            record.position = status->status.workPosition;
        if (auto ended = e.as<GrblEvent::JobEnded>()) {
            record.ended = ended->reason;
            store.save(record);
        }
    }
};

struct ResumeRig {
    QtTaskQueue queue{"com.quarn.grbl"};
    std::shared_ptr<GrblConnection> session;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;
    RecordKeeper* keeper = nullptr;

    explicit ResumeRig(GrblTimings timings) {
        session = GrblConnection::make(queue, SerialPort::factory(), timings);
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            if (keeper) keeper->on(e);
            events.push_back(e);
            changed.notify_all();
        });
        session->logEvents([](const std::string&) {});
        session->use("machine");
    }
    ~ResumeRig() { serialtest::release(queue, session); }
    void drain() { serialtest::drain(queue); }
    template <class P> bool waitFor(P predicate, double seconds) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), predicate);
    }
    template <class T> std::vector<T> all() { return serialtest::eventsOf<T>(lock, events); }
    template <class T> bool has() {
        for (const auto& e : events)
            if (e.as<T>()) return true;
        return false;
    }
};

} // namespace

TEST(JobResumeOverPty, UnpluggedJobResumesFromTheLineTheMachineReached) {
    const auto dir = scratchFolder("quarn-resume-pty");
    std::filesystem::remove_all(dir);
    const JobResumeStore store(dir);
    const StreamProgram program(zigzagProgram(5000), {}, std::nullopt);
    ASSERT_EQ(program.lines.size(), 5000u);

    // The watchdog keeps its own limit: a shorter one would take a busy test
    // machine's scheduling pause for a silent controller and hold the job.
    GrblTimings timings;
    timings.pollInterval = 0.02;
    ResumeRig rig(timings);

    FakeGrbl::Options o;
    o.blockSeconds = 0.0015;
    auto first = std::make_unique<FakeGrblPty>(o, 0.05);
    rig.session->connect(first->path(), 115200, GrblFlavor::grbl11);
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::Settings>(); }, 20));

    RecordKeeper keeper{store, JobResumeRecord("Zigzag", "router", Uuid::random(), GrblFlavor::grbl11, {}, program, 0,
                                               0, std::nullopt, std::nullopt, 800'000'000, std::nullopt, false)};
    {
        std::lock_guard g(rig.lock);
        store.begin(keeper.record, program.lines);
        rig.keeper = &keeper;
    }
    rig.session->start(program.lines, "Zigzag");
    ASSERT_TRUE(rig.waitFor([&] { return keeper.sessionAcknowledged >= 3000 || rig.has<GrblEvent::JobEnded>(); }, 60));
    first->unplug();
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::Disconnected>(); }, 20));
    rig.drain();

    long long received = 0, answeredByFake = 0;
    std::string disconnectText;
    {
        std::lock_guard g(rig.lock);
        rig.keeper = nullptr;
        received = keeper.sessionAcknowledged;
        for (const auto& e : rig.events)
            if (auto d = e.as<GrblEvent::Disconnected>()) disconnectText = d->reason.value_or("");
    }
    first->with([&](FakeGrbl& g) {
        for (const auto& l : g.lines())
            if (l.answered && l.text.rfind("$", 0) != 0) ++answeredByFake;
    });
    EXPECT_GE(received, 3000);
    EXPECT_LT(received, 5000);
    EXPECT_LE(received, answeredByFake);
    EXPECT_NE(disconnectText.find("The machine was disconnected"), std::string::npos) << disconnectText;
    ASSERT_EQ(rig.all<GrblEvent::JobEnded>().size(), 1u);
    EXPECT_EQ(rig.all<GrblEvent::JobEnded>()[0].reason, disconnectText);

    // What is on disk is what the session saw.
    const auto loaded = store.load("router");
    ASSERT_TRUE(loaded);
    const JobResumeRecord& onDisk = loaded->first;
    EXPECT_EQ(loaded->second, program);
    EXPECT_EQ(onDisk.acknowledged, received);
    EXPECT_EQ(onDisk.ended, std::optional<std::string>(disconnectText));
    ASSERT_TRUE(onDisk.position);
    std::optional<Vec3> lastReported;
    for (const auto& s : rig.all<GrblEvent::Status>())
        if (s.status.workPosition) lastReported = s.status.workPosition;
    EXPECT_EQ(onDisk.position, lastReported);

    const ResumeStop stop = ResumePoints::stopLine(loaded->second, onDisk.acknowledged, onDisk.position, onDisk.startedAt);
    EXPECT_TRUE(stop.matchedPosition);
    EXPECT_GE(stop.line, onDisk.acknowledged - ResumePoints::positionWindow);
    EXPECT_LT(stop.line, onDisk.acknowledged);

    // A fresh controller runs the plan from that line to the program's end.
    const ResumeMachine machine{ResumeMachine::Kind::router, GrblFlavor::grbl11, 0, 300.0, 5.0};
    const ResumePlan plan(loaded->second, stop.line, machine, std::nullopt);
    ASSERT_GT(plan.preambleCount(), 0);
    auto second = std::make_unique<FakeGrblPty>(o, 0.05);
    {
        std::lock_guard g(rig.lock);
        rig.events.clear();
    }
    rig.session->connect(second->path(), 115200, GrblFlavor::grbl11);
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::Settings>(); }, 20));
    rig.session->start(plan.lines, "Zigzag");
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::JobFinished>() || rig.has<GrblEvent::JobEnded>(); }, 60));
    EXPECT_EQ(rig.all<GrblEvent::JobFinished>().size(), 1u);
    EXPECT_TRUE(rig.all<GrblEvent::LineError>().empty());
    for (const auto& c : rig.all<GrblEvent::Console>())
        EXPECT_EQ(c.line.rfind("error", 0), std::string::npos) << c.line;

    std::vector<std::string> heard;
    FakeGrbl::Position end{};
    int overflows = -1;
    second->with([&](FakeGrbl& g) {
        for (const auto& l : g.lines()) {
            if (l.text.rfind("$", 0) == 0) continue;
            heard.push_back(l.text);
            EXPECT_TRUE(l.answered) << l.text;
        }
        end = g.position();
        overflows = g.overflows();
    });
    EXPECT_EQ(overflows, 0);
    ASSERT_GE(heard.size(), plan.lines.size());
    // The session's own "G90" set-up may come first; the plan follows in order.
    const std::vector<std::string> tail(heard.end() - static_cast<long>(plan.lines.size()), heard.end());
    EXPECT_EQ(tail, plan.lines);
    const int lastCut = 5000 - 8; // six set-up lines before the cuts, two after
    EXPECT_NEAR(end[0], lastCut * 0.4, 1e-6);
    EXPECT_NEAR(end[1], (lastCut % 2) * 0.6, 1e-6);
    EXPECT_NEAR(end[2], 5.0, 1e-6);
    std::filesystem::remove_all(dir);
}

TEST(JobResumeOverPty, StoppedOnTheFirstRiseTheResumeLineIsThatRise) {
    // The machine is zeroed where it stands; the job rises, cuts a square and
    // comes back over its start (G0 Z5, G0 X0 Y0), so later moves pass the
    // point where it is stopped on its first rise.
    const StreamProgram program({"G21", "G90", "G0Z5", "G0X0Y0", "M3S10000", "G1Z-1F300", "G1X20", "G1Y20", "G1X0",
                                 "G1Y0", "G0Z5", "G0X0Y0", "M5"},
                                {}, std::nullopt);
    GrblTimings timings;
    timings.pollInterval = 0.02;
    ResumeRig rig(timings);
    FakeGrbl::Options o;
    o.blockSeconds = 3; // every move takes 3 s, so the stop lands on the rise
    FakeGrblPty pty(o, 0.05);
    rig.session->connect(pty.path(), 115200, GrblFlavor::grbl11);
    auto lastPosition = [&]() -> std::optional<Vec3> {
        std::optional<Vec3> p;
        for (const auto& e : rig.events)
            if (auto s = e.as<GrblEvent::Status>(); s && s->status.workPosition) p = s->status.workPosition;
        return p;
    };
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::Settings>() && lastPosition(); }, 20));
    std::optional<Vec3> start;
    {
        std::lock_guard g(rig.lock);
        start = lastPosition();
    }
    const std::size_t at = [&] {
        std::string in;
        pty.with([&](FakeGrbl& g) { in = g.bytesIn(); });
        return in.size();
    }();
    rig.session->start(program.lines, "Square");
    ASSERT_TRUE(rig.waitFor([&] {
        const auto p = lastPosition();
        return p && p->z > 0.2 && p->z < 2.5;
    }, 20));
    const std::size_t banners = rig.all<GrblEvent::Welcome>().size();
    rig.session->stop();
    ASSERT_TRUE(rig.waitFor([&] { return rig.has<GrblEvent::JobEnded>(); }, 20));
    // The banner after the reset shows the fake has read the reset byte.
    ASSERT_TRUE(rig.waitFor([&] {
        std::size_t n = 0;
        for (const auto& e : rig.events) n += e.as<GrblEvent::Welcome>() ? 1 : 0;
        return n > banners;
    }, 20));
    rig.drain();

    int acknowledged = 0;
    std::optional<Vec3> position;
    {
        std::lock_guard g(rig.lock);
        for (const auto& e : rig.events)
            if (auto job = e.as<GrblEvent::Job>(); job && job->state != GrblJobState::none) acknowledged = job->acknowledged;
        position = lastPosition();
    }
    std::string transcript;
    FakeGrbl::Position machine{};
    pty.with([&](FakeGrbl& g) {
        transcript = g.bytesIn().substr(at);
        machine = g.position();
    });
    std::string lines;
    for (char c : transcript)
        if (c != '?') lines += c == 0x18 ? std::string("<18>") : std::string(1, c);
    RecordProperty("transcript", lines);
    // Every line reached the controller, then one hold and the reset (after
    // which the session asks for the settings again).
    const auto reset = lines.find("<18>");
    ASSERT_NE(reset, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(0, reset + 4),
              "G21\nG90\nG0Z5\nG0X0Y0\nM3S10000\nG1Z-1F300\nG1X20\nG1Y20\nG1X0\nG1Y0\nG0Z5\nG0X0Y0\nM5\n!<18>");
    EXPECT_EQ(acknowledged, 13);
    ASSERT_TRUE(start && position);
    EXPECT_GT(machine[2], 0.2);
    EXPECT_LT(machine[2], 4.8); // still on the rise of line 2
    EXPECT_EQ(ResumePoints::stopLine(program, acknowledged, position, 0, start), (ResumeStop{2, true}));
}
