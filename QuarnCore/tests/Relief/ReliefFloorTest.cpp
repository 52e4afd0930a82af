#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "ReliefFixture.h"

using namespace quarn;
using namespace quarn::testing;
using Background = ReliefSurface::Background;

namespace {

// A picture whose outer `ring` pixels are a flat 0.1 border around a raised 0.6 model.
HeightMap framed(std::int64_t w, std::int64_t h, std::int64_t ring) {
    return mapOf(w, h, [=](auto c, auto r) {
        return c < ring || r < ring || c >= w - ring || r >= h - ring ? 0.1f : 0.6f + 0.001f * float(c);
    });
}

TEST(ReliefFloor, CellSizeFollowsTheModelAndTheCellCap) {
    EXPECT_EQ(Background::cellFor(0.05, {0, 0, 200, 100}), 0.1);
    EXPECT_EQ(Background::cellFor(2.0, {0, 0, 600, 400}), 0.5);
    EXPECT_EQ(Background::cellFor(0.3, {0, 0, 600, 400}), 0.3);
    EXPECT_EQ(Background::cellFor(0.1, {0, 0, 600, 400}), 0.1953125);  // 24 M cells, 15.4 M, 9.8 M, then 6.3 M
    EXPECT_EQ(Background::cellFor(0.5, {0, 0, 3000, 3000}), 1.220703125);  // 0.5 × 1.25⁴

    const ReliefSurface s = surfaceOf(flat(6000, 1, 1), {0, 0, 3000, 0.5}, 1);
    ASSERT_EQ(s.cellSize, 0.5);
    const Background b(s, {0, 0, 3000, 3000}, -3, std::nullopt, false);
    EXPECT_EQ(b.cell, 1.220703125);
    EXPECT_EQ(b.nx, 2458);
    EXPECT_EQ(b.ny, 2458);
    EXPECT_EQ(b.area, (Rect2{0, 0, 3000, 3000}));
}

TEST(ReliefFloor, GridCellsDistancesAndArea) {
    // A 100 x 50 model at (100, 100) on a 600 x 400 board, 0.5 mm floor cells.
    const ReliefSurface s = surfaceOf(flat(200, 100, 1), {100, 100, 200, 150}, 5);
    const Background b(s, {0, 0, 600, 400}, -8, 10.0, false);
    EXPECT_EQ(b.cell, 0.5);
    EXPECT_EQ(b.nx, 1200);
    EXPECT_EQ(b.ny, 800);
    EXPECT_EQ(b.area, (Rect2{90, 90, 210, 160}));
    EXPECT_EQ(b.floor, -8);
    // Rows count up from the board's bottom edge.
    EXPECT_EQ(*b.index({0, 0}), 0);
    EXPECT_EQ(*b.index({600, 400}), 1200 * 800 - 1);  // the top-right corner: last column, last row
    EXPECT_EQ(*b.index({0.6, 1.2}), 2 * 1200 + 1);
    EXPECT_FALSE(b.index({600.01, 10}));
    EXPECT_FALSE(b.index({10, -0.01}));
    const auto at = [&](Vec2 p) { return static_cast<std::size_t>(*b.index(p)); };
    EXPECT_TRUE(b.onModel[at({150, 125})]);
    EXPECT_FALSE(b.onModel[at({99.9, 125})]);
    EXPECT_EQ(b.toModel[at({150, 125})], 0);
    EXPECT_EQ(b.toFloor[at({99.9, 125})], 0);
    EXPECT_FLOAT_EQ(b.toFloor[at({100.1, 125})], 0.5);  // next to a floor cell
    EXPECT_FLOAT_EQ(b.toFloor[at({110.1, 125})], 10.5);
    EXPECT_FLOAT_EQ(b.toModel[at({95.1, 125})], 5.0);
    EXPECT_FLOAT_EQ(b.toModel[at({95.1, 95.1})], float(5 * std::sqrt(2.0)));

    // The band reaches over the model's edge; beyond it the floor is not machined.
    const ReliefSurface banded = s.withBackground({0, 0, 600, 400}, -8, 10.0, false, true);
    EXPECT_TRUE(banded.covers({150, 125}));
    EXPECT_TRUE(banded.covers({90.1, 125}));
    EXPECT_FALSE(banded.covers({85, 125}));
    EXPECT_FALSE(banded.covers({-1, 125}));
    EXPECT_EQ(banded.frames(), std::vector<Rect2>{(Rect2{90, 90, 210, 160})});
    const ReliefSurface whole = s.withBackground({0, 0, 600, 400}, -25, std::nullopt, false, true);
    EXPECT_TRUE(whole.covers({1, 1}));
    EXPECT_EQ(whole.maxDepth(), 25);
    EXPECT_TRUE(whole.hasMask());

    // A frame 5 mm from the board's edge gets its area cut there.
    const ReliefSurface edge = surfaceOf(flat(10, 10, 1), {5, 5, 15, 15}, 5);
    EXPECT_EQ(Background(edge, {0, 0, 600, 400}, -8, 10.0, false).area, (Rect2{0, 0, 25, 25}));
}

TEST(ReliefFloor, GridIsTheSameAtAnyWorkerCount) {
    HeightMap round = mapOf(80, 60, [](auto c, auto r) { return float(0.5 + 0.3 * std::sin(c * 0.2 + r * 0.1)); });
    round.mask = HeightMap::Mask(80 * 60);
    for (std::int64_t r = 0; r < 60; ++r)
        for (std::int64_t c = 0; c < 80; ++c)
            (*round.mask)[r * 80 + c] = std::hypot(c - 40.0, r - 30.0) < 25 ? 1 : 0;
    const ReliefSurface s = surfaceOf(round, {20, 30, 60, 60}, 6);
    std::optional<Background> first;
    for (int workers : {1, 2, ComputeBudget::activeProcessors()}) {
        const Background b =
            withWorkers(workers, [&] { return Background(s, {0, 0, 100, 90}, -9, std::nullopt, true); });
        if (!first) {
            first = b;
            continue;
        }
        EXPECT_EQ(b.onModel, first->onModel);
        EXPECT_EQ(b.toFloor, first->toFloor);
        EXPECT_EQ(b.toModel, first->toModel);
    }
}

TEST(ReliefFloor, ShapeMaskFindsTheFlatBorder) {
    HeightMap ownMask = framed(20, 20, 2);
    ownMask.mask = HeightMap::Mask(400, 1);
    (*ownMask.mask)[0] = 0;
    EXPECT_FALSE(ReliefSurface::shapeMask(framed(2, 100, 0), 10));
    EXPECT_FALSE(ReliefSurface::shapeMask(ownMask, 10));
    EXPECT_FALSE(ReliefSurface::shapeMask(framed(20, 20, 2), 0));
    EXPECT_FALSE(ReliefSurface::shapeMask(flat(20, 20, 0.4f), 10));  // nothing rises above the border

    // 120 of 400 pixels flat: the ring, two more columns and eight pixels of a third.
    const HeightMap thirty = mapOf(20, 20, [](auto c, auto r) {
        const bool border = c == 0 || r == 0 || c == 19 || r == 19 || c <= 2 || (c == 3 && r <= 8);
        return border ? 0.1f + 0.001f * float(r % 3) : 0.7f;
    });
    const auto mask = ReliefSurface::shapeMask(thirty, 10);
    ASSERT_TRUE(mask);
    int cleared = 0;
    for (std::int64_t r = 0; r < 20; ++r)
        for (std::int64_t c = 0; c < 20; ++c) {
            const bool border = thirty.values[r * 20 + c] < 0.5f;
            EXPECT_EQ((*mask)[r * 20 + c], border ? 0 : 1) << c << "," << r;
            cleared += border;
        }
    EXPECT_EQ(cleared, 120);

    // A one-pixel ring of an 800 x 800 picture is 0.5 % of it: too little to clear.
    EXPECT_FALSE(ReliefSurface::shapeMask(framed(800, 800, 1), 10));
    EXPECT_TRUE(ReliefSurface::shapeMask(framed(80, 80, 1), 10));

    // Raised pixels never join the border.
    HeightMap::Mask raised(400, 0);
    raised[0] = raised[1] = 1;
    const auto kept = ReliefSurface::shapeMask(framed(20, 20, 3), 10, &raised);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[0], 1);
    EXPECT_EQ((*kept)[1], 1);
    EXPECT_EQ((*kept)[2], 0);
}

TEST(ReliefFloor, ClearingTheBorderKeepsEmbossesAndReportsEngravings) {
    // 1 mm pixels over (0, 0)-(20, 20); the border is 3 pixels wide.
    const Rect2 frame{0, 0, 20, 20};
    struct Case {
        SurfaceDetail::Carve carve;
        bool keepFrame;
        bool flagged;
    };
    for (const Case& c : std::vector<Case>{{SurfaceDetail::Carve::emboss, false, false},
                                           {SurfaceDetail::Carve::engrave, false, true},
                                           {SurfaceDetail::Carve::engrave, true, false}}) {
        Design d;
        const Uuid corner = d.addBox(0.2, 17.2, 2.8, 19.8);  // inside the top-left border pixels
        const Uuid f = d.addModel(framed(20, 20, 3), frame, 10, {detailOf(c.carve, 1, {corner})});
        const ReliefSurface s(d.project, {f});
        const ReliefSurface cleared = s.withBackground({-10, -10, 30, 30}, -12, std::nullopt, false, c.keepFrame);
        EXPECT_EQ(cleared.engraveOnClearedMargin, c.flagged);
        ASSERT_TRUE(cleared.background);
        if (c.keepFrame) {
            EXPECT_EQ(cleared.entries[0].map, s.entries[0].map);
            EXPECT_FALSE(cleared.entries[0].map.mask);
            continue;
        }
        const auto& mask = cleared.entries[0].map.mask;
        ASSERT_TRUE(mask);
        const bool embossed = c.carve == SurfaceDetail::Carve::emboss;
        EXPECT_EQ((*mask)[1 * 20 + 1], embossed ? 1 : 0);  // under the detail
        EXPECT_EQ((*mask)[10 * 20 + 1], 0);                  // plain border
        EXPECT_EQ((*mask)[10 * 20 + 10], 1);                 // the model
        EXPECT_FALSE(cleared.modelCovers({1.5, 10}));
        EXPECT_TRUE(cleared.covers({1.5, 10}));  // machined floor
        EXPECT_EQ(cleared.entries[0].hMax, s.entries[0].hMax);
    }
}

TEST(ReliefFloor, OffsetLoopsSurroundTheModels) {
    // A single model cell: one 0.5 mm floor cell at the centre of a 10 x 10 board.
    const ReliefSurface dot = surfaceOf(flat(1, 1, 1), {5, 5, 5.5, 5.5}, 1);
    const Background b(dot, {0, 0, 10, 10}, -2, std::nullopt, false);
    ASSERT_EQ(std::count(b.onModel.begin(), b.onModel.end(), 1), 1);
    const auto loops = b.offsetLoops(1.0);
    ASSERT_EQ(loops.size(), 1u);
    for (Vec2 p : loops[0]) {
        const double r = p.distance({5.25, 5.25});
        EXPECT_GT(r, 1.0);
        EXPECT_LT(r, 1.0 + 0.5 * std::sqrt(2.0) + 0.02);
    }
    // The loop closes inside the padded grid even when the distance runs past the board.
    const auto wide = b.offsetLoops(50);
    ASSERT_EQ(wide.size(), 1u);
    for (Vec2 p : wide[0]) {
        EXPECT_GE(p.x, -0.25);
        EXPECT_LE(p.x, 10.25);
        EXPECT_GE(p.y, -0.25);
        EXPECT_LE(p.y, 10.25);
    }
    // Two models far apart give two loops.
    std::vector<ReliefSurface::Entry> two;
    two.emplace_back(flat(4, 4, 1), Rect2{1, 1, 3, 3}, 1.0, std::vector<ReliefSurface::DetailField>{});
    two.emplace_back(flat(4, 4, 1), Rect2{7, 7, 9, 9}, 1.0, std::vector<ReliefSurface::DetailField>{});
    EXPECT_EQ(Background(ReliefSurface(std::move(two)), {0, 0, 10, 10}, -2, std::nullopt, false).offsetLoops(1).size(),
              2u);
}

} // namespace
