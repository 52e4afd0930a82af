// The CRV readers against their peers: our LZMA decoder beside liblzma's raw
// decoder on one 100 MB float-grid stream (ratio printed; goal at most 2×), a
// 100 MB compound file opened and read whole (peak memory against the file;
// goal at most 2.5×), and hostile containers (goal under 10 ms and 1 MB each).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lzma.h>

#include "BenchSupport.h"
#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace quarn::crv;

struct GridStream {
    Bytes plain;
    Bytes packed;
    Bytes props;
};

const GridStream& gridStream() {
    static const GridStream s = [] {
        GridStream g;
        const std::size_t cells = 25u << 20;  // 100 MB of floats
        g.plain.resize(cells * 4);
        const std::size_t width = 5000;
        for (std::size_t c = 0; c < cells; ++c) {
            const float h = static_cast<float>(std::round((std::sin(c % width * 0.003) * std::cos(c / width * 0.004) * 8.0 + 8.0) * 256.0) / 256.0);
            std::memcpy(&g.plain[c * 4], &h, 4);
        }
        lzma_options_lzma opt{};
        lzma_lzma_preset(&opt, 1);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream st = LZMA_STREAM_INIT;
        lzma_raw_encoder(&st, filters);
        g.packed.resize(g.plain.size() + (1 << 20));
        st.next_in = g.plain.data();
        st.avail_in = g.plain.size();
        st.next_out = g.packed.data();
        st.avail_out = g.packed.size();
        lzma_code(&st, LZMA_FINISH);
        g.packed.resize(g.packed.size() - st.avail_out);
        lzma_end(&st);
        g.props = {static_cast<std::uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc), 0, 0, 0x10, 0};
        return g;
    }();
    return s;
}

double oursSeconds = 0, peerSeconds = 0;

// Resident memory now, in MB.
double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_LzmaOurs(benchmark::State& state) {
    const GridStream& g = gridStream();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto out = decodeLzma(g.packed, g.props, static_cast<std::int64_t>(g.plain.size()));
        oursSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (out.bytes != g.plain)
            state.SkipWithError("decoded bytes differ");
    }
    state.counters["MB/s"] = g.plain.size() / 1e6 / oursSeconds;
}
BENCHMARK(BM_LzmaOurs)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LzmaLiblzma(benchmark::State& state) {
    const GridStream& g = gridStream();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        lzma_options_lzma opt{};
        lzma_lzma_preset(&opt, 1);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream st = LZMA_STREAM_INIT;
        lzma_raw_decoder(&st, filters);
        Bytes out(g.plain.size());
        st.next_in = g.packed.data();
        st.avail_in = g.packed.size();
        st.next_out = out.data();
        st.avail_out = out.size();
        lzma_code(&st, LZMA_FINISH);
        lzma_end(&st);
        peerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB/s"] = g.plain.size() / 1e6 / peerSeconds;
    state.counters["ours/liblzma"] = oursSeconds / peerSeconds;
}
BENCHMARK(BM_LzmaLiblzma)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CompoundFileReadAll(benchmark::State& state) {
    std::vector<testing::CfbEntry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back({"S" + std::to_string(i), Bytes(1'000'000 + i, static_cast<std::uint8_t>(i))});
    for (int i = 0; i < 200; ++i)
        entries.push_back({"m" + std::to_string(i), Bytes(3000, static_cast<std::uint8_t>(i))});
    Bytes file = testing::writeCompoundFile(entries, {12, 4096}).file;
    entries.clear();
    entries.shrink_to_fit();
    const double fileMB = file.size() / 1e6;
    double peak = 0;
    for (auto _ : state) {
        Bytes copy = file;
        // The reader's own file copy is already resident; count it once.
        const double before = residentMB() - copy.size() / 1e6;
        peak = -before + quarn::bench::peakMemoryOfMB([&] {
            const CompoundFile f(std::move(copy));
            std::size_t total = 0;
            for (const auto& e : f.entries())
                if (e.type == CompoundFile::streamType)
                    total += f.contents(e).size();
            benchmark::DoNotOptimize(total);
        });
    }
    state.counters["fileMB"] = fileMB;
    state.counters["peakMB"] = peak;
    state.counters["peak/file"] = peak / fileMB;
}
BENCHMARK(BM_CompoundFileReadAll)->Unit(benchmark::kMillisecond)->Iterations(1);

Bytes hostile(int which) {
    Bytes f(4096, 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.data(), sig, 8);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[30] = 9;
    switch (which) {
    case 0:  // 2^32-1 FAT sectors of 1 GiB
        f[30] = 30;
        put(44, 0xFFFFFFFF);
        break;
    case 1:  // every DIFAT entry names sector 0, which points at itself everywhere
        put(44, 0xFFFFFFFF);
        for (int k = 0; k < 109; ++k)
            put(76 + 4 * k, 0);
        put(48, 1);
        put(60, 1);
        for (std::size_t k = 0; k < 128; ++k)
            put(512 + 4 * k, static_cast<std::uint32_t>(k));
        break;
    default:  // a DIFAT chain that loops, claiming 2^32-1 sectors
        put(68, 2);
        put(72, 0xFFFFFFFF);
        put(512 * 3 + 508, 2);
        break;
    }
    return f;
}

void BM_HostileContainer(benchmark::State& state) {
    const Bytes f = hostile(static_cast<int>(state.range(0)));
    double peak = 0;
    for (auto _ : state) {
        const double before = residentMB();
        peak = -before + quarn::bench::peakMemoryOfMB([&] {
            const CompoundFile c(f);
            benchmark::DoNotOptimize(c.fat().data());
        });
    }
    state.counters["beyondInputMB"] = peak;
}
BENCHMARK(BM_HostileContainer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
