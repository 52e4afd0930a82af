// Check-to-state time of the Wi-Fi help model against loopback peers that
// answer, refuse or stay silent, beside a bare connect-and-ask of the same
// answering peer (the two also in turns); and probes started per 100 host
// changes in one turn.
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include <QCoreApplication>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/LoopbackServers.h"
#include "Turns.h"

using namespace quarn;

namespace {

// Accepts connections until stopped; answers "ok" to each, or holds it silently.
class BenchPeer {
  public:
    explicit BenchPeer(bool answers) : answers_(answers) {
        // Started in the constructor's body, when the listener and the flags that the thread reads
        // are already built.
        thread_ = std::thread([this] {
            std::vector<int> held;
            while (!stop_) {
                const int fd = listener_.accept(50);
                // A negative result goes back to the loop test, which is where the thread notices
                // stop_.
                if (fd < 0) continue;
                if (!answers_) {
                    // Closing the socket here would end the client's wait with an end of stream,
                    // so silent connections stay open until the peer stops.
                    held.push_back(fd);
                    continue;
                }
                loopback::readBytes(fd, 1, 2000);
                loopback::sendAll(fd, "ok\r\n");
                ::close(fd);
            }
            for (int fd : held) ::close(fd);
        });
    }
    ~BenchPeer() {
        // The flag must be set before the join, or the loop would never end; the join must come
        // before the members go, since the thread uses them.
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

  private:
    loopback::Listener listener_{64};
    bool answers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class BenchHost : public WifiHelpHost {
  public:
    explicit BenchHost(TaskQueue& main) : noJoiner(main, "this computer") {}
    LaserController::WifiTarget target;
    NoWifiJoiner noJoiner;
    std::function<void(Change)> observer;

    std::string port() const override { return "wifi:" + target.host + ":" + std::to_string(target.port); }
    std::optional<LaserController::WifiTarget> wifiTarget() const override { return target; }
    bool connected() const override { return false; }
    bool hasProblem() const override { return false; }
    bool joining() const override { return false; }
    std::optional<JoinFailure> takeJoinFailure() override { return std::nullopt; }
    void appendConsole(const std::string&) override {}
    WifiNetworkJoiner& joiner() override { return noJoiner; }
    // Reports a target change at once, before returning, so whoever observes learns the target
    // without a later event. The returned token is only a non-null pointer: dropping it does not
    // clear the stored observer.
    std::shared_ptr<void> observe(std::function<void(Change)> changed) override {
        observer = changed;
        changed(Change::target);
        return std::make_shared<int>(0);
    }
};

// Binds a model to a my-network target on the port and waits for its first state.
void checkOnce(std::uint16_t port) {
    // The queue, the model and its teardown are made anew for each check, so their cost is part of
    // the measured time.
    QtTaskQueue main("com.quarn.bench-main");
    auto network = PosixNetworkConnector::shared();
    std::promise<void> done;
    std::unique_ptr<WifiHelpModel> model;
    auto host = std::make_shared<BenchHost>(main);
    host->target.host = "127.0.0.1";
    host->target.port = port;
    // The model is built, bound and destroyed in jobs on the main queue. These jobs capture locals
    // by reference, which holds only because this function waits for each job's promise before it
    // goes on.
    main.post([&] {
        model = std::make_unique<WifiHelpModel>(main, "laser", "computer");
        model->probe = WifiHelpModel::networkProbe(network, main);
        // Set before bind, because the host reports its target as soon as it is observed and a
        // change could otherwise pass unheard.
        model->onChange = [&] {
            if (model->state()) done.set_value();
        };
        model->bind(host, [] {}, [](const std::string&) {});
    });
    done.get_future().wait();
    std::promise<void> gone;
    main.post([&] {
        model.reset();
        gone.set_value();
    });
    gone.get_future().wait();
}

void BM_CheckAnswering(benchmark::State& state) {
    BenchPeer peer(true);
    for (auto _ : state) checkOnce(peer.port());
}

void BM_CheckRefused(benchmark::State& state) {
    // No listener is needed here: one closed port is picked before the timing and serves all the
    // iterations.
    const std::uint16_t port = loopback::closedPort();
    for (auto _ : state) checkOnce(port);
}

void BM_CheckSilent(benchmark::State& state) {
    BenchPeer peer(false);
    for (auto _ : state) checkOnce(peer.port());
}

// The floor: connect, ask and read the answer with plain sockets.
void bareExchange(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    loopback::sendAll(fd, "?");
    // Four bytes are the whole answer, "ok" plus carriage return and line feed. The peer reads a
    // byte before it replies, so the "?" has to be sent first.
    benchmark::DoNotOptimize(loopback::readBytes(fd, 4, 2000));
    ::close(fd);
}

void BM_BareExchange(benchmark::State& state) {
    BenchPeer peer(true);
    for (auto _ : state) bareExchange(peer.port());
}

// The program's application, where nothing made one yet.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so these are static like the application
    // itself and outlive this call.
    static int argc = 1;
    static char name[] = "WifiHelpBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The check of an answering peer in turns with the bare exchange.
void BM_CheckAnsweringAgainstBareExchange(benchmark::State& state) {
    ensureApplication();
    BenchPeer peer(true);
    for (auto _ : state)
        bench::reportTurns(state, "Check of an answering peer", "bare connect and ask", 1,
                           bench::inTurns(21, [&] { checkOnce(peer.port()); }, [&] { bareExchange(peer.port()); }));
}

BENCHMARK(BM_CheckAnswering)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_BareExchange)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CheckRefused)->Unit(benchmark::kMillisecond)->Iterations(20);
// Two iterations only: this peer never replies, so a check lasts until the model settles on a
// state without an answer.
BENCHMARK(BM_CheckSilent)->Unit(benchmark::kMillisecond)->Iterations(2);
// One iteration is enough, as inTurns is given its own count of 21 for the alternating runs.
BENCHMARK(BM_CheckAnsweringAgainstBareExchange)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 100 host changes within one turn of the main loop start this many probes.
int probesPerHundredChanges() {
    QtTaskQueue main("com.quarn.bench-main");
    int probes = 0;
    std::promise<void> done;
    auto host = std::make_shared<BenchHost>(main);
    std::unique_ptr<WifiHelpModel> model;
    main.post([&] {
        model = std::make_unique<WifiHelpModel>(main, "laser", "computer");
        // Only counts the call and never delivers an answer, so no network is involved and the
        // model stays without a result.
        model->probe = [&](const MachineConnection&, std::function<void(WifiHelp::ProbeAnswer)>) { ++probes; };
        model->bind(host, [] {}, [](const std::string&) {});
        // All the changes happen inside one posted job, so no other job of this queue runs between
        // them. The last part of the host runs from 1 to 100, which makes every target different
        // from the one before.
        for (int i = 0; i < 100; ++i) {
            host->target.host = "10.0.0." + std::to_string(i % 250 + 1);
            // Calls the stored callback directly, so bind has to come first: an empty
            // std::function would throw.
            host->observer(WifiHelpHost::Change::target);
        }
        // Posted instead of run here, so that probes the changes put off to a later job can still
        // be counted before the model goes.
        main.post([&] {
            model.reset();
            done.set_value();
        });
    });
    done.get_future().wait();
    return probes;
}

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
    // The count is printed beside its limit, not compared with it, and does not affect the exit
    // code.
    std::printf("probes per 100 host changes in one turn: %d (limit 1)\n", probesPerHundredChanges());
    return 0;
}
