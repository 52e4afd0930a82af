// Export plans of large jobs: an untiled job with two bits and 100 k moves, a
// 3 × 3 tiled job with registration and 1 M moves, and the same merged into
// one file per tile; the run-sheet steps through the application model, cold
// and remembered; the staleness pass over ticked steps; and the estimate of a
// 4,999-move file, which is timed on the caller's thread. Each run prints a
// fingerprint of what it made. Goals: remembered steps under 50 µs, the
// 4,999-move estimate under a 16 ms frame.

#include <functional>
#include <map>
#include <set>

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "BenchApplication.h"
#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/DialogService.h"
#include "ExportJobSupport.h"
#include "ModelBenchSupport.h"

namespace {

using namespace quarn;

using bench::SilentDialogs;
using bench::CoolPower;
using bench::Job;

// Folds the file count, the titles with their suffixes and the move count of each item into one
// number. The multiply by 31 makes the order of files count too. Coordinates are not read, so a
// plan that only shifts its moves keeps its fingerprint, and std::hash may give other values with
// another standard library.
std::size_t fingerprint(const std::vector<ExportFile>& plan) {
    std::size_t h = plan.size();
    for (const ExportFile& f : plan) {
        h = h * 31 + std::hash<std::string>{}(f.title + f.suffix);
        for (const auto& it : f.items) h = h * 31 + it.result.moves.size();
    }
    return h;
}

// Builds the job and looks up the post before the loop, so the time covers planning and the light
// fingerprint pass. The counters hold the last iteration's values.
void plan(benchmark::State& state, bool tiled, std::size_t moves, const char* postID) {
    const Job job(tiled, moves);
    // The lookup is dereferenced unchecked, so postID must name a registered post.
    const PostProcessor post = *PostProcessorRegistry::shared().post(postID);
    std::size_t files = 0, print = 0;
    for (auto _ : state) {
        const auto p = ExportPlan::basic(job.context(), post);
        files = p.size();
        print = fingerprint(p);
        benchmark::DoNotOptimize(p);
    }
    state.counters["files"] = double(files);
    // The last six digits are enough to compare runs by eye: 123456789 is shown as 456789.
    state.counters["fingerprint"] = double(print % 1000000);
}

void BM_PlanUntiled100k(benchmark::State& s) { plan(s, false, 100'000, "grbl-mm"); }
void BM_PlanTiled3x3OneMillion(benchmark::State& s) { plan(s, true, 1'000'000, "grbl-mm"); }
// The same job as the one above; only the post differs, and with it the number of files.
void BM_PlanTiled3x3Merged(benchmark::State& s) { plan(s, true, 1'000'000, "mach3-mm"); }
BENCHMARK(BM_PlanUntiled100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanTiled3x3OneMillion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanTiled3x3Merged)->Unit(benchmark::kMillisecond);

void BM_Estimate4999Moves(benchmark::State& state) {
    // Job splits its moves between two toolpaths, so 9,998 gives 4,999 to each, and only the first
    // goes into the file.
    const Job job(false, 4999 * 2);
    ExportFile f;
    f.job = job.project.job;
    const ToolpathSpec& spec = job.project.toolpaths->front();
    f.items.push_back(PostToolpath{spec, job.results.at(spec.id)});
    double seconds = 0;
    for (auto _ : state) {
        // A new cache each time keeps an earlier answer from being reused. Both runners call their
        // task at once, so work handed to them stays on this thread and inside the timing.
        JobTimeCache cache([](JobTimeCache::Task t) { t(); }, [](JobTimeCache::Task t) { t(); });
        seconds = JobTimes::gcodeSeconds(cache, f, PostProcessor::grblMM(), 5000);
    }
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_Estimate4999Moves)->Unit(benchmark::kMillisecond);

// The tiled job on the application model, with every result published.
struct ModelJob {
    // The model is built from these four members, so they are declared before it: members are
    // destroyed in reverse order, which ends the model first.
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    std::unique_ptr<AppModel> model;
    std::set<Uuid> ids;

    ModelJob() {
        // Stored before the model is built, so the post is already chosen when the model starts.
        settings.setValue("export.post", std::string("grbl-mm"));
        model = std::make_unique<AppModel>(AppModel::Services{settings, clock, dialogs, budget,
                                                              std::vector<std::shared_ptr<QuarnPlugin>>{}, {},
                                                              std::string("UTC")});
        const Job job(true, 100'000);
        model->document().setProject(job.project);
        for (const ToolpathSpec& s : *model->document().project().toolpaths) {
            // The specs are read back from the document and matched to results by id; at() throws
            // if an id has no result.
            model->generation().publish(job.results.at(s.id), s, model->document().project());
            ids.insert(s.id);
        }
    }
};

void BM_RunSheetStepsCold(benchmark::State& state) {
    ModelJob j;
    std::size_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Flipping the tool change setting, with the timer paused, alters an input of the steps so
        // that the timed call has to make them again. Iterations alternate between on and off, so
        // the time averages both and the counter shows the last one.
        j.model->exports().setToolChangeSettings(ToolChangeSettings{!j.model->exports().toolChangeSettings().enabled});
        state.ResumeTiming();
        steps = j.model->exports().runSheetSteps().size();
    }
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_RunSheetStepsCold)->Unit(benchmark::kMillisecond);

void BM_RunSheetStepsRemembered(benchmark::State& state) {
    ModelJob j;
    // This untimed call makes the steps once, leaving only repeat calls in the loop.
    j.model->exports().runSheetSteps();
    for (auto _ : state) benchmark::DoNotOptimize(j.model->exports().runSheetSteps());
}
BENCHMARK(BM_RunSheetStepsRemembered)->Unit(benchmark::kMicrosecond);

void BM_StalenessPassWithTicks(benchmark::State& state) {
    ModelJob j;
    std::vector<std::string> keys;
    for (const RunSheetStep& s : j.model->exports().runSheetSteps()) keys.push_back(s.id);
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing removes the ticks, so they are set again, untimed, before each pass. The steps
        // passed to the clearing call were already made while the keys were collected.
        j.model->exports().tickRunSheetSteps(keys);
        state.ResumeTiming();
        j.model->exports().clearRunSheetDone(j.ids, j.model->exports().runSheetSteps());
    }
    state.counters["ticked"] = double(keys.size());
}
BENCHMARK(BM_StalenessPassWithTicks)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
