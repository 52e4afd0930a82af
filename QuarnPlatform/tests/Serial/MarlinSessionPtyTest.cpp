#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "FakeMarlinPty.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "SessionThread.h"

using namespace quarn;
using quarn::fake::FakeMarlin;
using quarn::fake::FakeMarlinPty;

namespace {

MarlinTimings quick() {
    MarlinTimings t;
    t.pollInterval = 0.05;
    t.bootWait = 0.5;
    t.startSettle = 0.02;
    t.identifyWait = 2;
    t.silenceLimit = 5;
    t.longSilenceLimit = 10;
    t.stopSettle = 0.1;
    return t;
}

// A Marlin session on its own queue, over our serial port opened on the
// slave side of a pseudo-terminal where the fake Marlin answers.
struct MarlinPtyRig {
    QtTaskQueue queue{"com.quarn.marlin"};
    FakeMarlinPty pty;
    std::shared_ptr<MarlinConnection> session;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;

    explicit MarlinPtyRig(FakeMarlin::Options o) : pty(std::move(o), 0.05) {
        session = MarlinConnection::make(queue, SerialPort::factory(), quick());
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            events.push_back(e);
            changed.notify_all();
        });
        session->logEvents([](const std::string&) {});
        session->connect(pty.path(), 250000);
    }
    ~MarlinPtyRig() {
        session->disconnect();
        serialtest::drain(queue);
        session->setOnEvent({});
        serialtest::drain(queue);
        session.reset();
        serialtest::drain(queue);
    }
    template <class T> std::size_t count() {
        std::lock_guard g(lock);
        return std::count_if(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
    }
    template <class T> bool waitFor(double seconds = 20) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            return std::any_of(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
        });
    }
    std::vector<std::string> jobLinesExecuted() {
        std::vector<std::string> out;
        pty.with([&](FakeMarlin& m) {
            for (const auto& l : m.executed())
                if (l != "M114" && l != "M110 N0" && l != "G90" && l != "M400" && l != "M115") out.push_back(l);
        });
        return out;
    }
};

std::vector<std::string> marlinPtyJob(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("G1 X" + std::to_string(i % 200) + " Y" + std::to_string(i / 200) + " F3000");
    return lines;
}

TEST(MarlinSessionPty, StreamsWithAndWithoutDamagedLines) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        FakeMarlin::Options o;
        if (damaged)
            for (long long n = 11; n <= 2000; n += 100) o.corrupt.insert(n);
        MarlinPtyRig rig(o);
        ASSERT_TRUE(rig.waitFor<GrblEvent::Identified>(10));
        const auto job = marlinPtyJob(2000);
        rig.session->start(job, "job");
        ASSERT_TRUE(rig.waitFor<GrblEvent::JobFinished>(120));
        EXPECT_EQ(rig.jobLinesExecuted(), job);
        EXPECT_EQ(rig.count<GrblEvent::JobEnded>(), 0u);
    }
}

TEST(MarlinSessionPty, StopAndUnplug) {
    FakeMarlin::Options o;
    o.moveTime = 0.02;
    MarlinPtyRig rig(o);
    ASSERT_TRUE(rig.waitFor<GrblEvent::Identified>(10));
    rig.session->start(marlinPtyJob(500), "job");
    ASSERT_TRUE(rig.waitFor<GrblEvent::Job>(5));
    rig.session->stop();
    ASSERT_TRUE(rig.waitFor<GrblEvent::JobEnded>(10));
    {
        std::lock_guard g(rig.lock);
        const auto it = std::find_if(rig.events.begin(), rig.events.end(),
                                     [](const GrblEvent& e) { return e.as<GrblEvent::JobEnded>() != nullptr; });
        EXPECT_EQ(it->as<GrblEvent::JobEnded>()->reason, MarlinText::stopped);
    }
    rig.session->start(marlinPtyJob(500), "job");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rig.pty.unplug();
    ASSERT_TRUE(rig.waitFor<GrblEvent::Disconnected>(10));
    serialtest::drain(rig.queue);
    EXPECT_EQ(rig.count<GrblEvent::JobEnded>(), 2u);
    EXPECT_EQ(rig.count<GrblEvent::Disconnected>(), 1u);
    EXPECT_FALSE(rig.session->stopping());
}

} // namespace

namespace {

// printcore, an independent host, streams the same damaged file to the fake
// and gets the same executed record. Runs where Debian's printcore is installed.
TEST(MarlinSessionPty, PrintcoreStreamsTheSameDamagedFile) {
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/printrun/printcore.py"))
        GTEST_SKIP() << "printcore is not installed";
    FakeMarlin::Options o;
    for (long long n = 11; n <= 500; n += 100) o.corrupt.insert(n);
    FakeMarlinPty pty(o, 0.05);
    const auto job = marlinPtyJob(500);
    const std::string dir = ::testing::TempDir();
    {
        std::ofstream program(dir + "/printcore-job.gcode");
        for (const auto& l : job) program << l << "\n";
        std::ofstream script(dir + "/printcore-stream.py");
        script << "import sys, time\n"
                  "from printrun.printcore import printcore\n"
                  "from printrun import gcoder\n"
                  "lines = [l.rstrip('\\n') for l in open(sys.argv[2])]\n"
                  "p = printcore(sys.argv[1], 115200)\n"
                  "t = time.time()\n"
                  "while not p.online and time.time() - t < 20: time.sleep(0.02)\n"
                  "p.startprint(gcoder.LightGCode(lines))\n"
                  "while p.printing and time.time() - t < 120: time.sleep(0.02)\n"
                  "time.sleep(0.2)\n"
                  "p.disconnect()\n"
                  "print('done' if p.online or not p.printing else 'stuck')\n";
    }
    const std::string command = "/usr/bin/python3 " + dir + "/printcore-stream.py " + pty.path() + " " + dir +
                                "/printcore-job.gcode 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
    if (out.find("No module named") != std::string::npos) GTEST_SKIP() << out;
    std::vector<std::string> executed;
    pty.with([&](FakeMarlin& m) {
        for (const auto& l : m.executed())
            if (l != "M105" && l.rfind("M110", 0) != 0) executed.push_back(l);
    });
    EXPECT_EQ(executed, job) << out;
}

} // namespace
