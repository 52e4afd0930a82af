// The import and export flows through the application model: the vector
// import of a drawing with 50,000 paths (the importer and the flow on the
// main thread), and the finished piece of a 600 × 400 mm job written at best
// detail (seconds, peak memory, and the file's size against the estimate the
// sheet shows). The STEP import's main-thread share comes with the STEP reader.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Import/SVG/SVGVectorImporter.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnUI/model/AppModel.h"

namespace {

using namespace quarn;
using bench::CoolPower;
using bench::SilentDialogs;

QCoreApplication& flowApp() {
    static int argc = 1;
    static char name[] = "ImportFlowBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct FlowBench {
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<CoolPower>(), [](const std::string&) { return std::nullopt; }};
    QTemporaryDir data;
    // Every toolpath's result comes at once, without moves: the piece is the whole material.
    AppModel model{AppModel::Services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{},
                                      [](const ToolpathSpec& spec, const Project&, const ToolpathRegistry&,
                                         std::shared_ptr<GenerationContext>) {
                                          ToolpathResult r;
                                          r.specID = spec.id;
                                          r.tool = spec.tool;
                                          return r;
                                      },
                                      std::string("UTC"), AppPaths{data.path().toStdString()}}};
};

std::string manyPathsSVG(int count) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000mm\" height=\"2000mm\" "
                      "viewBox=\"0 0 2000 2000\">";
    for (int i = 0; i < count; ++i) {
        const int x = (i % 250) * 8, y = (i / 250) * 8;
        svg += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) + " l5 0 l0 5 l-5 0 z\"/>";
    }
    return svg + "</svg>";
}

// The flow against the importer alone: what the flow adds to reading the file.
void BM_ImportVectors50000Paths(benchmark::State& state) {
    flowApp();
    QTemporaryDir folder;
    const std::string path = folder.filePath("many.svg").toStdString();
    const std::string svg = manyPathsSVG(50'000);
    std::ofstream(path) << svg;
    double importerSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SVGVectorImporter().importVectors(svg, "many.svg"));
        importerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
        b->model.importVectors({path});
        state.PauseTiming();
        state.counters["paths"] = static_cast<double>(b->model.project().paths.size());
        b.reset();
        state.ResumeTiming();
    }
    state.counters["importer alone s"] = importerSeconds;
}
BENCHMARK(BM_ImportVectors50000Paths)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExportFinishedPieceBest(benchmark::State& state) {
    flowApp();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        AppModel& m = b->model;
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = ToolpathKind::pocket;
        spec.tool = Tool::defaults().front();
        m.mutate("Job", [&](Project& p) {
            p.job.width = 600;
            p.job.height = 400;
            p.toolpaths.mutate().push_back(spec);
        });
        m.compute(spec.id);
        while (!m.results().contains(spec.id)) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const MeshSolid::Estimate estimate = m.modelExportEstimate(ModelExportKind::piece, ModelExportDetail::best);
        QTemporaryDir folder;
        const std::string target = folder.filePath("piece.3mf").toStdString();
        std::optional<bool> written;
        const auto t0 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        const double peak = bench::peakMemoryOfMB([&] {
            m.exportModel(ModelExportFormat::threeMF, ModelExportKind::piece, ModelExportDetail::best, target,
                          [&](bool ok) { written = ok; });
            while (!written) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        });
        state.PauseTiming();
        state.counters["s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["peak MB"] = peak;
        state.counters["bytes / estimate"] =
            static_cast<double>(std::filesystem::file_size(target)) / static_cast<double>(estimate.zippedBytes);
        state.counters["triangles"] = static_cast<double>(estimate.triangles);
        b.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportFinishedPieceBest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
