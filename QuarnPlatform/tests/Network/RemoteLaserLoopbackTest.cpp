/*
 * Drives a RemoteLaserConnection over real sockets against a fake relay and compares the events it
 * reports with what the relay wrote to its laser. RelayLoop ties the two together: the session's
 * handlers append to `events` and `log` under one mutex, and tests wait on the condition variable
 * until a predicate over the events holds. A session test connects, waits for the Settings event
 * and then starts a job or disturbs the relay. holdJobAt() keeps a job from finishing before the
 * test has done its part. The last test stands apart and checks the keep-alive options on a bare
 * socket.
 */
#include <gtest/gtest.h>

#include <future>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FakeRelay.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;

namespace {

// The session on its own queue against the fake relay, through real sockets.
fake::FakeGrbl::Options quickLaser() {
    fake::FakeGrbl::Options o;
    // 2000 blocks of 0.0001 s add up to 0.2 s, so whole jobs can be streamed within a test.
    o.blockSeconds = 0.0001;
    return o;
}

struct RelayLoop {
    fake::FakeRelay relay{quickLaser()};
    QtTaskQueue queue{RemoteLaserConnection::queueLabel};
    std::shared_ptr<RemoteLaserConnection> session;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;

    explicit RelayLoop(RemoteLaserTimings timings = RemoteLaserTimings::standard())
        : session(RemoteLaserConnection::make(queue, PosixNetworkConnector::shared(), {}, timings)) {
        session->setOnEvent([this](const GrblEvent& e) {
            std::lock_guard g(lock);
            events.push_back(e);
            changed.notify_all();
        });
        // A log line wakes nobody: tests wait for an event first and then read `log` under the
        // lock.
        session->logEvents([this](const std::string& line) {
            std::lock_guard g(lock);
            log.push_back(line);
        });
    }
    // Nothing of the session may reach the events once they are gone: the
    // handlers are dropped on its queue before the fixture's members go.
    ~RelayLoop() {
        // The order matters: the first drain lets the work of disconnect() run while the handlers
        // still have somewhere to write, the second waits until the handlers are gone, and the
        // third lets through what releasing the session may have queued. `events` and the lock are
        // destroyed before the queue, so nothing may be left on it that uses them.
        session->disconnect();
        drain();
        session->setOnEvent({});
        session->logEvents({});
        drain();
        session.reset();
        drain();
    }
    // Returns once the queue has reached the posted task, and so what was queued ahead of it. Call
    // it neither from the queue, which would wait for itself, nor with `lock` held, which the
    // handlers need in order to finish.
    void drain() {
        std::promise<void> done;
        queue.post([&] { done.set_value(); });
        done.get_future().wait();
    }

    void connect() {
        session->connect(*RelayEndpoint::address("127.0.0.1:" + std::to_string(relay.port())), "Pi",
                         GrblFlavor::grbl11);
    }
    // Takes no lock itself: the caller holds `lock`, as waitFor does while it runs its predicate.
    template <class T> std::size_t count() {
        std::size_t n = 0;
        for (const auto& e : events) n += e.as<T>() != nullptr;
        return n;
    }
    // Waits until the predicate holds on the events, read under the lock.
    template <class P> bool waitFor(P predicate, double seconds = 30) {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::duration<double>(seconds), [&] { return predicate(); });
    }
    // Counts from the start of `events`, not from this call, so an earlier event satisfies it at
    // once. Clear `events` first to wait for a fresh one.
    template <class T> bool waitForEvent(std::size_t n = 1, double seconds = 30) {
        return waitFor([&] { return count<T>() >= n; }, seconds);
    }
};

std::vector<std::string> program(int lines) {
    // The two setup lines count towards `lines`: program(2000) is G21, G90 and 1998 moves. For i =
    // 51 the move is G1X1Y2F6000, as 51 % 50 is 1 and 51 % 7 is 2. Fewer than two lines can't be
    // had.
    std::vector<std::string> job = {"G21", "G90"};
    for (int i = 0; job.size() < static_cast<std::size_t>(lines); ++i)
        job.push_back("G1X" + std::to_string(i % 50) + "Y" + std::to_string(i % 7) + "F6000");
    return job;
}

TEST(RemoteLaserLoopback, ReadsSettingsAndStreamsAWholeJob) {
    RelayLoop loop;
    loop.relay.setFraming(fake::FakeRelay::Framing::packed);
    loop.connect();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Settings>());
    {
        std::lock_guard g(loop.lock);
        for (const auto& e : loop.events)
            if (auto s = e.as<GrblEvent::Settings>()) {
                EXPECT_TRUE(s->settings.number(110)) << "the $$ reply";
            }
        ASSERT_FALSE(loop.log.empty());
        EXPECT_NE(std::find(loop.log.begin(), loop.log.end(),
                            "connect: relay Pi 127.0.0.1:" + std::to_string(loop.relay.port()) + ": connected"),
                  loop.log.end());
    }
    const auto job = program(2000);
    loop.session->start(job, "plate");
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::JobFinished>(1, 120));
    EXPECT_EQ(loop.relay.jobLinesWritten(), job);
    std::lock_guard g(loop.lock);
    // Progress may repeat but not go back, and the last report in the running state must already
    // stand at 2000, before the job is reported finished.
    int last = 0;
    for (const auto& e : loop.events)
        if (auto j = e.as<GrblEvent::Job>(); j && j->state == GrblJobState::running) {
            EXPECT_GE(j->acknowledged, last);
            last = j->acknowledged;
            EXPECT_EQ(j->total, 2000);
        }
    EXPECT_EQ(last, 2000);
}

TEST(RemoteLaserLoopback, AJobCarriesOnWhileAwayAndIsJoinedOnReconnect) {
    RelayLoop loop;
    loop.connect();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Settings>());
    const auto job = program(2000);
    // The hold leaves 500 lines unfinished, so the job can't end while the session is away and
    // there is still one to join.
    loop.relay.holdJobAt(1500);
    loop.session->start(job, "plate");
    ASSERT_TRUE(loop.waitFor([&] {
        for (const auto& e : loop.events)
            if (auto j = e.as<GrblEvent::Job>(); j && j->acknowledged >= 50) return true;
        return false;
    }));
    loop.session->disconnect();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Disconnected>());
    {
        std::lock_guard g(loop.lock);
        EXPECT_EQ(*loop.events.back().as<GrblEvent::Disconnected>(),
                  GrblEvent::Disconnected{"Disconnected. The job carries on on Pi; connect again to watch it."});
        // Emptied so that the waits and counts after the reconnect see nothing from the first
        // connection.
        loop.events.clear();
    }
    // The job goes on with nobody watching.
    ASSERT_TRUE(loop.relay.waitForJobAcknowledged(1500, 60));
    ASSERT_EQ(loop.relay.jobAcknowledged(), 1500u);
    loop.relay.setFraming(fake::FakeRelay::Framing::split);
    loop.connect();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Job>());
    {
        std::lock_guard g(loop.lock);
        // Just the first Job event is checked, hence the break: it must start at 1500, not at 0 or
        // at the count seen before leaving.
        for (const auto& e : loop.events)
            if (auto joined = e.as<GrblEvent::Job>()) {
                EXPECT_EQ(joined->acknowledged, 1500) << "joined where the job had got to";
                break;
            }
    }
    loop.relay.holdJobAt(std::nullopt);
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::JobFinished>(1, 120));
    EXPECT_EQ(loop.relay.jobLinesWritten(), job);
    std::lock_guard g(loop.lock);
    ASSERT_GE(loop.events.size(), 3u);
    EXPECT_TRUE(loop.events[0].as<GrblEvent::Connected>());
    EXPECT_EQ(loop.count<GrblEvent::JobInfo>(), 1u);
    EXPECT_EQ(loop.count<GrblEvent::Settings>(), 0u) << "no settings request while a job runs";
}

// A relay that stops writing mid-job with its connection open: the session
// lets it go after the silence limit, and a stop it never confirmed says
// that the laser may still be running.
TEST(RemoteLaserLoopback, ARelayThatStopsWritingMidJobIsLetGo) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "after a stop" : "while running");
        RelayLoop loop({0.05, 1.0});
        loop.connect();
        ASSERT_TRUE(loop.waitForEvent<GrblEvent::Settings>());
        // Held short of its 2000 lines, the job can't finish before the relay falls silent.
        loop.relay.holdJobAt(1500);
        loop.session->start(program(2000), "plate");
        ASSERT_TRUE(loop.waitFor([&] {
            for (const auto& e : loop.events)
                if (auto j = e.as<GrblEvent::Job>(); j && j->acknowledged >= 50) return true;
            return false;
        }));
        loop.relay.setSilent(true);
        // What was already on its way lands first, so the silence is older than the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (stopped) loop.session->stop();
        ASSERT_TRUE(loop.waitForEvent<GrblEvent::Disconnected>(1, 20));
        std::lock_guard g(loop.lock);
        const auto* gone = loop.events.back().as<GrblEvent::Disconnected>();
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->reason, "The connection to Pi was lost: it sent nothing for 1 s." +
                                    std::string(stopped ? " Pi didn't confirm the stop, so the job ended here; the "
                                                          "laser may still be running its job."
                                                        : " The job carries on on the Pi; connect again to watch it."));
        // The event just before Disconnected must already have cleared the job, so a listener
        // doesn't go on showing one that it can no longer follow.
        const auto* last = loop.events[loop.events.size() - 2].as<GrblEvent::Job>();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->state, GrblJobState::none);
    }
}

TEST(RemoteLaserLoopback, GarbageAndAnOverlongLineAreSurvivedAndALostLaserEndsTheSession) {
    RelayLoop loop;
    loop.connect();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Settings>());
    // Four lines: plain garbage, cut-off JSON, one 4096 characters past the receive bound, and a
    // good one. Seeing the last on the console shows that reading picks up again at the next
    // newline.
    loop.relay.sendRaw("garbage\n{\"ev\":\n" + std::string(RemoteLaserConnection::receiveBound + 4096, 'x') +
                       "\n{\"ev\":\"rx\",\"line\":\"[MSG:still here]\"}\n");
    ASSERT_TRUE(loop.waitFor([&] {
        for (const auto& e : loop.events)
            if (auto c = e.as<GrblEvent::Console>(); c && c->line == "[MSG:still here]") return true;
        return false;
    }));
    loop.relay.detachLaser();
    ASSERT_TRUE(loop.waitForEvent<GrblEvent::Disconnected>());
    std::lock_guard g(loop.lock);
    EXPECT_EQ(*loop.events.back().as<GrblEvent::Disconnected>(),
              GrblEvent::Disconnected{"The laser was disconnected from Pi."});
    // rfind with position 0 matches a prefix. The overlong line must be logged once, however many
    // reads it takes to arrive.
    EXPECT_EQ(std::count_if(loop.log.begin(), loop.log.end(),
                            [](const std::string& l) { return l.rfind("relay: more than 1 MiB", 0) == 0; }),
              1);
}

TEST(RemoteLaserLoopback, ASocketCarriesTheKeepAliveAsked) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    NetworkParameters parameters;
    parameters.keepAlive = NetworkParameters::KeepAlive{};
    PosixNetworkConnection::configure(fd, parameters);
    const auto option = [fd](int level, int name) {
        // If getsockopt fails, -1 stays and matches none of the expected values.
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(fd, level, name, &value, &size);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // With these values a silent peer is probed after 10 idle seconds and given up after 3
    // unanswered probes 5 s apart, about 25 s in total.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    ::close(fd);
}

} // namespace
