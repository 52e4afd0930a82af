// The cloud files engine on an in-memory server: applying and saving a change
// page of 20,000 rows, the listing with 200 waiting uploads, SHA-256 of 256 MiB
// beside OpenSSL's one-shot SHA256() on the same buffer, and the peak memory
// of sending 250 MiB in 8 MiB parts.
#include <filesystem>

#include <openssl/sha.h>

#include "BenchSupport.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Sha256.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/tests/CloudFiles/FakeCloudFilesServer.h"

namespace quarn::bench {
namespace {

namespace fs = std::filesystem;
using cloudfilestest::FakeCloudFilesServer;

// Keeps no bytes, so the memory measured is the engine's.
struct SinkServer : FakeCloudFilesServer {
    using FakeCloudFilesServer::FakeCloudFilesServer;
    // Adds up the sizes of the parts sent, which shows afterwards whether the whole file went out.
    std::int64_t received = 0;
    CloudFilesChanges page;
    // Every pull gets the same rows under the next revision number, so repeated pulls do not hand
    // out the same revision twice.
    void filesChanges(std::int64_t, CloudDone<CloudFilesChanges> done, CloudCallOptions options) override {
        ++page.rev;
        reply(options, done, CloudResult<CloudFilesChanges>{page, nullptr});
    }
    // Only the size is kept; the bytes go when the call's own string does, and every part gets the
    // same etag.
    void sendUploadBytes(std::string bytes, CloudSignedRequest, CloudDone<std::string> done,
                         CloudCallOptions options) override {
        received += std::int64_t(bytes.size());
        reply(options, done, CloudResult<std::string>{"etag", nullptr});
    }
    void completeFileUpload(std::string id, std::vector<CloudUploadedPart>, CloudDone<CloudFile> done,
                            CloudCallOptions options) override {
        // The finished file is described from the request that opened the upload, so the id must
        // still be in `open`; at() throws for an unknown one.
        const auto& start = open.at(id).request;
        reply(options, done,
              CloudResult<CloudFile>{CloudFile::make("f-" + id, start.path, start.kind, start.bytes, start.sha256, 0,
                                                     start.device, 1),
                                     nullptr});
    }
};

// Members are built in order: the queue first, since the server is constructed on it, and the
// engine last, in the constructor's body. The engine's config holds a plain pointer to the server,
// which therefore has to outlive it.
struct Rig {
    // Queued work waits until runPending is called, so each benchmark decides what falls inside
    // its timed part.
    ManualTaskQueue queue{"com.quarn.cloud-files", 0, 762868800.0};
    SinkServer server{queue};
    fs::path base = fs::temp_directory_path() / ("cloudfiles-bench-" + Uuid::random().string());
    std::unique_ptr<CloudFiles> engine;
    Rig() {
        CloudFiles::Config config;
        config.root = CloudFiles::root(base, "acct");
        config.accountID = "acct";
        config.device = "Bench";
        config.server = &server;
        engine = std::make_unique<CloudFiles>(std::move(config), queue);
    }
    ~Rig() {
        // Destroyed by hand, because members otherwise go after this body, and the engine would
        // then outlive its folder.
        engine.reset();
        fs::remove_all(base);
    }
};

// Paths, sizes and hashes all differ from row to row: row 8 is "file-8" with 1,008 bytes. The hash
// is of the index's digits, not of any file content.
std::vector<CloudFile> rows(int count) {
    std::vector<CloudFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back(CloudFile::make("file-" + std::to_string(i), "Designs/Design " + std::to_string(i) + ".quarn",
                                        std::nullopt, 1000 + i, Sha256::hexOf(std::to_string(i)), 762868800.0 + i,
                                        "Studio", 1 + i % 7));
    return files;
}

void labels(benchmark::State& state) {
    state.counters["load"] = loadAverage();
    state.counters["workers"] = 1;
}

void BM_SendPartsPeakMemory(benchmark::State& state) {
    Rig rig;
    // At 8 MiB a part, 250 MiB make 32 parts, the last of 2 MiB.
    rig.server.partSize = 8 << 20;
    const fs::path source = rig.base / "big.stl";
    {
        // The inner scope closes the stream, so the file is flushed before it is queued for
        // import. Writing 1 MiB at a time also keeps this setup from holding 250 MiB in memory
        // ahead of the peak measurement.
        std::ofstream out(source, std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 250; ++i) out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    auto limits = rig.engine->limits();
    // Raised to 1 GiB so that the engine's file size limit does not stand in the way of the
    // import.
    limits.maxFileBytes = 1LL << 30;
    rig.engine->setLimits(limits);
    rig.engine->enqueueImport(source, std::nullopt, std::nullopt);
    double peak = 0;
    for (auto _ : state) {
        // The queue has to run inside the measured call, since work left on it would fall outside
        // the peak.
        peak = peakMemoryOfMB([&] {
            rig.engine->drain([] {});
            rig.queue.runPending();
        });
    }
    state.counters["peakMB"] = peak;
    state.counters["sentMiB"] = double(rig.server.received) / (1 << 20);
    labels(state);
}
// The file is queued just once, before the loop, so a second iteration would have no fresh upload
// to measure.
BENCHMARK(BM_SendPartsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Pull20000(benchmark::State& state) {
    Rig rig;
    rig.server.page.files = rows(20'000);
    // Only the first pull meets an empty state; later ones apply the same 20,000 rows over those
    // already there.
    for (auto _ : state) {
        rig.engine->pull([](std::exception_ptr) {});
        rig.queue.runPending();
    }
    state.counters["rows"] = double(rig.engine->state().files.size());
    labels(state);
}
BENCHMARK(BM_Pull20000)->Unit(benchmark::kMillisecond);

void BM_Save20000(benchmark::State& state) {
    Rig rig;
    rig.server.page.files = rows(20'000);
    rig.engine->pull([](std::exception_ptr) {});
    rig.queue.runPending();
    // The pull is done beforehand, so the loop times saving alone, on a state that does not change
    // between rounds.
    for (auto _ : state) rig.engine->save();
    state.counters["bytes"] = double(fs::file_size(rig.engine->rootFolder() / "state.json"));
    labels(state);
}
BENCHMARK(BM_Save20000)->Unit(benchmark::kMillisecond);

void BM_Listing200Pending(benchmark::State& state) {
    Rig rig;
    rig.server.page.files = rows(20'000);
    rig.engine->pull([](std::exception_ptr) {});
    rig.queue.runPending();
    // The queue is not run after these calls, so the uploads are still waiting when the listing is
    // timed.
    for (int i = 0; i < 200; ++i) {
        const fs::path doc = rig.base / ("Pending " + std::to_string(i) + ".quarn");
        fileio::writeFileAtomically(doc, "pending " + std::to_string(i));
        rig.engine->enqueueDesign(doc, std::nullopt);
    }
    std::size_t shown = 0;
    for (auto _ : state) shown = rig.engine->listing().size();
    state.counters["rows"] = double(shown);
    labels(state);
}
BENCHMARK(BM_Listing200Pending)->Unit(benchmark::kMillisecond);

// Ours, then OpenSSL's one shot, timed alternately on one buffer; the ratio is ours over theirs.
void BM_Sha256Of256MiBBesideOpenSSL(benchmark::State& state) {
    const std::string buffer(256u << 20, 'q');
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Sha256::hexOf(buffer));
        // One reading ends our hash and starts OpenSSL's, so no time is lost between the two.
        const auto t1 = std::chrono::steady_clock::now();
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size(), digest);
        benchmark::DoNotOptimize(digest);
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of the summed times: 2 would mean ours takes twice as long. The time reported per
    // iteration covers both hashes, so it is not the speed of either.
    state.counters["ratio"] = ours / theirs;
    labels(state);
}
BENCHMARK(BM_Sha256Of256MiBBesideOpenSSL)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quarn::bench
