/*
 * Checks how joinChains strings loose curves together end to end, and when it calls the result a
 * loop. Hand-made cases come first and pin down piece order, closing, reversal and tolerance; one
 * large star of lines then bounds the search work through the probe counter. The last part runs
 * random pieces through both joinChains and plainJoin, a slow scan of the remaining list, and
 * wants equal chains in equal order. That comparison makes plainJoin the statement of the rules: a
 * change to which piece wins, or to how a gap is absorbed, has to be made in both.
 */
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/CurveChain.h"

using namespace quarn;

namespace {

PathCurve lineCurve(Vec2 a, Vec2 b) { return PathCurve(a, {PathSegment::line(b)}); }

// Gives one point more than there are segments; bulges and handles are left out, so this compares
// only where a chain passes.
std::vector<Vec2> nodes(const PathCurve& c) {
    std::vector<Vec2> n{c.start};
    for (const auto& s : c.segments) n.push_back(s.to);
    return n;
}

TEST(JoinChains, TakesTheLastPieceFirstAndGrowsBothEnds) {
    const Vec2 A(0, 0), B(10, 0), C(10, 10), D(20, 10);
    // The chain starts as C-D. C-B touches its start and goes in front reversed, giving B, C, D;
    // then A-B ends on B and goes in front as it is.
    const auto chains = joinChains({lineCurve(A, B), lineCurve(C, B), lineCurve(C, D)}, 0.001);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_FALSE(chains[0].closed);
    EXPECT_EQ(nodes(chains[0].curve), (std::vector<Vec2>{A, B, C, D}));
}

TEST(JoinChains, SquareInMixedDirectionsClosesExactly) {
    // Gaps well inside the tolerance, also where the chain closes.
    const std::vector<PathCurve> pieces{
        lineCurve({10.00004, 0}, {0, 0}),
        lineCurve({10, 10}, {10, 0.00003}),
        lineCurve({0.00002, 10}, {10.00003, 10.00002}),
        lineCurve({0, 0.00005}, {0, 10.00001}),
    };
    // Growth starts from the left side, the last piece. The bottom and then the right side go in
    // front, so the start moves to (10, 10), and the top is appended. It ends at (10.00003,
    // 10.00002), about 0.00004 from the start and so within 0.0001.
    const auto chains = joinChains(pieces, 0.0001);
    ASSERT_EQ(chains.size(), 1u);
    const CurveChain& ch = chains[0];
    EXPECT_TRUE(ch.closed);
    ASSERT_EQ(ch.curve.segments.size(), 4u);
    // Exact equality: closing writes the start into the last segment instead of leaving the small
    // gap.
    EXPECT_EQ(ch.curve.end(), ch.curve.start);
    // Pieces put in front moved the start to the corner the last one reached.
    EXPECT_EQ(ch.curve.start, Vec2(10, 10));
    EXPECT_EQ(nodes(ch.curve)[2], Vec2(0, 0));
}

TEST(JoinChains, WhatCountsAsALoop) {
    const Vec2 A(0, 0), B(10, 0);
    struct Case {
        const char* what;
        std::vector<PathCurve> pieces;
        bool closed;
    };
    // Touching ends are not enough. One segment is no loop, and neither are two straight lines,
    // but a line and an arc are. The last triangle misses its start by 0.1, a hundred times the
    // tolerance.
    const std::vector<Case> cases{
        {"out and back along two lines", {lineCurve(A, B), lineCurve(B, A)}, false},
        {"a line and an arc", {lineCurve(A, B), PathCurve(B, {PathSegment::arc(A, 1)})}, true},
        {"one cubic ending on its start", {PathCurve(A, {PathSegment::cubic({0, 5}, {5, 5}, A)})}, false},
        {"triangle of lines", {lineCurve(A, B), lineCurve(B, {5, 5}), lineCurve({5, 5}, A)}, true},
        {"open triangle", {lineCurve(A, B), lineCurve(B, {5, 5}), lineCurve({5, 5}, {0, 0.1})}, false},
    };
    for (const auto& c : cases) {
        const auto chains = joinChains(c.pieces, 0.001);
        ASSERT_EQ(chains.size(), 1u) << c.what;
        EXPECT_EQ(chains[0].closed, c.closed) << c.what;
        // Closed or not, the pieces still have to end up in a single chain with one segment each.
        EXPECT_EQ(chains[0].curve.segments.size(), c.pieces.size()) << c.what;
    }
}

TEST(JoinChains, ClosedChainStopsGrowing) {
    // The triangle closes at C, where the spur would fit on next.
    const Vec2 A(0, 0), B(10, 0), C(5, 8);
    const auto spur = lineCurve(C, {5, 15});
    // From C-A the chain takes A-B and then B-C, both listed before the spur. It is then a loop,
    // so the spur, though it touches C, is left to start its own chain.
    const auto chains = joinChains({lineCurve(A, B), lineCurve(B, C), spur, lineCurve(C, A)}, 0.001);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_TRUE(chains[0].closed);
    EXPECT_EQ(chains[0].curve.segments.size(), 3u);
    EXPECT_FALSE(chains[1].closed);
    EXPECT_EQ(chains[1].curve, spur);
}

TEST(JoinChains, ReversesArcsAndCubicsItAttaches) {
    // The arc and the cubic both run towards the chain and must be turned round.
    const PathCurve first = lineCurve({0, 0}, {10, 0});
    const PathCurve arc({20, 0}, {PathSegment::arc({10, 0}, 0.5)});
    const PathCurve cubic({-10, 0}, {PathSegment::cubic({-7, 3}, {-3, 3}, {0, 0})});
    const auto chains = joinChains({cubic, arc, first}, 0.001);
    ASSERT_EQ(chains.size(), 1u);
    const PathCurve& c = chains[0].curve;
    EXPECT_EQ(c.start, Vec2(-10, 0));
    ASSERT_EQ(c.segments.size(), 3u);
    // The cubic already ends on the chain's start, so it goes in front with its handles in the
    // given order.
    EXPECT_EQ(c.segments[0], PathSegment::cubic({-7, 3}, {-3, 3}, {0, 0}));
    EXPECT_EQ(c.segments[1], PathSegment::line({10, 0}));
    // The arc ends where the chain ends, so it is appended reversed: its old start becomes the end
    // and the bulge changes sign.
    EXPECT_EQ(c.segments[2], PathSegment::arc({20, 0}, -0.5));

    // Reached by its start from the chain's start: put in front, reversed.
    const auto front = joinChains({PathCurve({0, 0}, {PathSegment::cubic({-3, 3}, {-7, 3}, {-10, 0})}), first}, 0.001);
    ASSERT_EQ(front.size(), 1u);
    // Here the cubic leaves from the chain's start, so reversing has to swap its two handles to
    // give the same segment as above.
    EXPECT_EQ(front[0].curve, PathCurve({-10, 0}, {c.segments[0], c.segments[1]}));
}

TEST(JoinChains, ClosingMovesTheLastNodeAndItsHandle) {
    // The closing cubic ends 0.0004 short of the start; its c2 sits on that end.
    const Vec2 gapEnd(0.0004, 0);
    // A single piece can close by itself, since segments are counted and not pieces: there are
    // three here.
    const auto chains = joinChains({PathCurve({0, 0}, {PathSegment::line({10, 0}), PathSegment::line({10, 10}),
                                                       PathSegment::cubic({5, 12}, gapEnd, gapEnd)})},
                                   0.001);
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_TRUE(chains[0].closed);
    const PathSegment& last = chains[0].curve.segments.back();
    // c2 moves because it equalled the old end; left behind, it would become a 0.0004 long handle.
    // The first handle (5, 12) stays.
    EXPECT_EQ(last, PathSegment::cubic({5, 12}, {0, 0}, {0, 0}));
}

TEST(JoinChains, DropsEmptyCurvesAndKeepsFarPiecesApart) {
    const auto a = lineCurve({0, 0}, {10, 0});
    const auto b = lineCurve({10.01, 0}, {20, 0}); // 0.01 away: beyond the tolerance
    // The empty curve sits on the end of a but is dropped, so it forms no chain of its own. Chains
    // come out last piece first, hence b before a.
    const auto chains = joinChains({a, PathCurve({10, 0}, {}), b}, 0.001);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].curve, b);
    EXPECT_EQ(chains[1].curve, a);
    EXPECT_TRUE(joinChains({PathCurve(), PathCurve({1, 1}, {})}, 1).empty());
    // A larger tolerance joins them.
    EXPECT_EQ(joinChains({a, b}, 0.02).size(), 1u);
}

// Lines that all meet at one point: every extension looks at the same bucket,
// which must shrink as pieces are joined. Counted in curve ends examined.
TEST(JoinChains, PiecesMeetingAtOnePointAreExaminedInProportion) {
    constexpr std::size_t n = 20000;
    std::vector<PathCurve> pieces;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * 3.141592653589793 * static_cast<double>(i) / n;
        // Neighbouring tips are 2 * pi * 10 / 20000, about 0.003, apart. That is beyond the 0.001
        // tolerance, so lines can join only at the centre.
        const Vec2 tip = Vec2(std::cos(a), std::sin(a)) * 10;
        // Half run out from the centre, half in towards it.
        pieces.push_back(i % 2 ? lineCurve({0, 0}, tip) : lineCurve(tip, {0, 0}));
    }
    std::size_t probes = 0;
    const auto chains = joinChains(pieces, 0.001, &probes);
    // Two lines meeting at the centre have only tips left as ends, so each chain stops at two
    // pieces.
    EXPECT_EQ(chains.size(), n / 2);
    EXPECT_LE(probes, 16 * n);
}

} // namespace

namespace {

// The plain scan of the whole remaining list, kept here as the reference the
// indexed search must agree with.
std::vector<CurveChain> plainJoin(std::vector<PathCurve> pieces, double tolerance) {
    // Distances are compared squared; a gap of exactly the tolerance still joins.
    const double t2 = tolerance * tolerance;
    const auto near = [&](Vec2 a, Vec2 b) { return (a - b).lengthSquared() <= t2; };
    // The loop rule itself: at least two segments, not just two lines, and an end within tolerance
    // of the start.
    const auto loops = [&](const PathCurve& c) {
        const std::size_t n = c.segments.size();
        if (n < 2 || (n == 2 && c.segments[0].isLine() && c.segments[1].isLine())) return false;
        return near(c.end(), c.start);
    };
    std::vector<PathCurve> work;
    for (auto& c : pieces)
        if (!c.segments.empty()) work.push_back(c);
    std::vector<CurveChain> out;
    while (!work.empty()) {
        PathCurve chain = work.back();
        work.pop_back();
        bool grew = true;
        // The loop test comes before each search, so a closed chain takes no more pieces. After a
        // join the search restarts at index 0, because the new end may fit a piece passed over
        // before.
        while (!loops(chain) && grew) {
            grew = false;
            for (std::size_t i = 0; i < work.size(); ++i) {
                const PathCurve c = work[i];
                PathCurve joined;
                // The order of these four tests decides which way a piece goes on when several
                // fit: the chain's end is tried before its start. Across pieces, the lowest index
                // wins.
                if (near(chain.end(), c.start)) {
                    joined = chain;
                    joined.segments.insert(joined.segments.end(), c.segments.begin(), c.segments.end());
                } else if (near(chain.end(), c.end())) {
                    joined = chain;
                    const PathCurve r = c.reversed();
                    joined.segments.insert(joined.segments.end(), r.segments.begin(), r.segments.end());
                } else if (near(chain.start, c.end())) {
                    // Starting from c makes its start the chain's start. The old chain start is
                    // not kept as a node, so a gap within tolerance is absorbed by the next
                    // segment.
                    joined = c;
                    joined.segments.insert(joined.segments.end(), chain.segments.begin(), chain.segments.end());
                } else if (near(chain.start, c.start)) {
                    joined = c.reversed();
                    joined.segments.insert(joined.segments.end(), chain.segments.begin(), chain.segments.end());
                } else {
                    continue;
                }
                chain = joined;
                // Erasing shifts the later pieces down, so the loop over i has to be left right
                // after it.
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
                grew = true;
                break;
            }
        }
        const bool closed = loops(chain);
        if (closed) {
            PathSegment& last = chain.segments.back();
            const Vec2 old = last.to;
            // Close exactly, and carry along any handle that sat on the old end.
            last.to = chain.start;
            if (last.isCubic()) {
                if (last.c1 == old) last.c1 = chain.start;
                if (last.c2 == old) last.c2 = chain.start;
            }
        }
        out.push_back({chain, closed});
    }
    return out;
}

TEST(JoinChains, IndexedSearchAgreesWithThePlainScan) {
    std::mt19937 rng(11);
    // Up to 40 pieces have 80 ends on 49 grid points, so many compete for the same place. Kind 3
    // makes empty curves, which both sides must drop.
    std::uniform_int_distribution<int> grid(0, 6), kind(0, 3), count(1, 40);
    std::uniform_real_distribution<double> jitter(-0.0008, 0.0008);
    for (int round = 0; round < 300; ++round) {
        // End points on a coarse grid, jittered around the tolerance, so that
        // several candidates compete and some only touch within the tolerance.
        const auto point = [&] { return Vec2(grid(rng) + jitter(rng), grid(rng) + jitter(rng)); };
        std::vector<PathCurve> pieces;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            const Vec2 a = point(), b = point();
            switch (kind(rng)) {
            case 0: pieces.emplace_back(a, std::vector<PathSegment>{PathSegment::line(b)}); break;
            case 1: pieces.emplace_back(a, std::vector<PathSegment>{PathSegment::arc(b, 0.3)}); break;
            // The second handle lies on the end point, so closing on such a cubic has to move the
            // handle as well.
            case 2: pieces.emplace_back(a, std::vector<PathSegment>{PathSegment::cubic(a + Vec2(0, 1), b, b)}); break;
            default: pieces.emplace_back(a, std::vector<PathSegment>{}); break;
            }
        }
        // Two ends at one grid point can differ by 0.0016 along each axis, so with either
        // tolerance some of them touch and some do not.
        const double tolerance = round % 3 == 0 ? 0.001 : 0.0005;
        ASSERT_EQ(joinChains(pieces, tolerance), plainJoin(pieces, tolerance)) << "round " << round;
    }
}

} // namespace
