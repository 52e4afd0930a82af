// The tool library's per-keystroke search, the normalisation of a large
// vendor import, the bit advice on a large pocket, and the Tool Library
// sheet at 1,000 and 20,000 bits: a keystroke in "Name" (written through the
// store and redrawn; also with every bit marked for every material), the tree rebuilt after a change, and the first show.
// The sheet's figures are set beside encoding and writing the same library
// directly, the least a keystroke must do, each run followed by one of those.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "BenchApplication.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Tools/ToolMaterialFamily.h"
#include "QuarnCore/Tools/ToolSearch.h"
#include "QuarnKit/Widgets/SmallFields.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/toollibrary/ToolEditor.h"
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/toollibrary/ToolListView.h"
#include "Turns.h"

namespace {

// A vendor-like library: a few providers, shank tiers, materials and bit types.
std::vector<quarn::Tool> vendorLibrary(int count) {
    static const char* providers[] = {"Amana Tool Database V2", "Whiteside Tools Catalog 2024", "SpeTool",
                                      "Acme Router Bits", "IDC Tool Master"};
    static const char* tiers[] = {"1/4 in Shank", "1/2\" Shank", "8mm Shank", "Imperial", "Metric"};
    static const char* materials[] = {"Hardwood", "softwod", "Plastics", "Aluminum", "MDF"};
    static const char* types[] = {"End Mills", "down cut end mill", "V-Bits", "Ball Nose", "Compression"};
    std::vector<quarn::Tool> tools;
    for (int i = 0; i < count; ++i) {
        quarn::Tool t;
        t.id = quarn::Uuid::random();
        t.type = i % 3 == 0 ? quarn::ToolType::vBit : quarn::ToolType::endMill;
        t.diameter = (i % 2 ? 25.4 / 64 : 1.0) * (1 + i % 40);
        t.angle = 30 + 15 * (i % 5);
        t.name = std::string(i % 4 ? "Spiral " : "Downcut PN: ") + std::to_string(46000 + i) + " " +
                 std::to_string(1 + i % 8) + "/8 flute";
        t.group = std::string(providers[i % 5]) + " / " + tiers[(i / 5) % 5] + " / " + materials[(i / 25) % 5] +
                  " / " + types[(i / 125) % 5];
        tools.push_back(std::move(t));
    }
    return tools;
}

void BM_ToolSearchKeystroke(benchmark::State& state) {
    const auto tools = vendorLibrary(static_cast<int>(state.range(0)));
    const std::string query = "spiral 1/4 end";
    std::size_t n = 0;
    for (auto _ : state) {
        // The picker ranks on every keystroke: each prefix of the query in turn.
        n = n % query.size() + 1;
        auto matches = quarn::ToolSearch::rank(tools, query.substr(0, n), 12);
        benchmark::DoNotOptimize(matches.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_NormalizeVendorImport(benchmark::State& state) {
    const auto tools = vendorLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = quarn::ToolHierarchy::normalizeTools(tools, false);
        benchmark::DoNotOptimize(result.first.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A pocket of 200 shapes spread over 700 x 420 mm, so the narrow-area grid is
// held at the 1,500,000-cell cap: squares with a 4 mm or a 2.5 mm slot beside
// each, which a quarter-inch end mill cannot enter. The library repeats sizes,
// as real libraries do, so the search meets the same clearance question often.
void BM_AdvisePocket(benchmark::State& state) {
    quarn::JobSetup job = quarn::Project().job;
    job.units = quarn::Units::millimeters;
    job.thickness = 18;
    quarn::Project project(job);
    quarn::ToolpathSpec spec;
    spec.id = quarn::Uuid::random();
    spec.kind = quarn::ToolpathKind("pocket");
    spec.tool.name = "Spiral 1/4 in";
    spec.tool.diameter = 6.35;
    spec.cutDepth = 6;
    for (int i = 0; i < 200; ++i) {
        const double x = (i % 20) * 35.0, y = (i / 20) * 42.0;
        const bool slot = i % 2 == 1;
        const double w = !slot ? 25 : i % 4 == 1 ? 4 : 2.5, h = slot ? 30 : 25;
        const quarn::Uuid id = quarn::Uuid::random();
        project.paths.push_back(quarn::VectorPath(id, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true));
        spec.pathIDs.push_back(id);
    }
    quarn::BitAdvisor::Context context;
    const double sizes[] = {12.7, 9.525, 8, 6.35, 6, 5, 4.7625, 4, 3.175, 3, 2, 1.5875};
    for (int i = 0; i < 240; ++i) {
        quarn::Tool t;
        t.id = quarn::Uuid::random();
        t.type = i % 4 == 3 ? quarn::ToolType::ballNose : quarn::ToolType::endMill;
        t.diameter = sizes[i % 12];
        t.name = "Bit " + std::to_string(i);
        if (i % 3 == 0) t.group = "Amana / Imperial / End Mills";
        context.library.push_back(std::move(t));
    }
    std::int64_t hits = 0, cells = 0, findings = 0;
    for (auto _ : state) {
        quarn::BitAdvisor::Analysis analysis(spec, project, std::nullopt, context);
        analysis.run();
        hits = analysis.fitMemoHits;
        cells = analysis.narrow ? std::int64_t{analysis.narrow->nx()} * analysis.narrow->ny() : 0;
        findings = static_cast<std::int64_t>(analysis.findings.size());
        benchmark::DoNotOptimize(analysis.findings.data());
    }
    state.counters["gridCells"] = static_cast<double>(cells);
    state.counters["memoAnswers"] = static_cast<double>(hits);
    state.counters["findings"] = static_cast<double>(findings);
}

} // namespace

BENCHMARK(BM_AdvisePocket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolSearchKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeVendorImport)->Arg(20000)->Unit(benchmark::kMillisecond);

namespace {

void settleEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// An application model whose tool library holds `count` vendor bits in a temporary folder.
struct SheetBench {
    QTemporaryDir dir;
    quarn::MemorySettingsStore settings;
    quarn::ManualTaskQueue clock;
    quarn::bench::SilentDialogs dialogs;
    quarn::ComputeBudgetProvider budget{std::make_unique<quarn::bench::CoolPower>(),
                                        [](const std::string&) { return std::nullopt; }};
    std::unique_ptr<quarn::AppModel> model;

    // `marked`: every bit marked by hand for every material, so that each
    // collection's material ticks read as set and look at every bit.
    explicit SheetBench(int count, bool marked = false) {
        model = std::make_unique<quarn::AppModel>(quarn::AppModel::Services{
            settings, clock, dialogs, budget, std::vector<std::shared_ptr<quarn::QuarnPlugin>>{}, {},
            std::string("UTC"), quarn::AppPaths{dir.path().toStdString()}, std::string("en_US"), std::nullopt, true});
        auto tools = vendorLibrary(count);
        if (marked)
            for (quarn::Tool& t : tools) {
                std::vector<quarn::ToolMaterial> all;
                for (auto f : quarn::ToolMaterialFamily::allCases)
                    for (auto m : quarn::ToolMaterialFamily(f).materials()) all.push_back(m);
                t.materials = all;
            }
        model->stores().toolLibrary().setTools(std::move(tools));
    }
};

// The peer: encode the list and write the file, as every change must.
double encodeAndWriteMs(const std::vector<quarn::Tool>& tools, const std::filesystem::path& file) {
    const auto start = std::chrono::steady_clock::now();
    const std::string data = quarn::Tool::libraryData(tools);
    std::ofstream(file, std::ios::binary) << data;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SheetNameKeystroke(benchmark::State& state) {
    SheetBench b(static_cast<int>(state.range(0)), state.range(1) != 0);
    quarn::ToolLibrarySheet sheet({.plugins = b.model->plugins(), .clock = b.model->clock(), .dialogs = b.model->dialogs(), .stores = b.model->stores(), .document = b.model->document(), .messages = b.model->messages(), .view = b.model->view(), .changes = *b.model}, b.model->stores().toolLibrary().tools()[state.range(0) / 2].id);
    sheet.resize(1100, 760);
    sheet.show();
    settleEvents();
    auto* name = sheet.editor()->findChild<quarn::WrappingField*>("Name");
    // Each keystroke and its peer in turns, the one going first swapping every
    // keystroke, so the load and warm caches fall on both alike.
    quarn::bench::Turns turns;
    turns.loadBefore = quarn::bench::loadAverage();
    int keys = 0;
    for (auto _ : state) {
        auto peer = [&] {
            state.PauseTiming();
            turns.peer.push_back(encodeAndWriteMs(b.model->stores().toolLibrary().tools(),
                                                  b.dir.filePath("peer.json").toStdString()) /
                                 1e3);
            state.ResumeTiming();
        };
        if (keys++ % 2 == 1) peer();
        const auto start = std::chrono::steady_clock::now();
        name->moveCursor(QTextCursor::End);
        name->insertPlainText("x");
        settleEvents();
        turns.ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (keys % 2 == 1) peer();
    }
    turns.loadAfter = quarn::bench::loadAverage();
    state.counters["worst ms"] = *std::max_element(turns.ours.begin(), turns.ours.end()) * 1e3;
    quarn::bench::reportTurns(state, fmt::format("Keystroke in Name at {} bits{}", state.range(0),
                                                 state.range(1) ? ", every bit marked" : ""),
                              "encode and write", 1, turns);
}

void BM_SheetTreeRebuild(benchmark::State& state) {
    SheetBench b(static_cast<int>(state.range(0)));
    quarn::ToolListView list;
    list.resize(430, 600);
    list.show();
    auto tools = b.model->stores().toolLibrary().tools();
    quarn::bench::Turns turns;
    turns.loadBefore = quarn::bench::loadAverage();
    for (auto _ : state) {
        tools[tools.size() / 2].name += "x";
        turns.ours.push_back(quarn::bench::secondsTaken([&] { list.setTools(tools); }));
        state.PauseTiming();
        turns.peer.push_back(encodeAndWriteMs(tools, b.dir.filePath("peer.json").toStdString()) / 1e3);
        state.ResumeTiming();
    }
    turns.loadAfter = quarn::bench::loadAverage();
    quarn::bench::reportTurns(state, fmt::format("Tree rebuilt at {} bits", state.range(0)), "encode and write", 1, turns);
}

void BM_SheetFirstShow(benchmark::State& state) {
    SheetBench b(static_cast<int>(state.range(0)));
    const auto firstShow = [&] {
        quarn::ToolLibrarySheet sheet({.plugins = b.model->plugins(), .clock = b.model->clock(), .dialogs = b.model->dialogs(), .stores = b.model->stores(), .document = b.model->document(), .messages = b.model->messages(), .view = b.model->view(), .changes = *b.model}, std::nullopt);
        sheet.resize(1100, 760);
        sheet.show();
        settleEvents();
    };
    for (auto _ : state) firstShow();
    // Then in turns with its peer, past the library's timed loop.
    const std::string peerFile = b.dir.filePath("peer.json").toStdString();
    const auto tools = b.model->stores().toolLibrary().tools();
    quarn::bench::reportTurns(state, fmt::format("First show at {} bits", state.range(0)), "encode and write", 1,
                              quarn::bench::inTurns(5, firstShow, [&] { encodeAndWriteMs(tools, peerFile); }));
}

} // namespace

BENCHMARK(BM_SheetNameKeystroke)->Args({1000, 0})->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SheetTreeRebuild)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SheetFirstShow)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
