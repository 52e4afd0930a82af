// The user's stores at their sizes: a 10,000-bit tool library loaded, edited
// and merged into, and 50 custom posts of 4,096 bytes reloaded from the synced
// preferences. Each is set beside a peer doing the least the same work needs
// (parsing or writing the same bytes directly), the two in turns, and the
// ratios of their minima are printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolHierarchyMigration.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "Turns.h"

namespace {

namespace fs = std::filesystem;
using quarn::Tool;

std::vector<Tool> shopLibrary(int count, const std::string& drawer = "Drawer ") {
    std::vector<Tool> tools;
    tools.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Tool t;
        t.id = quarn::Uuid::random();
        t.name = "Spiral " + std::to_string(i) + " " + std::to_string(1 + i % 8) + "/8 flute";
        t.type = i % 3 == 0 ? quarn::ToolType::vBit : quarn::ToolType::endMill;
        t.diameter = 1 + (i % 40) * 0.5;
        t.group = "Shop / " + drawer + std::to_string(i % 20);
        tools.push_back(std::move(t));
    }
    return tools;
}

struct LibraryFolder {
    fs::path dir = fs::temp_directory_path() / ("userstores-bench-" + quarn::Uuid::random().string());
    fs::path file = dir / "tools.json";
    quarn::MemorySettingsStore settings;
    LibraryFolder(const std::vector<Tool>& tools) {
        fs::create_directories(dir);
        std::ofstream(file) << Tool::libraryData(tools);
        // The one-time steps are done: the bench measures the everyday load.
        settings.setValue(quarn::ToolLibrary::laserFlagKey(file), true);
        settings.setValue(quarn::ToolHierarchyMigration::defaultsKey(file), true);
    }
    ~LibraryFolder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::unique_ptr<quarn::ToolLibrary> open() {
        return std::make_unique<quarn::ToolLibrary>(file, settings, [] { return std::chrono::system_clock::now(); }, "UTC");
    }
};

void BM_LibraryLoad(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    for (auto _ : state) benchmark::DoNotOptimize(folder.open());
}

// Peer: read and decode the same file, nothing else.
void peerDecode(const LibraryFolder& folder) {
    std::ifstream in(folder.file);
    const auto json = nlohmann::json::parse(in);
    std::vector<Tool> tools;
    for (const auto& j : json) tools.push_back(Tool::fromJson(j));
    benchmark::DoNotOptimize(tools.data());
}

void BM_PeerDecode(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    for (auto _ : state) peerDecode(folder);
}

// One edit as the application makes it: writes are coalesced and done off
// the main thread, so the edit itself never encodes.
void BM_LibraryEdit(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    quarn::ManualTaskQueue main; // outlives the library, which writes what is due when it goes
    auto library = folder.open();
    library->deferWrites(main);
    int n = 0;
    for (auto _ : state) {
        auto tools = library->tools();
        tools[std::size_t(n++ % 100)].name += "!";
        library->setTools(std::move(tools));
    }
}

// The write a run of edits comes to, done at once on the calling thread.
void BM_LibraryEditWritten(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    auto library = folder.open();
    int n = 0;
    for (auto _ : state) {
        auto tools = library->tools();
        tools[std::size_t(n++ % 100)].name += "!";
        library->setTools(std::move(tools));
    }
}

// Peer: encode the list and write it with a plain stream, not atomically.
void BM_PeerWrite(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    const auto tools = shopLibrary(10000);
    for (auto _ : state) std::ofstream(folder.file) << Tool::libraryData(tools);
}

void BM_LibraryMerge(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto library = folder.open();
        // Half already held, half new: every key is looked up, 500 are added
        // (and the whole file is written once).
        auto incoming = shopLibrary(500);
        const auto fresh = shopLibrary(500, "Tray " + std::to_string(round++) + " ");
        incoming.insert(incoming.end(), fresh.begin(), fresh.end());
        state.ResumeTiming();
        benchmark::DoNotOptimize(library->merge(incoming));
    }
}

std::shared_ptr<quarn::MemoryPrefsStore> fiftyLongPosts() {
    auto store = std::make_shared<quarn::MemoryPrefsStore>();
    quarn::SyncedPrefs prefs(store, [] { return std::chrono::system_clock::now(); });
    for (int i = 0; i < 50; ++i) {
        quarn::CustomPost p = quarn::CustomPost::blank();
        p.id = "bench" + std::to_string(100 + i);
        p.name = "Post " + std::to_string(i);
        p.header = std::string(std::size_t(quarn::CustomPost::maxBytes - p.byteCount()), 'x');
        prefs.setJSON(p.jsonText(), p.prefKey());
    }
    return store;
}

void postsReload(quarn::SyncedPrefs& prefs, quarn::PostProcessorRegistry& registry) {
    const auto posts = quarn::CustomPosts::decode(prefs.entries(quarn::CustomPost::prefKeyPrefix));
    quarn::CustomPosts::install(posts, registry);
    benchmark::DoNotOptimize(posts.data());
}

void BM_PostsReload(benchmark::State& state) {
    auto store = fiftyLongPosts();
    quarn::SyncedPrefs prefs(store, [] { return std::chrono::system_clock::now(); });
    quarn::PostProcessorRegistry registry(true);
    for (auto _ : state) postsReload(prefs, registry);
}

// Peer: parse the same 50 texts as JSON, nothing else.
void BM_PeerPostsParse(benchmark::State& state) {
    auto store = fiftyLongPosts();
    quarn::SyncedPrefs prefs(store, [] { return std::chrono::system_clock::now(); });
    const auto entries = prefs.entries(quarn::CustomPost::prefKeyPrefix);
    for (auto _ : state)
        for (const auto& [key, text] : entries) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}

// Each store and its peer in turns, on the calling thread; above 1, ours takes longer.
void BM_InTurnsWithThePeers(benchmark::State& state) {
    LibraryFolder folder(shopLibrary(10000));
    const auto tools = shopLibrary(10000);
    auto store = fiftyLongPosts();
    quarn::SyncedPrefs prefs(store, [] { return std::chrono::system_clock::now(); });
    quarn::PostProcessorRegistry registry(true);
    const auto entries = prefs.entries(quarn::CustomPost::prefKeyPrefix);
    for (auto _ : state) {
        quarn::bench::reportTurns(state, "Library load of 10,000 bits", "read and decode", 1,
                           quarn::bench::inTurns(7, [&] { benchmark::DoNotOptimize(folder.open()); }, [&] { peerDecode(folder); }),
                           "load.");
        auto library = folder.open();
        int n = 0;
        quarn::bench::reportTurns(state, "One edit written", "plain stream write", 1,
                           quarn::bench::inTurns(
                               7,
                               [&] {
                                   auto edited = library->tools();
                                   edited[std::size_t(n++ % 100)].name += "!";
                                   library->setTools(std::move(edited));
                               },
                               [&] { std::ofstream(folder.file) << Tool::libraryData(tools); }),
                           "write.");
        library.reset();
        quarn::bench::reportTurns(state, "50 custom posts reloaded", "their JSON parsed", 1,
                           quarn::bench::inTurns(
                               7, [&] { postsReload(prefs, registry); },
                               [&] {
                                   for (const auto& [key, text] : entries) benchmark::DoNotOptimize(nlohmann::json::parse(text));
                               }),
                           "posts.");
    }
}

BENCHMARK(BM_LibraryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryEditWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostsReload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerPostsParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InTurnsWithThePeers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    quarn::bench::RatioReporter reporter;
    if (!quarn::bench::runReported(argc, argv, reporter)) return 1;
    if (reporter.seconds.contains("BM_LibraryEdit"))
        std::printf("one edit of 10,000 bits: %.1f ms (limit 50 ms)\n", reporter.seconds["BM_LibraryEdit"] * 1000);
    return 0;
}
