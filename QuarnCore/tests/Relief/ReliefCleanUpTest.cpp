#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "ReliefFixture.h"

using namespace quarn;

namespace {

// Distance from p to the rectangle, 0 inside.
double toRect(Vec2 p, const Rect2& r) {
    const double dx = std::max({r.minX - p.x, 0.0, p.x - r.maxX}), dy = std::max({r.minY - p.y, 0.0, p.y - r.maxY});
    return std::hypot(dx, dy);
}

struct CleanUp {
    Rect2 model;
    ReliefSurface surface;
    Tool tool = quarn::testing::bit(ToolType::endMill, 6);
    ReliefSurface::Footprint footprint{tool, 0.2};
    static constexpr double allowance = 0.5, stepover = 2.4, sample = 0.2, floorZ = -3;

    explicit CleanUp(Rect2 m) : model(m) {
        std::vector<ReliefSurface::Entry> entries;
        entries.emplace_back(quarn::testing::flat(50, 50, 1.0f), m, 2.0, std::vector<ReliefSurface::DetailField>{});
        surface = ReliefSurface(std::move(entries)).withBackground({0, 0, 60, 40}, floorZ, std::nullopt, false, true);
    }

    std::vector<Move> run(Vec2 from, bool climb, const std::vector<std::vector<Vec2>>& boundary = {}) const {
        MoveBuilder b(5, 3);
        b.emit(MoveKind::rapid, {from.x, from.y, 5});
        b.emit(MoveKind::plunge, {from.x, from.y, floorZ});
        const std::size_t before = b.moves.size();
        Relief3DRoughingStrategy::cleanUpSilhouette(b, surface, *surface.background, tool, footprint, allowance,
                                                    stepover, sample, 0, boundary, climb);
        return {b.moves.begin() + static_cast<std::ptrdiff_t>(before), b.moves.end()};
    }
};

// The cutting moves along the contour: the feeds after the first feed at the contour's distance.
std::vector<Vec3> contourFeeds(const std::vector<Move>& moves, const Rect2& model) {
    std::vector<Vec3> pts;
    for (const Move& m : moves)
        if (m.kind == MoveKind::feed && std::abs(toRect(m.to.xy(), model) - 3.55) < 0.25) pts.push_back(m.to);
    return pts;
}

} // namespace

TEST(ReliefCleanUp, OneClosedContourEnteredNearestWithALeadOutside) {
    const CleanUp c({25, 15, 35, 25});
    for (const bool climb : {true, false}) {
        SCOPED_TRACE(climb);
        const auto moves = c.run({2, 2}, climb);
        ASSERT_FALSE(moves.empty());
        const auto pts = contourFeeds(moves, c.model);
        ASSERT_GT(pts.size(), 8u);
        for (const Vec3& p : pts) EXPECT_EQ(p.z, CleanUp::floorZ);
        // Around the whole model, back to where it started.
        EXPECT_NEAR(pts.front().distance(pts.back()), 0, 1e-9);
        double minX = 1e9, maxX = -1e9;
        for (const Vec3& p : pts) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        EXPECT_LT(minX, 25 - 3);
        EXPECT_GT(maxX, 35 + 3);
        // Entered at the contour's point nearest the bit: near the corner facing (2, 2).
        EXPECT_LT(pts.front().x, 25);
        EXPECT_LT(pts.front().y, 15);
        // The lead-in stands on the floor, farther from the model than the contour, on the same side either way.
        const auto firstContour = std::find_if(moves.begin(), moves.end(), [&](const Move& m) {
            return m.kind == MoveKind::feed && m.to == pts.front();
        });
        ASSERT_NE(firstContour, moves.begin());
        const Vec3 lead = std::prev(firstContour)->to;
        EXPECT_EQ(lead.z, CleanUp::floorZ);
        EXPECT_GT(toRect(lead.xy(), c.model), 3.55 + 2);
        EXPECT_NEAR(lead.xy().distance(pts.front().xy()), 2.4 + 2 * c.surface.background->cell, 1e-6);
    }
}

TEST(ReliefCleanUp, BoundaryOpensTheContourAndTightMarginsDropTheLead) {
    const CleanUp c({25, 15, 35, 25});
    // A boundary just outside the contour: any lead would fall outside its margin.
    const std::vector<std::vector<Vec2>> tight{quarn::testing::box(20, 10, 40, 30)};
    const auto moves = c.run({2, 2}, true, tight);
    const auto pts = contourFeeds(moves, c.model);
    ASSERT_GT(pts.size(), 8u);
    // The open path is entered at its own start, directly (no feed before it on the floor).
    const auto first = std::find_if(moves.begin(), moves.end(), [](const Move& m) { return m.kind == MoveKind::feed; });
    ASSERT_NE(first, moves.end());
    // The bit came down on the contour itself, not on a lead-in beside it.
    EXPECT_NE(std::prev(first)->kind, MoveKind::feed);
    EXPECT_NEAR(toRect(std::prev(first)->to.xy(), c.model), 3.55, 0.25);
    for (const Vec3& p : pts) EXPECT_TRUE(p.x > 20 && p.x < 40 && p.y > 10 && p.y < 30);
}

TEST(ReliefCleanUp, ModelAtTheBoardsEdgeGivesOpenStretches) {
    const CleanUp c({0, 15, 10, 25});
    const auto moves = c.run({30, 30}, false);
    std::vector<Vec3> feeds;
    for (const Move& m : moves)
        if (m.kind == MoveKind::feed) feeds.push_back(m.to);
    ASSERT_FALSE(feeds.empty());
    // Nothing cut beyond the board, and the stretch is not closed round the model.
    for (const Vec3& p : feeds) EXPECT_GE(p.x, 0);
    EXPECT_GT(feeds.front().distance(feeds.back()), 5);
}
