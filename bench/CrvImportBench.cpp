// The whole CRV project import on a generated project of 10,000 contours, 200
// toolpaths (100 of them carving toolpaths holding 1,000,000 calculated moves
// in all) and two 1000 x 1000 reliefs: seconds and peak memory against the
// file plus the decoded models (goal at most 3x). Then replaying 1,000,000
// imported moves against MoveBuilder emitting the same moves (goal at most
// 2x), and the worst time from raising the cancel flag to the import's end.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "BenchSupport.h"
#include "QuarnCRVPlugin/Core/CRVProjectImporter.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvGoldenCases.h"
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"
#include "Turns.h"

namespace {

using namespace quarn;
using namespace quarn::crv;
using namespace quarn::crv::testing;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Builds a CRV project in memory as four named streams packed into one compound file, then times
// the importer on those bytes. The drawing and the toolpaths are tied together by 16-byte contour
// identifiers, so both writers must build them the same way. Main makes the file once and hands it
// to the whole import and to the cancellation runs, while the replay makes its own moves and job.
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int contours = 10'000, toolpaths = 200, carving = 100, movesPerCarving = 10'000, reliefSide = 1000;

// Identifiers are 16 bytes: the writer's key varies only its first byte, so
// the objects here carry their index in the first two.
Bytes drawing() {
    RecordWriter w;
    w.layerRecord(keyOf(0xA0), "Cuts").zeros(4);
    w.zeros(5).u16(12).ascii("vcCadContour");
    for (int i = 0; i < contours; ++i) {
        // The first contour follows the spelled-out class name; each later one opens with this
        // short tag instead, so the name stands in the stream once.
        if (i > 0)
            w.u16(0x8001);
        // Low byte first: contour 300 gets 44, then 1. One byte alone would repeat after 256
        // contours.
        w.u32(10).bytes({static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)});
        for (std::uint8_t b = 2; b < 16; ++b)
            w.bytes({b});
        w.key(0xA0).zeros(8).zeros(6);
        // The row comes from an integer division, so contour 205 sits at x = 15, y = 6. Squares of
        // side 2 on a pitch of 3 stay 1 apart, and the grid ends at 299 on both axes.
        const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
        w.contourHeader(4).lineSpan({x, y}, {x + 2, y}).lineSpan({x + 2, y}, {x + 2, y + 2}).lineSpan(
            {x + 2, y + 2}, {x, y + 2}).lineSpan({x, y + 2}, {x, y});
    }
    w.zeros(16);
    return w.data;
}

Bytes toolpathData() {
    RecordWriter w;
    for (int t = 0; t < toolpaths; ++t) {
        const bool carves = t < carving;
        w.ownedToolpath("Toolpath " + std::to_string(t));
        if (carves)
            w.textParameter("EditingDialog", "ui3CarvingForm");
        else
            w.textParameter("ToolpathType", "Profile").numberParameter("_ppdCutDepth", 3);
        // 50 contours each, identifiers as written above.
        w.u32(2).bytes({0}).u32(50);
        for (int k = 0; k < 50; ++k) {
            // 200 toolpaths of 50 contours use each of the 10,000 contours exactly once, ending at
            // 9,999. The remainder matters only if the constants grow.
            const int i = (t * 50 + k) % contours;
            w.bytes({static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>(i >> 8)});
            for (std::uint8_t b = 2; b < 16; ++b)
                w.bytes({b});
        }
        if (carves) {
            // A 9 record opens the block and a 10 record closes it, so 10,000 moves take 10,002
            // entries.
            std::vector<RecordWriter::Motion> block{{9, {}, {}}};
            std::array<double, 3> at{0, 10, 17};
            for (int m = 0; m < movesPerCarving; ++m) {
                // x creeps from 0 to about 100 while y swings 0.5 around 10. Each motion stores
                // both ends, so the last target must become the next start or the path would
                // break.
                const std::array<double, 3> to{at[0] + 0.01, 10 + 0.5 * std::sin(m * 0.01), 17};
                block.push_back({3, at, to});
                at = to;
            }
            block.push_back({10, {}, {}});
            w.moveBlock(block);
        }
    }
    return w.data;
}

Bytes reliefs() {
    RecordWriter w;
    w.ascii("LevelEffectDefault").zeros(4).wide("Cherry").zeros(8);
    for (int r = 0; r < 2; ++r) {
        std::vector<float> heights(static_cast<std::size_t>(reliefSide) * reliefSide);
        for (int y = 0; y < reliefSide; ++y)
            for (int x = 0; x < reliefSide; ++x)
                heights[static_cast<std::size_t>(y) * reliefSide + x] =
                    static_cast<float>(3 + 2 * std::sin(x * 0.01 + r) * std::cos(y * 0.013));
        RecordWriter block;
        block.reliefBlock(reliefSide, reliefSide, 100, 100, 10.0f + 150.0f * static_cast<float>(r), 10, heights);
        // Each relief is packed on its own, and its record takes the size before packing beside
        // the properties and the packed stream.
        const auto packed = encodeLzma(block.data);
        w.wide("Relief " + std::to_string(r)).zeros(3).ascii("rlfModelRelief");
        w.reliefRecord(static_cast<std::uint32_t>(block.data.size()), packed.props, packed.stream);
        w.zeros(16);
    }
    return w.data;
}

std::string projectFile() {
    const auto layout = writeCompoundFile({{"2dDataV2", drawing()},
                                           {"MaterialSize", RecordWriter().materialSize(1, {0, 0, 0, 400, 400, 18}).data},
                                           {"ObjectData", reliefs()},
                                           {"ToolpathData", toolpathData()}});
    return {layout.file.begin(), layout.file.end()};
}

void importWhole(const std::string& file) {
    // Declared outside the measured call so that the result outlives it and can be counted
    // afterwards, untimed.
    ImportedVectors v;
    double seconds = 0;
    const double peak = bench::peakMemoryOfMB([&] {
        const auto t0 = Clock::now();
        v = CRVProjectImporter().importVectors(file, "bench.crv");
        seconds = secondsSince(t0);
    });
    std::size_t moves = 0;
    for (const auto& m : v.importedMoves)
        moves += m.count();
    const double fileMB = static_cast<double>(file.size()) / 1e6;
    // Two grids of a million 4-byte heights make 8 MB.
    const double decodedMB = 2.0 * reliefSide * reliefSide * 4 / 1e6;
    std::printf("import: %.1f MB file, %zu paths, %zu toolpaths, %zu moves, %zu models: %.2f s, peak %.0f MB "
                "(%.2fx the file plus %.0f MB of decoded models)\n",
                fileMB, v.paths.size(), v.toolpaths.size(), moves, v.models.size(), seconds, peak,
                peak / (fileMB + decodedMB), decodedMB);
}

void replay() {
    std::vector<Move> moves;
    moves.reserve(1'000'000);
    moves.emplace_back(MoveKind::rapid, Vec3(0, 0, 5));
    moves.emplace_back(MoveKind::plunge, Vec3(0, 0, -1));
    // The loop stops on the size, not on i, so the rapid and the plunge count towards the million
    // and 999,998 feeds follow.
    for (int i = 0; moves.size() < 1'000'000; ++i)
        moves.emplace_back(MoveKind::feed, Vec3(i * 0.01, 10 + std::sin(i * 0.01), -1));
    JobSetup job = Project::defaultJob();
    // The feeds reach x = 9,999.97, which this width still holds.
    job.width = job.height = 20'000;
    job.thickness = 18;
    job.safeZ = 5;
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.kind = ToolpathKind("imported-moves");
    spec.tool.diameter = 6;
    Project project(job, {}, {spec});
    // The moves are filed under the toolpath's own identifier, so the two must match.
    project.importedMoves = std::vector<ImportedMoves>{ImportedMoves(spec.id, moves)};

    std::size_t lost = 0;
    const quarn::bench::Turns t = quarn::bench::inTurns(
        5,
        [&] {
            const auto result = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared());
            // Checked before subtracting because the sizes are unsigned. A longer result passes,
            // and a loss in one turn stays recorded even if later turns are complete.
            if (result.moves.size() < moves.size()) lost = moves.size() - result.moves.size();
        },
        [&] {
            // A fresh builder each turn, so that moves do not pile up from one turn to the next.
            MoveBuilder builder(job.safeZ, 0);
            for (const auto& m : moves) builder.emit(m.kind, m.to);
            builder.finish();
        });
    if (lost) std::printf("replay lost %zu of %zu moves\n", lost, moves.size());
    std::printf("%s\n", quarn::bench::turnsSummary("Replay of 1,000,000 imported moves (goal at most 2x)",
                                                   "MoveBuilder emitting them",
                                                   GenerationContext::current()->budget().parallelWorkers, t)
                            .c_str());
}

void cancellation(const std::string& file) {
    // An import that is left to finish sets the scale for the delays below.
    const auto t0 = Clock::now();
    (void)CRVProjectImporter().importVectors(file, "bench.crv");
    const double whole = secondsSince(t0);
    double worst = 0;
    for (int k = 1; k <= 19; ++k) {
        std::atomic<bool> cancel{false};
        // A plain variable is enough here: the stopper writes it, and this thread reads it only
        // after the join.
        Clock::time_point raised;
        std::thread stopper([&] {
            // The delays run from 5% to 95% of the full time: for a 2 s import, k = 5 raises the
            // flag after 0.5 s.
            std::this_thread::sleep_for(std::chrono::duration<double>(whole * k / 20));
            // Taken before the flag is set, so the measured delay cannot start too late.
            raised = Clock::now();
            cancel = true;
        });
        bool cancelled = false;
        try {
            (void)CRVProjectImporter::importProject(file, "bench.crv", {.cancel = &cancel});
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // Read before the join, which would otherwise add the stopper's remaining sleep when the
        // import ends early.
        const auto ended = Clock::now();
        stopper.join();
        // Without a cancellation the import may have ended before the flag went up, and the
        // difference could be negative, so such a point is reported but left out of the worst
        // time.
        if (cancelled)
            worst = std::max(worst, std::chrono::duration<double>(ended - raised).count());
        else
            std::printf("cancel at %d/20 of the import: it finished first\n", k);
    }
    std::printf("cancellation: worst %.1f ms from the flag to the end (19 points through a %.2f s import)\n",
                worst * 1e3, whole);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("load %.1f\n", quarn::bench::loadAverage());
    const std::string file = projectFile();
    // Held to the processors this process may use, as the other programs are.
    quarn::GenerationContext::run(quarn::bench::defaultContext(), [&] {
        importWhole(file);
        // Leaves only the lambda, so main still returns 0.
        if (argc > 1 && std::string(argv[1]) == "--import-only") return;
        replay();
        cancellation(file);
    });
    return 0;
}
