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

namespace {

using namespace quarn;
namespace fs = std::filesystem;

constexpr int fileCount = 10'000;
constexpr int localCount = 20;

// Answers every read from fixed rows; a sync ends at once.
class BenchEngine final : public CloudFilesEngine {
public:
    std::vector<CloudFile> rows;
    std::map<std::string, CloudFileLink> linked;
    bool owns(const fs::path&) const override { return false; }
    std::vector<CloudFile> listing() const override { return rows; }
    CloudFilesStatus status() const override { return CloudFilesStatus::synced(); }
    std::optional<CloudFilesUsage> usage() const override { return CloudFilesUsage{1, 2, 0, std::nullopt}; }
    std::int64_t waiting() const override { return 0; }
    std::int64_t uploads() const override { return 0; }
    std::map<std::string, CloudFileLink> links() const override { return linked; }
    std::vector<CloudFilesNotice> takeNotices() override { return {}; }
    void sync(std::function<void()> done) override { done(); }
    void drain(std::function<void()> done) override { done(); }
    void enqueueDesign(const fs::path&, const std::optional<std::string>&) override {}
    void enqueueImport(const fs::path&, CloudFileKind, const std::optional<std::string>&) override {}
    void evict(const std::set<std::string>&) override {}
    void localCopy(const std::string&, Progress, CloudDone<fs::path> done) override { done({}); }
    void thumbnail(const std::string&, std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
    void trash(const std::string&, Failable done) override { done(nullptr); }
    void restore(const std::string&, Failable done) override { done(nullptr); }
    void deleteNow(const std::string&, Failable done) override { done(nullptr); }
    void forgetEverything(const std::set<std::string>&) override {}
};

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

struct Rig {
    QTemporaryDir folder;
    ManualTaskQueue queue{"com.quarn.bench.main", 0, 800'100'000};
    std::unique_ptr<CloudFilesModel> model;
    BenchEngine* engine = nullptr;
    std::function<void(const CloudAccountState&)> follow;

    Rig() {
        const fs::path support = folder.path().toStdString();
        model = std::make_unique<CloudFilesModel>(nullptr, support, queue);
        model->recents().setTemporaryFolder((support / "tmp").string());
        model->windowsAway = [] { return false; };
        model->renderThumbnail = [](auto render, auto done) { done(render()); };
        model->openEngine = [this](const CloudFilesModel::EngineSpec&) {
            auto made = std::make_unique<BenchEngine>();
            made->rows = accountRows();
            engine = made.get();
            return made;
        };
        model->start([this](auto f) { follow = std::move(f); });
        follow(CloudAccountState::live("bench-account"));
        queue.runPending();
        for (int i = 0; i < localCount; ++i) {
            const fs::path file = support / ("Local " + std::to_string(i) + ".quarn");
            fileio::writeFileAtomically(file.string(), "x");
            queue.advance(1);
            model->noteRecent(file);
            // Every fourth local design stands for one of the cloud files.
            if (i % 4 == 0) engine->linked[CloudFiles::key(file)] = {"f" + std::to_string(i * 5), "p", 1, "s"};
        }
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
    const quarn::bench::ApplicationScope<QCoreApplication> application(argv[0]);
    return quarn::bench::runBenchmarks(argc, argv);
}
