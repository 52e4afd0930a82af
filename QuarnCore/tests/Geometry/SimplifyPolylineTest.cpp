#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/SimplifyPolyline.h"

using namespace quarn;

namespace {

// A square of side 10 sampled every unit, counter-clockwise from `from` (an
// index into the 40 samples that start at the corner (0, 0)).
std::vector<Vec2> sampledSquare(std::size_t from) {
    std::vector<Vec2> all;
    for (int i = 0; i < 10; ++i) all.emplace_back(i, 0);
    for (int i = 0; i < 10; ++i) all.emplace_back(10, i);
    for (int i = 0; i < 10; ++i) all.emplace_back(10 - i, 10);
    for (int i = 0; i < 10; ++i) all.emplace_back(0, 10 - i);
    std::vector<Vec2> out;
    for (std::size_t i = 0; i < all.size(); ++i) out.push_back(all[(i + from) % all.size()]);
    return out;
}

struct Case {
    const char* name;
    std::vector<Vec2> points;
    double tolerance;
    bool closed;
    std::vector<Vec2> expected;
};

class Simplify : public testing::TestWithParam<Case> {};

TEST_P(Simplify, KeepsExpectedPoints) {
    const Case& c = GetParam();
    const auto got = simplifyPolyline(c.points, c.tolerance, c.closed);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x, c.expected[i].x) << "point " << i;
        EXPECT_EQ(got[i].y, c.expected[i].y) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Simplify,
    testing::Values(
        Case{"TwoPointsUnchanged", {{0, 0}, {1, 1}}, 5, false, {{0, 0}, {1, 1}}},
        Case{"TwoPointsClosedUnchanged", {{0, 0}, {1, 1}}, 5, true, {{0, 0}, {1, 1}}},
        Case{"CollinearKeepsEnds", {{0, 0}, {1, 0}, {2, 0}}, 0.01, false, {{0, 0}, {2, 0}}},
        Case{"BumpAboveTolerance", {{0, 0}, {1, 0.2}, {2, 0}}, 0.1, false, {{0, 0}, {1, 0.2}, {2, 0}}},
        Case{"BumpWithinTolerance", {{0, 0}, {1, 0.2}, {2, 0}}, 0.25, false, {{0, 0}, {2, 0}}},
        // Beyond the ends of the chord distance is measured to the nearer end.
        Case{"OvershootBeyondChordEnd", {{0, 0}, {3, 0}, {2, 0}}, 0.5, false, {{0, 0}, {3, 0}, {2, 0}}},
        Case{"ZeroLengthChordMeasuresToEnd", {{0, 0}, {0.3, 0.4}, {0, 0}}, 0.45, false,
             {{0, 0}, {0.3, 0.4}, {0, 0}}},
        Case{"OpenAllCoincideKeepsEnds", {{1, 1}, {1, 1}, {1, 1}}, 0.1, false, {{1, 1}, {1, 1}}},
        Case{"ClosedAllCoincide", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 0.1, true, {{1, 1}}},
        Case{"ClosedSquareFromCorner", sampledSquare(0), 0.01, true, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        Case{"ClosedSquareFromMiddleOfSide", sampledSquare(5), 0.01, true,
             {{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        // Open, the same square keeps its first and last samples and the corners between.
        Case{"OpenSquareKeepsBothEnds", sampledSquare(5), 0.01, false,
             {{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {4, 0}}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

double distanceToSimplifiedPolyline(Vec2 p, const std::vector<Vec2>& poly, bool closed) {
    double best = poly.empty() ? INFINITY : (p - poly[0]).lengthSquared();
    for (std::size_t i = 0; i + 1 < poly.size(); ++i) best = std::min(best, distanceSquared(p, poly[i], poly[i + 1]));
    if (closed && poly.size() > 2) best = std::min(best, distanceSquared(p, poly.back(), poly.front()));
    return std::sqrt(best);
}

// Every dropped point stays within the tolerance of the kept polyline, and the
// kept points are a subsequence of the input (the first point always kept).
TEST(SimplifyPolyline, DroppedPointsStayWithinTolerance) {
    std::vector<Vec2> wave;
    for (int i = 0; i < 2000; ++i) {
        const double x = i * 0.05;
        wave.emplace_back(x, 3 * std::sin(x) + 0.02 * std::sin(37.0 * i));
    }
    std::vector<Vec2> ring;
    for (int i = 0; i < 1500; ++i) {
        const double a = 2 * std::numbers::pi * i / 1500;
        const double r = 20 + 2 * std::sin(5 * a) + 0.01 * std::cos(91.0 * i);
        ring.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    for (const bool closed : {false, true}) {
        const auto& input = closed ? ring : wave;
        for (const double tol : {0.005, 0.05, 0.5}) {
            SCOPED_TRACE(std::string(closed ? "ring" : "wave") + " tolerance " + std::to_string(tol));
            const auto kept = simplifyPolyline(input, tol, closed);
            ASSERT_GE(kept.size(), 2u);
            EXPECT_LT(kept.size(), input.size());
            EXPECT_EQ(kept.front(), input.front());
            std::size_t j = 0;
            for (const Vec2& k : kept) {
                while (j < input.size() && !(input[j] == k)) ++j;
                ASSERT_LT(j, input.size()) << "kept point not in input order";
                ++j;
            }
            for (const Vec2& p : input) EXPECT_LE(distanceToSimplifiedPolyline(p, kept, closed), tol + 1e-12);
        }
    }
}

// The textbook recursion, with its own distance to a chord: the farthest
// point splits the range when beyond the tolerance, the earliest winning a tie.
void textbookRdp(const std::vector<Vec2>& p, std::size_t first, std::size_t last, double tol2, std::vector<bool>& keep) {
    if (last <= first + 1) return;
    const double abx = p[last].x - p[first].x, aby = p[last].y - p[first].y;
    const double len2 = abx * abx + aby * aby;
    std::size_t best = first;
    double worst = -1;
    for (std::size_t k = first + 1; k < last; ++k) {
        const double apx = p[k].x - p[first].x, apy = p[k].y - p[first].y;
        double d2 = apx * apx + apy * apy;
        if (len2 > 0) {
            const double t = std::clamp((apx * abx + apy * aby) / len2, 0.0, 1.0);
            const double dx = p[k].x - (p[first].x + abx * t), dy = p[k].y - (p[first].y + aby * t);
            d2 = dx * dx + dy * dy;
        }
        if (d2 > worst) {
            worst = d2;
            best = k;
        }
    }
    if (worst <= tol2) return;
    keep[best] = true;
    textbookRdp(p, first, best, tol2, keep);
    textbookRdp(p, best, last, tol2, keep);
}

// Exactly the points of the textbook recursion, ties included: a staircase and
// a zigzag hold many points at one distance from their chords, and noisy
// curves of odd and even lengths exercise the vector lanes' tails. Long
// inputs are searched block by block: long staircases and zigzags tie across
// blocks, arcs far from the origin and arcs of points a hair apart test the
// bounds near rounding, and a spike in a flat run must not be skipped.
TEST(SimplifyPolyline, OpenStepKeepsTheTextbookPoints) {
    std::vector<std::vector<Vec2>> inputs;
    std::vector<Vec2> stairs, zigzag;
    for (int i = 0; i < 41; ++i) stairs.emplace_back((i + 1) / 2, i / 2);
    for (int i = 0; i < 30; ++i) zigzag.emplace_back(i, i % 2 ? 1.0 : -1.0);
    inputs.push_back(stairs);
    inputs.push_back(zigzag);
    std::vector<Vec2> longStairs, longZigzag, farArc, fineArc, spike;
    for (int i = 0; i < 2001; ++i) longStairs.emplace_back((i + 1) / 2, i / 2);
    for (int i = 0; i < 997; ++i) longZigzag.emplace_back(i, i % 2 ? 1.0 : -1.0);
    for (int i = 0; i < 3000; ++i) {
        const double a = 0.001 * i;
        farArc.emplace_back(1e6 + 400 * std::cos(a), -2e5 + 400 * std::sin(a));
        fineArc.emplace_back(1e-3 * std::cos(a), 1e-3 * std::sin(a));
    }
    for (int i = 0; i < 700; ++i) spike.emplace_back(0.1 * i, i == 333 ? 0.3 : 0.0);
    inputs.insert(inputs.end(), {longStairs, longZigzag, farArc, fineArc, spike});
    std::mt19937 random(18);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    for (const int n : {3, 4, 5, 64, 1001}) {
        std::vector<Vec2> curve;
        for (int i = 0; i < n; ++i) curve.emplace_back(0.1 * i + noise(random), std::sin(0.05 * i) * 5 + noise(random));
        inputs.push_back(curve);
    }
    for (std::size_t c = 0; c < inputs.size(); ++c)
        for (const double tol : {0.0, 1e-7, 0.1, 0.5, 2.0}) {
            SCOPED_TRACE("input " + std::to_string(c) + " tolerance " + std::to_string(tol));
            const auto& in = inputs[c];
            std::vector<bool> keep(in.size(), false);
            keep.front() = keep.back() = true;
            textbookRdp(in, 0, in.size() - 1, tol * tol, keep);
            std::vector<Vec2> expected;
            for (std::size_t i = 0; i < in.size(); ++i)
                if (keep[i]) expected.push_back(in[i]);
            EXPECT_EQ(rdp(in, tol * tol), expected);
        }
}

} // namespace
