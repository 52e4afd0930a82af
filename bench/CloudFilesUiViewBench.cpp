// The cloud files browser over an account of 10,000 files: the listing
// recomputed at each keystroke of a search (`shown`, one pass and one sort,
// no cache), against the floor of one pass copying the rows (also in turns);
// and one refresh of the sheet's view over the 10,000 rows (its lazy grid
// builds the first tiles only).

#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>
#include <QApplication>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "Turns.h"
#include "QuarnUI/cloud/CloudFilesBrowse.h"
#include "QuarnUI/cloud/CloudFilesSheet.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/tests/fixtures/FixedCloudEngine.h"

namespace {

using namespace quarn;
namespace B = CloudFilesBrowse;

constexpr int fileCount = 10'000;
const char* const typed = "walnut sign";

std::vector<CloudFile> accountFiles() {
    static const char* const words[] = {"Walnut", "Oak", "Maple", "Cherry", "Sign", "Tray", "Coaster", "Plaque"};
    static const char* const ends[] = {".quarn", ".svg", ".png", ".stl", ".crv3d", ".tap"};
    std::vector<CloudFile> files;
    files.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i) {
        const std::string folder = i % 3 ? "Designs" : (i % 2 ? "Imports" : "Designs/Signs");
        const std::string name = std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " Part " + std::to_string(i) +
                                 ends[i % 6];
        CloudFile f = CloudFile::make("id" + std::to_string(i), folder + "/" + name, std::nullopt, 1000 + i, "sha",
                                      819'000'000.0 - (i * 37 % 5000) * 60.0, std::string("Workshop PC"), 1);
        f.deleted = i % 50 == 0;
        files.push_back(std::move(f));
    }
    return files;
}

const B::Accepts general{{CloudFileKind::design, CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::model,
                          CloudFileKind::picture},
                         std::nullopt};

void printConditions(benchmark::State& state) {
    state.counters["load"] = quarn::bench::loadAverage();
    state.counters["workers"] = 1; // all of it on the calling thread
}

// One keystroke: the listing for the search text typed so far, newest first.
void shownPerKeystroke(benchmark::State& state) {
    const std::vector<CloudFile> files = accountFiles();
    const std::string text = typed;
    std::size_t kept = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= text.size(); ++n) kept += B::shown(files, general, B::Filter::all(), text.substr(0, n), B::Sort::date).size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["ms_per_keystroke"] =
        benchmark::Counter(double(state.iterations() * text.size()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    printConditions(state);
}
BENCHMARK(shownPerKeystroke)->Unit(benchmark::kMillisecond);

// The same keystrokes sorted by name (one collation key per listed file).
void shownByNamePerKeystroke(benchmark::State& state) {
    const std::vector<CloudFile> files = accountFiles();
    const std::string text = "part";
    std::size_t kept = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= text.size(); ++n) kept += B::shown(files, general, B::Filter::all(), text.substr(0, n), B::Sort::name).size();
        benchmark::DoNotOptimize(kept);
    }
    state.counters["ms_per_keystroke"] =
        benchmark::Counter(double(state.iterations() * text.size()) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    printConditions(state);
}
BENCHMARK(shownByNamePerKeystroke)->Unit(benchmark::kMillisecond);

// One keystroke's listing (the last of the typed text) in turns with the floor,
// a hundred of each a run; above 1, the listing takes longer.
void shownAgainstFloor(benchmark::State& state) {
    const std::vector<CloudFile> files = accountFiles();
    const std::string text = typed;
    for (auto _ : state) {
        const quarn::bench::Turns t = quarn::bench::inTurns(
            9,
            [&] {
                for (int k = 0; k < 100; ++k)
                    benchmark::DoNotOptimize(B::shown(files, general, B::Filter::all(), text, B::Sort::date).size());
            },
            [&] {
                for (int k = 0; k < 100; ++k) {
                    std::vector<CloudFile> copy(files.begin(), files.end());
                    benchmark::DoNotOptimize(copy.data());
                }
            });
        quarn::bench::reportTurns(state, "100 listings of 10,000 files", "copying the rows", 1, t);
    }
}
BENCHMARK(shownAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor: one pass copying every row, no test and no sort.
void copyFloor(benchmark::State& state) {
    const std::vector<CloudFile> files = accountFiles();
    for (auto _ : state) {
        std::vector<CloudFile> copy(files.begin(), files.end());
        benchmark::DoNotOptimize(copy.data());
    }
    printConditions(state);
}
BENCHMARK(copyFloor)->Unit(benchmark::kMillisecond);

// One refresh of the browser's view over the 10,000 rows, as after a publish.
void viewRefresh(benchmark::State& state) {
    ManualTaskQueue clock("com.quarn.bench", 0, 819'374'400);
    const ScratchFolder scratch("cloud-files-ui-view-bench");
    const std::filesystem::path folder = scratch / "cloud";
    CloudFilesModel cloud([] { return nullptr; }, folder, clock);
    cloud.openEngine = [](const CloudFilesModel::EngineSpec&) {
        auto engine = std::make_unique<quarn::testing::FixedCloudEngine>();
        engine->files = accountFiles();
        return engine;
    };
    cloud.use(CloudAccountState::live("bench"));
    clock.runPending();
    CloudPick pick;
    pick.title = "Tavren Cloud";
    pick.verb = "Open";
    pick.kinds = general.kinds;
    CloudFilesSheet sheet(cloud, clock, pick, [](std::function<void()>) {}, std::nullopt);
    sheet.show();
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        // A changed selection forces every listed tile's state to be worked out again.
        sheet.select(flip ? "id1" : "id2");
        flip = !flip;
    }
    state.counters["rows"] = double(sheet.shown().size());
    state.counters["tiles_built"] = double(sheet.tiles().size());
    printConditions(state);
}
BENCHMARK(viewRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
