// Writing saved G-code: render, header, ASCII encoding and the all-or-nothing
// write of files of 100 k, 1 M and 5 M moves and of the 3 x 3 tiled plan with
// registration, against a peer that writes the same bytes with one plain
// stream per file (no temporaries, no sync). Prints MB/s, the files' bytes and
// the peak resident memory of one save. Goal: 1 M moves saved in under 2 s.

#include <cmath>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "QuarnCore/Export/ExportPlan.h"
#include "QuarnCore/Export/GcodeFiles.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "BenchSupport.h"
#include "ExportJobSupport.h"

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
    for (auto& [id, result] : job.results)
        for (std::size_t i = 2; i < result.moves.size(); ++i) {
            result.moves[i].to.z = -2 - 0.5 * std::sin(double(i) * 0.37);
        }
}

void save(benchmark::State& state, bool tiled, std::size_t moves) {
    bench::Job job(tiled, moves);
    carve(job);
    const PostProcessor post = *PostProcessorRegistry::shared().post("grbl-mm");
    const auto plan = ExportPlan::basic(job.context(), post);
    const Folder folder;
    const auto paths = targets(folder, plan, post);
    std::size_t bytes = 0;
    double peak = 0;
    for (auto _ : state) {
        bytes = 0;
        peak = bench::peakMemoryOfMB([&] {
            GcodeFiles::FileSink disk;
            const auto result = GcodeFiles::writeSet(
                paths,
                [&](std::size_t i) {
                    std::string b = GcodeFiles::fileBytes(plan[i], post, header);
                    bytes += b.size();
                    return b;
                },
                disk);
            if (result.error) state.SkipWithError(result.error->c_str());
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = double(plan.size());
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["peakMB"] = peak;
}

// The peer: the same bytes, each file through one plain stream.
void peer(benchmark::State& state, bool tiled, std::size_t moves) {
    bench::Job job(tiled, moves);
    carve(job);
    const PostProcessor post = *PostProcessorRegistry::shared().post("grbl-mm");
    const auto plan = ExportPlan::basic(job.context(), post);
    const Folder folder;
    const auto paths = targets(folder, plan, post);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::string text = post.addingHeader(header, ExportFile::renderMarked(plan[i], post).text);
            std::ofstream(paths[i], std::ios::binary) << text;
            bytes += text.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = double(plan.size());
}

void BM_Save100k(benchmark::State& s) { save(s, false, 100'000); }
void BM_Save1M(benchmark::State& s) { save(s, false, 1'000'000); }
void BM_Save5M(benchmark::State& s) { save(s, false, 5'000'000); }
void BM_SaveTiled1M(benchmark::State& s) { save(s, true, 1'000'000); }
void BM_Peer100k(benchmark::State& s) { peer(s, false, 100'000); }
void BM_Peer1M(benchmark::State& s) { peer(s, false, 1'000'000); }
void BM_Peer5M(benchmark::State& s) { peer(s, false, 5'000'000); }
void BM_PeerTiled1M(benchmark::State& s) { peer(s, true, 1'000'000); }
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Peer1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save5M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Peer5M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveTiled1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerTiled1M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
