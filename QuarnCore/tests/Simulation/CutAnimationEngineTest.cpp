/*
 * Runs CutAnimationEngine on small boards and checks what it holds for display: vertex heights,
 * the lit texture and the patch a seek hands back. G-code text becomes a CutProgram, then a
 * CutTimeline, then an engine; a seek moves the playback's simulator, and the coarser display
 * grids must follow it. The closing tests check the order and lifetime of a SerialQueue, and
 * compare stock played from posted G-code with stock cut straight from the toolpath result.
 */
#include <algorithm>
#include <atomic>
#include <future>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SimulationTestSupport.h"
#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"
#include "QuarnCore/Simulation/SerialQueue.h"

using namespace quarn;

namespace {

using simtest::boardJob;

// The default diameter of 6 gives the 3 mm radius that the groove limits in the patch test are
// worked out from.
Tool engineMill(double diameter = 6) {
    Tool t;
    t.name = "mill";
    t.type = ToolType::endMill;
    t.diameter = diameter;
    t.feedRate = 1000;
    t.plungeRate = 300;
    return t;
}

CutProgram engineProgram(std::string text, Tool tool = engineMill()) {
    return CutProgram("engine", std::move(text), std::move(tool), {"Groove"}, {1}, {}, 3000, std::nullopt);
}

// Only the worker count differs from the stock budget, so engines built with different widths can
// be compared fairly.
ComputeBudget workers(int n) {
    ComputeBudget b = ComputeBudget::mac();
    b.parallelWorkers = n;
    return b;
}

// Nodes 1 mm apart: a board of (nx − 1) × (ny − 1) mm with exactly that many cells budgeted.
CutAnimationEngine engineOnGrid(int nx, int ny, int meshVertices, std::vector<CutProgram> programs = {}) {
    // nx nodes span nx − 1 gaps. For 2000 × 1000 nodes the board is 1999 × 999 mm and the budget
    // 1,997,001 cells.
    const double w = nx - 1, h = ny - 1;
    return CutAnimationEngine(CutTimeline(std::move(programs), 5), boardJob(w, h, 18),
                              static_cast<std::int64_t>(w * h), meshVertices, 64'000'000);
}

TEST(CutAnimationEngine, DisplayAndTextureGridsFollowTheSimulator) {
    struct Case {
        int nx, ny, meshVertices;
        int step, cols, rows, textureStep, textureWidth, textureHeight;
    };
    // The step is the smallest that keeps the longer side within the vertices asked for. For 5000
    // nodes and 560 vertices, 8 would leave 625, so it is 9; 5000 / 9 rounds up to 556 columns and
    // 300 / 9 to 34 rows.
    const Case cases[] = {
        {2000, 1000, 560, 4, 500, 250, 1, 2000, 1000},
        {5000, 300, 560, 9, 556, 34, 2, 2500, 150},
        {640, 100, 10, 10, 64, 10, 1, 640, 100}, // fewer than 64 vertices asked: 64
        {640, 100, 64, 10, 64, 10, 1, 640, 100},
    };
    for (const Case& c : cases) {
        const CutAnimationEngine e = engineOnGrid(c.nx, c.ny, c.meshVertices);
        SCOPED_TRACE(std::to_string(c.nx) + " x " + std::to_string(c.ny) + " at " + std::to_string(c.meshVertices));
        // The expected values below hold only for this exact node count, so a wrong grid ends the
        // test here.
        ASSERT_EQ(e.playback().sim().nx(), c.nx);
        ASSERT_EQ(e.playback().sim().ny(), c.ny);
        EXPECT_EQ(e.step(), c.step);
        EXPECT_EQ(e.cols(), c.cols);
        EXPECT_EQ(e.rows(), c.rows);
        EXPECT_FLOAT_EQ(e.spacing(), static_cast<float>(c.step));
        EXPECT_EQ(e.textureStep(), c.textureStep);
        EXPECT_EQ(e.textureWidth(), c.textureWidth);
        EXPECT_EQ(e.textureHeight(), c.textureHeight);
        EXPECT_EQ(e.zs().size(), static_cast<std::size_t>(c.cols) * c.rows);
        EXPECT_EQ(e.colors().size(), static_cast<std::size_t>(c.textureWidth) * c.textureHeight * 4);
        // The spread is one mesh step counted in texels, by whole division: 9 / 2 gives 4. It must
        // not fall below 1.
        EXPECT_EQ(e.lighting().wallSpread, std::max(1, c.step / c.textureStep));
    }
}

TEST(CutAnimationEngine, DeepestCutIsHeldBetweenHalfAMillimetreAndTheThickness) {
    struct Case {
        const char* text;
        float deepest;
    };
    const Case cases[] = {
        {"G0 X5 Y5\nG0 Z-3\nG0 X10\n", 0.5f},          // rapids only, even below the top
        {"G0 X5 Y5\nG1 Z-0.2 F300\nG1 X10\n", 0.5f},    // shallower than half a millimetre
        {"G0 X5 Y5\nG1 Z-4 F300\nG1 X10 Z-6\n", 6.0f},  // the end of a move counts
        {"G0 X5 Y5\nG1 Z-30 F300\nG1 X10\n", 18.0f},    // through the 18 mm board and beyond
    };
    for (const Case& c : cases) {
        const CutTimeline timeline({engineProgram(c.text)}, 5);
        EXPECT_FLOAT_EQ(CutAnimationEngine::deepestCut(timeline, 18), c.deepest) << c.text;
    }
    // The engine has to pass the limited depth on to its lighting: the program goes to 30 mm, but
    // the board is 18 mm thick.
    const CutAnimationEngine e(CutTimeline({engineProgram(cases[3].text)}, 5), boardJob(40, 30, 18), 12'000, 560,
                               64'000'000);
    EXPECT_FLOAT_EQ(e.lighting().deepest, 18.0f);
}

TEST(CutAnimationEngine, ChangedCellsMapToVertices) {
    using Rect = CutAnimationEngine::Rect;
    struct Case {
        CutPlayback::CellRect cells;
        std::optional<Rect> vertices;
    };
    // step 4 over 37 × 37 nodes: 10 × 10 vertices.
    const Case cases[] = {
        {{0, 0, 0, 0}, Rect{0, 0, 1, 1}},
        {{36, 36, 36, 36}, Rect{8, 8, 9, 9}},
        {{5, 9, 6, 9}, Rect{0, 1, 2, 3}},
        {{8, 0, 8, 0}, Rect{1, 0, 3, 1}},
        {{60, 0, 61, 0}, std::nullopt}, // beyond the grid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutAnimationEngine::vertexRect(c.cells, 4, 10, 10), c.vertices)
            << c.cells.i0 << "," << c.cells.j0 << " … " << c.cells.i1 << "," << c.cells.j1;
    }
}

TEST(CutAnimationEngine, ASeekWithoutChangeGivesNoPatchAndLeavesTheGrids) {
    CutAnimationEngine e(CutTimeline({engineProgram("G0 X5 Y5\nG1 Z-3 F300\nG1 X30 F600\n")}, 5),
                         boardJob(40, 30, 18), 12'000, 560, 64'000'000);
    // Plain auto makes copies here. References would compare the engine's grids with themselves
    // after the seek.
    const auto zs = e.zs();
    const auto colors = e.colors();
    EXPECT_FALSE(e.seek(0));
    EXPECT_EQ(e.zs(), zs);
    EXPECT_EQ(e.colors(), colors);
}

TEST(CutAnimationEngine, APatchCarriesTheCutHeightsNormalsAndRepaintedRows) {
    CutAnimationEngine e(CutTimeline({engineProgram("G0 X5 Y5\nG1 Z-3 F300\nG1 X30 F600\n")}, 5),
                         boardJob(40, 30, 18), 12'000, 560, 64'000'000);
    const std::vector<std::uint8_t> before = e.colors();
    const double end = e.playback().timeline().duration();
    const std::optional<SurfacePatch> p = e.seek(end);
    ASSERT_TRUE(p);
    const StockSimulator& sim = e.playback().sim();
    const int step = e.step();
    // The groove runs along y = 5 from x = 5 to 30 with a 3 mm radius.
    EXPECT_LE(p->c0 * e.spacing(), 2.0f);
    // The groove covers 5 − 3 = 2 to 30 + 3 = 33 mm in x and 2 to 8 mm in y. The patch may reach
    // further but must not stop short.
    EXPECT_GE(p->c1 * e.spacing(), 33.0f);
    EXPECT_LE(p->r0 * e.spacing(), 2.0f);
    EXPECT_GE(p->r1 * e.spacing(), 8.0f);
    // Both corners belong to the patch, hence the + 1.
    const int w = p->c1 - p->c0 + 1;
    ASSERT_EQ(p->z.size(), static_cast<std::size_t>(w) * (p->r1 - p->r0 + 1));
    ASSERT_EQ(p->normals.size(), p->z.size());
    bool sawGroove = false;
    for (int r = p->r0; r <= p->r1; ++r)
        for (int c = p->c0; c <= p->c1; ++c) {
            // The patch is packed by its own width w, while the engine's grid is packed by cols(),
            // so the same vertex has two different indices.
            const std::size_t k = static_cast<std::size_t>(r - p->r0) * w + (c - p->c0);
            // A vertex takes the height of the node it sits on, not a mean of its block, so the
            // values must be identical.
            EXPECT_EQ(p->z[k], sim.height(c * step, r * step));
            EXPECT_EQ(p->z[k], e.zs()[static_cast<std::size_t>(r) * e.cols() + c]);
            const auto& n = p->normals[k];
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
            sawGroove = sawGroove || p->z[k] < -2.9f;
        }
    EXPECT_TRUE(sawGroove);
    // The repainted rows are a band of whole image rows holding the groove's colour change.
    ASSERT_GT(p->imageRows, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(e.textureWidth()) * 4;
    ASSERT_EQ(p->colors.size(), rowBytes * p->imageRows);
    // A patch holds a copy of whole rows from the engine's texture, starting at imageRow0.
    EXPECT_TRUE(std::equal(p->colors.begin(), p->colors.end(), e.colors().begin() + p->imageRow0 * rowBytes));
    bool differs = false;
    // A changed byte outside the band would never reach whoever applies only the patch, so each
    // one is traced back to its row.
    for (std::size_t k = 0; k < before.size(); ++k) {
        if (before[k] == e.colors()[k]) continue;
        differs = true;
        const auto row = static_cast<int>(k / rowBytes);
        ASSERT_GE(row, p->imageRow0);
        ASSERT_LT(row, p->imageRow0 + p->imageRows);
    }
    // Without this the loop would also pass if the cut had changed no colour at all.
    EXPECT_TRUE(differs);
    // Going back to the start restores the flat top.
    ASSERT_TRUE(e.seek(0));
    // The uncut top is at height 0, and a rewind must bring back exactly that, not a value close
    // to it.
    EXPECT_TRUE(std::all_of(e.zs().begin(), e.zs().end(), [](float z) { return z == 0; }));
    EXPECT_EQ(e.colors(), before);
}

TEST(CutAnimationEngine, OnlyLaserWorkScorchesATexel) {
    const StockLighting::Rgb base{0.8f, 0.6f, 0.4f};
    // 4 × 4 cells, two cells per texel: one burnt cell at (3, 1).
    std::vector<std::uint8_t> burn(16, 0);
    // Cells are stored row by row, so this is column 3, row 1. With two cells per texel it belongs
    // to texel (1, 0).
    burn[1 * 4 + 3] = 200;
    // The strongest burn in a block counts: one cell at 200 and three at 0 must give the colour
    // for 200, not for their mean of 50.
    const StockLighting::Rgb scorched = PreviewMesh::scorch(base, 200);
    struct Case {
        bool laser;
        int c, r;
        StockLighting::Rgb expected;
    };
    const Case cases[] = {
        {false, 1, 0, base},     // burn values but no laser work
        {true, 1, 0, scorched},  // the block holding the burnt cell
        {true, 0, 0, base},
        {true, 1, 1, base},
    };
    for (const Case& c : cases) {
        // Missing laser work is told by a null burn pointer, so in the first case the burn values
        // are not passed at all.
        const auto got = CutAnimationEngine::texelAlbedo(nullptr, base, 2, c.laser ? &burn : nullptr, 4, 4, 2, c.c, c.r);
        EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.laser << " " << c.c << "," << c.r;
        EXPECT_FLOAT_EQ(got.g, c.expected.g);
        EXPECT_FLOAT_EQ(got.b, c.expected.b);
    }
    // A block cut short by the grid's edge reads only its own cells.
    std::vector<std::uint8_t> odd(9, 0);
    // In a 3 × 3 grid texel (1, 1) starts at cell (2, 2), the last one. Reading its full 2 × 2
    // block would run past the nine values.
    odd[2 * 3 + 2] = 90;
    const auto edge = CutAnimationEngine::texelAlbedo(nullptr, base, 2, &odd, 3, 3, 2, 1, 1);
    EXPECT_FLOAT_EQ(edge.r, PreviewMesh::scorch(base, 90).r);
}

TEST(CutAnimationEngine, SeeksGiveTheSameGridsAtAnyWidth) {
    // Covers straight, arc and diagonal moves at two depths. The arc's centre is 15 mm left of its
    // start at (60, 40), so it sweeps a half circle of radius 15 about (45, 40).
    const std::string text = "G0 X5 Y5\nG1 Z-3 F300\nG1 X60 F900\nG1 Y40\nG2 X30 Y40 I-15 J0\nG1 Z-6\nG1 X10 Y10\n";
    const int widths[] = {1, 2, std::max(ComputeBudget::activeProcessors(), 3)};
    std::vector<std::unique_ptr<CutAnimationEngine>> engines;
    for (int n : widths)
        engines.push_back(std::make_unique<CutAnimationEngine>(CutTimeline({engineProgram(text)}, 5),
                                                               boardJob(80, 60, 18), 200'000, 120, 64'000'000,
                                                               workers(n)));
    const double d = engines[0]->playback().timeline().duration();
    // The times run forwards, back and forwards again. The engines keep their state between them,
    // so each seek starts from the one before.
    for (double t : {d / 2, d, d / 3, d * 0.9}) {
        for (auto& e : engines) e->seek(t);
        for (std::size_t k = 1; k < engines.size(); ++k) {
            // The single-worker engine is the reference. Equality is exact, so splitting the work
            // must not change even the rounding.
            EXPECT_EQ(engines[k]->zs(), engines[0]->zs()) << "t=" << t << " width " << widths[k];
            EXPECT_EQ(engines[k]->texelZ(), engines[0]->texelZ()) << "t=" << t;
            EXPECT_EQ(engines[k]->colors(), engines[0]->colors()) << "t=" << t;
        }
    }
}

TEST(SerialQueue, RunsInOrderAndMayBeDroppedByItsOwnTask) {
    std::vector<int> seen;
    {
        SerialQueue q("test");
        for (int k = 0; k < 50; ++k) q.post([&seen, k] { seen.push_back(k); });
        // seen has no lock: it relies on the tasks running one at a time, and on drain returning
        // only after the last of them.
        q.drain();
    }
    std::vector<int> expected(50);
    for (int k = 0; k < 50; ++k) expected[k] = k;
    EXPECT_EQ(seen, expected);

    // The last holder of a queue may be one of its own tasks.
    auto owner = std::make_shared<SerialQueue>("owner");
    // The task shares the promise, so it stays alive until set_value has returned, even if the
    // waiting test has already gone on.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    // Used for the one call below, while owner still holds the queue. Once both holders have let
    // go, this pointer dangles.
    auto* raw = owner.get();
    raw->post([keep = owner, ran]() mutable {
        // Whichever reset comes second destroys the queue. If it is this one, the destructor runs
        // inside the queue's own task, and waiting there for that task to finish would never end.
        keep.reset();
        ran->set_value();
    });
    owner.reset();
    // The time only ends a stuck wait.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A small job's G-code from the GRBL post, played to its end, cuts the
// same stock as its results do directly.
TEST(CutAnimationRoundTrip, PlayedProgramMatchesTheResultsStock) {
    JobSetup job = boardJob(120, 80, 12);
    job.safeZ = 5;
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = "Ring and groove";
    spec.tool = engineMill(6);
    ToolpathResult result;
    result.specID = spec.id;
    result.tool = spec.tool;
    result.moves.emplace_back(MoveKind::rapid, Vec3(20, 20, 5));
    result.moves.emplace_back(MoveKind::plunge, Vec3(20, 20, -2.5));
    result.moves.emplace_back(MoveKind::feed, Vec3(100, 20, -2.5));
    result.moves.emplace_back(MoveKind::feed, Vec3(100, 35, -4));
    result.moves.emplace_back(MoveKind::rapid, Vec3(100, 35, 5));
    result.moves.emplace_back(MoveKind::rapid, Vec3(75, 50, 5));
    result.moves.emplace_back(MoveKind::plunge, Vec3(75, 50, -3));
    // Ninety chords of 4° make a circle of radius 15 about (60, 50). k starts at 1 because the
    // plunge already stands at angle 0, and k = 90 closes the ring.
    for (int k = 1; k <= 90; ++k) {
        const double a = k * 2 * M_PI / 90;
        result.moves.emplace_back(MoveKind::feed, Vec3(60 + 15 * std::cos(a), 50 + 15 * std::sin(a), -3));
    }
    result.moves.emplace_back(MoveKind::rapid, Vec3(75, 50, 5));

    CutProgramRender render;
    render.file.title = "Round trip";
    render.file.job = job;
    render.file.items = {PostToolpath{spec, result}};
    render.post = PostProcessor::grblMM();
    render.rapidRate = 5000;
    const std::vector<CutProgram> programs = render.render();
    ASSERT_EQ(programs.size(), 1u);

    // Both simulators get the same job and cell budget, so their grids match and heights can be
    // compared index by index.
    const std::int64_t cells = 200'000;
    CutPlayback played(CutTimeline(programs, job.safeZ), job, cells, 64'000'000);
    played.seek(played.timeline().duration());
    StockSimulator direct(job, cells);
    direct.apply(result);

    const auto& a = played.sim().heights();
    const auto& b = direct.heights();
    ASSERT_EQ(a.size(), b.size());
    std::size_t off = 0, cut = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Counts the cells below the top, so that two untouched boards cannot pass as equal.
        if (b[k] < 0) ++cut;
        if (std::abs(a[k] - b[k]) > 2e-3f) ++off;
    }
    EXPECT_GT(cut, 1000u);
    // The path went through printed coordinates, and a tiny shift can move a cell at a groove wall
    // between the top and full depth. So a share of cells may differ, not a largest error: 0.5 %,
    // or 1000 in a grid of 200,000.
    EXPECT_LE(static_cast<double>(off), 0.005 * static_cast<double>(a.size())) << off << " of " << a.size();
}

} // namespace
