/*
 * Checks the short detours that let a round bit reach into corners. CR::corners picks the corners
 * that qualify from the drawn shapes, and CR::relieve then inserts a move out and back into the
 * loops of the bit centre, counting the corners it could not serve. Most expectations are tip
 * positions worked out by hand for a 6 mm bit. The remaining tests cover the settings, the pieces
 * into which curves are split, and where along a loop the detours lie.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "ToolpathFixture.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using namespace quarn::testing;
namespace CR = quarn::CornerRelief;

namespace {

// The tips the relief inserted: points followed by their predecessor again.
std::vector<Vec2> tips(const CR::Loop& loop) {
    std::vector<Vec2> out;
    // A detour leaves a point and returns to exactly the same one, so plain equality finds it. The
    // first and last points are not examined, so a tip at the seam of the loop is not found.
    // Writing `i + 1 < size` also avoids the unsigned wrap that `size - 1` would have on an empty
    // loop.
    for (std::size_t i = 1; i + 1 < loop.size(); ++i)
        if (loop[i - 1] == loop[i + 1]) out.push_back(loop[i]);
    return out;
}

void expectTips(const CR::Loop& loop, const std::vector<Vec2>& want) {
    const auto got = tips(loop);
    // Leaves this helper when the counts differ, before the loop indexes `want`. The calling test
    // carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    }
}

// A 50 x 30 pocket with a 6 mm bit: the bit centre runs 3 mm inside.
struct Pocket {
    std::vector<Vec2> outline = rectRing(0, 0, 50, 30);
    std::vector<Vec2> centre = rectRing(3, 3, 47, 27);
    // Built from `outline`, so it has to stay declared after it. The shape is cut on the inside,
    // and corners of up to 135 degrees qualify.
    std::vector<CR::Corner> corners = CR::corners({PathCurve::polyline(outline, true)}, {outline}, true, 135);

    // Passes the single centre loop and returns it with its detours. `missed` belongs to the
    // caller, who sets it to zero first.
    CR::Loop relieve(CR::Settings s, std::size_t& missed) const {
        return CR::relieve({centre}, corners, s, 3, 3, 0.02, missed).front();
    }
};

TEST(CornerRelief, DogbonesReachTheCornersAlongTheBisector) {
    const Pocket p;
    ASSERT_EQ(p.corners.size(), 4u);
    for (const auto& c : p.corners) EXPECT_NEAR(c.angle(), 90, 1e-9);
    std::size_t missed = 0;
    const auto loop = p.relieve({CR::Shape::dogbone, 135, true}, missed);
    // The bit touches the corner when its centre is 3 mm away from it. On the diagonal that is 3 /
    // 1.414 = 2.12 along each axis, so the centre moves from (3, 3) to (2.12, 2.12).
    const double d = 3 / std::sqrt(2.0);
    expectTips(loop, {{d, d}, {50 - d, d}, {50 - d, 30 - d}, {d, 30 - d}});
    // Four corner points, plus a tip and a return point for each of them: 4 + 4 * 2 = 12.
    EXPECT_EQ(loop.size(), 12u);
    EXPECT_EQ(missed, 0u);
}

TEST(CornerRelief, TbonesRunAlongTheChosenSide) {
    const Pocket p;
    std::size_t missed = 0;
    // Along the longer, horizontal side the centre goes from (3, 3) to (0, 3). That is 3 mm from
    // the corner at (0, 0), so the bit just reaches it.
    expectTips(p.relieve({CR::Shape::tbone, 135, true}, missed), {{0, 3}, {50, 3}, {50, 27}, {0, 27}});
    expectTips(p.relieve({CR::Shape::tbone, 135, false}, missed), {{3, 0}, {47, 0}, {47, 30}, {3, 30}});

    // Equal sides: along the horizontal side.
    const auto sq = rectRing(0, 0, 20, 20);
    const auto cs = CR::corners({PathCurve::polyline(sq, true)}, {sq}, true, 135);
    expectTips(CR::relieve({rectRing(3, 3, 17, 17)}, cs, {CR::Shape::tbone, 135, true}, 3, 3, 0.02, missed).front(),
               {{0, 3}, {20, 3}, {20, 17}, {0, 17}});
}

TEST(CornerRelief, WhichCornersQualify) {
    const auto angleCount = [](double maxAngle, const std::vector<Vec2>& loop, bool inside) {
        return CR::corners({PathCurve::polyline(loop, true)}, {loop}, inside, maxAngle).size();
    };
    // Interior angles 90, 30 and 60 are relieved; the straight joint on the base is no corner.
    const std::vector<Vec2> tri{{0, 0}, {5, 0}, {10, 0}, {0, 10 * std::sqrt(3.0)}};
    EXPECT_EQ(angleCount(135, tri, true), 3u);
    const std::vector<Vec2> hex{{2, 0}, {1, std::sqrt(3.0)}, {-1, std::sqrt(3.0)}, {-2, 0}, {-1, -std::sqrt(3.0)},
                                {1, -std::sqrt(3.0)}};
    EXPECT_EQ(angleCount(135, hex, true), 6u); // 120 degrees each
    // The limit is a maximum: corners of 120 degrees are too blunt for 110, and none is left.
    EXPECT_EQ(angleCount(110, hex, true), 0u);
    std::vector<Vec2> dodecagon; // 150 degrees each
    for (int i = 0; i < 12; ++i) dodecagon.emplace_back(std::cos(i * std::numbers::pi / 6), std::sin(i * std::numbers::pi / 6));
    EXPECT_EQ(angleCount(135, dodecagon, true), 0u);
    EXPECT_EQ(angleCount(160, dodecagon, true), 12u);
    // A star cut outside relieves only its concave corners, inside only its convex ones.
    std::vector<Vec2> star;
    for (int i = 0; i < 10; ++i) {
        // The radius alternates between 10 at the points and 4 at the notches. The distance from
        // the centre therefore tells below which sort of corner was picked.
        const double a = i * std::numbers::pi / 5, r = i % 2 == 0 ? 10 : 4;
        star.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    const auto outside = CR::corners({PathCurve::polyline(star, true)}, {star}, false, 170);
    const auto inside = CR::corners({PathCurve::polyline(star, true)}, {star}, true, 170);
    ASSERT_EQ(outside.size(), 5u);
    ASSERT_EQ(inside.size(), 5u);
    EXPECT_NEAR(outside.front().point.distance({0, 0}), 4, 1e-9);
    EXPECT_NEAR(inside.front().point.distance({0, 0}), 10, 1e-9);

    // A hole drawn the same way as its part, cut outside: the bit runs in the
    // hole and its corners point into the hole's corners.
    const auto part = rectRing(0, 0, 100, 100), hole = rectRing(40, 40, 60, 60);
    const auto cs = CR::corners({PathCurve::polyline(part, true), PathCurve::polyline(hole, true)}, {part, hole},
                                false, 135);
    // Just the hole's four corners count. The part's own corners stick out, and a bit running
    // around the outside reaches them without relief.
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0].point, Vec2(40, 40));
    EXPECT_NEAR(cs[0].bisector.x, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(cs[0].bisector.y, std::sqrt(0.5), 1e-12);
}

TEST(CornerRelief, MissedSharedAndDegenerate) {
    const Pocket p;
    // The loop was built 0.1 mm off where the corners expect it: no point within
    // the tolerance, but an edge within twice it.
    const auto off = rectRing(3.015, 3.015, 46.985, 26.985);
    std::size_t missed = 0;
    const CR::Settings dog{CR::Shape::dogbone, 135, true};
    // A corner that can't be matched leaves the loop untouched, and the miss shows up in the
    // counter alone.
    EXPECT_EQ(CR::relieve({off}, p.corners, dog, 3, 3, 0.02, missed).front(), off);
    EXPECT_EQ(missed, 4u);
    EXPECT_EQ(CR::missedWarning(dog), "Some corners got no dogbone. Check them in the preview.");
    EXPECT_EQ(CR::missedWarning({CR::Shape::tbone, 135, true}), "Some corners got no T-bone. Check them in the preview.");

    // Far away loops: the corners are not theirs, nothing missed.
    missed = 0;
    CR::relieve({rectRing(200, 200, 210, 210)}, p.corners, dog, 3, 3, 0.02, missed);
    EXPECT_EQ(missed, 0u);
    // Twice the same corner: one relief.
    auto twice = p.corners;
    twice.push_back(p.corners.front());
    EXPECT_EQ(tips(CR::relieve({p.centre}, twice, dog, 3, 3, 0.02, missed).front()).size(), 4u);
    // A zero in the fourth argument, or a value near zero in the fifth as on the next line,
    // returns the loop unchanged. Neither counts as missed, which the last check confirms.
    EXPECT_EQ(CR::relieve({p.centre}, p.corners, dog, 0, 3, 0.02, missed).front(), p.centre);
    EXPECT_EQ(CR::relieve({p.centre}, p.corners, dog, 3, 1e-10, 0.02, missed).front(), p.centre);
    EXPECT_EQ(missed, 0u);
}

TEST(CornerRelief, SettingsAndHiddenKeys) {
    ToolpathSpec s;
    EXPECT_FALSE(CR::settings(s));
    // The angle and side mean nothing until a shape is chosen, so they stay hidden. With `false`
    // the choice of shape is hidden as well.
    EXPECT_EQ(CR::hiddenParameters(s, true), (std::set<std::string>{"cornerAngle", "tboneSide"}));
    EXPECT_EQ(CR::hiddenParameters(s, false), (std::set<std::string>{"cornerRelief", "cornerAngle", "tboneSide"}));
    s.parameters.set("cornerRelief", "dogbone");
    EXPECT_EQ(CR::hiddenParameters(s, true), (std::set<std::string>{"tboneSide"}));
    s.parameters.set("cornerRelief", "tbone");
    s.parameters.set("cornerAngle", 100);
    s.parameters.set("tboneSide", "sideways");
    EXPECT_TRUE(CR::hiddenParameters(s, true).empty());
    // "sideways" is no known side, so the longer one is used, and the whole number 100 reads as
    // 100.0.
    EXPECT_EQ(CR::settings(s), (CR::Settings{CR::Shape::tbone, 100.0, true}));
    s.parameters.set("tboneSide", "shorter");
    EXPECT_FALSE(CR::settings(s)->alongLonger);
    // A number instead of a shape name switches the relief off, even though the angle and side are
    // still set.
    s.parameters.set("cornerRelief", 1);
    EXPECT_FALSE(CR::settings(s));
}

TEST(CornerRelief, PiecesOfArcsAndCubics) {
    const auto circle = CR::pieces(PathCurve::circle({0, 0}, 5));
    ASSERT_EQ(circle.size(), 2u);
    EXPECT_NEAR(circle[0].startTangent.x, 0, 1e-12);
    EXPECT_NEAR(circle[0].startTangent.y, 1, 1e-12);
    // The length is the straight distance between the ends of a half circle, 10, and not the 15.7
    // mm along its arc.
    EXPECT_NEAR(circle[0].length, 10, 1e-12);
    // A smooth circle has no corners.
    EXPECT_TRUE(CR::corners({PathCurve::circle({0, 0}, 5)}, {}, true, 170).empty());
    // The first control point lies on the start, so the derivative there is zero and gives no
    // direction. The tangent has to come from further along the curve, towards (4, 0).
    const PathCurve cubic({0, 0}, {PathSegment::cubic({0, 0}, {0, 0}, {4, 0})});
    ASSERT_EQ(CR::pieces(cubic).size(), 1u);
    EXPECT_EQ(CR::pieces(cubic)[0].startTangent, Vec2(1, 0));
    // With all points in one place there is no direction at all, so the segment yields no piece.
    EXPECT_TRUE(CR::pieces(PathCurve({0, 0}, {PathSegment::cubic({0, 0}, {0, 0}, {0, 0})})).empty());
}

TEST(CornerRelief, TipsAlongTheLoop) {
    // Loops are closed without repeating the first point. Here (1, 1) has (0, 0) on both sides,
    // the last point and the second, so the loop starts on a tip.
    const CR::Loop atTip{{1, 1}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_EQ(CR::startOffTip(atTip), (CR::Loop{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {1, 1}}));
    // In a loop of two points each has the same neighbour on both sides and would look like a tip,
    // so such a loop must come back unchanged.
    EXPECT_EQ(CR::startOffTip({{0, 0}, {1, 1}}), (CR::Loop{{0, 0}, {1, 1}}));
    const auto ranges = CR::moveRanges(atTip);
    ASSERT_EQ(ranges.size(), 2u);
    // Four sides of 10 plus the diagonal out and back give 42.83. The detour crosses the seam, so
    // it comes back as two ranges: the last 1.41 mm of the loop and its first 1.41 mm.
    const double m = std::sqrt(2.0), total = 2 * m + 40;
    EXPECT_NEAR(ranges[0].first, total - m, 1e-9);
    EXPECT_NEAR(ranges[0].second, total, 1e-9);
    EXPECT_NEAR(ranges[1].second, m, 1e-9);
    // This detour lies away from the seam, so one range covers it: it starts after the 10 mm side
    // and ends 2.83 mm later, once the bit is back at (10, 0).
    const CR::Loop inner{{0, 0}, {10, 0}, {11, 1}, {10, 0}, {10, 10}};
    const auto mid = CR::moveRanges(inner);
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_NEAR(mid[0].first, 10, 1e-9);
    EXPECT_NEAR(mid[0].second, 10 + 2 * m, 1e-9);
}

} // namespace
