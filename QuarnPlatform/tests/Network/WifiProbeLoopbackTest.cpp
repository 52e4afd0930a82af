#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "LoopbackServers.h"
#include "QuarnCore/Wifi/WifiProbe.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;
using namespace quarn::loopback;
using WifiHelp::ProbeAnswer;

namespace {

// A board stand-in on one loopback port: takes one connection, reads the
// query, sends its pieces, then waits to see the probe hang up.
class ProbePeer {
  public:
    // `endAfter`: close the sending side after the pieces, as a board that gives up would.
    // `gate`: the pieces go only once it is ready (or after five seconds).
    explicit ProbePeer(std::vector<std::string> pieces, bool endAfter = false, std::shared_future<void> gate = {})
        : pieces_(std::move(pieces)), endAfter_(endAfter), gate_(std::move(gate)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~ProbePeer() {
        listener_.close();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    std::future<std::string> query() { return queryPromise_.get_future(); }
    std::future<bool> hungUp() { return hangUpPromise_.get_future(); }
    // Ready once the probe's connection is taken.
    std::shared_future<void> accepted() { return accepted_; }

  private:
    void serve() {
        const int fd = listener_.accept(5000);
        if (fd < 0) {
            queryPromise_.set_value("");
            hangUpPromise_.set_value(false);
            return;
        }
        acceptedPromise_.set_value();
        queryPromise_.set_value(readBytes(fd, 1, 5000));
        if (gate_.valid()) gate_.wait_for(std::chrono::seconds(5));
        for (const std::string& piece : pieces_) {
            sendAll(fd, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (endAfter_) ::shutdown(fd, SHUT_WR);
        char c;
        pollfd p{fd, POLLIN, 0};
        bool eof = false;
        while (::poll(&p, 1, 5000) > 0) {
            const ssize_t n = ::recv(fd, &c, 1, 0);
            if (n <= 0) {
                eof = true;
                break;
            }
        }
        hangUpPromise_.set_value(eof);
        ::close(fd);
    }

    Listener listener_;
    std::vector<std::string> pieces_;
    bool endAfter_ = false;
    std::promise<std::string> queryPromise_;
    std::shared_future<void> gate_;
    std::promise<bool> hangUpPromise_;
    std::promise<void> acceptedPromise_;
    std::shared_future<void> accepted_ = acceptedPromise_.get_future().share();
    std::thread thread_;
};

struct ProbeRun {
    ProbeAnswer answer = ProbeAnswer::silent;
    double seconds = 0;
    int completions = 0;
    bool onMain = false;
};

ProbeRun probe(const std::vector<std::uint16_t>& ports, double timeout = 1.5, double reply = 1.5) {
    QtTaskQueue main("com.quarn.test-main");
    auto network = PosixNetworkConnector::shared();
    auto done = std::make_shared<std::promise<void>>();
    auto run = std::make_shared<ProbeRun>();
    const auto start = std::chrono::steady_clock::now();
    main.post([&] {
        WifiHelp::probeAnswer(*network, main, "127.0.0.1", ports, timeout, reply, [&, run, done](ProbeAnswer a) {
            run->answer = a;
            run->onMain = main.isCurrent();
            if (++run->completions == 1) {
                run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done->set_value();
            }
        });
    });
    done->get_future().wait_for(std::chrono::seconds(20));
    // Late completions would show here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return *run;
}

} // namespace

TEST(WifiProbeLoopback, Replies) {
    struct Row {
        const char* what;
        std::vector<std::string> pieces;
        ProbeAnswer answer;
    };
    const Row rows[] = {
        {"status report", {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\n"}, ProbeAnswer::answered},
        {"banner in two writes", {"Grbl 1.1h ['$' fo", "r help]\r\n"}, ProbeAnswer::answered},
        {"web page", {"<!DOCTYPE html>\r\n<html></html>\r\n"}, ProbeAnswer::silent},
        {"ok and more", {"ok then more\r\n"}, ProbeAnswer::silent},
        {"too much other text", {std::string(3000, 'x'), std::string(3000, 'y'), "\r\nok\r\n"}, ProbeAnswer::silent},
    };
    for (const Row& r : rows) {
        ProbePeer peer(r.pieces, true);
        auto query = peer.query();
        // The second port is closed, so a non-answer ends when the peer does.
        const ProbeRun run = probe({peer.port(), closedPort()}, 1.5, 1.5);
        EXPECT_EQ(run.answer, r.answer) << r.what;
        EXPECT_EQ(run.completions, 1) << r.what;
        EXPECT_TRUE(run.onMain) << r.what;
        EXPECT_EQ(query.get(), "?") << r.what;
    }
}

TEST(WifiProbeLoopback, RefusedPortsEndBeforeTheDeadline) {
    const ProbeRun run = probe({closedPort(), closedPort()}, 5, 5);
    EXPECT_EQ(run.answer, ProbeAnswer::silent);
    EXPECT_LT(run.seconds, 5.0);
    EXPECT_EQ(probe({}).answer, ProbeAnswer::silent);
}

TEST(WifiProbeLoopback, AnAnswerEndsTheSilentPeer) {
    ProbePeer silent({});
    // The answer comes once the probe has reached the silent peer too: on a
    // busy machine it could otherwise end the probe before that connection began.
    ProbePeer answering({"ok\n"}, false, silent.accepted());
    auto hungUp = silent.hungUp();
    const ProbeRun run = probe({silent.port(), answering.port()}, 5, 5);
    EXPECT_EQ(run.answer, ProbeAnswer::answered);
    EXPECT_LT(run.seconds, 5.0);
    EXPECT_TRUE(hungUp.get()) << "the silent peer sees the probe hang up";
}
