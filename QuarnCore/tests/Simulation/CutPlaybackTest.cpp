#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulationTestSupport.h"
#include "QuarnCore/GenerationContext/ComputeBackends.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Simulation/CutPlayback.h"
#include "TileGatherSweep.h"

using namespace quarn;
using CellRect = CutPlayback::CellRect;

namespace {

using simtest::boardJob;

Tool mill(double diameter = 3, ToolType type = ToolType::endMill) {
    Tool t;
    t.name = "mill";
    t.type = type;
    t.diameter = diameter;
    return t;
}

Tool laserTool(double beam = 0.25) {
    Tool t = Tool::laser("beam", "Engrave", 1, 1000, beam);
    return t;
}

CutProgram playbackProgram(std::string text, Tool tool, std::optional<double> maxPower = std::nullopt) {
    return CutProgram("p", std::move(text), std::move(tool), {}, {}, {}, 3000, maxPower);
}

// 40 × 30 × 10 mm board on 0.1 mm nodes (401 × 301).
CutPlayback play(std::vector<CutProgram> programs, std::int64_t memory = 400'000'000) {
    return CutPlayback(CutTimeline(std::move(programs), 5), boardJob(40, 30, 10), 120'000, memory);
}

int node(double mm) { return static_cast<int>(std::lround(mm / 0.1)); }

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(CutPlayback, CheckpointIntervalFollowsTheMemoryBudget) {
    struct Case {
        const char* text; // 60 s or 3 s at the given feed
        bool laser;
        std::int64_t memory;
        double interval;
    };
    const Case cases[] = {
        {"G1 X10 F10", false, 400'000'000, 0.6},  // 100 copies of a 4 MB grid
        {"G1 X10 F10", false, 1'000'000, 7.5},    // under 9 copies: 8
        {"G1 X10 F10", false, 40'000'000'000, 0.5}, // at most 200 copies, never under 0.5 s
        {"G1 X1 F20", false, 400'000'000, 0.5},   // a 3 s job
        {"G1 X1 F20", false, 1'000'000, 0.5},
        {"G1 X10 F10", true, 400'000'000, 0.75},  // 5 bytes a node with a burn grid: 80 copies
    };
    for (const Case& c : cases) {
        // 999 mm square on 1 mm cells: a 1000 × 1000 grid.
        const CutPlayback pb(CutTimeline({playbackProgram(c.text, c.laser ? laserTool() : mill())}, 0), boardJob(999, 999, 10),
                             998'001, c.memory);
        ASSERT_EQ(pb.sim().nx(), 1000);
        EXPECT_DOUBLE_EQ(pb.checkpointInterval(), c.interval) << c.text << " " << c.memory;
        EXPECT_EQ(pb.burn().size(), c.laser ? 1'000'000u : 0u);
    }
}

// A router path with a ramp, a line, an arc and a rapid, then a laser pass.
std::vector<CutProgram> mixedPrograms() {
    return {playbackProgram("G0 X5 Y5 Z5\nG1 Z-1 F300\nG1 X35 F600\nG2 X35 Y25 I0 J10\nG1 X5 Z-2\nG0 Z5\n", mill()),
            playbackProgram("M3 S800\nG0 X5 Y28\nG1 X35 F1200\nG3 X35 Y2 I-13 J-13\nM5\n", laserTool(), 1000)};
}

TEST(CutPlayback, SeekingBackAndForthMatchesAFreshPlayback) {
    CutPlayback pb = play(mixedPrograms());
    const double half = pb.timeline().duration() / 2;
    ASSERT_GT(pb.timeline().duration(), 10);
    EXPECT_FALSE(pb.seek(0)); // nothing changes at the current time
    const auto toEnd = pb.seek(pb.timeline().duration());
    ASSERT_TRUE(toEnd);
    EXPECT_NE(*toEnd, pb.allCells()); // only the cut region
    EXPECT_EQ(pb.seek(half), pb.allCells());
    EXPECT_EQ(pb.time(), half);

    CutPlayback fresh = play(mixedPrograms());
    fresh.seek(half);
    EXPECT_TRUE(sameBits(pb.sim().heights(), fresh.sim().heights()));
    EXPECT_EQ(pb.burn(), fresh.burn());

    // The same holds with few checkpoints far apart, at a time between two.
    // Paths are cut in pieces at checkpoint and seek times, so only
    // playbacks with the same interval compare bit for bit.
    const double end = pb.timeline().duration();
    CutPlayback sparse = play(mixedPrograms(), 1);
    CutPlayback sparseFresh = play(mixedPrograms(), 1);
    const double between = end * 0.55;
    ASSERT_GT(std::fmod(between, sparse.checkpointInterval()), 0.1);
    sparseFresh.seek(between);
    sparse.seek(end);
    sparse.seek(between);
    EXPECT_TRUE(sameBits(sparse.sim().heights(), sparseFresh.sim().heights()));
    EXPECT_EQ(sparse.burn(), sparseFresh.burn());

}

TEST(CutPlayback, SeekingBeforeTheFirstCheckpointResetsTheStock) {
    CutPlayback pb = play(mixedPrograms());
    pb.seek(pb.timeline().duration());
    ASSERT_LT(*std::min_element(pb.sim().heights().begin(), pb.sim().heights().end()), -1.5f);
    EXPECT_EQ(pb.seek(pb.checkpointInterval() / 2), pb.allCells());
    // Still above the material at that time.
    EXPECT_EQ(*std::min_element(pb.sim().heights().begin(), pb.sim().heights().end()), 0.0f);
    // Back to 0: the stock is flat already, but a backward seek repaints everything.
    EXPECT_EQ(pb.seek(-10), pb.allCells());
    EXPECT_FALSE(pb.seek(0));
}

// Rectangles from millimetre bounds may round either way by a node.
void expectAbout(const CellRect& got, const CellRect& want) {
    EXPECT_NEAR(got.i0, want.i0, 1) << "i0";
    EXPECT_NEAR(got.j0, want.j0, 1) << "j0";
    EXPECT_NEAR(got.i1, want.i1, 1) << "i1";
    EXPECT_NEAR(got.j1, want.j1, 1) << "j1";
}

TEST(CutPlayback, PartOfASegmentCutsUpToTheBit) {
    // 30 mm at 600 mm/min: 3 s; the plunge before it takes 6 s (from z = 5).
    CutPlayback pb = play({playbackProgram("G0 X5 Y15\nG1 Z-1 F60\nG1 X35 F600\n", mill())});
    const auto& tl = pb.timeline();
    const double lineStart = tl.segment(2).startTime;
    const auto dirty = pb.seek(lineStart + 1.5); // the bit at x = 20
    ASSERT_TRUE(dirty);
    EXPECT_EQ(pb.sim().height(node(17), node(15)), -1.0f);
    EXPECT_EQ(pb.sim().height(node(23), node(15)), 0.0f);
    // The repaint covers the cut with the bit's radius and a cell to spare.
    expectAbout(*dirty, {node(5 - 1.6), node(15 - 1.6), node(20 + 1.6), node(15 + 1.6)});
    // Forward only repaints the new part.
    const auto more = pb.seek(lineStart + 2.25);
    ASSERT_TRUE(more);
    expectAbout(*more, {node(20 - 1.6), node(15 - 1.6), node(27.5 + 1.6), node(15 + 1.6)});
    EXPECT_EQ(pb.sim().height(node(23), node(15)), -1.0f);
}

TEST(CutPlayback, RapidsCutOnlyWhenARouterDipsIntoTheMaterial) {
    CutPlayback pb = play({playbackProgram("G0 X5 Y10 Z-1\nG0 X35 Z-1\nG0 Y20 Z1\n", mill()),
                           playbackProgram("M3 S1000\nG0 X5 Y25 Z-1\nG1 X35 Y25 F1000 S0\nG1 X35 Y28 S1000\nM5\nG1 X5\n",
                                   laserTool(), 1000)});
    pb.seek(pb.timeline().duration());
    EXPECT_EQ(pb.sim().height(node(20), node(10)), -1.0f); // the dipping router rapid cut
    EXPECT_LT(pb.sim().height(node(35), node(12)), -0.5f); // so did the one rising out of it
    EXPECT_EQ(pb.sim().height(node(35), node(19)), 0.0f);  // but not where it is above the top
    EXPECT_EQ(pb.burn()[node(20) + node(22.5) * pb.sim().nx()], 0); // a laser rapid never burns
    EXPECT_EQ(pb.burn()[node(20) + node(25) * pb.sim().nx()], 0); // S0: no power
    EXPECT_EQ(pb.burn()[node(35) + node(27) * pb.sim().nx()], 255);
    EXPECT_EQ(pb.burn()[node(20) + node(28) * pb.sim().nx()], 0); // beam off after M5
}

TEST(CutPlayback, BurnLevelsSpotsAndArcs) {
    // Beam 0.25 mm: spots of radius one node.
    CutPlayback pb = play({playbackProgram("M3 S1\nG1 X5 Y5 F600\nG1 X35\nS1000\nG1 Y25\nG2 X5 Y25 I-15 J0\n"
                                   "M5\nG0 X20 Y15\nM3 S400\nG1 X20 Y15\nG4 P2\nM5\n",
                                   laserTool(), 1000)});
    pb.seek(pb.timeline().duration());
    const int nx = pb.sim().nx();
    auto burn = [&](int i, int j) { return static_cast<int>(pb.burn()[i + j * nx]); };
    EXPECT_EQ(burn(node(20), node(5)), 1);    // power 0.001
    EXPECT_EQ(burn(node(35), node(15)), 255); // power 1
    EXPECT_EQ(burn(node(20), node(10)), 255); // the bottom of the arc about (20, 25)
    EXPECT_EQ(burn(node(20 + 15 * std::cos(-0.7)), node(25 + 15 * std::sin(-0.7))), 255);
    EXPECT_EQ(burn(node(20), node(25)), 0); // not its chord or centre
    // The dwell burns one spot the beam's width at 0.4 × 255.
    for (int dj = -2; dj <= 2; ++dj)
        for (int di = -2; di <= 2; ++di)
            EXPECT_EQ(burn(node(20) + di, node(15) + dj), di * di + dj * dj <= 1 ? 102 : 0) << di << "," << dj;
    // The router heights are untouched by the laser.
    EXPECT_EQ(*std::min_element(pb.sim().heights().begin(), pb.sim().heights().end()), 0.0f);
}

// Joined cut segments go to the simulator as one batch; batches of 4000
// moves or more may use the accelerated sweep.
TEST(CutPlayback, JoinedSegmentsFormOneBatch) {
    struct BackendSlot {
        explicit BackendSlot(std::shared_ptr<StockSweepBackend> b) { ComputeBackends::registerStockSweep(b); }
        ~BackendSlot() { ComputeBackends::registerStockSweep(nullptr); }
    };
    auto zigzag = [](int moves, int breakAt) {
        // Short strokes, then a long dwell, so that one checkpoint interval
        // holds them all.
        std::string text = "G0 X10 Y10\nG1 Z-0.5 F6000\n";
        for (int k = 0; k < moves; ++k) {
            if (k == breakAt) text += "G0 Z1\nG0 X12\nG1 Z-0.5\n";
            text += (k % 2 ? "G1 X10 Y" : "G1 X10.1 Y") + std::to_string(10 + 0.001 * k) + "\n";
        }
        return text + "G4 P100\n";
    };
    struct Case {
        int moves, breakAt;
        int sweeps; // calls of the accelerated sweep
    };
    const Case cases[] = {
        {3999, -1, 1},   // one path of 4000 moves, the plunge included
        {3998, -1, 0},   // 3999: under the limit
        {4100, 2000, 0}, // a travel above the top splits it into two short batches
    };
    for (const Case& c : cases) {
        auto oracle = std::make_shared<simtest::TileGatherSweep>();
        BackendSlot slot(oracle);
        ComputeBudget budget = ComputeBudget::mac();
        budget.useGPU = true;
        GenerationContext::run(std::make_shared<GenerationContext>(budget), [&] {
            CutPlayback pb = play({playbackProgram(zigzag(c.moves, c.breakAt), mill(1))}, 1);
            pb.seek(pb.timeline().duration());
        });
        EXPECT_EQ(oracle->calls, c.sweeps) << c.moves << " moves";
    }

    // A change of tool between two programs that join ends the path: the
    // second half then cuts with its own bit.
    CutPlayback pb = play({playbackProgram("G0 X5 Y15\nG1 Z-1 F600\nG1 X20\n", mill(2)),
                           playbackProgram("G1 X35\n", mill(6))});
    pb.seek(pb.timeline().duration());
    EXPECT_EQ(pb.sim().height(node(12), node(15) + node(2)), 0.0f);
    EXPECT_EQ(pb.sim().height(node(28), node(15) + node(2)), -1.0f);
}

TEST(CutPlayback, EmptyTimelineOnlyMovesTime) {
    CutPlayback pb = play({});
    EXPECT_FALSE(pb.seek(3));
    EXPECT_EQ(pb.time(), 0); // a timeline of no duration clamps every time to 0
    EXPECT_FALSE(pb.seek(NAN));
    EXPECT_TRUE(pb.burn().empty());
    EXPECT_FALSE(pb.hasLaser());
}

} // namespace
