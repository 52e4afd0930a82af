// A job streamed by the Grbl session through a real serial port on a
// pseudo-terminal to the fake Grbl at 115200 baud, with a planner that never
// limits: how close the stream comes to the link's bound, how full the
// controller's receive buffer gets, how long the planner starved, how long a
// line waits for its "ok", and the CPU time per line. QUARN_BENCH_LINES sets
// the job's length (100,000 by default, about 2.5 minutes). A second case
// streams over TCP on loopback.
#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "FakeGrblPty.h"
#include "FakeGrblTcp.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace {

using namespace quarn;

int benchLines() {
    if (const char* text = std::getenv("QUARN_BENCH_LINES")) return std::max(1, std::atoi(text));
    return 100'000;
}

// Lines of 12 to 20 characters.
std::vector<std::string> benchJob(int count) {
    std::vector<std::string> job;
    job.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string line = "G1X" + std::to_string(i % 400) + "." + std::to_string(i % 10);
        if (i % 3 == 0) line += "Y" + std::to_string(i % 97);
        if (i % 5 == 0) line += "F1200";
        while (line.size() < 12) line += "0";
        job.push_back(line.substr(0, 20));
    }
    return job;
}

// Connects, waits for the settings, streams the job to its end; the CPU seconds of the stream.
double benchRun(GrblConnection& session, const std::vector<std::string>& job, const std::function<void()>& connect) {
    std::mutex lock;
    std::condition_variable changed;
    bool settings = false, finished = false;
    session.logEvents([](const std::string&) {});
    session.setOnEvent([&](const GrblEvent& e) {
        std::lock_guard g(lock);
        settings = settings || e.as<GrblEvent::Settings>();
        finished = finished || e.as<GrblEvent::JobFinished>();
        changed.notify_all();
    });
    connect();
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return settings; });
    }
    const std::clock_t cpuStart = std::clock();
    session.start(job, "bench");
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return finished; });
    }
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    session.setOnEvent({});
    return cpu;
}

void benchApplication() {
    static int argc = 1;
    static char name[] = "GrblStreamBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void BM_StreamOverPseudoTerminal(benchmark::State& state) {
    benchApplication();
    const int count = benchLines();
    const auto job = benchJob(count);
    long long jobBytes = 0;
    for (const auto& l : job) jobBytes += static_cast<long long>(l.size()) + 1;

    for (auto _ : state) {
        fake::FakeGrbl::Options o;
        o.paced = true;
        o.plannerBlocks = 1 << 30;
        o.blockSeconds = 0.0005;
        QtTaskQueue queue("com.quarn.grbl");
        fake::FakeGrblPty pty(o, 0.05);
        auto session = GrblConnection::make(queue, SerialPort::factory());
        const double cpu = benchRun(*session, job, [&] { session->connect(pty.path(), 115200, GrblFlavor::grbl11); });
        session->disconnect();
        std::vector<double> waits;
        double first = 0, last = 0;
        int highWater = 0;
        double empty = 0;
        pty.with([&](fake::FakeGrbl& g) {
            highWater = g.receiveHighWater();
            empty = g.plannerEmptySeconds();
            const auto& lines = g.lines();
            const std::size_t from = lines.size() - static_cast<std::size_t>(count);
            first = lines[from].arrived;
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (!lines[i].answered) continue;
                waits.push_back(*lines[i].answered - lines[i].arrived);
                last = std::max(last, *lines[i].answered);
            }
        });
        std::sort(waits.begin(), waits.end());
        const double seconds = last - first;
        state.counters["link_share_pct"] = 100.0 * (static_cast<double>(jobBytes) / seconds) / 11520.0;
        state.counters["rx_high_water"] = highWater;
        state.counters["planner_empty_s"] = empty;
        state.counters["ok_p50_ms"] = waits.empty() ? 0 : 1000 * waits[waits.size() / 2];
        state.counters["ok_p99_ms"] = waits.empty() ? 0 : 1000 * waits[waits.size() * 99 / 100];
        state.counters["cpu_us_per_line"] = 1e6 * cpu / count;
        state.counters["lines"] = count;
        session.reset();
    }
}

// The same job through a TCP link on loopback to the fake Grbl, which holds
// every reply back by a radio-like delay, at a given stream window; lines per
// second. QUARN_BENCH_TCP_LINES sets the job's length (5,000 by default).
void BM_StreamOverLoopbackTcp(benchmark::State& state) {
    benchApplication();
    const char* text = std::getenv("QUARN_BENCH_TCP_LINES");
    const int count = text ? std::max(1, std::atoi(text)) : 5'000;
    const auto job = benchJob(count);
    const double delay = static_cast<double>(state.range(0)) / 1000.0;
    const int window = static_cast<int>(state.range(1));
    for (auto _ : state) {
        fake::FakeGrblTcp::Options o;
        o.grbl.receiveBuffer = 1024;
        o.grbl.plannerBlocks = 1 << 30;
        o.grbl.blockSeconds = 0.0005;
        o.replyDelay = delay;
        fake::FakeGrblTcp fake(o);
        QtTaskQueue queue("com.quarn.grbl");
        auto session = GrblConnection::make(queue);
        session->forceStreamCapacity(window);
        auto link = std::make_shared<TCPLink>(PosixNetworkConnector::shared(), "127.0.0.1", fake.port(), "");
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = benchRun(*session, job, [&] { session->connect(link, 115200, GrblFlavor::grbl11); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        session->disconnect();
        int highWater = 0;
        fake.with([&](fake::FakeGrbl& g) { highWater = g.receiveHighWater(); });
        state.counters["lines_per_s"] = count / seconds;
        state.counters["rx_high_water"] = highWater;
        state.counters["cpu_us_per_line"] = 1e6 * cpu / count;
        state.counters["reply_delay_ms"] = static_cast<double>(state.range(0));
        state.counters["window"] = window;
        session.reset();
    }
}

} // namespace

BENCHMARK(BM_StreamOverPseudoTerminal)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StreamOverLoopbackTcp)
    ->ArgsProduct({{5, 20}, {127, 255}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
