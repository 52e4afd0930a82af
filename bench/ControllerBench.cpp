// The machine controller's main-thread cost: one job event, one console entry
// (at the console's 2,000-line cap), and starting a job of 10^4 to 10^6 lines
// as the windows start one: the line and travel checks made on a worker
// beforehand (timed apart: the user waits for them after Run), then stream()
// on the main thread with those checks. Peers, run in the same process:
// posting the same event or entry through the main queue without a
// controller; for the checks the travel check and fingerprint alone (they
// leave out the line check); for stream() a copy of the lines and their
// fingerprint, what any start keeps of a resumable job. Goals: at most 20 us
// per event; stream() on 10^5 lines under 100 ms.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>


#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/JobRun/TravelCheck.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "Turns.h"

namespace {

using namespace quarn;

// A session that takes everything and reports nothing on its own.
class QuietSession : public MachineSession {
  public:
    void setOnEvent(EventHandler handler) override { handler_ = std::move(handler); }
    EventHandler onEvent() const override { return handler_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override {}
    void send(const std::string&) override {}
    void realtime(Grbl::Realtime) override {}
    void jog(double, double, double, double) override {}
    void jogPress(const JogDirection&, double, double, const JogLimits&) override {}
    void jogRelease(const std::optional<JogDirection>&, JogStopReason) override {}
    void start(const std::vector<std::string>&, const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener) override {
        return listeners_.add(std::move(listener));
    }
    void emit(const GrblEvent& event) const { handler_(event); }
    void console(const ConsoleEntry& entry) const { listeners_.emit(entry); }

  private:
    EventHandler handler_;
    ConsoleListeners listeners_;
};

struct Bench {
    Bench() {
        ControllerServices services;
        services.main = &main;
        services.settings = &settings;
        services.resumeQueue = &resume;
        services.background = &background;
        services.eventLog = [](const std::string&) {};
        services.jobLog = [](const std::string&) {};
        controller = LaserController::make("laser", {local, std::make_shared<QuietSession>(),
                                                     std::make_shared<QuietSession>(), std::make_shared<QuietSession>()},
                                           services);
        local->emit({GrblEvent::Connected{}});
        local->emit({GrblEvent::Identified{ControllerIdentity{}}});
        main.runPending();
    }
    ManualTaskQueue main{"com.quarn.main", 100, 700000000};
    ManualTaskQueue resume{"com.quarn.resume"};
    ManualTaskQueue background{"com.quarn.estimate"};
    MemorySettingsStore settings;
    std::shared_ptr<QuietSession> local = std::make_shared<QuietSession>();
    std::shared_ptr<LaserController> controller;
};

std::vector<std::string> program(int count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.push_back(fmt::format("G1X{:.3f}Y{:.3f}S{}F3000", (i * 7 % 3000) / 10.0, (i * 13 % 2000) / 10.0, i % 1000));
    return lines;
}

GrblStatus runningStatus() {
    GrblStatus status;
    status.state = "Run";
    status.workPosition = Vec3{1, 2, 0};
    return status;
}

// A resumable job under way, so each event also keeps its record; false when refused.
bool startResumableJob(Bench& b) {
    LaserController::StreamJob job;
    job.lines = program(1000);
    job.program = StreamProgram(job.lines, {}, std::nullopt);
    job.name = "bench.nc";
    job.resumable = true;
    if (!b.controller->stream(job)) return false;
    b.local->emit({GrblEvent::Job{GrblJobState::running, 0, 1000000}});
    b.main.runPending();
    return true;
}

// A job report and a status report, as a streaming session sends them.
void jobEvents(Bench& b, const GrblStatus& status, int& n) {
    b.local->emit({GrblEvent::Job{GrblJobState::running, ++n, 1000000}});
    b.local->emit({GrblEvent::Status{status}});
    b.main.runPending();
}

// The same two events posted and run on the main queue with nobody handling them.
void jobEventsPeer(ManualTaskQueue& main, const GrblStatus& status, int& n, GrblJobState& seen) {
    const GrblEvent job{GrblEvent::Job{GrblJobState::running, ++n, 1000000}};
    const GrblEvent report{GrblEvent::Status{status}};
    main.post([job, &seen] { seen = job.as<GrblEvent::Job>()->state; });
    main.post([report] { benchmark::DoNotOptimize(report.as<GrblEvent::Status>()); });
    main.runPending();
}

void BM_JobEvent(benchmark::State& state) {
    Bench b;
    const GrblStatus status = runningStatus();
    if (!startResumableJob(b)) state.SkipWithError("refused");
    int n = 0;
    for (auto _ : state) jobEvents(b, status, n);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_JobEvent);

void BM_JobEventPeer(benchmark::State& state) {
    ManualTaskQueue main;
    const GrblStatus status = runningStatus();
    int n = 0;
    GrblJobState seen = GrblJobState::none;
    for (auto _ : state) jobEventsPeer(main, status, n, seen);
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_JobEventPeer);

// 10,000 pairs of events a run, ours and the peer in turns.
void BM_JobEventsAgainstPeer(benchmark::State& state) {
    Bench b;
    const GrblStatus status = runningStatus();
    if (!startResumableJob(b)) state.SkipWithError("refused");
    ManualTaskQueue main;
    int n = 0, m = 0;
    GrblJobState seen = GrblJobState::none;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9, [&] { for (int k = 0; k < 10'000; ++k) jobEvents(b, status, n); },
            [&] { for (int k = 0; k < 10'000; ++k) jobEventsPeer(main, status, m, seen); });
        bench::reportTurns(state, "10,000 job and status events", "posting them alone", 1, t);
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_JobEventsAgainstPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A console already at its 2,000-line cap.
void fillConsole(Bench& b) {
    for (int i = 0; i < 2500; ++i) b.local->console(ConsoleEntry::received("ok"));
    b.main.runPending();
}

void consoleEntry(Bench& b, const ConsoleEntry& entry) {
    b.local->console(entry);
    b.main.runPending();
}

// The peer: the entry posted to the main queue by a bare listener.
struct ConsolePeer {
    ManualTaskQueue main;
    ConsoleListeners listeners;
    std::size_t seen = 0;
    ConsolePeer() {
        listeners.add([this](const ConsoleEntry& entry) { main.post([this, entry] { seen += entry.text.size(); }); });
    }
    void entry(const ConsoleEntry& e) {
        listeners.emit(e);
        main.runPending();
    }
};

const ConsoleEntry statusEntry = ConsoleEntry::received("<Run|MPos:1.000,2.000,0.000|FS:3000,0>");

void BM_ConsoleEntry(benchmark::State& state) {
    Bench b;
    fillConsole(b);
    for (auto _ : state) consoleEntry(b, statusEntry);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleEntry);

void BM_ConsoleEntryPeer(benchmark::State& state) {
    ConsolePeer peer;
    for (auto _ : state) peer.entry(statusEntry);
    benchmark::DoNotOptimize(peer.seen);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleEntryPeer);

// 10,000 console entries a run at the cap, ours and the peer in turns.
void BM_ConsoleEntriesAgainstPeer(benchmark::State& state) {
    Bench b;
    fillConsole(b);
    ConsolePeer peer;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            9, [&] { for (int k = 0; k < 10'000; ++k) consoleEntry(b, statusEntry); },
            [&] { for (int k = 0; k < 10'000; ++k) peer.entry(statusEntry); });
        bench::reportTurns(state, "10,000 console entries at the 2,000-line cap", "posting them alone", 1, t);
    }
    benchmark::DoNotOptimize(peer.seen);
}
BENCHMARK(BM_ConsoleEntriesAgainstPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A resumable job that learns its program, as the application streams one.
LaserController::StreamJob learningJob(const std::vector<std::string>& lines) {
    LaserController::StreamJob job;
    job.lines = lines;
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.name = "bench.nc";
    job.resumable = true;
    job.learn = true;
    return job;
}

using Checks = std::shared_ptr<const LaserController::JobChecks>;

// As the windows make them: what the checks read of the controller taken on
// the main thread, the checks made on a worker, handed to the start.
Checks checksOnWorker(const Bench& b, const std::vector<std::string>& lines, const std::vector<int>& numbers) {
    Checks made;
    std::thread worker([&made, inputs = b.controller->checkInputs(), &lines, &numbers] {
        made = std::make_shared<const LaserController::JobChecks>(LaserController::JobChecks::of(inputs, lines, numbers));
    });
    worker.join();
    return made;
}

// The job the window hands to stream(), its checks made beforehand. A check
// made from other inputs than the controller's would be made again in stream().
LaserController::StreamJob checkedJob(const Bench& b, const std::vector<std::string>& lines, benchmark::State& state) {
    LaserController::StreamJob job = learningJob(lines);
    job.checks = checksOnWorker(b, job.program.lines, job.program.textLines);
    if (!(job.checks->inputs == b.controller->checkInputs())) state.SkipWithError("checks made from other inputs");
    return job;
}

void settle(Bench& b) {
    b.background.runPending(); // the large program's estimate, off the main thread in the application
    b.main.runPending();
    b.resume.runPending();
}

void BM_Stream(benchmark::State& state) {
    const auto lines = program(static_cast<int>(state.range(0)));
    Bench b;
    const LaserController::StreamJob job = checkedJob(b, lines, state);
    for (auto _ : state) {
        if (!b.controller->stream(job)) state.SkipWithError("refused");
        state.PauseTiming();
        settle(b);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Stream)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The checks on their worker, from Run until the start can be made.
void BM_StreamChecks(benchmark::State& state) {
    const auto lines = program(static_cast<int>(state.range(0)));
    Bench b;
    const LaserController::StreamJob job = learningJob(lines);
    for (auto _ : state) benchmark::DoNotOptimize(checksOnWorker(b, job.program.lines, job.program.textLines));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamChecks)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The checks' peer: the travel check and the fingerprint, on the same kind of worker.
void travelCheckAndFingerprint(const std::vector<std::string>& lines) {
    std::thread worker([&lines] {
        auto report = TravelCheck::check(lines, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Vec2{400, 400},
                                         6000, 1.0);
        benchmark::DoNotOptimize(report);
        benchmark::DoNotOptimize(JobResumeRecord::fingerprintOf(lines));
    });
    worker.join();
}

// stream()'s peer: what any start keeps of a resumable job, on the main thread.
void copyAndFingerprint(const std::vector<std::string>& lines) {
    std::vector<std::string> copy = lines;
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(JobResumeRecord::fingerprintOf(copy));
}

void BM_StreamPeer(benchmark::State& state) {
    const auto lines = program(static_cast<int>(state.range(0)));
    for (auto _ : state) copyAndFingerprint(lines);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StreamPeer)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// On 10^5 lines, in turns: the checks on their worker against their peer,
// and stream() with those checks against its peer; above 1, ours takes
// longer. What stream() leaves queued runs untimed between turns.
void BM_StreamAgainstPeer(benchmark::State& state) {
    const auto lines = program(100'000);
    Bench b;
    const LaserController::StreamJob job = checkedJob(b, lines, state);
    bool refused = false;
    for (auto _ : state) {
        const bench::Turns checks = bench::inTurns(
            7, [&] { benchmark::DoNotOptimize(checksOnWorker(b, job.program.lines, job.program.textLines)); },
            [&] { travelCheckAndFingerprint(lines); });
        bench::reportTurns(state, "checks of 10^5 lines on a worker", "travel check and fingerprint", 1, checks,
                           "checks ");
        const bench::Turns t = bench::inTurns(
            7, [&] { refused |= !b.controller->stream(job); }, [&] { copyAndFingerprint(lines); },
            [&] { settle(b); });
        bench::reportTurns(state, "stream() on 10^5 lines, checks made", "copy and fingerprint", 1, t, "stream ");
    }
    if (refused) state.SkipWithError("refused");
}
BENCHMARK(BM_StreamAgainstPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
