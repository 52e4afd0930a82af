#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/CurveChain.h"

using namespace quarn;

namespace {

PathCurve line(Vec2 a, Vec2 b) { return PathCurve(a, {PathSegment::line(b)}); }

std::vector<Vec2> nodes(const PathCurve& c) {
    std::vector<Vec2> n{c.start};
    for (const auto& s : c.segments) n.push_back(s.to);
    return n;
}

TEST(JoinChains, TakesTheLastPieceFirstAndGrowsBothEnds) {
    const Vec2 A(0, 0), B(10, 0), C(10, 10), D(20, 10);
    const auto chains = joinChains({line(A, B), line(C, B), line(C, D)}, 0.001);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_FALSE(chains[0].closed);
    EXPECT_EQ(nodes(chains[0].curve), (std::vector<Vec2>{A, B, C, D}));
}

TEST(JoinChains, SquareInMixedDirectionsClosesExactly) {
    // Gaps well inside the tolerance, also where the chain closes.
    const std::vector<PathCurve> pieces{
        line({10.00004, 0}, {0, 0}),
        line({10, 10}, {10, 0.00003}),
        line({0.00002, 10}, {10.00003, 10.00002}),
        line({0, 0.00005}, {0, 10.00001}),
    };
    const auto chains = joinChains(pieces, 0.0001);
    ASSERT_EQ(chains.size(), 1u);
    const CurveChain& ch = chains[0];
    EXPECT_TRUE(ch.closed);
    ASSERT_EQ(ch.curve.segments.size(), 4u);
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
    const std::vector<Case> cases{
        {"out and back along two lines", {line(A, B), line(B, A)}, false},
        {"a line and an arc", {line(A, B), PathCurve(B, {PathSegment::arc(A, 1)})}, true},
        {"one cubic ending on its start", {PathCurve(A, {PathSegment::cubic({0, 5}, {5, 5}, A)})}, false},
        {"triangle of lines", {line(A, B), line(B, {5, 5}), line({5, 5}, A)}, true},
        {"open triangle", {line(A, B), line(B, {5, 5}), line({5, 5}, {0, 0.1})}, false},
    };
    for (const auto& c : cases) {
        const auto chains = joinChains(c.pieces, 0.001);
        ASSERT_EQ(chains.size(), 1u) << c.what;
        EXPECT_EQ(chains[0].closed, c.closed) << c.what;
        EXPECT_EQ(chains[0].curve.segments.size(), c.pieces.size()) << c.what;
    }
}

TEST(JoinChains, ClosedChainStopsGrowing) {
    // The triangle closes at C, where the spur would fit on next.
    const Vec2 A(0, 0), B(10, 0), C(5, 8);
    const auto spur = line(C, {5, 15});
    const auto chains = joinChains({line(A, B), line(B, C), spur, line(C, A)}, 0.001);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_TRUE(chains[0].closed);
    EXPECT_EQ(chains[0].curve.segments.size(), 3u);
    EXPECT_FALSE(chains[1].closed);
    EXPECT_EQ(chains[1].curve, spur);
}

TEST(JoinChains, ReversesArcsAndCubicsItAttaches) {
    // The arc and the cubic both run towards the chain and must be turned round.
    const PathCurve first = line({0, 0}, {10, 0});
    const PathCurve arc({20, 0}, {PathSegment::arc({10, 0}, 0.5)});
    const PathCurve cubic({-10, 0}, {PathSegment::cubic({-7, 3}, {-3, 3}, {0, 0})});
    const auto chains = joinChains({cubic, arc, first}, 0.001);
    ASSERT_EQ(chains.size(), 1u);
    const PathCurve& c = chains[0].curve;
    EXPECT_EQ(c.start, Vec2(-10, 0));
    ASSERT_EQ(c.segments.size(), 3u);
    EXPECT_EQ(c.segments[0], PathSegment::cubic({-7, 3}, {-3, 3}, {0, 0}));
    EXPECT_EQ(c.segments[1], PathSegment::line({10, 0}));
    EXPECT_EQ(c.segments[2], PathSegment::arc({20, 0}, -0.5));

    // Reached by its start from the chain's start: put in front, reversed.
    const auto front = joinChains({PathCurve({0, 0}, {PathSegment::cubic({-3, 3}, {-7, 3}, {-10, 0})}), first}, 0.001);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0].curve, PathCurve({-10, 0}, {c.segments[0], c.segments[1]}));
}

TEST(JoinChains, ClosingMovesTheLastNodeAndItsHandle) {
    // The closing cubic ends 0.0004 short of the start; its c2 sits on that end.
    const Vec2 gapEnd(0.0004, 0);
    const auto chains = joinChains({PathCurve({0, 0}, {PathSegment::line({10, 0}), PathSegment::line({10, 10}),
                                                       PathSegment::cubic({5, 12}, gapEnd, gapEnd)})},
                                   0.001);
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_TRUE(chains[0].closed);
    const PathSegment& last = chains[0].curve.segments.back();
    EXPECT_EQ(last, PathSegment::cubic({5, 12}, {0, 0}, {0, 0}));
}

TEST(JoinChains, DropsEmptyCurvesAndKeepsFarPiecesApart) {
    const auto a = line({0, 0}, {10, 0});
    const auto b = line({10.01, 0}, {20, 0}); // 0.01 away: beyond the tolerance
    const auto chains = joinChains({a, PathCurve({10, 0}, {}), b}, 0.001);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].curve, b);
    EXPECT_EQ(chains[1].curve, a);
    EXPECT_TRUE(joinChains({PathCurve(), PathCurve({1, 1}, {})}, 1).empty());
    // A larger tolerance joins them.
    EXPECT_EQ(joinChains({a, b}, 0.02).size(), 1u);
}

} // namespace
