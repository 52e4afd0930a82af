#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"

using namespace quarn;

namespace {

using Loops = DistanceField::Loops;

std::vector<Vec2> rectLoop(double x0, double y0, double w, double h) {
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

std::vector<Vec2> squareLoop(double x0, double y0, double side) { return rectLoop(x0, y0, side, side); }

std::vector<Vec2> circleLoop(Vec2 c, double r, int n) {
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}

// Brute-force signed distance by the even-odd rule over all loops.
double trueSignedDistance(const Loops& loops, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    bool inside = false;
    for (const auto& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k)
            best = std::min(best, distanceSquared(p, loop[k], loop[(k + 1) % loop.size()]));
        if (points::contains(loop, p)) inside = !inside;
    }
    return inside ? std::sqrt(best) : -std::sqrt(best);
}

Vec2 node(const DistanceField& f, int i, int j) { return f.origin() + Vec2(i, j) * f.cellSize(); }

double worstError(const DistanceField& f, const Loops& loops) {
    double worst = 0;
    for (int j = 0; j < f.ny(); ++j)
        for (int i = 0; i < f.nx(); ++i)
            worst = std::max(worst, std::abs(f.value(i, j) - trueSignedDistance(loops, node(f, i, j))));
    return worst;
}

std::shared_ptr<GenerationContext> fieldContextWith(int workers, std::int64_t maxFieldCells = 9'000'000) {
    ComputeBudget b = ComputeBudget::macFor(8);
    b.parallelWorkers = workers;
    b.maxFieldCells = maxFieldCells;
    return std::make_shared<GenerationContext>(b);
}

TEST(DistanceField, SquareHoldsSignedDistances) {
    const Loops loops{squareLoop(0, 0, 10)};
    const DistanceField f(loops, 1, 0.5);
    EXPECT_EQ(f.cellSize(), 0.5);
    EXPECT_EQ(f.segmentCount(), 4u);
    // The nodes miss the bounding box by different fractions on x and y.
    EXPECT_DOUBLE_EQ(f.origin().x, -2 + 0.2718 * 0.5);
    EXPECT_DOUBLE_EQ(f.origin().y, -2 + 0.3141 * 0.5);
    EXPECT_EQ(f.nx(), 29);
    EXPECT_EQ(f.ny(), 29);
    EXPECT_NEAR(f.sample({5, 5}), 5, 0.3);  // bilinear across the ridge
    EXPECT_GT(f.maxValue(), 4.6f);
    EXPECT_LE(f.maxValue(), 5.0f);
    EXPECT_LT(f.sample({-1, 5}), 0);
    EXPECT_LT(worstError(f, loops), 1e-5);
    for (const std::int32_t s : f.feature()) EXPECT_TRUE(s >= 0 && s < 4);
}

TEST(DistanceField, RepeatedClosingPointAddsNoSegment) {
    std::vector<Vec2> closed = squareLoop(0, 0, 10);
    closed.push_back(closed.front());
    const DistanceField a(Loops{squareLoop(0, 0, 10)}, 1, 0.5);
    const DistanceField b(Loops{closed}, 1, 0.5);
    EXPECT_EQ(b.segmentCount(), 4u);
    EXPECT_EQ(a.values(), b.values());
    EXPECT_EQ(a.feature(), b.feature());
}

TEST(DistanceField, HoleAndSeparateIslandsFollowEvenOdd) {
    const Loops loops{squareLoop(0, 0, 20), squareLoop(5, 5, 10), squareLoop(30, 2, 6), circleLoop({8, 30}, 4, 48)};
    const DistanceField f(loops, 2, 0.25);
    EXPECT_LT(f.sample({10, 10}), 0) << "inside the hole";
    EXPECT_GT(f.sample({2, 10}), 0);
    EXPECT_GT(f.sample({33, 5}), 0);
    EXPECT_GT(f.sample({8, 30}), 0);
    EXPECT_LT(f.sample({25, 10}), 0);
    // Propagation is approximate in general; here it stays within a small
    // fraction of a cell of the brute-force distance at every node.
    EXPECT_LT(worstError(f, loops), 0.1 * f.cellSize());
}

TEST(DistanceField, ResultDoesNotDependOnWorkerCount) {
    Loops loops{circleLoop({0, 0}, 30, 257), squareLoop(-10, -10, 12), circleLoop({12, 5}, 6, 31)};
    for (int k = 0; k < 9; ++k) loops.push_back(squareLoop(-25 + 5 * k, 20, 2.5));
    auto build = [&](int workers) {
        return GenerationContext::run(fieldContextWith(workers), [&] { return DistanceField(loops, 3, 0.2); });
    };
    const DistanceField one = build(1);
    for (const int workers : {2, 3, 5, 16}) {
        const DistanceField other = build(workers);
        EXPECT_EQ(other.values(), one.values()) << workers << " workers";
        EXPECT_EQ(other.feature(), one.feature()) << workers << " workers";
        EXPECT_EQ(other.maxValue(), one.maxValue());
    }
}

TEST(DistanceField, EqualDistancesKeepTheLowerSegment) {
    // The same square twice: every node is equally near segment k and k + 4.
    const Loops loops{squareLoop(0, 0, 4), squareLoop(0, 0, 4)};
    const DistanceField f(loops, 1, 0.5);
    for (const std::int32_t s : f.feature()) ASSERT_TRUE(s >= 0 && s < 4) << s;
    // Even-odd over the two copies: nothing is inside.
    EXPECT_LT(f.maxValue(), 0);
}

TEST(DistanceField, CellLimitGrowsTheCell) {
    const Loops loops{circleLoop({0, 0}, 50, 64)};
    const double cell = DistanceField::cellSize(loops, 2, 0.1, 5000);
    EXPECT_GT(cell, 0.1);
    const DistanceField f(loops, 2, 0.1, 5000);
    EXPECT_EQ(f.cellSize(), cell);
    EXPECT_LE(static_cast<std::int64_t>(f.nx()) * f.ny(), 5000);
    // Without a limit the current context's budget applies.
    const DistanceField g =
        GenerationContext::run(fieldContextWith(2, 2000), [&] { return DistanceField(loops, 2, 0.1); });
    EXPECT_LE(static_cast<std::int64_t>(g.nx()) * g.ny(), 2000);
    EXPECT_EQ(g.cellSize(), DistanceField::cellSize(loops, 2, 0.1, 2000));
    // A requested size of 0 behaves as 0.001 mm.
    EXPECT_EQ(DistanceField::cellSize(Loops{squareLoop(0, 0, 1)}, 0, 0, 1'000'000'000), 0.001);
}

TEST(DistanceField, SamplingAndExactDistance) {
    const DistanceField f(Loops{squareLoop(0, 0, 10)}, 1, 0.5);
    EXPECT_EQ(f.sample({-50, 5}), -1e9);
    EXPECT_EQ(f.sample({5, 500}), -1e9);
    EXPECT_EQ(f.sample({NAN, 5}), -1e9);
    EXPECT_EQ(f.exactDistance({-50, 5}), 1e9);
    // The last node row and column still interpolate inside the last cell.
    const Vec2 corner = node(f, f.nx() - 1, f.ny() - 1);
    EXPECT_DOUBLE_EQ(f.sample(corner), f.value(f.nx() - 1, f.ny() - 1));
    // Near a corner the grid's bilinear value is off; the exact query is not.
    const Vec2 p{9.3, 9.6};
    EXPECT_NEAR(f.exactDistance(p), 0.4, 1e-12);
    EXPECT_NEAR(f.exactDistance({-0.7, 4.2}), 0.7, 1e-12);
    EXPECT_NEAR(f.exactDistance({11.2, 11.5}), std::hypot(1.2, 1.5), 1e-12);
    EXPECT_GT(std::abs(std::abs(f.sample(p)) - 0.4), 1e-3);
}

// Block bounds as a row-by-row scan of the block's nodes meets them first,
// so an equal +0 and -0 resolve to the earlier node. Compared as bits.
void expectBlocksMatchAScan(const DistanceField& f) {
    for (int by = 0; by < f.bny(); ++by)
        for (int bx = 0; bx < f.bnx(); ++bx) {
            float lo = INFINITY, hi = -INFINITY;
            for (int j = 16 * by; j <= std::min(16 * by + 16, f.ny() - 1); ++j)
                for (int i = 16 * bx; i <= std::min(16 * bx + 16, f.nx() - 1); ++i) {
                    const float v = f.value(i, j);
                    if (v < lo) lo = v;
                    if (v > hi) hi = v;
                }
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f.blockMin()[by * f.bnx() + bx]), std::bit_cast<std::uint32_t>(lo))
                << bx << "," << by;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(f.blockMax()[by * f.bnx() + bx]), std::bit_cast<std::uint32_t>(hi))
                << bx << "," << by;
        }
}

TEST(DistanceField, BlocksBoundTheirNodes) {
    const DistanceField f(Loops{circleLoop({0, 0}, 9, 40)}, 1, 0.3);
    ASSERT_EQ(f.bnx(), (f.nx() + 14) / 16);
    ASSERT_EQ(f.bny(), (f.ny() + 14) / 16);
    expectBlocksMatchAScan(f);
}

TEST(DistanceField, ZerosKeepTheSignOfTheFirstNodeHoldingThem) {
    // An anchor stroke fixes the grid, so that the outlines below can lie on
    // node row 20 exactly; power-of-two lengths make the distance there 0.
    const Loops anchor{{{0, -10}, {0.5, -10}}, {{30, 30}, {30.5, 30}}};
    const double y = DistanceField(anchor, 1, 0.5).origin().y + 20 * 0.5;
    Loops loops = anchor;
    // A sliver inside (+0 on its bottom edge, no other node inside it), then
    // a stroke further along the row outside (-0).
    loops.push_back(rectLoop(1, y, 4, 0.1));
    loops.push_back({{6, y}, {14, y}});
    const DistanceField f(loops, 1, 0.5);
    int plus = 0, minus = 0;
    for (int i = 0; i < f.nx(); ++i)
        if (f.value(i, 20) == 0) (std::signbit(f.value(i, 20)) ? minus : plus) += 1;
    ASSERT_GT(plus, 0);
    ASSERT_GT(minus, 0);
    // Nothing lies deeper inside, and the first zero met is a +0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.maxValue()), 0u);
    expectBlocksMatchAScan(f);
}

TEST(DistanceField, NoSegmentsGivesAnEmptyOutsideField) {
    for (const Loops& loops : {Loops{}, Loops{{{3, 4}}}, Loops{{}, {{1, 1}}}}) {
        const DistanceField f(loops, 0, 0.5);
        EXPECT_EQ(f.segmentCount(), 0u);
        EXPECT_EQ(f.maxValue(), -1e9f);
        for (const float v : f.values()) ASSERT_EQ(v, -1e9f);
        EXPECT_EQ(f.exactDistance(f.origin() + Vec2(1, 1)), 1e9);
    }
    const DistanceField none(Loops{}, 0, 0.5);
    EXPECT_EQ(none.nx(), 7);  // bounds (0,0)-(1,1) with a 1 mm pad
}

TEST(DistanceField, CancelledBuildStillGivesAValidField) {
    const Loops loops{squareLoop(0, 0, 40)};
    auto ctx = fieldContextWith(4);
    ctx->cancel();
    const DistanceField f = GenerationContext::run(ctx, [&] { return DistanceField(loops, 2, 0.5); });
    // The seed ran, the sweep did not: near the edge exact, deep inside unreached.
    EXPECT_NEAR(f.sample({20, 0.3}), 0.3, 0.05);
    EXPECT_EQ(f.sample({20, 20}), 1e9);
    EXPECT_EQ(f.maxValue(), 1e9f);
    EXPECT_LT(f.sample({-1.5, 20}), 0);
}

// A generation that gives up on a cancel asks the build to stop too: it ends
// with the cancellation, and uncancelled it builds the same field.
TEST(DistanceField, AStoppingBuildEndsWithTheCancellation) {
    const Loops loops{squareLoop(0, 0, 40)};
    using OnCancel = DistanceField::OnCancel;
    auto ctx = fieldContextWith(4);
    const auto build = [&](OnCancel onCancel) {
        return GenerationContext::run(ctx, [&] { return DistanceField(loops, 2, 0.5, std::nullopt, onCancel); });
    };
    const DistanceField plain = build(OnCancel::finishCoarse);
    const DistanceField stopping = build(OnCancel::stop);
    EXPECT_EQ(stopping.values(), plain.values());
    EXPECT_EQ(stopping.maxValue(), plain.maxValue());
    ctx->cancel();
    EXPECT_THROW(build(OnCancel::stop), CancellationError);
    EXPECT_NO_THROW(build(OnCancel::finishCoarse));
}

TEST(DistanceField, RefusesUnusableInput) {
    using Kind = DistanceFieldError::Kind;
    struct Case {
        Loops loops;
        double margin, cell;
        std::optional<std::int64_t> limit;
        Kind kind;
    };
    const std::vector<Case> cases{
        {{{{0, 0}, {NAN, 1}, {1, 1}}}, 1, 0.5, {}, Kind::nonFiniteInput},
        {{{{0, 0}, {INFINITY, 1}, {1, 1}}}, 1, 0.5, {}, Kind::nonFiniteInput},
        {{squareLoop(0, 0, 1)}, NAN, 0.5, {}, Kind::nonFiniteInput},
        {{squareLoop(0, 0, 1)}, 1, INFINITY, {}, Kind::nonFiniteInput},
        {{squareLoop(0, 0, 1)}, 1, 0.5, 0, Kind::badCellLimit},
        {{squareLoop(0, 0, 1)}, 1, 0.5, -5, Kind::badCellLimit},
        // A margin needs at least 6 x 6 nodes: a limit below that cannot be met.
        {{squareLoop(0, 0, 1)}, 1, 0.5, 20, Kind::badCellLimit},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        try {
            DistanceField f(c.loops, c.margin, c.cell, c.limit);
            ADD_FAILURE() << "case " << k << " was accepted";
        } catch (const DistanceFieldError& e) {
            EXPECT_EQ(e.kind(), c.kind) << "case " << k;
            EXPECT_GT(std::string(e.what()).size(), 10u);
        }
        EXPECT_THROW(DistanceField::cellSize(c.loops, c.margin, c.cell, c.limit), DistanceFieldError) << k;
    }
}

TEST(DistanceField, DegenerateGridsStaySampleable) {
    // A margin far below zero would leave no cells; the grid keeps one.
    const DistanceField f(Loops{squareLoop(0, 0, 2)}, -50, 0.5);
    EXPECT_GE(f.nx(), 2);
    EXPECT_GE(f.ny(), 2);
    EXPECT_TRUE(std::isfinite(f.sample(f.origin())));
}

// A star with pseudo-random radii: many short segments and shared vertices.
std::vector<Vec2> jaggedStar(Vec2 c, double r, int n) {
    std::uint32_t state = 12345;
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        const double radius = r * (0.55 + 0.45 * static_cast<double>(state >> 8) / double(1 << 24));
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * radius);
    }
    return pts;
}

struct PinnedField {
    const char* name;
    Loops loops;
    double margin;
    double cell;
    std::int64_t maxCells;
    std::uint64_t hash;
};

std::vector<PinnedField> pinnedFields() {
    Loops islands{circleLoop({0, 0}, 30, 257), rectLoop(-10, -10, 12, 12), circleLoop({12, 5}, 6, 31)};
    for (int k = 0; k < 9; ++k) islands.push_back(rectLoop(-25 + 5 * k, 20, 2.5, 2.5));

    Loops sheet{rectLoop(0, 0, 60, 40)};
    for (int k = 0; k < 50; ++k) sheet.push_back(circleLoop({4.0 + (k % 10) * 5.8, 5.0 + (k / 10) * 7.5}, 1.2, 40));

    // The same square twice, so every node is as near to segment k as to k + 4.
    const Loops ties{rectLoop(0, 0, 4, 4), rectLoop(0, 0, 4, 4), circleLoop({2, 2}, 1.5, 8)};

    const Loops jagged{jaggedStar({0, 0}, 20, 2000), jaggedStar({5, 3}, 6, 300)};

    // Fewer rows than sweep bands, and a band split every other row.
    const Loops sliver{rectLoop(0, 0, 30, 0.05)};
    const Loops strip{rectLoop(0, 0, 40, 0.5), {{2, 0.2}, {38, 0.3}}};

    // Open strokes (two-point loops) and a grid grown by a tight cell limit.
    const Loops strokes{{{0, 0}, {20, 7}}, {{3, 9}, {15, -4}}, {{-2, 4}, {22, 4.5}}};

    // Three columns of nodes, narrower than the four the sweep takes at once.
    const Loops column{rectLoop(0, 0, 0.05, 30)};

    // Rows longer than a strip of the fill and seed holds, with a diagonal
    // whose boxes span several strips.
    const Loops wide{rectLoop(0, 0, 4000, 2), {{3, 0.2}, {3997, 1.8}}};

    // Coordinates whose squared distances overflow single precision far from
    // the outlines, so some nodes are never reached.
    const Loops vast{rectLoop(0, 0, 4e20, 3e20), circleLoop({1e20, 1e20}, 4e19, 64), circleLoop({3e20, 2e20}, 3e18, 16)};

    return {
        {"islands", islands, 3, 0.2, 9'000'000, 0x8d46b969d2d9ed14},
        {"sheet", sheet, 1, 0.08, 9'000'000, 0x47a87e378ace5f40},
        {"ties", ties, 1, 0.1, 9'000'000, 0xac7e453b826fa6a9},
        {"jagged", jagged, 2, 0.1, 9'000'000, 0x6232d73873c44e6c},
        {"sliver", sliver, 0, 0.1, 9'000'000, 0xc5bac646ca9af589},
        {"strip", strip, 0.2, 0.1, 9'000'000, 0xde62241351e323fb},
        {"strokes", strokes, 4, 0.01, 30'000, 0xdfb15e9b15333a9e},
        {"column", column, -0.15, 0.1, 9'000'000, 0x9ac162e7e2eed82b},
        {"wide", wide, 0.5, 0.1, 9'000'000, 0xdc09335fe3e14bcf},
        {"vast", vast, 0, 1e17, 200'000, 0x3965b6d3a31da244},
    };
}

std::uint64_t pinnedHash(const DistanceField& f) {
    std::uint64_t h = 1469598103934665603ULL;
    auto feed = [&](std::uint32_t w) {
        h ^= w;
        h *= 1099511628211ULL;
    };
    feed(static_cast<std::uint32_t>(f.nx()));
    feed(static_cast<std::uint32_t>(f.ny()));
    for (const float v : f.values()) feed(std::bit_cast<std::uint32_t>(v));
    for (const std::int32_t s : f.feature()) feed(static_cast<std::uint32_t>(s));
    feed(std::bit_cast<std::uint32_t>(f.maxValue()));
    for (const float v : f.blockMin()) feed(std::bit_cast<std::uint32_t>(v));
    for (const float v : f.blockMax()) feed(std::bit_cast<std::uint32_t>(v));
    return h;
}

// The exact bits of a few fields, pinned at several worker counts: a faster
// build must give the same values, nearest segments and block bounds.
TEST(DistanceField, PinnedFieldsKeepTheirBitsAtEveryWorkerCount) {
    for (const PinnedField& c : pinnedFields()) {
        for (const int workers : {1, 2, 7}) {
            const DistanceField f = GenerationContext::run(fieldContextWith(workers, c.maxCells),
                                                           [&] { return DistanceField(c.loops, c.margin, c.cell); });
            const std::uint64_t h = pinnedHash(f);
            EXPECT_EQ(h, c.hash) << c.name << " at " << workers << " workers: 0x" << std::hex << h << " ("
                                 << std::dec << f.nx() << " x " << f.ny() << ")";
        }
    }
}

TEST(GridSpec, CellCount) {
    EXPECT_EQ((GridSpec{0, 0, 1, 300, 200}).cellCount(), 60000);
    EXPECT_THROW((GridSpec{0, 0, 1, std::int64_t{1} << 40, std::int64_t{1} << 40}).cellCount(), std::overflow_error);
}

} // namespace
