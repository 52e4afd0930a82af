/*
 * Runs a MarlinConnection over a serial port and a pseudo-terminal against a fake Marlin, and
 * against a real Marlin build when the environment names its terminal. Each rig collects the
 * session's events in a vector under a mutex; a test can take the vector's length as a mark before
 * an action, then wait for events from that index on. What was streamed is judged by what the
 * board did: the fake's list of executed lines, or the final position after relative moves. The
 * fake itself, or a relay thread in front of the real board, damages numbered lines to force
 * resends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeMarlinPty.h"
#include "PtyMaster.h"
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

// Whether a running job's report after `after` has `acknowledged` lines answered.
bool jobAcknowledged(const std::vector<GrblEvent>& events, std::size_t after, int acknowledged) {
    // The caller must hold the lock that guards `events`. Starting at `after` keeps an earlier
    // job's reports out, and `>=` is used because a report may jump past the exact count. Only a
    // running job counts, not one being stopped.
    for (std::size_t i = after; i < events.size(); ++i)
        if (const auto* job = events[i].as<GrblEvent::Job>();
            job && job->state == GrblJobState::running && job->acknowledged >= acknowledged)
            return true;
    return false;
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
        // The handler uses this rig's mutex and vector, so the order matters: disconnect and let
        // the queue deliver what that causes, then take the handler away, then drop the session,
        // draining after each step so that nothing queued still refers to the rig.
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
    // Looks at all events since the rig was made; after a second start, use a mark and
    // waitForAcknowledged instead, or the first job's events satisfy it.
    template <class T> bool waitFor(double seconds = 20) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            return std::any_of(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
        });
    }
    // The index the next event will get. Take it before the action whose events are awaited, or a
    // quick answer may fall before the mark.
    std::size_t mark() {
        std::lock_guard g(lock);
        return events.size();
    }
    // Waits for a job report after `after` that has `acknowledged` lines answered.
    bool waitForAcknowledged(std::size_t after, int acknowledged, double seconds = 20) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            return jobAcknowledged(events, after, acknowledged);
        });
    }
    std::vector<std::string> jobLinesExecuted() {
        std::vector<std::string> out;
        pty.with([&](FakeMarlin& m) {
            // These five are commands the session adds by itself. A job that held one of them
            // would lose it here and never compare equal.
            for (const auto& l : m.executed())
                if (l != "M114" && l != "M110 N0" && l != "G90" && l != "M400" && l != "M115") out.push_back(l);
        });
        return out;
    }
};

std::vector<std::string> marlinPtyJob(int n) {
    // Index 1234 gives `G1 X34 Y6 F3000`. No two lines are alike, so comparing lists shows a lost,
    // repeated or swapped line.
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
    // Without the mark, the first job's reports could already show ten answered lines.
    const std::size_t mark = rig.mark();
    rig.session->start(marlinPtyJob(500), "job");
    // Pulled mid-stream: some lines answered, most still to send.
    ASSERT_TRUE(rig.waitForAcknowledged(mark, 10));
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
    const ScratchFolder scratch("quarn-printcore");
    const std::string dir = scratch.path().string();
    {
        // The inner block closes both files, which flushes them before Python opens them.
        std::ofstream program(dir + "/printcore-job.gcode");
        for (const auto& l : job) program << l << "\n";
        std::ofstream script(dir + "/printcore-stream.py");
        // The script waits up to 20 s for the board to come online and stops waiting for the print
        // 120 s after it began. The first argument is the port, the second the program.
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
    // Standard error is merged in so that a Python traceback reaches `out`, where the
    // missing-module test below and the failure message use it.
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

namespace {

// A pseudo-terminal between the session and a board's own port that damages
// the first arrival of chosen numbered lines, as a poor cable would.
class DamagingRelay {
  public:
    DamagingRelay(const std::string& board, std::set<long long> damage) : damage_(std::move(damage)) {
        // O_NOCTTY keeps the board's terminal from becoming the test's controlling terminal. Raw
        // mode below is needed because a terminal would otherwise echo and translate bytes on the
        // way through.
        boardFd_ = ::open(board.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (boardFd_ >= 0) {
            termios raw{};
            ::tcgetattr(boardFd_, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(boardFd_, TCSANOW, &raw);
        }
        master_ = quarn::fake::openPtyMaster(path_);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The thread runs only if both ends opened, and ready() reports just that, so a test must
        // check it before it uses path().
        if (boardFd_ >= 0 && master_ >= 0) thread_ = std::thread([this] { loop(); });
    }
    ~DamagingRelay() {
        // The flag is set before the wake-up so the loop sees it when poll returns. The
        // descriptors are closed after the join; sooner, the thread could read a number that
        // another open had taken over.
        stop_ = true;
        quarn::fake::wakePty(wake_);
        if (thread_.joinable()) thread_.join();
        for (int fd : {boardFd_, master_, wake_})
            if (fd >= 0) ::close(fd);
    }
    bool ready() const { return thread_.joinable(); }
    const std::string& path() const { return path_; }
    int damaged() const { return damaged_; }

  private:
    void loop() {
        std::string line;
        char buffer[1024];
        while (!stop_) {
            pollfd fds[3] = {{master_, POLLIN, 0}, {boardFd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            // The 50 ms timeout makes the loop look at stop_ even without a wake-up. An
            // interrupted poll isn't an error and leaves all revents at 0.
            if (::poll(fds, 3, 50) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(boardFd_, buffer, sizeof buffer);
                if (n > 0) quarn::fake::writeAllToPty(master_, std::string(buffer, static_cast<std::size_t>(n)));
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i) {
                    line += buffer[i];
                    if (buffer[i] != '\n') continue;
                    if (line.size() > 2 && line[0] == 'N') {
                        const long long number = std::atoll(line.c_str() + 1);
                        // erase returns 1 the first time and 0 after that, so the resend of the
                        // same number passes undamaged.
                        if (damage_.erase(number)) {
                            // `G` is 0x47 and becomes 0x67, `g`. The checksum at the end of the
                            // line still fits the old text, so Marlin rejects the line and asks
                            // for it again.
                            line[line.find(' ') + 1] ^= 0x20; // one flipped bit in the command
                            ++damaged_;
                        }
                    }
                    quarn::fake::writeAllToPty(boardFd_, line);
                    line.clear();
                }
            }
        }
    }

    std::set<long long> damage_;
    std::string path_;
    int boardFd_ = -1, master_ = -1, wake_ = -1;
    std::atomic<int> damaged_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Real Marlin, built for an ATmega2560 and run under simavr with its UART on
// a pseudo-terminal, when QUARN_MARLIN_PTY names that terminal.
struct RealMarlinRig {
    QtTaskQueue queue{"com.quarn.marlin"};
    std::shared_ptr<MarlinConnection> session;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;

    explicit RealMarlinRig(const std::string& path) {
        // Starts from the fake's limits, then allows the simulated board 3 s to boot in place of
        // 0.5 and 30 s of silence in place of 5.
        MarlinTimings t = quick();
        t.bootWait = 3;
        t.identifyWait = 10;
        t.silenceLimit = 30;
        t.longSilenceLimit = 60;
        session = MarlinConnection::make(queue, SerialPort::factory(), t);
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            events.push_back(e);
            changed.notify_all();
        });
        session->logEvents([](const std::string&) {});
        session->connect(path, 250000);
    }
    ~RealMarlinRig() {
        session->disconnect();
        serialtest::drain(queue);
        session->setOnEvent({});
        serialtest::drain(queue);
        session.reset();
        serialtest::drain(queue);
    }
    template <class T> std::optional<T> waitFor(double seconds, std::size_t after = 0) {
        std::unique_lock g(lock);
        std::optional<T> found;
        // With 0 seconds the predicate is still tested once, which turns this into a check that no
        // such event has come. The loop doesn't stop at a match, so the latest one is returned.
        changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            for (std::size_t i = after; i < events.size(); ++i)
                if (auto v = events[i].as<T>()) found = *v;
            return found.has_value();
        });
        return found;
    }
    bool waitForAcknowledged(std::size_t after, int acknowledged, double seconds) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            return jobAcknowledged(events, after, acknowledged);
        });
    }
    std::size_t mark() {
        std::lock_guard g(lock);
        return events.size();
    }
    // The position of the first status report after `after` that has one.
    std::optional<Vec3> positionAfter(std::size_t after, double seconds) {
        std::unique_lock g(lock);
        std::optional<Vec3> found;
        changed.wait_for(g, std::chrono::milliseconds(static_cast<int>(seconds * 1000)), [&] {
            for (std::size_t i = after; i < events.size() && !found; ++i)
                if (auto s = events[i].as<GrblEvent::Status>(); s && s->status.workPosition)
                    found = *s->status.workPosition;
            return found.has_value();
        });
        return found;
    }
};

// Relative moves, so a line lost or run twice shows in the final position.
std::vector<std::string> relativeJob(int pairs) {
    // 250 pairs give 502 lines: G91, 500 moves and G90, which puts the board back in absolute
    // mode. With absolute moves a repeated line would change nothing.
    std::vector<std::string> job{"G91"};
    for (int i = 0; i < pairs; ++i) {
        job.push_back("G1 X0.1 F6000");
        job.push_back("G1 Y0.05 F6000");
    }
    job.push_back("G90");
    return job;
}

TEST(RealMarlinUnderSimavr, IdentifiesStreamsResendsAndStops) {
    const char* board = std::getenv("QUARN_MARLIN_PTY");
    if (!board) GTEST_SKIP() << "QUARN_MARLIN_PTY does not name a simulated Marlin's terminal";
    DamagingRelay relay(board, {7, 120, 121, 400});
    ASSERT_TRUE(relay.ready());
    RealMarlinRig rig(relay.path());

    const auto identified = rig.waitFor<GrblEvent::Identified>(30);
    ASSERT_TRUE(identified);
    EXPECT_EQ(identified->identity.firmware, ControllerFirmware::marlin);
    EXPECT_NE(identified->identity.name().find("Marlin"), std::string::npos) << identified->identity.name();

    // 500 moves with four damaged lines: every move runs once.
    const auto home = rig.positionAfter(0, 30);
    ASSERT_TRUE(home);
    std::size_t mark = rig.mark();
    rig.session->start(relativeJob(250), "relative");
    ASSERT_TRUE(rig.waitFor<GrblEvent::JobFinished>(600, mark));
    // Shows that all four lines were really damaged; a clean run would prove nothing about
    // resends.
    EXPECT_EQ(relay.damaged(), 4);
    EXPECT_FALSE(rig.waitFor<GrblEvent::JobEnded>(0, mark));
    mark = rig.mark();
    const auto end = rig.positionAfter(mark, 30);
    ASSERT_TRUE(end);
    // 250 steps of 0.1 in X and 0.05 in Y make 25.0 and 12.5. One lost or repeated move would be
    // off by at least 0.05.
    EXPECT_NEAR(end->x - home->x, 25.0, 1e-6);
    EXPECT_NEAR(end->y - home->y, 12.5, 1e-6);

    // Stop in the middle of slow moves: the job ends as stopped and the board answers after.
    std::vector<std::string> slow{"G91"};
    // F60 is 1 mm a second, so each 0.5 mm move takes half a second and the whole job 100 s, far
    // longer than it takes to get four answers.
    for (int i = 0; i < 200; ++i) slow.push_back("G1 X0.5 F60");
    mark = rig.mark();
    rig.session->start(slow, "slow");
    // Stopped with moves planned: the board has answered a few of them.
    ASSERT_TRUE(rig.waitForAcknowledged(mark, 4, 60));
    rig.session->stop();
    const auto ended = rig.waitFor<GrblEvent::JobEnded>(60, mark);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, MarlinText::stopped);
    mark = rig.mark();
    EXPECT_TRUE(rig.positionAfter(mark, 30));
}

} // namespace
