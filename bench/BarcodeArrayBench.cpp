// QR encoding speed against libqrcodegen (in turns, one worker each), and the cost of array regeneration
// when nothing changed and when a serial-number counter moved.

#include <chrono>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <qrcodegen/qrcodegen.hpp>

#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Arrays/QRCode.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/Project.h"
#include "Turns.h"

namespace {

using namespace quarn;

// The order is shared with max in mixedInputs: both are indexed by i % 4, so a level and its
// length limit must keep the same place.
constexpr QRErrorCorrection levels[] = {QRErrorCorrection::L, QRErrorCorrection::M, QRErrorCorrection::Q,
                                        QRErrorCorrection::H};

// 1,000 inputs of mixed lengths and levels, versions 1 to 20.
struct Input {
    std::vector<std::uint8_t> bytes;
    QRErrorCorrection ecc;
};
// The seed is fixed and mt19937 gives the same sequence everywhere, so each benchmark that calls
// this gets identical inputs. A length is drawn first and then its bytes, so changing one input
// shifts all the later ones.
std::vector<Input> mixedInputs() {
    std::mt19937 rng(7);
    std::vector<Input> out;
    for (int i = 0; i < 1000; ++i) {
        const QRErrorCorrection ecc = levels[i % 4];
        // Each limit is the largest byte payload of a version-20 code at that level. The remainder
        // is taken of the limit plus one, so an L length runs from 0 to 858 inclusive and an empty
        // input can occur.
        const int max[] = {858, 666, 482, 382};
        std::vector<std::uint8_t> b(rng() % static_cast<unsigned>(max[i % 4] + 1));
        for (auto& c : b) c = static_cast<std::uint8_t>(rng());
        out.push_back({std::move(b), ecc});
    }
    return out;
}

// Levels are matched by name, so the two enums need not share their numbering. Whatever is not L,
// M or Q becomes HIGH.
qrcodegen::QrCode::Ecc oracleLevel(QRErrorCorrection e) {
    using E = qrcodegen::QrCode::Ecc;
    return e == QRErrorCorrection::L ? E::LOW : e == QRErrorCorrection::M ? E::MEDIUM
                                            : e == QRErrorCorrection::Q   ? E::QUARTILE
                                                                          : E::HIGH;
}

void BM_QRMixed(benchmark::State& state) {
    const std::vector<Input> inputs = mixedInputs();
    for (auto _ : state)
        for (const Input& in : inputs) benchmark::DoNotOptimize(QRCode::encode(in.bytes, in.ecc));
    // The value is one pass's worth: the flags multiply it by the iterations and divide by the
    // time, so a pass of 50 ms shows as 20,000 codes/s.
    state.counters["codes/s"] = benchmark::Counter(static_cast<double>(inputs.size()), benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kIsIterationInvariant);
}
BENCHMARK(BM_QRMixed)->Unit(benchmark::kMillisecond);

// The peer is held to byte mode, versions 1 to 20, a mask it picks itself (-1) and the level asked
// for (false); with true it would raise the level wherever there is room. A payload too long for
// version 20 would throw, which the limits in mixedInputs prevent.
void BM_QRMixedLibqrcodegen(benchmark::State& state) {
    const std::vector<Input> inputs = mixedInputs();
    for (auto _ : state)
        for (const Input& in : inputs)
            benchmark::DoNotOptimize(qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(in.bytes)},
                                                                       oracleLevel(in.ecc), 1, 20, -1, false));
    state.counters["codes/s"] = benchmark::Counter(static_cast<double>(inputs.size()), benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kIsIterationInvariant);
}
BENCHMARK(BM_QRMixedLibqrcodegen)->Unit(benchmark::kMillisecond);

// 382 bytes is the H limit used in mixedInputs, so the code is full: one byte more would need
// version 21.
void BM_QRVersion20H(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(382, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(QRCode::encode(bytes, QRErrorCorrection::H));
}
BENCHMARK(BM_QRVersion20H)->Unit(benchmark::kMicrosecond);

// The segment is made inside the loop, so wrapping the bytes counts towards the peer's time.
void BM_QRVersion20HLibqrcodegen(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(382, 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                                   qrcodegen::QrCode::Ecc::HIGH, 1, 20, -1, false));
}
BENCHMARK(BM_QRVersion20HLibqrcodegen)->Unit(benchmark::kMicrosecond);

// Ours and libqrcodegen in turns on the mixed inputs, and on a hundred
// version-20 H codes a run; above 1, ours takes longer.
void BM_QRAgainstLibqrcodegen(benchmark::State& state) {
    const std::vector<Input> inputs = mixedInputs();
    const std::vector<std::uint8_t> bytes(382, 0x5A);
    for (auto _ : state) {
        bench::reportTurns(
            state, "QR, 1,000 mixed inputs", "libqrcodegen", 1,
            bench::inTurns(
                9, [&] { for (const Input& in : inputs) benchmark::DoNotOptimize(QRCode::encode(in.bytes, in.ecc)); },
                [&] {
                    for (const Input& in : inputs)
                        benchmark::DoNotOptimize(qrcodegen::QrCode::encodeSegments(
                            {qrcodegen::QrSegment::makeBytes(in.bytes)}, oracleLevel(in.ecc), 1, 20, -1, false));
                }),
            "mixed.");
        // Both comparisons report into the same state, so each passes its own prefix to keep the
        // figures apart.
        bench::reportTurns(
            state, "QR, 100 codes of version 20 H", "libqrcodegen", 1,
            bench::inTurns(
                9, [&] { for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(QRCode::encode(bytes, QRErrorCorrection::H)); },
                [&] {
                    for (int k = 0; k < 100; ++k)
                        benchmark::DoNotOptimize(qrcodegen::QrCode::encodeSegments(
                            {qrcodegen::QrSegment::makeBytes(bytes)}, qrcodegen::QrCode::Ecc::HIGH, 1, 20, -1, false));
                }),
            "v20H.");
    }
}
BENCHMARK(BM_QRAgainstLibqrcodegen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The date is fixed at 6 May 2024 and the zone at UTC, so the day of the run cannot change a
// field's text and make an array look out of date.
TextFieldValues valuesOf(const Project& p) {
    using namespace std::chrono;
    return TextFieldValues::of(p, std::string("bench"), sys_days{year{2024} / 5 / 6}, "UTC");
}

void BM_RegenerateUnchanged(benchmark::State& state) {
    Project p;
    for (int a = 0; a < 10; ++a) {
        const VectorPath rect(Uuid::random(), {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
        // The path joins the project before addArray, which is given only its id.
        p.paths.push_back(rect);
        ArraySettings s;
        s.rows = 10;
        s.columns = 10;
        p.addArray({rect.id}, s, Uuid::random(), valuesOf(p));
    }
    // Neither the project's inputs nor these values change in the loop, so each pass measures the
    // check of ten 10 by 10 arrays, 1,000 cells, with nothing to renew.
    const TextFieldValues v = valuesOf(p);
    for (auto _ : state) benchmark::DoNotOptimize(p.regenerateArrays(v));
}
BENCHMARK(BM_RegenerateUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RegenerateSerialQRArray(benchmark::State& state) {
    Project p;
    // The counter, the block's current text and the symbol encoded below must agree: counter 1
    // through {serial:6} gives SN000001, padded to six digits.
    p.setTextCounter(1);
    BarcodeBlock block{Uuid::random(),
                       {BarcodeKind::qr, "SN{serial:6}", QRErrorCorrection::M, 0.5, 0, true, false, false},
                       "SN000001",
                       {10, 10}};
    p.setBarcodes({block});
    const BarcodeSymbol symbol = BarcodeSymbol::encode(BarcodeKind::qr, "SN000001", QRErrorCorrection::M);
    // The symbol's paths are the array's source, and their ids are gathered as they are added
    // because addArray names its members by id.
    Project::IDSet ids;
    for (const VectorPath& v : Barcode::paths(symbol, block.settings, block.center, block.id)) {
        p.paths.push_back(v);
        ids.insert(v.id);
    }
    ArraySettings s;
    s.rows = 20;
    s.columns = 25;
    p.addArray(ids, s, Uuid::random(), valuesOf(p), p.barcodeArrayRenderer());
    std::int64_t counter = 1;
    // The counter is raised before use, so the first pass regenerates for 2 and no pass repeats
    // the number the array was last made for. Values and renderer are taken after that step, off
    // the clock, which leaves only the regeneration of the 20 by 25 array, 500 cells, to be timed.
    for (auto _ : state) {
        state.PauseTiming();
        p.setTextCounter(++counter);
        const TextFieldValues v = valuesOf(p);
        const auto render = p.barcodeArrayRenderer();
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.regenerateArrays(v, render));
    }
}
BENCHMARK(BM_RegenerateSerialQRArray)->Unit(benchmark::kMillisecond);

} // namespace
