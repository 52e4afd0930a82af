// The cloud session against the loopback fake cloud: calls per second with 1
// and 8 in flight, beside the same requests sent straight through the
// transport (the peer: what the session's pipeline costs on top; the two also
// in turns), and the
// peak memory of a 200 MiB upload in 8 MiB parts, as a ratio to the bytes.
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <benchmark/benchmark.h>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudProcess.h"
#include "Turns.h"

#include <QCoreApplication>

namespace {

using namespace quarn;

struct Rig {
    testing::FakeCloud cloud;
    QtTaskQueue timers{"com.quarn.bench.timers"};
    QtTaskQueue queue{"com.quarn.cloud-session"};
    QtHttpTransport transport;
    std::unique_ptr<CloudSession> session;

    Rig() {
        CloudSession::Config config;
        config.baseURL = cloud.api();
        config.tokens = CloudTokens{"acc-bench", "ref-bench", CloudUser{"u", "h", "h", {}, false, {}}};
        config.clientVersion = "1.4";
        config.persist = [](const auto&) {};
        config.allowLoopbackHttpTransfers = true;
        session = std::make_unique<CloudSession>(std::move(config), transport, queue);
    }
};

Rig& rig() {
    static Rig* r = new Rig;
    return *r;
}

// Runs `count` operations with at most `inFlight` at once; each calls `next` when done.
void runBatch(int count, int inFlight, const std::function<void(std::function<void()>)>& start) {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0, finished = 0;
    for (int i = 0; i < count; ++i) {
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return running < inFlight; });
            ++running;
        }
        start([&] {
            const std::lock_guard guard(lock);
            --running;
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return finished == count; });
}

// 64 calls through the session, `inFlight` at a time.
void sessionBatch(int inFlight) {
    auto& r = rig();
    CloudRequest request;
    request.path = "v1/categories";
    runBatch(64, inFlight, [&](std::function<void()> done) {
        r.session->call(request, [done](CloudResult<std::string> res) {
            benchmark::DoNotOptimize(res.value);
            done();
        });
    });
}

// The peer: the same 64 requests straight through the transport.
void transportBatch(int inFlight) {
    auto& r = rig();
    HttpRequest request;
    request.url = r.cloud.api() + "v1/categories";
    request.headers = {{"Quarn-Client", "Quarn/1.4 (Linux 12.0)"}, {"Accept", "application/json"},
                       {"Authorization", "Bearer acc-bench"}};
    runBatch(64, inFlight, [&](std::function<void()> done) {
        auto stream = std::make_shared<std::optional<AsyncStream<HttpResponse>>>(r.transport.send(request));
        (*stream)->consume(r.queue, [](HttpResponse res) { benchmark::DoNotOptimize(res.body); },
                           [stream, done](std::exception_ptr) { done(); });
    });
}

void SessionCalls(benchmark::State& state) {
    for (auto _ : state) sessionBatch(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * 64);
}

void TransportCalls(benchmark::State& state) {
    for (auto _ : state) transportBatch(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * 64);
}

// The session and its peer in turns; above 1, the session takes longer.
void SessionAgainstTransport(benchmark::State& state) {
    const int inFlight = static_cast<int>(state.range(0));
    for (auto _ : state)
        bench::reportTurns(state, fmt::format("64 calls, {} in flight", inFlight), "the transport alone", 1,
                           bench::inTurns(15, [&] { sessionBatch(inFlight); }, [&] { transportBatch(inFlight); }));
}

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Upload200MiB(benchmark::State& state) {
    auto& r = rig();
    const std::size_t size = std::size_t{200} << 20;
    for (auto _ : state) {
        std::string bytes(size, '\x5a');
        const long before = peakKiB();
        std::promise<CloudResult<std::string>> got;
        r.session->upload(std::move(bytes), "big.step", "convert", [&](CloudResult<std::string> res) { got.set_value(res); });
        const auto result = got.get_future().get();
        if (result.error) state.SkipWithError("the upload failed");
        state.counters["peak_over_bytes"] = static_cast<double>(peakKiB() - before) * 1024.0 / static_cast<double>(size);
        state.counters["peak_MiB"] = static_cast<double>(peakKiB()) / 1024.0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(SessionCalls)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TransportCalls)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SessionAgainstTransport)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Upload200MiB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
