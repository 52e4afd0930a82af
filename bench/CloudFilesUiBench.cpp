// The cloud files model with a large account: the merged Open Recent list
// (20 local entries, 10,000 cloud files) and one publish of 10,000 rows from
// the engine. One thread; the load average is printed beside the figures,
// which move with it. View figures join this program as the views come.
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "BenchApplication.h"
#include "BenchSupport.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/tests/fixtures/FixedCloudEngine.h"

namespace {

using namespace quarn;
namespace fs = std::filesystem;

constexpr int fileCount = 10'000;
constexpr int localCount = 20;

// Row i takes its id, path, size, hash and time from i, so the rows are distinct and the same on
// each run. Extensions repeat every five rows: f0, f5 and f10 end in .quarn, 2,000 of the 10,000
// in all.
std::vector<CloudFile> accountRows() {
    std::vector<CloudFile> rows;
    rows.reserve(fileCount);
    const std::vector<const char*> extensions = {"quarn", "png", "svg", "stl", "tap"};
    for (int i = 0; i < fileCount; ++i)
        rows.push_back(CloudFile::make("f" + std::to_string(i),
                                       "Designs/Design " + std::to_string(i) + "." + extensions[i % extensions.size()],
                                       std::nullopt, 1000 + i, "sha" + std::to_string(i), 800'000'000.0 + i,
                                       std::string("Workshop PC"), 1 + i % 7, i % 50 == 0));
    return rows;
}

// Members are destroyed in reverse order, so the model goes before the queue and the folder it was
// given. The hooks capture this, so a Rig has to stay where it was built.
struct Rig {
    QTemporaryDir folder;
    ManualTaskQueue queue{"com.quarn.bench.main", 0, 800'100'000};
    std::unique_ptr<CloudFilesModel> model;
    // Borrowed: openEngine hands ownership to the model and keeps this pointer for the setup
    // below. It is null until the model opens its engine.
    quarn::testing::FixedCloudEngine* engine = nullptr;
    std::function<void(const CloudAccountState&)> follow;

    Rig() {
        const fs::path support = folder.path().toStdString();
        model = std::make_unique<CloudFilesModel>(nullptr, support, queue);
        model->recents().setTemporaryFolder((support / "tmp").string());
        model->windowsAway = [] { return false; };
        // Renders and reports back in place, keeping the work on the one measured thread.
        model->renderThumbnail = [](auto render, auto done) { done(render()); };
        model->openEngine = [this](const CloudFilesModel::EngineSpec&) {
            auto made = std::make_unique<quarn::testing::FixedCloudEngine>();
            made->files = accountRows();
            made->storage = CloudFilesUsage{1, 2, 0, std::nullopt};
            engine = made.get();
            return made;
        };
        // The hooks are set before this call. The model's callback is kept in follow, which the
        // next line calls unchecked, so start() has to hand it over before returning.
        model->start([this](auto f) { follow = std::move(f); });
        follow(CloudAccountState::live("bench-account"));
        // Runs what the account change queued; the loop below already dereferences engine.
        queue.runPending();
        // Links go to i = 0, 4, 8, 12 and 16, that is to f0, f20, f40, f60 and f80. Multiples of
        // five are all .quarn rows, so a local design is paired with a cloud design.
        for (int i = 0; i < localCount; ++i) {
            const fs::path file = support / ("Local " + std::to_string(i) + ".quarn");
            fileio::writeFileAtomically(file.string(), "x");
            queue.advance(1);
            model->noteRecent(file);
            // Every fourth local design stands for one of the cloud files.
            if (i % 4 == 0) engine->linked[CloudFiles::key(file)] = {"f" + std::to_string(i * 5), "p", 1, "s"};
        }
        // The links were written straight into the engine, so the model publishes once more before
        // timing starts.
        model->publish();
    }
};

void BM_RecentDesigns(benchmark::State& state) {
    Rig rig;
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto menu = rig.model->recentDesigns();
        shown = menu.size();
        benchmark::DoNotOptimize(menu.data());
    }
    state.counters["entries"] = double(shown);
    state.counters["load"] = bench::loadAverage();
    state.counters["workers"] = 1;
}
BENCHMARK(BM_RecentDesigns)->Unit(benchmark::kMillisecond);

void BM_Publish(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        // Nothing changes between iterations, so this times republishing the same rows.
        rig.model->publish();
        benchmark::DoNotOptimize(rig.model->files().data());
    }
    state.counters["rows"] = double(rig.model->files().size());
    state.counters["load"] = bench::loadAverage();
    state.counters["workers"] = 1;
}
BENCHMARK(BM_Publish)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Named so that the application outlives every benchmark; an unnamed temporary would be gone
    // before the next line.
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
