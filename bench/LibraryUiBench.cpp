// The Design Library panel over large catalogs: the ranked entries of a
// 20,000-entry catalog per redraw (and the whole panel redraw around them);
// how many card widgets live while 5,000 cards are scrolled to the middle
// (the grid paints its cards, so only the visible ones cost anything); and
// catalog thumbnails rendered per second on worker threads, against the same
// renders one after the other on the calling thread.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "ModelBenchSupport.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Library.h"

namespace {

using namespace quarn;

const char* const words[] = {"Oak",    "Leaf",  "Maple", "Coaster", "Sign",  "Star",   "Heart", "Wreath",
                             "Forest", "Mount", "River", "Tag",     "Plate", "Border", "Frame", "Letter"};

std::string leafSVG(int i) {
    // A closed outline of 64 curve-free points, a little different each time.
    std::string d = "M";
    for (int k = 0; k < 64; ++k) {
        const double a = k * 6.283185307 / 64;
        const double r = 20 + 6 * std::sin(a * (3 + i % 5)) + (i % 7);
        d += (k ? " L" : "") + std::to_string(25 + r * std::cos(a)) + " " + std::to_string(25 + r * std::sin(a));
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50mm\" height=\"50mm\" viewBox=\"0 0 50 50\"><path d=\"" +
           d + " Z\"/></svg>";
}

CatalogIndex catalogOf(int count) {
    CatalogIndex index;
    index.name = "Bench Catalog";
    index.categories = {{"signs", "Signs", std::nullopt}, {"leaves", "Leaves", std::nullopt}};
    for (int i = 0; i < count; ++i) {
        CatalogEntry e;
        e.id = "d" + std::to_string(i);
        e.title = std::string(words[i % 16]) + " " + words[(i / 16) % 16] + " " + std::to_string(i);
        e.summary = std::string("A ") + words[(i / 3) % 16] + " design for " + words[(i / 7) % 16];
        e.category = i % 2 ? "signs" : "leaves";
        e.tags = {words[(i / 5) % 16], words[(i / 11) % 16]};
        e.format = "svg";
        e.file = "files/d" + std::to_string(i) + ".svg";
        e.width = 50;
        e.height = 50;
        index.entries.push_back(std::move(e));
    }
    return index;
}

// An application model whose catalog address serves `count` entries from memory.
struct Scene {
    QTemporaryDir data;
    MemorySettingsStore settings;
    ManualTaskQueue clock;
    bench::SilentDialogs dialogs;
    ComputeBudgetProvider budget{std::make_unique<bench::CoolPower>(),
                                 [](const std::string&) { return std::nullopt; }};
    std::string index;
    int thumbnailRequests = 0;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LibraryPanel> panel;

    // Written without indentation: 20,000 entries pretty-printed pass the 8 MB an index may have.
    explicit Scene(int count) : index(nlohmann::json::parse(catalogOf(count).encoded()).dump()) {
        AppModel::Services services{settings, clock, dialogs, budget, std::vector<std::shared_ptr<QuarnPlugin>>{}, {},
                                    std::string("UTC"), AppPaths{data.path().toStdString()}};
        services.catalogFetch = [this](const std::string& url, std::optional<std::int64_t>,
                                       CatalogDone<std::string> done) {
            if (url == "https://bench.test/catalog/index.json") return done({index, nullptr});
            // Entries carry no picture of their own: each visible card asks for its design to draw one.
            if (url.find("/files/") != std::string::npos) ++thumbnailRequests;
            done({std::nullopt, std::make_exception_ptr(std::runtime_error("not served"))});
        };
        model = std::make_unique<AppModel>(std::move(services));
        model->designLibrary().library().settings().setCatalogAddress("https://bench.test/catalog");
        model->designLibrary().library().loadIfNeeded();
        if (const auto& error = model->designLibrary().library().loadError()) std::fprintf(stderr, "catalog: %s\n", error->c_str());
        panel = std::make_unique<LibraryPanel>(LibraryPanel::Facets{.stores = (*model).stores(), .imports = (*model).imports(), .designLibrary = (*model).designLibrary(), .document = (*model).document(), .editing = (*model).editing(), .messages = (*model).messages(), .changes = (*model)});
        panel->resize(320, 900);
        panel->show();
        QCoreApplication::processEvents();
    }
};

// Made by the first benchmark that needs it, taken down before main returns.
std::unique_ptr<Scene> big;

Scene& scene20k() {
    if (!big) big = std::make_unique<Scene>(20'000);
    return *big;
}

void BM_EntriesRanked(benchmark::State& state) {
    Scene& s = scene20k();
    s.model->designLibrary().library().setQuery(state.range(0) ? "oak" : "");
    for (auto _ : state) benchmark::DoNotOptimize(s.model->designLibrary().library().entries());
    state.SetLabel(state.range(0) ? "query oak" : "no query");
}
BENCHMARK(BM_EntriesRanked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// One keystroke's whole redraw: the model's change, the ranked entries, the cards handed to the grid.
void BM_PanelRedrawPerKeystroke(benchmark::State& state) {
    Scene& s = scene20k();
    int i = 0;
    for (auto _ : state) {
        s.model->designLibrary().library().setQuery(++i % 2 ? "oak" : "oa");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PanelRedrawPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

// Renders of missing catalog thumbnails, as the model draws them: import the
// design, then the 160-point picture at scale 2.
void renderOne(const ImporterRegistry& importers, const VectorPainter& painter, const std::string& svg, int i) {
    const auto importer = importers.importerForExtension("svg");
    const ImportedVectors vectors = importer->importVectors(svg, "d" + std::to_string(i) + ".svg");
    benchmark::DoNotOptimize(VectorThumbnail::png(vectors.paths, 160, 2, 0.08, painter));
}

void BM_ThumbnailsOnWorkers(benchmark::State& state) {
    Scene& s = scene20k();
    const ImporterRegistry& importers = s.model->designLibrary().library().importers();
    const QtVectorPainter painter;
    const int count = 200;
    std::vector<std::string> designs;
    for (int i = 0; i < count; ++i) designs.push_back(leafSVG(i));
    QThreadPool pool;
    if (state.range(0) > 0) pool.setMaxThreadCount(bench::workers(static_cast<int>(state.range(0))));
    double perSecond = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (state.range(0) == 0) {
            for (int i = 0; i < count; ++i) renderOne(importers, painter, designs[i], i);
        } else {
            for (int i = 0; i < count; ++i)
                pool.start([&, i] { renderOne(importers, painter, designs[static_cast<std::size_t>(i)], i); });
            pool.waitForDone();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        perSecond = std::max(perSecond, count / seconds);
    }
    state.counters["thumbnails_per_s"] = perSecond;
    state.SetLabel(state.range(0) ? std::to_string(state.range(0)) + " workers" : "calling thread");
}
BENCHMARK(BM_ThumbnailsOnWorkers)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    const quarn::bench::ApplicationScope<QApplication> application(argv[0]);
    {
        // Card widgets alive with 5,000 cards scrolled to the middle.
        Scene s(5'000);
        QListView* grid = s.panel->grid();
        QCoreApplication::processEvents();
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        s.panel->grab(); // paints the visible cards, which asks for their thumbnails
        QCoreApplication::processEvents();
        int visible = 0;
        const QRect view = grid->viewport()->rect();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->visualRect(grid->model()->index(r, 0)).intersects(view)) ++visible;
        // The delegate paints every card, so no card is a widget of its own.
        std::printf("5,000 cards scrolled to the middle: %d widgets under the grid, %d cards in view, "
                    "%d thumbnails asked for\n",
                    static_cast<int>(grid->viewport()->findChildren<QWidget*>().size()), visible,
                    s.thumbnailRequests);
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    big.reset();
    std::printf("load average: %.1f, hardware threads: %u\n", bench::loadAverage(),
                std::thread::hardware_concurrency());
    return 0;
}
