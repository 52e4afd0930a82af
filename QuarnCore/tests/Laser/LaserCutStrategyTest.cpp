/*
 * Runs the laser cutting strategy on small hand-computed shapes and compares the moves, warnings
 * and errors it yields with known geometry. Most tests fill a spec with parameters, pass it with
 * closed and open vectors to the fixture, then read either the raw moves or the burned segments
 * extracted from them. The last test calls the strategy directly, because it needs the builder
 * afterwards. Expected positions rely on loops starting at their (0, 0) corner and on 1 mm leads
 * at known angles.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

// Shared by all tests here; it is const, so a test cannot reconfigure it and every setting has to
// travel in the spec.
const LaserCutStrategy cutter;

// Distance from p to the outline of an axis-aligned rectangle, computed here
// without the geometry kernel.
double distanceToRect(Vec2 p, double x0, double y0, double x1, double y1) {
    // Each gap is zero while p lies within the rectangle's span on that axis. For the 20 × 10
    // rectangle, (23, 14) gives gaps 3 and 4, so the distance is 5.
    const double dx = std::max({x0 - p.x, 0.0, p.x - x1});
    const double dy = std::max({y0 - p.y, 0.0, p.y - y1});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    // Inside, the nearest edge decides: (0.2, 5) in a 20 × 10 rectangle gives min(0.2, 19.8, 5, 5)
    // = 0.2. The result is unsigned, so callers must work out the side themselves.
    return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

TEST(LaserCut, OpenLinesOnTheLineRunBackAndForth) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.parameters.set("passes", std::int64_t{2});
    const LaserRun r = generateWith(cutter, s, {}, {{{0, 0}, {10, 0}}});
    const auto b = burns(r.moves);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].b, Vec2(10, 0));
    // The second pass starts where the first ended and returns, so its end is the line's first
    // point.
    EXPECT_EQ(b[1].b, Vec2(0, 0));
    EXPECT_TRUE(r.warnings.empty());
}

TEST(LaserCut, SidesNeedClosedVectors) {
    for (ProfileSide side : {ProfileSide::outside, ProfileSide::inside}) {
        try {
            generateWith(cutter, laserSpec("laser-cut", side), {}, {{{0, 0}, {10, 0}}});
            // Without this, a run that throws nothing would pass the test unnoticed.
            FAIL();
        } catch (const ToolpathError& e) {
            EXPECT_EQ(e.kind(), ToolpathError::Kind::needsClosedVectors);
            EXPECT_STREQ(e.what(), "This toolpath needs closed vectors.");
        }
    }
    // One closed shape is enough to avoid the error; the open line then only causes a warning.
    const LaserRun r = generateWith(cutter, laserSpec("laser-cut", ProfileSide::outside), {rect(0, 0, 10, 10)},
                               {{{20, 0}, {30, 0}}});
    EXPECT_EQ(r.warnings, std::vector<std::string>{"Open vectors can only be cut \"On the line\"; they were ignored."});
    // The outside cut of the square ends just past x = 10, whereas the ignored line would burn up
    // to x = 30.
    for (const Burn& b : burns(r.moves)) EXPECT_LT(b.b.x, 11);
}

TEST(LaserCut, ShapesTooSmallToCutInside) {
    // A 0.2 mm beam needs 0.1 mm of clearance from both long sides, which a 0.1 mm wide strip
    // cannot give.
    const LaserRun r = generateWith(cutter, laserSpec("laser-cut", ProfileSide::inside, 0.2), {rect(0, 0, 0.1, 5)});
    EXPECT_EQ(r.warnings, std::vector<std::string>{"The shapes are too small to cut inside."});
    EXPECT_TRUE(r.moves.empty());
    const LaserRun both =
        generateWith(cutter, laserSpec("laser-cut", ProfileSide::inside, 0.2), {rect(0, 0, 0.1, 5), rect(5, 0, 5, 5)});
    // The warning is for a job where nothing fits; one shape that can be cut suppresses it, even
    // though the strip is still lost.
    EXPECT_TRUE(both.warnings.empty());
    EXPECT_FALSE(burns(both.moves).empty());
}

TEST(LaserCut, KerfCentresLieHalfABeamFromTheOutline) {
    const double beam = 0.4;
    for (ProfileSide side : {ProfileSide::outside, ProfileSide::inside, ProfileSide::on}) {
        const LaserRun r = generateWith(cutter, laserSpec("laser-cut", side, beam), {rect(0, 0, 20, 10)});
        const double want = side == ProfileSide::on ? 0 : beam / 2;
        const auto b = burns(r.moves);
        ASSERT_FALSE(b.empty());
        for (const Burn& s : b)
            for (double t : {0.0, 0.5, 1.0}) {
                // Samples both ends and the middle, so a segment that bows away from the offset
                // between good end points is caught too.
                const Vec2 p = s.a + (s.b - s.a) * t;
                const double d = distanceToRect(p, 0, 0, 20, 10);
                // Positive outside, negative inside.
                const bool outside = p.x < 0 || p.x > 20 || p.y < 0 || p.y > 10;
                const double signedD = outside ? d : -d;
                // The 0.05 tolerance is well below the 0.4 mm between the inside and outside
                // offsets, so a cut on the wrong side fails.
                const double expected = side == ProfileSide::inside ? -want : want;
                // Rounded outside corners bulge within the field cell of the chord.
                EXPECT_NEAR(signedD, expected, 0.05) << p.x << "," << p.y;
            }
    }
}

TEST(LaserCut, TabsFollowTheProfileRule) {
    // 39.1 mm loop, 4 tabs of 6.35 with a 0.15 mm beam: all four fit.
    ToolpathSpec s = laserSpec("laser-cut");
    s.tabs = {true, 4, 6.35, 3};
    const LaserRun r = generateWith(cutter, s, {rect(0, 0, 9.775, 9.775)});
    int gaps = 0;
    bool inGap = false;
    for (const Move& m : r.moves) {
        // Power is optional, and an empty value does not equal 0, so only feeds explicitly set to
        // zero count. Counting the changes into this state keeps a tab split over several feeds as
        // one gap.
        const bool off = m.kind == MoveKind::feed && m.power == 0.0f;
        if (off && !inGap) ++gaps;
        inGap = off;
    }
    EXPECT_EQ(gaps, 4);
    EXPECT_TRUE(r.warnings.empty());

    // This loop is 8 mm long, far less than the 25.4 mm that four tabs need.
    const LaserRun tiny = generateWith(cutter, s, {rect(0, 0, 2, 2)});
    EXPECT_FALSE(tiny.warnings.empty());
}

TEST(LaserCut, DotModeSwitchesTheOtherStylesOff) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.tabs = {true, 4, 6.35, 3};
    for (const char* key : {"perforate"}) s.parameters.set(key, true);
    s.parameters.set("dotMode", true);
    s.parameters.set("dotSpacing", 5.0);
    s.parameters.set("leadIn", 2.0);
    s.parameters.set("pierceTime", 300.0);
    s.parameters.set("overcut", 2.0);
    s.parameters.set("rampLength", 2.0);
    const LaserRun r = generateWith(cutter, s, {rect(0, 0, 10, 10)});
    int dots = 0;
    for (const Move& m : r.moves) {
        if (m.dwell) {
            ++dots;
            // The dwell is the dot's own, not the 300 set as pierce time.
            EXPECT_EQ(*m.dwell, 20);
        } else if (m.kind == MoveKind::feed) {
            EXPECT_EQ(m.power, 0.0f);
        }
    }
    // A 40 mm loop at 5 mm spacing gives 8 dots; a ninth would fall on the first.
    EXPECT_EQ(dots, 8);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(LaserCut, NestedSquaresCutTheHoleFirstWithItsLeadInside) {
    ToolpathSpec s = laserSpec("laser-cut", ProfileSide::outside);
    s.parameters.set("leadIn", 1.0);
    s.parameters.set("leadAngle", 90.0);
    const Points outer = rect(0, 0, 30, 30);
    const Points inner = rect(10, 10, 10, 10);
    // The outer square is passed first, so cutting the hole first must come from the strategy's
    // own ordering.
    const LaserRun r = generateWith(cutter, s, {outer, inner});
    ASSERT_GE(r.moves.size(), 2u);
    // The first rapid is the hole's lead-in start, inside the hole.
    const Vec2 first = r.moves.front().to.xy();
    EXPECT_GT(first.x, 10);
    EXPECT_LT(first.x, 20);
    EXPECT_GT(first.y, 10);
    EXPECT_LT(first.y, 20);
    // The outer square's lead-in starts outside it.
    const auto second = std::find_if(r.moves.begin() + 1, r.moves.end(),
                                     [](const Move& m) { return m.kind == MoveKind::rapid; });
    ASSERT_NE(second, r.moves.end());
    const Vec2 p = second->to.xy();
    EXPECT_TRUE(p.x < 0 || p.x > 30 || p.y < 0 || p.y > 30) << p.x << "," << p.y;
}

TEST(LaserCut, OvercutMovesTheLeadOutAndIsCappedAtOneTurn) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.parameters.set("leadOut", 1.0);
    s.parameters.set("leadAngle", 90.0);
    s.parameters.set("overcut", 3.0);
    const LaserRun r = generateWith(cutter, s, {rect(0, 0, 10, 10)});
    const auto b = burns(r.moves);
    ASSERT_GE(b.size(), 2u);
    // The cut closes at (0, 0), runs 3 mm further along the first edge, and only then leaves at a
    // right angle to (3, -1).
    EXPECT_EQ(b[b.size() - 2].b, Vec2(3, 0));
    EXPECT_NEAR(b.back().b.x, 3, 1e-12);
    EXPECT_NEAR(b.back().b.y, -1, 1e-12);

    // A 16 mm loop with a 20 mm overcut: one extra turn, lead-out at the start.
    s.parameters.set("overcut", 20.0);
    const auto whole = burns(generateWith(cutter, s, {rect(0, 0, 4, 4)}).moves);
    double length = 0;
    for (const Burn& x : whole) length += x.a.distance(x.b);
    // Loop, capped extra turn and lead-out make 33 mm; an uncapped overcut would give 37.
    EXPECT_NEAR(length, 16 + 16 + 1, 1e-9);
    EXPECT_EQ(whole[whole.size() - 2].b, Vec2(0, 0));
}

TEST(LaserCut, PassTableRowsCarryTheirPowerAndSpeed) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.parameters.set("passTable", true);
    s.parameters.set("passList", "0.2:600;0.5:0;0.9:2400");
    s.parameters.set("rampLength", 1.0);
    s.parameters.set("rampStart", 1.5);
    const LaserRun r = generateWith(cutter, s, {}, {{{0, 0}, {10, 0}}});
    std::vector<std::pair<std::optional<float>, std::optional<float>>> got;
    // Consecutive feeds with equal power and speed collapse into one entry, so a visible ramp
    // would show up as extra entries.
    for (const Move& m : r.moves)
        if (m.kind == MoveKind::feed && (got.empty() || got.back() != std::pair{m.power, m.feedScale}))
            got.push_back({m.power, m.feedScale});
    // Speeds 600 and 2400 become factors 0.5 and 2 of a base feed of 1200; a speed of 0 leaves the
    // factor unset.
    const std::vector<std::pair<std::optional<float>, std::optional<float>>> want{
        {0.2f, 0.5f}, {0.5f, std::nullopt}, {0.9f, 2.0f}};
    // A ramp start of 1.5 acts as 1: no visible ramp, one feed per pass.
    EXPECT_EQ(got, want);
}

TEST(LaserCut, PlainLoopStartsWithItsLeadAndClosesBeforeTheLeadOut) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.parameters.set("leadIn", 1.0);
    s.parameters.set("leadOut", 1.0);
    s.parameters.set("pierceTime", -5.0);
    s.parameters.set("overcut", -1.0);
    const LaserRun r = generateWith(cutter, s, {rect(0, 0, 10, 10)});
    // One rapid, the lead-in, four sides and the lead-out. The negative overcut must add no feed.
    ASSERT_EQ(r.moves.size(), 7u);
    EXPECT_EQ(r.moves[0].kind, MoveKind::rapid);
    EXPECT_NEAR(r.moves[0].to.xy().distance({0, 0}), 1, 1e-12);
    EXPECT_EQ(r.moves[1].to.xy(), Vec2(0, 0));
    EXPECT_EQ(r.moves[5].to.xy(), Vec2(0, 0));
    EXPECT_NEAR(r.moves[6].to.xy().distance({0, 0}), 1, 1e-12);
    for (const Move& m : r.moves) EXPECT_FALSE(m.dwell);
}

TEST(LaserCut, PassHeightsAndTheBuilderPassValuesAreRestored) {
    ToolpathSpec s = laserSpec("laser-cut");
    s.parameters.set("passes", std::int64_t{3});
    s.parameters.set("zStep", -1.0);
    JobSetup job;
    job.thickness = 1.5;
    const ToolpathInput input(s, Project(job), {}, {{{0, 0}, {10, 0}}}, 0.05);
    MoveBuilder b(5, 1);
    // A preset value makes it visible if the strategy leaves its own pass power behind in the
    // builder.
    b.passPower = 0.3f;
    std::vector<std::string> warnings;
    cutter.generate(input, b, warnings);
    std::vector<double> zs;
    for (const Move& m : b.moves)
        if (m.kind == MoveKind::feed) zs.push_back(m.to.z);
    // The third pass would be at -2, but the 1.5 mm thickness limits it to -1.5.
    EXPECT_EQ(zs, (std::vector<double>{0, -1, -1.5}));
    EXPECT_EQ(b.passPower, 0.3f);
    EXPECT_EQ(warnings.size(), 1u);
}

} // namespace
