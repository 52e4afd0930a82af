// A job streamed by the Grbl session through a real serial port on a
// pseudo-terminal to the fake Grbl at 115200 baud, with a planner that never
// limits: how close the stream comes to the link's bound, how full the
// controller's receive buffer gets, how long the planner starved, how long a
// line waits for its "ok", and the CPU time the session spends per line.
// QUARN_BENCH_LINES sets the job's length (100,000 by default, about 2.5
// minutes). A second case streams over TCP on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <future>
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

constexpr double benchFeed = 6000;                 // mm/min
constexpr double benchByteSeconds = 10.0 / 115200; // 8N1

// Moves along X of 12, 16 and 20 characters. Each move lasts as long as the
// next line takes on the wire, so a planner fed without a gap never runs
// empty and every pause in the stream shows as time the planner stood empty.
std::vector<std::string> benchJob(int count) {
    auto text = [](int i, double x) {
        char buffer[40];
        switch (i % 3) {
        case 0: std::snprintf(buffer, sizeof buffer, "G1X%08.4fF%.0f", x, benchFeed); break;
        case 1: std::snprintf(buffer, sizeof buffer, "G01X%08.4f", x); break;
        default: std::snprintf(buffer, sizeof buffer, "G1X%08.4fY000.0000", x); break;
        }
        return std::string(buffer);
    };
    std::vector<std::string> job;
    job.reserve(static_cast<std::size_t>(count));
    double x = 0, direction = 1;
    for (int i = 0; i < count; ++i) {
        // The next line's length does not depend on its number: widths are fixed.
        const double nextBytes = static_cast<double>(text(i + 1, 0).size() + 1);
        const double length = nextBytes * benchByteSeconds * benchFeed / 60;
        if (x + direction * length > 300 || x + direction * length < 0) direction = -direction;
        x += direction * length;
        job.push_back(text(i, x));
    }
    return job;
}

struct BenchCpu {
    double session = 0; // the session's queue thread, where all its work runs
    double process = 0; // the whole process, the fake's thread and the port's reader included
};

// Connects, waits for the settings, streams the job to its end; the CPU seconds of the stream.
BenchCpu benchRun(GrblConnection& session, QtTaskQueue& queue, const std::vector<std::string>& job,
                  const std::function<void()>& connect) {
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
    auto sessionCpu = [&queue] {
        std::promise<double> seconds;
        queue.post([&seconds] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            seconds.set_value(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
        });
        return seconds.get_future().get();
    };
    const double sessionStart = sessionCpu();
    const std::clock_t cpuStart = std::clock();
    session.start(job, "bench");
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return finished; });
    }
    BenchCpu cpu;
    cpu.session = sessionCpu() - sessionStart;
    cpu.process = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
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
        o.blocksFromFeed = true;
        QtTaskQueue queue("com.quarn.grbl");
        fake::FakeGrblPty pty(o, 0.05);
        auto session = GrblConnection::make(queue, SerialPort::factory());
        const BenchCpu cpu = benchRun(*session, queue, job, [&] { session->connect(pty.path(), 115200, GrblFlavor::grbl11); });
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
        state.counters["cpu_us_per_line"] = 1e6 * cpu.session / count;
        state.counters["process_cpu_us_per_line"] = 1e6 * cpu.process / count;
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
        const BenchCpu cpu = benchRun(*session, queue, job, [&] { session->connect(link, 115200, GrblFlavor::grbl11); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        session->disconnect();
        int highWater = 0;
        fake.with([&](fake::FakeGrbl& g) { highWater = g.receiveHighWater(); });
        state.counters["lines_per_s"] = count / seconds;
        state.counters["rx_high_water"] = highWater;
        state.counters["cpu_us_per_line"] = 1e6 * cpu.session / count;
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
