// The import and export flows through the application model: the vector
// import of a drawing with 50,000 paths (the importer and the flow on the
// main thread), and the finished piece of a 600 × 400 mm job written at best
// detail (seconds, peak memory, and the file's size against the estimate the
// sheet shows). STEP: a 20 MB assembly read and analysed (the worker's part)
// against OpenCASCADE reading and transferring the same file when Debian's
// libocct-data-exchange-dev is installed; the Import button's main-thread
// share, which takes the analysis without reading the file again; and saving
// a 20 MB STEP answer through the export flow against writing it plainly.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <fmt/format.h>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "StepAssembly.h"
#include "QuarnCore/STEP/STEPConversion.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/SVG/SVGVectorImporter.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "Turns.h"

#ifdef QUARN_HAVE_OCCT
#include <STEPControl_Reader.hxx>
#endif

namespace {

using namespace quarn;
using bench::CoolPower;
using bench::SilentDialogs;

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
    QTemporaryDir folder;
    const std::string path = folder.filePath("many.svg").toStdString();
    const std::string svg = manyPathsSVG(50'000);
    std::ofstream(path) << svg;
    // Each flow is followed by the importer alone, so the load falls on both alike.
    bench::Turns turns;
    turns.loadBefore = bench::loadAverage();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        turns.peer.push_back(
            bench::secondsTaken([&] { benchmark::DoNotOptimize(SVGVectorImporter().importVectors(svg, "many.svg")); }));
        state.ResumeTiming();
        turns.ours.push_back(bench::secondsTaken([&] { b->model.importVectors({path}); }));
        state.PauseTiming();
        state.counters["paths"] = static_cast<double>(b->model.document().project().paths.size());
        b.reset();
        state.ResumeTiming();
    }
    turns.loadAfter = bench::loadAverage();
    bench::reportTurns(state, "Vector import of 50,000 paths through the flow", "the importer alone", 1, turns);
}
BENCHMARK(BM_ImportVectors50000Paths)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ExportFinishedPieceBest(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        AppModel& m = b->model;
        ToolpathSpec spec;
        spec.id = Uuid::random();
        spec.kind = ToolpathKind::pocket;
        spec.tool = Tool::defaults().front();
        m.document().mutate("Job", [&](Project& p) {
            p.job.width = 600;
            p.job.height = 400;
            p.toolpaths.mutate().push_back(spec);
        });
        m.generation().compute(spec.id);
        while (!m.generation().results().contains(spec.id)) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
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

// The 20 MB assembly on disk, made once.
const std::string& stepAssemblyPath() {
    static QTemporaryDir folder;
    static const std::string path = [] {
        const std::string one = bench::assembly(1);
        const std::string path = folder.filePath("assembly-20MB.step").toStdString();
        std::ofstream(path, std::ios::binary) << bench::assembly(int(20e6 / double(one.size())));
        return path;
    }();
    return path;
}

double fileMB(const std::string& path) { return double(std::filesystem::file_size(path)) / 1e6; }

void BM_STEPReadAndAnalyse20MB(benchmark::State& state) {
    const std::string& path = stepAssemblyPath();
    std::size_t faces = 0;
    for (auto _ : state) faces = AppModel::readSTEPImport(path, STEPOutlines::View::top).analysis.faces.size();
    state.counters["MB"] = fileMB(path);
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_STEPReadAndAnalyse20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

#ifdef QUARN_HAVE_OCCT
// The peer: OpenCASCADE's reader on the same file, parsed and turned into shapes.
void BM_STEPOpenCascadeReadAndTransfer20MB(benchmark::State& state) {
    const std::string& path = stepAssemblyPath();
    int shapes = 0;
    for (auto _ : state) {
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) state.SkipWithError("OpenCASCADE couldn't read it");
        shapes = reader.TransferRoots();
    }
    state.counters["MB"] = fileMB(path);
    state.counters["roots"] = shapes;
}
BENCHMARK(BM_STEPOpenCascadeReadAndTransfer20MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Ours and OpenCASCADE in turns, both on the calling thread; above 1, ours takes longer.
void BM_STEPReadAgainstOpenCascade20MB(benchmark::State& state) {
    const std::string& path = stepAssemblyPath();
    for (auto _ : state)
        bench::reportTurns(
            state, "20 MB STEP read and analysed", "OpenCASCADE reading and transferring it", 1,
            bench::inTurns(
                5,
                [&] { benchmark::DoNotOptimize(AppModel::readSTEPImport(path, STEPOutlines::View::top).analysis.faces.size()); },
                [&] {
                    STEPControl_Reader reader;
                    if (reader.ReadFile(path.c_str()) == IFSelect_RetDone) benchmark::DoNotOptimize(reader.TransferRoots());
                }));
}
BENCHMARK(BM_STEPReadAgainstOpenCascade20MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#endif

// The Import button: the outlines of the prepared analysis imported on the main thread.
void BM_STEPImportButton20MB(benchmark::State& state) {
    static const STEPImport pending = AppModel::readSTEPImport(stepAssemblyPath(), STEPOutlines::View::top);
    std::size_t paths = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        state.ResumeTiming();
        b->model.runSTEPImport(pending, true, false, false);
        state.PauseTiming();
        paths = b->model.document().project().paths.size();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["paths"] = double(paths);
}
BENCHMARK(BM_STEPImportButton20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Saving as STEP: the plate's cuts go out and a 20 MB answer comes back at once; the
// flow checks it and writes it safely. Timed from the request to the file on disk.
// The peer: the same bytes written with one stream write.
void plainWrite(const std::string& to, const std::string& bytes) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void BM_STEPExportSave20MB(benchmark::State& state) {
    const std::string answer = fileio::readFile(stepAssemblyPath()).value_or("");
    // Each save is followed by the plain write, so the load falls on both alike.
    bench::Turns turns;
    turns.loadBefore = bench::loadAverage();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<FlowBench>();
        AppModel& m = b->model;
        const STEPImport plate =
            AppModel::readSTEPImport(std::string(QUARN_FIXTURES_DIR) + "/step/plate.step", STEPOutlines::View::top);
        m.runSTEPImport(plate, true, true, false);
        for (const auto& spec : *m.document().project().toolpaths) m.generation().compute(spec.id);
        while (m.generation().results().size() < m.document().project().toolpaths->size())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m.stepExporterOverride = std::make_shared<FixedSTEPExporter>(answer, 0, b->clock);
        QTemporaryDir folder;
        const std::string to = folder.filePath("part.step").toStdString();
        std::optional<bool> saved;
        state.ResumeTiming();
        turns.ours.push_back(bench::secondsTaken([&] {
            m.startSTEPExport(std::nullopt, to, [&](bool ok) { saved = ok; });
            while (!saved) {
                b->clock.runPending();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }));
        state.PauseTiming();
        if (!*saved || std::filesystem::file_size(to) != answer.size()) state.SkipWithError("not saved");
        const std::string plain = folder.filePath("plain.step").toStdString();
        turns.peer.push_back(bench::secondsTaken([&] { plainWrite(plain, answer); }));
        b.reset();
        state.ResumeTiming();
    }
    turns.loadAfter = bench::loadAverage();
    bench::reportTurns(state, "20 MB STEP answer saved through the export flow", "one plain write of the bytes", 1, turns);
    state.counters["MB"] = double(answer.size()) / 1e6;
}
BENCHMARK(BM_STEPExportSave20MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_STEPPlainWrite20MB(benchmark::State& state) {
    const std::string answer = fileio::readFile(stepAssemblyPath()).value_or("");
    QTemporaryDir folder;
    const std::string to = folder.filePath("plain.step").toStdString();
    for (auto _ : state) plainWrite(to, answer);
}
BENCHMARK(BM_STEPPlainWrite20MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    bench::RatioReporter reporter;
    if (!bench::runReported(argc, argv, reporter)) return 1;
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
        const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(peer);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            fmt::print("{}: {:.3f} s, {:.2f}x {} ({:.3f} s)\n", ours, a->second, a->second / b->second, what, b->second);
    };
    // A share of the work, not a peer: the button against the read it no longer repeats.
    ratio("BM_STEPImportButton20MB/iterations:3/real_time", "BM_STEPReadAndAnalyse20MB/iterations:2/real_time",
          "reading and analysing it");
    return 0;
}
