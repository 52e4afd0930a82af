#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulationTestSupport.h"
#include "QuarnCore/GenerationContext/ComputeBackends.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/StockSamples.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "TileGatherSweep.h"

using namespace quarn;

namespace {

using simtest::boardJob;

Tool bit(ToolType type, double diameter, double angle = 90, double neck = 0) {
    Tool t;
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.neckDiameter = neck;
    return t;
}

ToolpathResult path(const Tool& tool, const std::vector<Vec3>& points) {
    ToolpathResult r;
    r.specID = Uuid::random();
    r.tool = tool;
    for (const Vec3& p : points) r.moves.emplace_back(MoveKind::feed, p);
    return r;
}

// A helix about `centre` from angle a0 to a1 (radians), z changing linearly.
std::vector<Vec3> helix(Vec2 centre, double radius, double a0, double a1, double z0, double z1, int pieces) {
    std::vector<Vec3> pts;
    for (int k = 0; k <= pieces; ++k) {
        const double t = static_cast<double>(k) / pieces;
        const double a = a0 + (a1 - a0) * t;
        pts.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), z0 + (z1 - z0) * t);
    }
    return pts;
}

template <class Body> void withBudget(const ComputeBudget& budget, Body&& body) {
    GenerationContext::run(std::make_shared<GenerationContext>(budget), std::forward<Body>(body));
}

ComputeBudget cpuBudget(int workers) {
    ComputeBudget b = ComputeBudget::mac();
    b.parallelWorkers = workers;
    b.useGPU = false;
    return b;
}

// Clears the process-wide back-end slot when a test ends.
struct BackendSlot {
    explicit BackendSlot(std::shared_ptr<StockSweepBackend> b) { ComputeBackends::registerStockSweep(std::move(b)); }
    ~BackendSlot() { ComputeBackends::registerStockSweep(nullptr); }
};

// Index of the first node where two height grids differ bit for bit, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}

// ---------------------------------------------------------------- grid and tables

TEST(StockSimulatorGrid, SizesFollowTheCellBudget) {
    struct Case {
        double width, height;
        std::int64_t cells;
        double cellSize;
        int nx, ny;
    };
    const Case cases[] = {
        {600, 400, 3'000'000, std::sqrt(240000.0 / 3e6), 2123, 1416},
        {10, 10, 3'000'000, 0.05, 201, 201}, // the finest spacing
        {0, 0, 100, 0.1, 2, 2},              // an empty board still has a 2 × 2 grid
    };
    for (const Case& c : cases) {
        const StockSimulator sim(boardJob(c.width, c.height, 18), c.cells);
        EXPECT_DOUBLE_EQ(sim.cellSize(), c.cellSize) << c.width << " x " << c.height;
        EXPECT_EQ(sim.nx(), c.nx) << c.width << " x " << c.height;
        EXPECT_EQ(sim.ny(), c.ny) << c.width << " x " << c.height;
        EXPECT_EQ(sim.heights().size(), static_cast<std::size_t>(c.nx) * c.ny);
        EXPECT_TRUE(std::all_of(sim.heights().begin(), sim.heights().end(), [](float h) { return h == 0; }));
    }
    EXPECT_NEAR(StockSimulator(boardJob(600, 400, 18), 3'000'000).cellSize(), 0.2828, 1e-4);
}

TEST(StockSimulatorGrid, WithoutABudgetUsesTheGenerationContexts) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.maxSimulationCells = 10'000;
    withBudget(budget, [] {
        const StockSimulator sim(boardJob(100, 100, 10));
        EXPECT_DOUBLE_EQ(sim.cellSize(), 1.0);
        EXPECT_EQ(sim.nx(), 101);
    });
}

TEST(StockSimulatorGrid, DegenerateBoardsStayWithinTheBudget) {
    // A needle of a board: width × height under 1 mm² made the spacing the
    // finest one and the node count unbounded.
    for (const JobSetup& job : {boardJob(1e9, 1e-9, 5), boardJob(1e-9, 1e12, 5), boardJob(NAN, 10, 5), boardJob(-5, 1e300, 5)}) {
        const StockSimulator sim(job, 1000);
        EXPECT_LE(static_cast<double>(sim.nx()) * sim.ny(), 4 * 1000 + 16) << job.width << " x " << job.height;
        EXPECT_GE(sim.nx(), 2);
        EXPECT_GE(sim.ny(), 2);
    }
}

TEST(StockSimulatorProfileTable, SizesAndEntries) {
    const ProfileTable endMill = StockSimulator::profileTable(bit(ToolType::endMill, 6.35), 3.175, 0.25);
    EXPECT_FLOAT_EQ(endMill.radius(), 12.7f);
    EXPECT_EQ(endMill.offsets().size(), 205u);
    EXPECT_TRUE(endMill.isFlat());
    EXPECT_TRUE(std::all_of(endMill.offsets().begin(), endMill.offsets().end(), [](float v) { return v == 0; }));

    const ProfileTable tip = StockSimulator::profileTable(bit(ToolType::engraving, 0.1, 60), 0.05, 0.25);
    EXPECT_EQ(tip.radius(), static_cast<float>(0.7071077811865476));
    EXPECT_EQ(tip.offsets().size(), 65u);
    // The table reaches past the tip, where it keeps the height at the tip's edge.
    EXPECT_FLOAT_EQ(tip.offsets().back(), static_cast<float>(0.05 / std::tan(30 * std::numbers::pi / 180)));

    const Tool ball = bit(ToolType::ballNose, 6);
    const ProfileTable b = StockSimulator::profileTable(ball, 3, 0.1);
    ASSERT_EQ(b.offsets().size(), 481u); // 16 × 30 cells
    EXPECT_FALSE(b.isFlat());
    for (int k : {0, 100, 240, 479, 480})
        EXPECT_FLOAT_EQ(b.offsets()[k], static_cast<float>(*ball.profileHeight(k / 480.0 * 3))) << k;

    // Very wide bits are capped at 8192 entries.
    EXPECT_EQ(StockSimulator::profileTable(bit(ToolType::endMill, 100), 50, 0.05).offsets().size(), 8193u);
}

// ---------------------------------------------------------------- behaviour

TEST(StockSimulator, PlungeLeavesACircularHole) {
    StockSimulator sim(boardJob(10, 10, 18), 3'000'000);
    sim.apply(path(bit(ToolType::endMill, 6), {{5, 5, 5}, {5, 5, -5}}));
    for (int j = 0; j < sim.ny(); ++j)
        for (int i = 0; i < sim.nx(); ++i) {
            const double d = std::hypot(i * sim.cellSize() - 5, j * sim.cellSize() - 5);
            ASSERT_EQ(sim.height(i, j), d <= 3 + 1e-9 ? -5.0f : 0.0f) << i << "," << j;
        }
}

TEST(StockSimulator, OnlyThePartBelowTheTopCuts) {
    const Tool mill = bit(ToolType::endMill, 2);
    StockSimulator sim(boardJob(40, 20, 10), 80'000); // 0.1 mm cells
    sim.apply(path(mill, {{2, 10, 3}, {38, 10, 0}, {38, 5, 0.5}}));
    EXPECT_TRUE(std::all_of(sim.heights().begin(), sim.heights().end(), [](float h) { return h == 0; }));

    // From z = 1 at x = 5 to z = -1 at x = 35: below the top from x = 20 on.
    sim.apply(path(mill, {{5, 10, 1}, {35, 10, -1}}));
    auto at = [&](double x) { return sim.height(static_cast<int>(std::lround(x / sim.cellSize())), 100); };
    EXPECT_EQ(at(15), 0.0f);
    EXPECT_EQ(at(18.9), 0.0f); // the bit's edge reaches 1 mm ahead of the axis
    EXPECT_LT(at(20.5), 0.0f);
    EXPECT_NEAR(at(35), -1.0, 1e-6);
}

TEST(StockSimulator, CutsStopAtTheBottom) {
    StockSimulator sim(boardJob(20, 20, 6), 40'000);
    sim.apply(path(bit(ToolType::ballNose, 6), {{10, 10, 1}, {10, 10, -40}}));
    EXPECT_EQ(sim.height(100, 100), -6.0f);
    EXPECT_EQ(*std::min_element(sim.heights().begin(), sim.heights().end()), -6.0f);
}

TEST(StockSimulator, ShallowVPassesCutNarrowerGroovesThanDeepOnes) {
    StockSimulator sim(boardJob(40, 40, 10), 160'000); // 0.1 mm cells
    const Tool v = bit(ToolType::vBit, 12, 90);
    sim.apply(path(v, {{5, 10, -1}, {35, 10, -1}}));
    sim.apply(path(v, {{5, 30, -3}, {35, 30, -3}}));
    auto width = [&](int row) {
        int n = 0;
        for (int j = row - 80; j <= row + 80; ++j) n += sim.height(200, j) < 0;
        return n * sim.cellSize();
    };
    // A 90° bit cuts as wide as twice its depth (plus a cell of widening).
    EXPECT_NEAR(width(100), 2.0, 0.25);
    EXPECT_NEAR(width(300), 6.0, 0.25);
}

TEST(StockSimulator, KeyholeSweepsWithItsNeckAndPlungesWithItsHead) {
    StockSimulator sim(boardJob(40, 20, 10), 80'000);
    const Tool keyhole = bit(ToolType::keyhole, 8, 90, 3);
    sim.apply(path(keyhole, {{5, 10, -2}, {25, 10, -2}}));
    sim.apply(path(keyhole, {{33, 10, 1}, {33, 10, -2}}));
    auto cutAcross = [&](double x) {
        int n = 0;
        const int i = static_cast<int>(std::lround(x / sim.cellSize()));
        for (int j = 0; j < sim.ny(); ++j) n += sim.height(i, j) < 0;
        return n * sim.cellSize();
    };
    EXPECT_NEAR(cutAcross(15), 3.0, 0.15);
    EXPECT_NEAR(cutAcross(33), 8.0, 0.15);
}

// ---------------------------------------------------------------- against a brute-force reference

// Heights computed node by node in double precision from the tool's exact
// profile over the same samples (every half cell, both ends of each move).
// Every node within the full bit radius is visited; the footprint ends where
// the profile rises above the top. A narrow bit is widened as the simulator's
// model asks: a footprint reaching under 1.75 cells grows by 1.75 less its
// reach, at most 0.75 cells, measured here from the exact reach; the model
// reads the reach from a table of 16 steps per cell, up to two steps outward,
// so the widening may be up to an eighth of a cell smaller. A bit narrower
// than the model's smallest footprint (StockSimulator::minTableRadius cells)
// keeps its rim height out to that radius. `lo` takes the larger
// widening and counts a node up to 1e-3 cells beyond the edge; `hi` the
// smaller one and only from 1e-3 cells inside, so neither rounding nor the
// table's step can flip the comparison.
struct Reference {
    std::vector<double> lo, hi;
};

// How far from the axis (mm) the cutting surface lies below the top with the
// tip at z: the profile never falls outward, so a bisection finds it.
double exactReach(const Tool& tool, double bitRadius, double z) {
    const auto below = [&](double d) { return z + tool.profileHeight(d).value_or(0) < 0; };
    if (below(bitRadius)) return bitRadius;
    if (!below(0)) return 0;
    double in = 0, out = bitRadius;
    for (int k = 0; k < 80; ++k) {
        const double mid = (in + out) / 2;
        (below(mid) ? in : out) = mid;
    }
    return in;
}

double widening(double reachCells) { return std::clamp(1.75 - reachCells, 0.0, 0.75); }

Reference reference(const StockSimulator& sim, const ToolpathResult& result) {
    const double c = sim.cellSize();
    const int nx = sim.nx(), ny = sim.ny();
    const Tool& tool = result.tool;
    const double bottom = -sim.job().thickness;
    const double radius = tool.diameter / 2;
    const double neck = (tool.type == ToolType::keyhole && tool.neckDiameter > 0 && radius > tool.neckDiameter / 2)
                            ? tool.neckDiameter / 2
                            : radius;
    constexpr double eps = 1e-3;
    Reference ref{std::vector<double>(static_cast<std::size_t>(nx) * ny, 0.0),
                  std::vector<double>(static_cast<std::size_t>(nx) * ny, 0.0)};
    Vec3 prev = result.moves.front().to;
    for (const Move& m : result.moves) {
        const Vec3 p = prev, q = m.to;
        prev = q;
        if (p.z >= 0 && q.z >= 0) continue;
        const bool plunge = std::abs(q.x - p.x) < 1e-6 && std::abs(q.y - p.y) < 1e-6;
        const double bitRadius = plunge ? radius : neck;
        const double footprint = std::max(bitRadius, StockSimulator::minTableRadius * c);
        const auto heightAt = [&](double d) { return *tool.profileHeight(std::min(d, bitRadius)); };
        const long count = std::max(static_cast<long>(std::ceil(p.distance(q) / (c / 2))), 1L);
        for (long j = 0; j <= count; ++j) {
            const double t = static_cast<double>(j) / count;
            const double z = p.z + (q.z - p.z) * t;
            if (z >= 0) continue;
            const double reach =
                (exactReach(tool, bitRadius, z) < bitRadius ? exactReach(tool, bitRadius, z) : footprint) / c;
            const double wide = widening(reach), narrow = widening(reach + 2.0 / 16);
            const double r = footprint / c + wide;
            const double x = (p.x + (q.x - p.x) * t) / c, y = (p.y + (q.y - p.y) * t) / c;
            for (long k = std::max(0L, static_cast<long>(y - r) - 1); k <= std::min<long>(ny - 1, y + r + 1); ++k)
                for (long i = std::max(0L, static_cast<long>(x - r) - 1); i <= std::min<long>(nx - 1, x + r + 1);
                     ++i) {
                    const double dist = std::hypot(i - x, k - y);
                    const std::size_t n = static_cast<std::size_t>(i + k * nx);
                    if ((dist - wide) * c <= footprint + eps * c) {
                        const double d = std::max(dist - wide, 0.0) * c;
                        ref.lo[n] = std::min(ref.lo[n], std::max(z + heightAt(d), bottom));
                    }
                    if ((dist - narrow) * c <= footprint - eps * c) {
                        const double d = std::max(dist - narrow, 0.0) * c;
                        ref.hi[n] = std::min(ref.hi[n], std::max(z + heightAt(d), bottom));
                    }
                }
        }
    }
    return ref;
}

struct ReferenceCase {
    std::string name;
    Tool tool;
    std::vector<Vec3> moves;
};

std::vector<ReferenceCase> referenceCases() {
    const Tool tools[] = {bit(ToolType::endMill, 6),          bit(ToolType::ballNose, 6),
                          bit(ToolType::vBit, 6, 60),         bit(ToolType::vBit, 6, 90),
                          bit(ToolType::engraving, 0.1, 60),  bit(ToolType::keyhole, 6, 90, 3)};
    const char* toolNames[] = {"EndMill", "BallNose", "VBit60", "VBit90", "EngravingTip", "Keyhole"};
    struct Motion {
        const char* name;
        std::vector<Vec3> moves;
    };
    const Motion motions[] = {
        {"Plunge", {{8.03, 6.07, 2}, {8.03, 6.07, -1.2}}},
        {"Line", {{3.1, 14.2, -0.8}, {26.7, 12.9, -0.8}}},
        {"Ramp", {{4.2, 3.3, 0.5}, {25.9, 8.4, -1.5}}},
        {"Arc", helix({18.02, 10.01}, 5, 0.3, 4.0, -0.4, -1.0, 64)},
        // A ramp down, a line and a plunge back up in one path.
        {"Mixed", {{2.5, 2.5, 0.2}, {10.5, 17.3, -1.4}, {21.7, 17.3, -1.4}, {21.7, 17.3, 1}}},
    };
    std::vector<ReferenceCase> cases;
    for (int t = 0; t < 6; ++t)
        for (const Motion& m : motions) cases.push_back({std::string(toolNames[t]) + m.name, tools[t], m.moves});
    return cases;
}

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class StockSimulatorReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(StockSimulatorReference, AgreesNodeByNode) {
    const ReferenceCase& c = GetParam();
    for (const auto shortcut : {StockSimulator::FlatShortcut::on, StockSimulator::FlatShortcut::off}) {
        StockSimulator sim(boardJob(30, 20, 12), 60'000, shortcut); // 0.1 mm cells
        const ToolpathResult result = path(c.tool, c.moves);
        withBudget(cpuBudget(4), [&] { sim.apply(result); });
        const Reference ref = reference(sim, result);
        int cut = 0;
        for (int j = 0; j < sim.ny(); ++j)
            for (int i = 0; i < sim.nx(); ++i) {
                const std::size_t n = static_cast<std::size_t>(i + j * sim.nx());
                const double h = sim.heights()[n];
                cut += h < -0.05;
                ASSERT_GE(h, ref.lo[n] - 1e-3) << "node " << i << "," << j;
                ASSERT_LE(h, ref.hi[n] + 1e-3) << "node " << i << "," << j;
            }
        EXPECT_GT(cut, 0); // the case cuts something
    }
}

INSTANTIATE_TEST_SUITE_P(ToolsAndMotions, StockSimulatorReference, testing::ValuesIn(referenceCases()),
                         [](const testing::TestParamInfo<ReferenceCase>& i) { return i.param.name; });

// ---------------------------------------------------------------- bit-identical sweeps

// A small job with every kind of table: a flat raster (where the shortcut
// matters), a ball-nose surface, a V-bit diagonal, keyhole plunge and sweep,
// and an engraving tip.
std::vector<ToolpathResult> mixedToolpaths() {
    std::vector<ToolpathResult> job;
    std::vector<Vec3> raster{{-2, 3, 1}};
    for (int pass = 0; pass < 12; ++pass) {
        const double y = 3 + pass * 1.9;
        raster.emplace_back(pass % 2 ? 62 : -2, y, -1.25);
        raster.emplace_back(pass % 2 ? -2 : 62, y, -1.25);
    }
    job.push_back(path(bit(ToolType::endMill, 3.175), raster));
    std::vector<Vec3> wave;
    for (int k = 0; k <= 300; ++k) {
        const double x = 5 + k * 0.17;
        wave.emplace_back(x, 26 + 4 * std::sin(x / 3), -1.5 - std::cos(x / 5));
    }
    job.push_back(path(bit(ToolType::ballNose, 6), wave));
    job.push_back(path(bit(ToolType::vBit, 12.7, 60), {{0, 40, 1}, {60, 2, -2.5}}));
    job.push_back(path(bit(ToolType::keyhole, 9.5, 90, 4), {{50, 30, 2}, {50, 30, -3}, {30, 36, -3}}));
    job.push_back(path(bit(ToolType::engraving, 0.1, 30), helix({20, 20}, 6, 0, 6.2, -0.05, -0.3, 90)));
    return job;
}

std::vector<float> sweepMixedJob(const ComputeBudget& budget, StockSimulator::FlatShortcut shortcut) {
    StockSimulator sim(boardJob(60, 40, 6), 60'000, shortcut);
    withBudget(budget, [&] {
        for (const ToolpathResult& r : mixedToolpaths()) sim.apply(r);
    });
    return sim.heights();
}

TEST(StockSimulatorSweep, BitIdenticalAcrossWorkersShortcutAndTileGather) {
    using FS = StockSimulator::FlatShortcut;
    const std::vector<float> baseline = sweepMixedJob(cpuBudget(1), FS::off);
    ASSERT_LT(*std::min_element(baseline.begin(), baseline.end()), -2.0f);
    for (int workers : {1, 2, 8})
        for (FS shortcut : {FS::on, FS::off})
            EXPECT_EQ(firstDifference(sweepMixedJob(cpuBudget(workers), shortcut), baseline), -1)
                << workers << " workers, shortcut " << (shortcut == FS::on);

    auto oracle = std::make_shared<simtest::TileGatherSweep>();
    BackendSlot slot(oracle);
    ComputeBudget gpu = cpuBudget(2);
    gpu.useGPU = true;
    EXPECT_EQ(firstDifference(sweepMixedJob(gpu, FS::on), baseline), -1);
    EXPECT_EQ(oracle->calls, static_cast<int>(mixedToolpaths().size()));
}

TEST(StockSimulatorSweep, BackendUseFollowsTheBudgetAndFallsBackWhenItDeclines) {
    using FS = StockSimulator::FlatShortcut;
    const std::vector<float> baseline = sweepMixedJob(cpuBudget(2), FS::on);

    auto declining = std::make_shared<simtest::DecliningSweep>();
    {
        BackendSlot slot(declining);
        ComputeBudget gpu = cpuBudget(2);
        gpu.useGPU = true;
        EXPECT_EQ(firstDifference(sweepMixedJob(gpu, FS::on), baseline), -1);
        EXPECT_GT(declining->calls, 0);
    }

    auto oracle = std::make_shared<simtest::TileGatherSweep>();
    BackendSlot slot(oracle);
    EXPECT_EQ(firstDifference(sweepMixedJob(cpuBudget(2), FS::on), baseline), -1);
    EXPECT_EQ(oracle->calls, 0); // the budget says no GPU
}

// A ring cut again and again at several depths, deeper and shallower, twice
// at one depth and once the other way round, each pass entered from above
// the top: the heights of the whole job at once equal those of its passes
// applied one by one, where no pass repeats a line of another.
TEST(StockSimulatorSweep, RepeatedPassesCutAsEveryPassAlone) {
    using FS = StockSimulator::FlatShortcut;
    std::vector<Vec2> ring;
    for (int k = 0; k <= 24; ++k) {
        const double a = 2 * std::numbers::pi * k / 24;
        ring.emplace_back(21 + 9 * std::cos(a) + (k % 6 == 0 ? 1.5 : 0), 14 + 6 * std::sin(a));
    }
    ring.push_back(ring.front());
    struct Pass {
        double depth;
        bool reversed;
    };
    const Pass passes[] = {{-0.5, false}, {-1.25, false}, {-1.25, false}, {-0.75, false}, {-1.0, true}, {-1.5, false}};
    std::vector<std::vector<Vec3>> alone;
    for (const Pass& pass : passes) {
        std::vector<Vec3> pts;
        const Vec2 start = pass.reversed ? ring.back() : ring.front();
        pts.emplace_back(start.x, start.y, 1);
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const Vec2 v = pass.reversed ? ring[ring.size() - 1 - k] : ring[k];
            pts.emplace_back(v.x, v.y, pass.depth);
        }
        alone.push_back(std::move(pts));
    }
    // Each pass ends by rising to where the next one starts.
    for (std::size_t k = 0; k + 1 < alone.size(); ++k) alone[k].push_back(alone[k + 1].front());
    std::vector<Vec3> whole;
    for (const auto& pts : alone) whole.insert(whole.end(), pts.begin(), pts.end());

    const struct {
        const char* name;
        Tool tool;
    } tools[] = {{"end mill", bit(ToolType::endMill, 3.175)},
                 {"narrow end mill", bit(ToolType::endMill, 0.15)},
                 {"keyhole", bit(ToolType::keyhole, 9.5, 90, 4)},
                 {"ball nose", bit(ToolType::ballNose, 3)}};
    for (const auto& t : tools) {
        StockSimulator oneByOne(boardJob(42, 28, 6), 60'000, FS::off);
        withBudget(cpuBudget(1), [&] {
            for (const auto& pts : alone) oneByOne.apply(path(t.tool, pts));
        });
        ASSERT_LT(*std::min_element(oneByOne.heights().begin(), oneByOne.heights().end()), -1.4f) << t.name;
        for (int workers : {1, 3})
            for (FS shortcut : {FS::on, FS::off}) {
                StockSimulator atOnce(boardJob(42, 28, 6), 60'000, shortcut);
                withBudget(cpuBudget(workers), [&] { atOnce.apply(path(t.tool, whole)); });
                EXPECT_EQ(firstDifference(atOnce.heights(), oneByOne.heights()), -1)
                    << t.name << ", " << workers << " workers, shortcut " << (shortcut == FS::on);
            }
    }
}

TEST(TileGatherSweep, ListsBorderSamplesInEveryTileTheyTouch) {
    // 33 × 33 nodes: 2 × 2 tiles, node (32, 32) alone in tile 3.
    StockSimulator sim(boardJob(32, 32, 5), 1024);
    ASSERT_EQ(sim.nx(), 33);
    auto oracle = std::make_shared<simtest::TileGatherSweep>();
    BackendSlot slot(oracle);
    ComputeBudget gpu = cpuBudget(1);
    gpu.useGPU = true;
    // One plunge whose footprint spans the corner shared by all four tiles.
    withBudget(gpu, [&] { sim.apply(path(bit(ToolType::endMill, 5), {{31.5, 31.5, 1}, {31.5, 31.5, -1}})); });
    ASSERT_EQ(oracle->tileStart.size(), 5u);
    for (int t = 0; t < 4; ++t) EXPECT_GT(oracle->tileStart[t + 1], oracle->tileStart[t]) << "tile " << t;
    EXPECT_EQ(sim.height(32, 32), -1.0f);
    EXPECT_EQ(sim.height(31, 31), -1.0f);
    EXPECT_EQ(sim.height(28, 32), 0.0f);

    // The wrong number of heights is refused and left as it was.
    std::vector<float> wrong(10, 0.0f);
    EXPECT_FALSE(oracle->sweep(StockSamples{}, StockSimulator::profileTable(bit(ToolType::endMill, 1), 0.5, 0.1),
                               StockSimulator::profileTable(bit(ToolType::endMill, 1), 0.5, 0.1), wrong, 33, 33, -5));
    EXPECT_EQ(wrong, std::vector<float>(10, 0.0f));
}

// ---------------------------------------------------------------- bad input and state

TEST(StockSimulator, FarReachingMovesAreClippedToTheStockWithAWarning) {
    const Tool mill = bit(ToolType::endMill, 4);
    StockSimulator sim(boardJob(50, 30, 8), 150'000);
    // A line of 2 × 10^12 mm across the board, the way back from its end
    // (above the top over the board), a plunge of 10^12 mm and a move to a
    // point that is not a number.
    const auto warnings = sim.apply(path(
        mill, {{-1e12, 15, -1}, {1e12, 15, -1}, {25, 5, 1}, {25, 5, -1e12}, {NAN, 5, -1}, {10, 25, -1}}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "3 moves reach far beyond the stock; only their parts over the stock were simulated.");
    auto at = [&](double x, double y) {
        return sim.height(static_cast<int>(std::lround(x / sim.cellSize())),
                          static_cast<int>(std::lround(y / sim.cellSize())));
    };
    for (double x : {0.0, 12.5, 37.5, 50.0}) EXPECT_EQ(at(x, 15), -1.0f) << x;
    EXPECT_EQ(at(25, 11), 0.0f);
    EXPECT_EQ(at(25, 5), -8.0f); // the plunge goes through the board
    EXPECT_EQ(at(10, 25), 0.0f); // nothing after the point that is not a number until a fresh start

    // A single one is named as one.
    EXPECT_EQ(sim.apply(path(mill, {{25, 25, -1}, {25, 25 + 1e13, -1}})).front(),
              "A move reaches far beyond the stock; only its part over the stock was simulated.");
    EXPECT_EQ(at(25, 29), -1.0f);
}

TEST(StockSimulator, ACancelledGenerationLeavesTheStock) {
    StockSimulator sim(boardJob(20, 20, 5), 40'000);
    auto ctx = std::make_shared<GenerationContext>(cpuBudget(2));
    ctx->cancel();
    GenerationContext::run(ctx, [&] { sim.apply(path(bit(ToolType::endMill, 6), {{10, 10, 1}, {10, 10, -2}})); });
    EXPECT_EQ(*std::min_element(sim.heights().begin(), sim.heights().end()), 0.0f);
}

TEST(StockSimulator, RestoreResetAndHeightBounds) {
    StockSimulator sim(boardJob(10, 10, 5), 10'000);
    sim.apply(path(bit(ToolType::endMill, 3), {{5, 5, 1}, {5, 5, -2}}));
    const std::vector<float> cut = sim.heights();
    sim.reset();
    EXPECT_EQ(sim.height(sim.nx() / 2, sim.ny() / 2), 0.0f);
    sim.restore(cut);
    EXPECT_EQ(sim.heights(), cut);
    EXPECT_THROW(sim.restore(std::vector<float>(3)), std::invalid_argument);
    EXPECT_THROW((void)sim.height(sim.nx(), 0), std::out_of_range);
    EXPECT_THROW((void)sim.height(0, -1), std::out_of_range);
    // Applying a result without moves changes nothing.
    sim.apply(path(bit(ToolType::endMill, 3), {}));
    EXPECT_EQ(sim.heights(), cut);
}

} // namespace
