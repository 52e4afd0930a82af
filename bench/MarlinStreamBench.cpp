// The Marlin protocol and session: reply parsing and the program check
// (nanoseconds per line; a million-line check must take under a second), a
// 20,000-line job through the fake Marlin inside the process on a manual
// queue (session CPU per line, with 0 and 1 ms of firmware time per line),
// and the same job over our serial port to the fake behind a pseudo-terminal
// paced like a wire at 250000 and 115200 baud: lines per second against the
// wire's ceiling, the host's turnaround, the planner's idle share and CPU,
// and the job's time in turns with a bare blocking-thread host (the peer).
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "BenchApplication.h"
#include "FakeMarlin.h"
#include "FakeMarlinPty.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "Turns.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace {

std::vector<std::string> marlinBenchProgram(int n) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        lines.push_back("G1 X" + std::to_string(i % 300) + ".125 Y" + std::to_string(i % 170) + ".500 F1500");
    return lines;
}

// The paced jobs' lines: QUARN_BENCH_LINES sets their length (20,000 by default).
std::vector<std::string> pacedJob() {
    const char* text = std::getenv("QUARN_BENCH_LINES");
    return marlinBenchProgram(text ? std::max(1, std::atoi(text)) : 20'000);
}

// One paced run's figures; seconds from the start of the job to its end.
struct PacedRun {
    double seconds = 0, sessionSeconds = 0, processSeconds = 0, boardSeconds = 0, idle = 0;
    std::vector<double> turnarounds; // sorted
};

// The job through our session and serial port to the fake behind a paced pty.
PacedRun sessionRun(const std::vector<std::string>& lines, int baud, double firmwareSeconds);
// The peer: the fewest steps a host can take (below).
PacedRun floorRun(const std::vector<std::string>& lines, int baud, double firmwareSeconds);

std::vector<double> sortedSince(std::vector<double> all, std::size_t before) {
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())));
    std::sort(all.begin(), all.end());
    return all;
}

double p50(const std::vector<double>& sorted) { return sorted.empty() ? 0 : sorted[sorted.size() / 2]; }
double p99(const std::vector<double>& sorted) { return sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100]; }

// The program's application, where nothing made one yet.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "MarlinStreamBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void BM_ParseOk(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quarn::Marlin::parse("ok"));
}
BENCHMARK(BM_ParseOk);

void BM_ParsePosition(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::Marlin::parse("X:10.00 Y:20.00 Z:5.00 E:0.00 Count X:800 Y:1600 Z:2000"));
}
BENCHMARK(BM_ParsePosition);

void BM_JobProblemMillion(benchmark::State& state) {
    const auto lines = marlinBenchProgram(1'000'000);
    for (auto _ : state) benchmark::DoNotOptimize(quarn::Marlin::jobProblem(lines));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'000'000);
}
BENCHMARK(BM_JobProblemMillion)->Unit(benchmark::kMillisecond);

void BM_SessionJob(benchmark::State& state) {
    const auto lines = marlinBenchProgram(20'000);
    for (auto _ : state) {
        quarn::ManualTaskQueue queue("com.quarn.marlin");
        quarn::fake::FakeMarlin::Options o;
        o.moveTime = static_cast<double>(state.range(0)) / 1000.0;
        auto link = std::make_shared<quarn::fake::FakeMarlinLink>(queue, o);
        auto session = quarn::MarlinConnection::make(queue, {});
        bool finished = false;
        session->setOnEvent([&](const quarn::GrblEvent& e) {
            if (e.as<quarn::GrblEvent::JobFinished>()) finished = true;
        });
        session->logEvents([](const std::string&) {});
        session->connect([link] { return link; }, {250000});
        queue.advance(1.0);
        session->start(lines, "bench");
        while (!finished) queue.advance(0.01);
        session->disconnect();
        queue.runPending();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 20'000);
}
BENCHMARK(BM_SessionJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Arguments: baud rate, firmware milliseconds per line. QUARN_BENCH_LINES
// sets the job's length (20,000 by default).
void BM_PacedPty(benchmark::State& state) {
    const char* text = std::getenv("QUARN_BENCH_LINES");
    const int count = text ? std::max(1, std::atoi(text)) : 20'000;
    const auto lines = marlinBenchProgram(count);
    const int baud = static_cast<int>(state.range(0));
    const double byteTime = 10.0 / baud;
    double wireBytes = 0; // a numbered line out and its "ok" back, one line at a time
    for (std::size_t i = 0; i < lines.size(); ++i)
        wireBytes += static_cast<double>(quarn::Marlin::numbered(static_cast<long long>(i) + 1, lines[i]).size() + 1 + 3);
    const double ceiling = static_cast<double>(count) / (wireBytes * byteTime);

    for (auto _ : state) {
        const PacedRun r = sessionRun(lines, baud, static_cast<double>(state.range(1)) / 1000.0);
        const double rate = count / r.seconds;
        state.counters["lines_per_s"] = rate;
        state.counters["wire_ceiling_lines_per_s"] = ceiling;
        state.counters["wire_share_pct"] = 100 * rate / ceiling;
        state.counters["turnaround_p50_us"] = 1e6 * p50(r.turnarounds);
        state.counters["turnaround_p99_us"] = 1e6 * p99(r.turnarounds);
        state.counters["planner_idle_pct"] = 100 * r.idle / r.seconds;
        state.counters["session_cpu_us_per_line"] = 1e6 * r.sessionSeconds / count;
        state.counters["host_cpu_us_per_line"] = 1e6 * (r.processSeconds - r.boardSeconds) / count;
    }
}

PacedRun sessionRun(const std::vector<std::string>& lines, int baud, double firmwareSeconds) {
    const double byteTime = 10.0 / baud;
    quarn::fake::FakeMarlin::Options o;
    o.moveTime = firmwareSeconds;
    quarn::QtTaskQueue queue("com.quarn.marlin");
    quarn::fake::FakeMarlinPty pty(o, 0.05, byteTime);
    auto session = quarn::MarlinConnection::make(queue, quarn::SerialPort::factory());
    std::mutex lock;
    std::condition_variable changed;
    bool identified = false, finished = false;
    session->logEvents([](const std::string&) {});
    session->setOnEvent([&](const quarn::GrblEvent& e) {
        std::lock_guard g(lock);
        identified = identified || e.as<quarn::GrblEvent::Identified>();
        finished = finished || e.as<quarn::GrblEvent::JobFinished>();
        changed.notify_all();
    });
    session->connect(pty.path(), baud);
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return identified; });
    }
    auto sessionCpu = [&queue] {
        std::promise<double> seconds;
        queue.post([&seconds] { seconds.set_value(threadCpuSeconds()); });
        return seconds.get_future().get();
    };
    double idleBefore = 0;
    pty.with([&](quarn::fake::FakeMarlin& m) { idleBefore = m.plannerIdle(); });
    const std::size_t turnaroundsBefore = pty.turnarounds().size();
    const double session0 = sessionCpu(), board0 = pty.boardCpu();
    const std::clock_t process0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    session->start(lines, "bench");
    {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return finished; });
    }
    PacedRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.sessionSeconds = sessionCpu() - session0;
    r.processSeconds = static_cast<double>(std::clock() - process0) / CLOCKS_PER_SEC;
    r.boardSeconds = pty.boardCpu() - board0;
    pty.with([&](quarn::fake::FakeMarlin& m) { r.idle = m.plannerIdle() - idleBefore; });
    r.turnarounds = sortedSince(pty.turnarounds(), turnaroundsBefore);
    session->disconnect();
    session->setOnEvent({});
    return r;
}

// The peer: the fewest steps a host can take, one blocking thread that reads
// the slave until "ok" and writes the next numbered line at once. Its
// turnaround is the floor this machine's scheduler and pty allow.
PacedRun floorRun(const std::vector<std::string>& lines, int baud, double firmwareSeconds) {
    quarn::fake::FakeMarlin::Options o;
    o.moveTime = firmwareSeconds;
    quarn::fake::FakeMarlinPty pty(o, 0.01, 10.0 / baud);
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    std::string pending;
    char buffer[512];
    auto waitOk = [&] {
        for (;;) {
            const auto at = pending.find("ok\n");
            if (at != std::string::npos) {
                pending.erase(0, at + 3);
                return true;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    };
    auto sendLine = [&](const std::string& line) {
        const std::string bytes = line + "\n";
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
    sendLine("M110 N0");
    waitOk();
    const std::size_t before = pty.turnarounds().size();
    const auto wall0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!sendLine(quarn::Marlin::numbered(static_cast<long long>(i) + 1, lines[i])) || !waitOk()) break;
    PacedRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.turnarounds = sortedSince(pty.turnarounds(), before);
    ::close(fd);
    return r;
}

void BM_PacedPtyFloor(benchmark::State& state) {
    const auto lines = pacedJob();
    for (auto _ : state) {
        const PacedRun r = floorRun(lines, static_cast<int>(state.range(0)), static_cast<double>(state.range(1)) / 1000.0);
        state.counters["lines_per_s"] = static_cast<double>(lines.size()) / r.seconds;
        state.counters["turnaround_p50_us"] = 1e6 * p50(r.turnarounds);
        state.counters["turnaround_p99_us"] = 1e6 * p99(r.turnarounds);
    }
}

// The session and the floor in turns, five jobs each; the times are those of
// the jobs alone, from start to end. Above 1, the session takes longer.
void BM_PacedPtyAgainstFloor(benchmark::State& state) {
    ensureApplication();
    const auto lines = pacedJob();
    const int baud = static_cast<int>(state.range(0));
    const double firmware = static_cast<double>(state.range(1)) / 1000.0;
    for (auto _ : state) {
        quarn::bench::Turns t;
        t.loadBefore = quarn::bench::loadAverage();
        for (int k = 0; k < quarn::bench::minimumTurns; ++k) {
            t.ours.push_back(sessionRun(lines, baud, firmware).seconds);
            t.peer.push_back(floorRun(lines, baud, firmware).seconds);
        }
        t.loadAfter = quarn::bench::loadAverage();
        quarn::bench::reportTurns(
            state, fmt::format("{} lines at {} baud, {} ms firmware time", lines.size(), baud, state.range(1)),
            "bare blocking-thread host", 1, t);
    }
}
BENCHMARK(BM_PacedPtyAgainstFloor)
    ->Args({250000, 0})
    ->Args({115200, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PacedPtyFloor)
    ->Args({250000, 0})
    ->Args({115200, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PacedPty)
    ->Args({250000, 0})
    ->Args({250000, 1})
    ->Args({115200, 0})
    ->Args({115200, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
