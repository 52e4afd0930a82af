// The CRV readers against their peers: our LZMA decoder beside liblzma's raw
// decoder on one 100 MB float-grid stream (in turns, ratio of the minima
// printed; goal at most 2×), a
// 100 MB compound file opened and read whole (peak memory against the file;
// goal at most 2.5×), and hostile containers (goal under 10 ms and 1 MB each).
// Then the stream scanners: contour objects in a 20 MB vector stream, the
// toolpath records of a 10 MB stream, and crafted inputs that would cost their
// size squared without the import's work budget.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <lzma.h>

#include "BenchSupport.h"
#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/Core/CrvMoves.h"
#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCRVPlugin/Core/CrvVectors.h"
#include "QuarnCRVPlugin/Core/LzmaDecoder.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"
#include "Turns.h"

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
        if (lzma_raw_encoder(&st, filters) != LZMA_OK) throw std::runtime_error("liblzma refused the encoder");
        g.packed.resize(g.plain.size() + (1 << 20));
        st.next_in = g.plain.data();
        st.avail_in = g.plain.size();
        st.next_out = g.packed.data();
        st.avail_out = g.packed.size();
        if (lzma_code(&st, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("liblzma did not finish the stream");
        g.packed.resize(g.packed.size() - st.avail_out);
        lzma_end(&st);
        g.props = {static_cast<std::uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc), 0, 0, 0x10, 0};
        return g;
    }();
    return s;
}


// Resident memory now, in MB.
double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

Bytes decodeWithLiblzma(const GridStream& g) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 1);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream st = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&st, filters) != LZMA_OK) throw std::runtime_error("liblzma refused the decoder");
    Bytes out(g.plain.size());
    st.next_in = g.packed.data();
    st.avail_in = g.packed.size();
    st.next_out = out.data();
    st.avail_out = out.size();
    const lzma_ret decoded = lzma_code(&st, LZMA_FINISH);
    lzma_end(&st);
    // A raw stream of known size ends where its bytes do, without an end mark.
    if (decoded != LZMA_OK && decoded != LZMA_STREAM_END) throw std::runtime_error("liblzma could not decode the stream");
    return out;
}

// Ours and liblzma in turns on the calling thread; above 1, ours takes longer (goal at most 2).
void BM_LzmaAgainstLiblzma(benchmark::State& state) {
    const GridStream& g = gridStream();
    Bytes last;
    for (auto _ : state) {
        const quarn::bench::Turns t = quarn::bench::inTurns(
            5, [&] { last = decodeLzma(g.packed, g.props, static_cast<std::int64_t>(g.plain.size())).bytes; },
            [&] { benchmark::DoNotOptimize(decodeWithLiblzma(g).data()); });
        quarn::bench::reportTurns(state, "LZMA decode of a 100 MB grid stream", "liblzma raw decoder", 1, t);
        state.counters["oursMB/s"] = g.plain.size() / 1e6 / quarn::bench::minAndMedian(t.ours).first;
        state.counters["liblzmaMB/s"] = g.plain.size() / 1e6 / quarn::bench::minAndMedian(t.peer).first;
    }
    if (last != g.plain) state.SkipWithError("decoded bytes differ");
}
BENCHMARK(BM_LzmaAgainstLiblzma)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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

using testing::RecordWriter;

// 20,000 contour objects of 16 lines each behind the class tag: about 20 MB.
const Bytes& vectorStream() {
    static const Bytes s = [] {
        RecordWriter w;
        w.u16(12).ascii("vcCadContour");
        for (int i = 0; i < 20000; ++i) {
            if (i > 0)
                w.u16(0x8001);
            w.objectHeader(static_cast<std::uint8_t>(i), 0xA0).zeros(6).contourHeader(16);
            const double x = i % 200, y = i / 200;
            for (int k = 0; k < 16; ++k)
                w.lineSpan({x + k, y}, {x + k + 1, y});
        }
        return w.data;
    }();
    return s;
}

void BM_FindContourObjects(benchmark::State& state) {
    const Bytes& stream = vectorStream();
    std::size_t found = 0;
    for (auto _ : state)
        found = CrvVectorReader::findContourObjects(stream).objects.size();
    if (found != 20000)
        state.SkipWithError("not every contour was found");
    state.counters["streamMB"] = stream.size() / 1e6;
    state.counters["objects/s"] = benchmark::Counter(double(found), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FindContourObjects)->Unit(benchmark::kMillisecond);

// 500 toolpaths of about 20 KB each: a header and bit, 100 parameters and a
// list of 1,000 vectors.
struct ToolpathStream {
    Bytes bytes;
    std::set<ObjectKey> known;
};

const ToolpathStream& toolpathStream() {
    static const ToolpathStream s = [] {
        ToolpathStream t;
        RecordWriter w;
        for (int i = 0; i < 500; ++i) {
            w.toolpathHeader("Toolpath " + std::to_string(i)).newClass("utEndMillTool").bit({});
            for (int k = 0; k < 100; ++k)
                w.parameter("Parameter " + std::to_string(k), 0, k == 0 && i == 0 ? std::nullopt : std::optional<std::uint16_t>(0x8007))
                    .f64(k);
            w.u32(2).bytes({0}).u32(1000);
            for (int v = 0; v < 1000; ++v) {
                ObjectKey key = testing::keyOf(static_cast<std::uint8_t>(v));
                key[1] = static_cast<std::uint8_t>(v >> 8);
                key[2] = static_cast<std::uint8_t>(i);
                key[3] = static_cast<std::uint8_t>(i >> 8);
                w.bytes(std::string_view(reinterpret_cast<const char*>(key.data()), 16));
                t.known.insert(key);
            }
        }
        t.bytes = std::move(w.data);
        return t;
    }();
    return s;
}

void BM_ToolpathParse(benchmark::State& state) {
    const ToolpathStream& t = toolpathStream();
    std::size_t vectors = 0, toolpaths = 0;
    for (auto _ : state) {
        const auto parsed = CrvToolpathReader::parse(t.bytes, t.known);
        toolpaths = parsed.toolpaths.size();
        vectors = 0;
        for (const auto& raw : parsed.toolpaths)
            vectors += raw.vectors.size();
    }
    if (toolpaths != 500 || vectors != 500'000)
        state.SkipWithError("not every toolpath or vector was read");
    state.counters["streamMB"] = t.bytes.size() / 1e6;
}
BENCHMARK(BM_ToolpathParse)->Unit(benchmark::kMillisecond);

// Crafted streams, each 4 MB, whose plain scans cost their size squared.
Bytes crafted(int which) {
    RecordWriter w;
    switch (which) {
    case 0: {  // move blocks: every opening record starts a block that runs on to the end and never closes
        const std::size_t count = 4'000'000 / 72;
        w.u32(static_cast<std::uint32_t>(count * 72));
        for (std::size_t i = 0; i < count; ++i) {
            w.u32(9).zeros(24).u32(32);
            w.u32(3).zeros(24).u32(40).zeros(4).u32(static_cast<std::uint32_t>((count - i - 1) * 72));
        }
        w.zeros(64);
        break;
    }
    case 1:  // groups that each claim 100,000 members and never close
        w.ascii("vcCadObjectGroup");
        for (int i = 0; i < 4'000'000 / 59; ++i)
            w.objectHeader(static_cast<std::uint8_t>(i), 0).zeros(5).u32(1).u32(100000).u16(0x8003);
        break;
    default:  // a toolpath with overlapping vector lists, each mostly unknown
        w.toolpathHeader("A").newClass("utEndMillTool").bit({});
        for (int i = 0; i < 4'000'000 / 25; ++i)
            w.u32(2).bytes({0}).u32(199999).key(0x41);
        break;
    }
    return w.data;
}

void BM_CraftedWithWorkBudget(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Bytes stream = crafted(which);
    bool spent = false;
    for (auto _ : state) {
        CrvBudget budget;
        budget.workLimit = CrvBudget::workFor(stream.size());
        switch (which) {
        case 0:
            spent = CrvMoveReader::firstBlock(stream, {0, stream.size()}, &budget).workBudgetSpent;
            break;
        case 1:
            spent = CrvVectorReader::groupMembers(stream, {}, &budget).workBudgetSpent;
            break;
        default:
            spent = CrvToolpathReader::parse(stream, {testing::keyOf(0x41)}, &budget).workBudgetSpent;
            break;
        }
    }
    if (!spent)
        state.SkipWithError("the budget was not reached");
    state.counters["streamMB"] = stream.size() / 1e6;
}
BENCHMARK(BM_CraftedWithWorkBudget)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
