/*
 * Checks the numbers behind raised and cut surface details. Out-of-range or non-finite sizes must
 * be repaired, widths must follow from height and wall angle, and the profile must give the right
 * height at a signed distance from a path. Each detail is a plain value built on the spot, so the
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Project/DetailCandidate.h"
#include "QuarnCore/Project/SurfaceDetail.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::detailOf;

namespace {

TEST(SurfaceDetail, SanitizedClampsAndRepairsNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double height, lineWidth, wallAngle;
        double expectedHeight, expectedLineWidth, expectedWallAngle;
    };
    // Non-finite input falls back to a default, even where a clamp could apply: a line width of
    // -inf becomes 0.5, not the lower bound 0.1. Finite input moves to the nearest bound, so a
    // height of 0.01 becomes 0.05 and a wall angle of 90 becomes 80. The last row is in range and
    // must come back unchanged.
    const std::vector<Case> cases = {
        {nan, 0, inf, 0.5, 0.1, 45},
        {0.01, -inf, 90, 0.05, 0.5, 80},
        {35, 25, 1, 20, 20, 5},
        {1, 2, 30, 1, 2, 30},
    };
    for (const Case& c : cases) {
        SurfaceDetail d;
        d.id = Uuid::random();
        d.pathIDs = {Uuid::random()};
        d.carve = SurfaceDetail::Carve::engrave;
        d.laser = SurfaceDetail::Laser::fill;
        d.height = c.height;
        d.lineWidth = c.lineWidth;
        d.wallAngle = c.wallAngle;
        const SurfaceDetail s = d.sanitized();
        EXPECT_EQ(s.height, c.expectedHeight);
        EXPECT_EQ(s.lineWidth, c.expectedLineWidth);
        EXPECT_EQ(s.wallAngle, c.expectedWallAngle);
        // NaN never equals itself, so a whole-struct comparison would fail on the first row; the
        // untouched fields are compared one at a time.
        SurfaceDetail rest = s;
        rest.height = d.height;
        rest.lineWidth = d.lineWidth;
        rest.wallAngle = d.wallAngle;
        // Compare the other fields through a copy that holds the original numbers.
        EXPECT_EQ(rest.id, d.id);
        EXPECT_EQ(rest.pathIDs, d.pathIDs);
        EXPECT_EQ(rest.carve, d.carve);
        EXPECT_EQ(rest.laser, d.laser);
    }
}

TEST(SurfaceDetail, CandidateEqualityAndHashCoverEveryField) {
    DetailCandidate a{PlacedModel(), {Uuid::random()}, std::nullopt, true};
    DetailCandidate b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DetailCandidate>{}(a), std::hash<DetailCandidate>{}(b));
    b.inferred = false;
    EXPECT_NE(a, b);
    // Unequal values may share a hash by the rules of std::hash, so this asks for more: the flag
    // itself has to enter the hash.
    EXPECT_NE(std::hash<DetailCandidate>{}(a), std::hash<DetailCandidate>{}(b));
    b = a;
    // A default detail still differs from having none, because an engaged optional never equals an
    // empty one.
    b.detail = SurfaceDetail();
    EXPECT_NE(a, b);
}

} // namespace

namespace {

TEST(SurfaceDetail, DerivedSizes) {
    using enum SurfaceDetail::Wall;
    // The bevel is the height times the tangent of the wall angle: 0.5 at 45 degrees gives 0.5,
    // and 2 at 60 degrees gives 2√3. A straight wall has no bevel, whatever its angle.
    EXPECT_DOUBLE_EQ(detailOf(SurfaceDetail::Carve::emboss, 0.5, {}, sloped, 45, 1).bevel(), 0.5);
    EXPECT_NEAR(detailOf(SurfaceDetail::Carve::emboss, 2, {}, sloped, 60, 1).bevel(), 2 * std::sqrt(3.0), 1e-12);
    EXPECT_EQ(detailOf(SurfaceDetail::Carve::emboss, 0.5, {}, straight, 45, 1).bevel(), 0);
    const SurfaceDetail d = detailOf(SurfaceDetail::Carve::engrave, 1, {}, straight, 45, 3);
    EXPECT_EQ(d.halfLineWidth(), 1.5);
    EXPECT_EQ(d.reach(true), 1.5);
    EXPECT_EQ(d.reach(false), 0);
    EXPECT_TRUE(d.shapesSurface());
    // Shaping the surface takes both a carve and a height above zero; lacking either one is enough
    // to turn it off.
    EXPECT_FALSE(detailOf(SurfaceDetail::Carve::none, 1, {}, straight, 45, 1).shapesSurface());
    EXPECT_FALSE(detailOf(SurfaceDetail::Carve::emboss, 0, {}, straight, 45, 1).shapesSurface());
    EXPECT_EQ(SurfaceDetail::heightRange.lower, 0.05);
    EXPECT_EQ(SurfaceDetail::heightRange.upper, 20);
    EXPECT_EQ(SurfaceDetail::lineWidthRange.lower, 0.1);
    EXPECT_EQ(SurfaceDetail::wallAngleRange.upper, 80);
}

TEST(SurfaceDetail, ProfileAcrossTheEdge) {
    using enum SurfaceDetail::Carve;
    using enum SurfaceDetail::Wall;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SurfaceDetail detail;
        bool open;
        double distance, expected;
    };
    const SurfaceDetail closedEmboss = detailOf(emboss, 1, {}, straight, 45, 1);
    const SurfaceDetail slopedEngrave = detailOf(engrave, 1, {}, sloped, 45, 1);
    const SurfaceDetail openEmboss = detailOf(emboss, 1, {}, straight, 45, 1);
    const SurfaceDetail openSloped = detailOf(emboss, 1, {}, sloped, 45, 1);
    // On a closed path a positive distance climbs the wall: the 45 degree engrave is 0.25 deep at
    // 0.25 and stops at its full depth of 1. On an open path the sign doesn't matter and the line
    // ends at half its width, 0.5, where the offset is already 0. The open sloped line peaks at
    // 0.5 instead of 1, because its walls meet in the middle first.
    const std::vector<Case> cases{
        {closedEmboss, false, 0, 0},        {closedEmboss, false, 0.001, 1}, {closedEmboss, false, 50, 1},
        {closedEmboss, false, -0.001, 0},   {closedEmboss, false, -5, 0},    {slopedEngrave, false, 0.25, -0.25},
        {slopedEngrave, false, 2, -1},      {slopedEngrave, false, 0, 0},    {openEmboss, true, -0.4, 1},
        {openEmboss, true, 0.4, 1},         {openEmboss, true, 0.5, 0},      {openEmboss, true, -0.5, 0},
        {openEmboss, true, 3, 0},           {openSloped, true, 0, 0.5},      {openSloped, true, 0.3, 0.2},
        {detailOf(none, 1, {}, straight, 45, 1), false, 1, 0}, {detailOf(emboss, 0, {}, straight, 45, 1), true, 0, 0},
        // A NaN angle makes no bevel: the wall stands straight.
        {detailOf(emboss, 2, {}, sloped, nan, 1), false, 0.1, 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DetailProfile::offset(c.distance, c.open, c.detail), c.expected, 1e-12)
            << "distance " << c.distance << " open " << c.open;
}

} // namespace
