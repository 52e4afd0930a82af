// Writing saved G-code: render, header, ASCII encoding and the all-or-nothing
// write of files of 100 k, 1 M and 5 M moves and of the 3 x 3 tiled plan with
// registration, against a peer that writes the same bytes with one plain
// stream per file (no temporaries, no sync), the two also in turns at 1 M
// moves. Prints MB/s, the files' bytes and
// the peak resident memory of one save. Goal: 1 M moves saved in under 2 s.
//
// The Save G-code sheet's line counts and size check on the 1 M-move job:
// the main thread's share (the measure call, which only takes a snapshot, and
// the longest gap a 1 ms timer sees while the plans are made and rendered in
// the background, with the main thread's own CPU time in that gap) against the
// whole measurement. Goal: no gap over 16 ms of the main thread's own work.

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "BenchApplication.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ExportSheetModel.h"
#include "BenchSupport.h"
#include "ExportJobSupport.h"
#include "ModelBenchSupport.h"
#include "Turns.h"

namespace {

using namespace quarn;
namespace fs = std::filesystem;

struct Folder {
    fs::path path = fs::temp_directory_path() / ("quarn-write-bench-" + Uuid::random().string());
    Folder() { fs::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::vector<std::string> header{"(Sign for the front gate)", "(Field Serial: 1042)", "(Clamp both ends)"};

std::vector<fs::path> targets(const Folder& folder, const std::vector<ExportFile>& plan, const PostProcessor& post) {
    std::vector<fs::path> out;
    for (const ExportFile& f : plan) out.push_back(folder.path / GcodeFiles::fileName("Sign", f, post));
    return out;
}

// A carving-like job: every move changes depth, so no two moves print as one line.
void carve(bench::Job& job) {
    ResultTable carved;
    for (const auto& [id, result] : job.results) {
        ToolpathResult r = result;
        std::vector<Move>& moves = r.moves.edit();
        for (std::size_t i = 2; i < moves.size(); ++i) moves[i].to.z = -2 - 0.5 * std::sin(double(i) * 0.37);
        carved.set(id, std::move(r));
    }
    job.results = std::move(carved);
}

// A carved job's plan and where its files go.
struct SaveRig {
    bench::Job job;
    PostProcessor post = *PostProcessorRegistry::shared().post("grbl-mm");
    std::vector<ExportFile> plan;
    Folder folder;
    std::vector<std::filesystem::path> paths;
    SaveRig(bool tiled, std::size_t moves) : job(tiled, moves) {
        carve(job);
        plan = ExportPlan::basic(job.context(), post);
        paths = targets(folder, plan, post);
    }
    // The all-or-nothing write; the bytes written, or the error.
    std::size_t save(std::optional<std::string>& error) const {
        std::size_t bytes = 0;
        GcodeFiles::FileSink disk;
        const auto result = GcodeFiles::writeSet(
            paths,
            [&](std::size_t i) {
                std::string b = GcodeFiles::fileBytes(plan[i], post, header);
                bytes += b.size();
                return b;
            },
            disk);
        if (result.error) error = *result.error;
        return bytes;
    }
    // The peer: the same bytes, each file through one plain stream.
    std::size_t plainWrites() const {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::string text = post.addingHeader(header, ExportFile::renderMarked(plan[i], post).text);
            std::ofstream(paths[i], std::ios::binary) << text;
            bytes += text.size();
        }
        return bytes;
    }
};

void save(benchmark::State& state, bool tiled, std::size_t moves) {
    const SaveRig rig(tiled, moves);
    std::size_t bytes = 0;
    double peak = 0;
    std::optional<std::string> error;
    for (auto _ : state) peak = bench::peakMemoryOfMB([&] { bytes = rig.save(error); });
    if (error) state.SkipWithError(error->c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = double(rig.plan.size());
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["peakMB"] = peak;
}

void peer(benchmark::State& state, bool tiled, std::size_t moves) {
    const SaveRig rig(tiled, moves);
    std::size_t bytes = 0;
    for (auto _ : state) bytes = rig.plainWrites();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = double(rig.plan.size());
}

// The save and its peer in turns, on the calling thread; above 1, ours takes longer.
void inTurns(benchmark::State& state, bool tiled, std::size_t moves) {
    const SaveRig rig(tiled, moves);
    std::optional<std::string> error;
    for (auto _ : state) {
        const bench::Turns t = bench::inTurns(
            5, [&] { benchmark::DoNotOptimize(rig.save(error)); }, [&] { benchmark::DoNotOptimize(rig.plainWrites()); });
        // Both render the same text, long runs fitted on the generation's workers.
        bench::reportTurns(state, fmt::format("Save of {} moves{}", moves, tiled ? ", 3 x 3 tiles" : ""),
                           "plain stream writes", GenerationContext::current()->budget().parallelWorkers, t);
    }
    if (error) state.SkipWithError(error->c_str());
}

void BM_Save100k(benchmark::State& s) { save(s, false, 100'000); }
void BM_Save1M(benchmark::State& s) { save(s, false, 1'000'000); }
void BM_Save5M(benchmark::State& s) { save(s, false, 5'000'000); }
void BM_SaveTiled1M(benchmark::State& s) { save(s, true, 1'000'000); }
void BM_Peer100k(benchmark::State& s) { peer(s, false, 100'000); }
void BM_Peer1M(benchmark::State& s) { peer(s, false, 1'000'000); }
void BM_Peer5M(benchmark::State& s) { peer(s, false, 5'000'000); }
void BM_PeerTiled1M(benchmark::State& s) { peer(s, true, 1'000'000); }
void BM_SaveInTurns1M(benchmark::State& s) { inTurns(s, false, 1'000'000); }
void BM_SaveInTurnsTiled1M(benchmark::State& s) { inTurns(s, true, 1'000'000); }
// CPU time of the calling thread, whatever the machine's load.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A post whose controller takes files of limited size, so the size check renders.
const PostProcessor& limitedPost() {
    for (const ControllerProfile& c : ControllerProfile::all())
        if (c.maxFileBytes && !c.posts.empty()) return c.posts.front();
    std::abort();
}

void BM_SheetMeasureStall1M(benchmark::State& state) {
    bench::Job job(false, 1'000'000);
    carve(job);
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    bench::SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(), [](const std::string&) { return std::nullopt; }};
    const auto generate = [&job](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&,
                                 std::shared_ptr<GenerationContext>) { return job.results.at(spec.id); };
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      generate, std::string("UTC")}};
    settings.setValue("export.post", limitedPost().id);
    model.document().mutate("Job", [&](Project& p) {
        p.job = job.project.job;
        p.toolpaths = job.project.toolpaths;
    });
    model.generation().computeAllStale();
    while (model.generation().results().size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    double mainMs = 0, mainCpuMs = 0, gapMs = 0, gapCpuMs = 0, totalMs = 0;
    for (auto _ : state) {
        ExportSheetModel sheet({.settings = model.settings(), .toolpaths = model.toolpaths(), .generation = model.generation(), .exports = model.exports(), .document = model.document(), .fields = model.fields(), .changes = model});
        QElapsedTimer whole;
        whole.start();
        const double cpuBefore = threadCpuMs();
        sheet.measure();
        const double call = double(whole.nsecsElapsed()) / 1e6;
        mainCpuMs = threadCpuMs() - cpuBefore;
        QElapsedTimer since;
        since.start();
        double longest = 0, busiest = 0, lastCpu = threadCpuMs();
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
            const double cpu = threadCpuMs();
            busiest = std::max(busiest, cpu - lastCpu);
            lastCpu = cpu;
        });
        probe.start();
        while (!sheet.lineCounts() || !sheet.largestFileBytes())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        mainMs = call;
        gapMs = longest;
        gapCpuMs = busiest;
        totalMs = double(whole.nsecsElapsed()) / 1e6;
        if (*sheet.largestFileBytes() <= 0) state.SkipWithError("nothing measured");
    }
    state.counters["mainCallMs"] = mainMs;
    state.counters["mainCallCpuMs"] = mainCpuMs;
    state.counters["longestGapMs"] = gapMs;
    // The main thread's most CPU time between two probes: a gap longer than
    // that is the machine's load, not the main thread's work.
    state.counters["longestGapCpuMs"] = gapCpuMs;
    state.counters["measureMs"] = totalMs;
    state.counters["mainShare"] = (mainMs + gapMs) / totalMs;
}
BENCHMARK(BM_SheetMeasureStall1M)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save5M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Peer5M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveTiled1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerTiled1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveInTurns1M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveInTurnsTiled1M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::GenerationContext::run(quarn::bench::defaultContext(),
                                         [&] { return quarn::bench::runBenchmarks(argc, argv); });
}
