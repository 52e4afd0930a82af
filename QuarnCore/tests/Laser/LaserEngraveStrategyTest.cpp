/*
 * Runs the engrave strategy on small shapes and checks the rows, rings and outlines it burns,
 * along with its warnings and errors. Most tests go through generateWith and look at the moves, or
 * at the burned segments that burns picks from them. The row and start-point helpers are also
 * called directly, and two tests build their own input and MoveBuilder to see what generate leaves
 * in the builder. Rows are compared with chords worked out separately by clipping a line against
 * the polygon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LaserStrategyFixture.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

const LaserEngraveStrategy engraver;

ToolpathSpec fillSpec(ParameterValues values = {}) {
    ToolpathSpec s = laserSpec("laser-fill");
    s.parameters = std::move(values);
    return s;
}

// The origin decides whether run-ups may reach negative coordinates: the tests use center where
// they may, and bottomLeft where no move may go below x = 0.
JobSetup originAt(XYOrigin origin) {
    JobSetup job;
    job.xyOrigin = origin;
    return job;
}

TEST(LaserFill, ScanRowsOfASquare) {
    // Rows lie in the middle of their strips, so a height of 10 at interval 1 gives y = 0.5 to 9.5
    // and no row runs along the top or bottom edge.
    const auto rows = LaserEngraveStrategy::scanlines({rect(0, 0, 10, 10)}, 1, 0);
    ASSERT_EQ(rows.size(), 10u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 1u);
        EXPECT_DOUBLE_EQ(rows[r][0].first.y, 0.5 + static_cast<double>(r));
        EXPECT_DOUBLE_EQ(rows[r][0].first.x, 0);
        EXPECT_DOUBLE_EQ(rows[r][0].second.x, 10);
    }
    // Both ways: odd rows run right to left.
    const LaserRun run = generateWith(engraver, fillSpec({{"lineInterval", ParameterValue::ofDouble(1)}}),
                                      {rect(0, 0, 10, 10)}, {}, originAt(XYOrigin::center));
    const auto b = burns(run.moves);
    ASSERT_EQ(b.size(), 10u);
    for (std::size_t r = 0; r < b.size(); ++r) EXPECT_EQ(b[r].b.x, r % 2 == 0 ? 10 : 0) << r;
    const LaserRun oneWay =
        generateWith(engraver,
                     fillSpec({{"lineInterval", ParameterValue::ofDouble(1)},
                               {"bidirectional", ParameterValue::ofBool(false)}}),
                     {rect(0, 0, 10, 10)}, {}, originAt(XYOrigin::center));
    for (const Burn& x : burns(oneWay.moves)) EXPECT_EQ(x.b.x, 10);
}

TEST(LaserFill, HolesAreBridgedWithTheBeamOffOrRunOutAndUp) {
    struct Case {
        double holeWidth;
        bool bridged;
    };
    // The run-up and run-out are 2 mm. The 10 mm hole spans 15-25, so the row goes to x = -2, 0,
    // 15, 25 (power 0), 40 and 42. The 12 mm hole spans 14-26, so the burn ends at 14, runs out to
    // 16, rapids to 24 and feeds to 26 with the beam off before burning on.
    for (const Case& c : {Case{10, true}, Case{12, false}}) {
        const Points outer = rect(0, 0, 40, 10);
        const double x0 = 20 - c.holeWidth / 2;
        Points hole = rect(x0, 2, c.holeWidth, 6);
        std::reverse(hole.begin(), hole.end());
        const LaserRun r = generateWith(engraver,
                                        fillSpec({{"lineInterval", ParameterValue::ofDouble(1)},
                                                  {"bidirectional", ParameterValue::ofBool(false)}}),
                                        {outer, hole}, {}, originAt(XYOrigin::center));
        // Row y = 4.5 crosses the hole.
        std::vector<Move> row;
        for (const Move& m : r.moves)
            if (std::fabs(m.to.y - 4.5) < 1e-9) row.push_back(m);
        std::vector<MoveKind> kinds;
        for (const Move& m : row) kinds.push_back(m.kind);
        if (c.bridged) {
            // run-up, burn, bridge, burn, run-out
            ASSERT_EQ(row.size(), 6u);
            EXPECT_EQ(row[3].kind, MoveKind::feed);
            EXPECT_EQ(row[3].power, 0.0f);
            EXPECT_DOUBLE_EQ(row[3].to.x, x0 + c.holeWidth);
        } else {
            // run-up, burn, run-out, rapid, power-0 feed, burn, run-out
            ASSERT_EQ(row.size(), 8u);
            EXPECT_DOUBLE_EQ(row[3].to.x, x0 + 2);
            EXPECT_EQ(row[4].kind, MoveKind::rapid);
            EXPECT_DOUBLE_EQ(row[4].to.x, x0 + c.holeWidth - 2);
        }
        for (const Burn& x : burns(r.moves)) EXPECT_FALSE(x.a.x > x0 + 1e-9 && x.b.x < x0 + c.holeWidth - 1e-9 &&
                                                          x.a.y > 2 && x.a.y < 8);
    }
}

TEST(LaserFill, CrossHatchAndIntervalFloor) {
    const auto count = [](ParameterValues v) {
        const LaserRun r = generateWith(engraver, fillSpec(std::move(v)), {rect(0, 0, 1, 1)}, {},
                                        originAt(XYOrigin::center));
        return burns(r.moves).size();
    };
    // An interval of 0.01 would give 100 rows over 1 mm. Getting 50 shows it is raised to 0.02.
    EXPECT_EQ(count({{"lineInterval", ParameterValue::ofDouble(0.01)}}), 50u);
    EXPECT_EQ(count({{"lineInterval", ParameterValue::ofDouble(0.1)}, {"crossHatch", ParameterValue::ofBool(true)}}),
              20u);
    const LaserRun r = generateWith(engraver,
                                    fillSpec({{"lineInterval", ParameterValue::ofDouble(0.5)},
                                              {"crossHatch", ParameterValue::ofBool(true)}}),
                                    {rect(0, 0, 2, 2)}, {}, originAt(XYOrigin::center));
    const auto b = burns(r.moves);
    // Four rows in each direction. At 90° the rows are ordered along the normal (-1, 0), so the
    // lowest one lies at the largest x: 2 - 0.25 = 1.75.
    ASSERT_EQ(b.size(), 8u);
    // The second set starts forward again, along the 90° direction.
    EXPECT_DOUBLE_EQ(b[4].a.x, 1.75);
    EXPECT_NEAR(b[4].a.y, 0, 1e-12);
    EXPECT_NEAR(b[4].b.y, 2, 1e-12);
}

TEST(LaserFill, RunUpsStayOffTheBottomLeftOrigin) {
    const ParameterValues values{{"lineInterval", ParameterValue::ofDouble(1)}};
    // A forward row starts at x = 0 and its 2 mm run-up would reach -2, so it is cut to nothing:
    // the rapid goes to the start, the burn follows, and move 2 is the full run-out to 12. Four
    // rows still give a single warning.
    const LaserRun r = generateWith(engraver, fillSpec(values), {rect(0, 0, 10, 4)}, {}, originAt(XYOrigin::bottomLeft));
    for (const Move& m : r.moves) EXPECT_GE(m.to.x, 0);
    EXPECT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("The run-up before some lines was shortened"), std::string::npos);
    // Forward rows: straight to the start; far side full run-out.
    EXPECT_EQ(r.moves[0].kind, MoveKind::rapid);
    EXPECT_EQ(r.moves[0].to.xy(), Vec2(0, 0.5));
    EXPECT_EQ(r.moves[2].to.xy(), Vec2(12, 0.5));

    const LaserRun free = generateWith(engraver, fillSpec(values), {rect(0, 0, 10, 4)}, {}, originAt(XYOrigin::center));
    EXPECT_TRUE(free.warnings.empty());
    EXPECT_EQ(free.moves[0].to.xy(), Vec2(-2, 0.5));

    // Scan offset: forward rows shift left, backward rows right.
    ParameterValues shifted = values;
    // The whole row moves against its direction of travel and keeps its length: 0 to 10 becomes
    // -0.1 to 9.9, and 10 to 0 becomes 10.1 to 0.1.
    shifted.set("scanOffset", 0.1);
    const auto b = burns(generateWith(engraver, fillSpec(shifted), {rect(0, 0, 10, 4)}, {}, originAt(XYOrigin::center))
                             .moves);
    EXPECT_NEAR(b[0].a.x, -0.1, 1e-12);
    EXPECT_NEAR(b[0].b.x, 9.9, 1e-12);
    EXPECT_NEAR(b[1].a.x, 10.1, 1e-12);
    EXPECT_NEAR(b[1].b.x, 0.1, 1e-12);
}

TEST(LaserFill, OutlineAtItsOwnPowerAndSpeed) {
    ToolpathSpec s = fillSpec({{"mode", ParameterValue::ofString("fillLine")},
                               {"linePower", ParameterValue::ofDouble(0.8)},
                               {"lineSpeed", ParameterValue::ofDouble(600)}});
    // The outline's speed is expressed as a scale of the tool's feed rate, so 600 / 1200 gives the
    // 0.5 expected below.
    s.tool.feedRate = 1200;
    const ToolpathInput input(s, Project(originAt(XYOrigin::center)), {rect(0, 0, 4, 4)}, {}, 0.05);
    MoveBuilder b(5, 1);
    // Differs from the line power of 0.8, so the last check can tell that the outline's power was
    // not left behind in the builder.
    b.passPower = 0.5f;
    std::vector<std::string> w;
    engraver.generate(input, b, w);
    int outline = 0;
    for (const Move& m : b.moves) {
        if (m.kind != MoveKind::feed || m.power == 0.0f) continue;
        if (m.power == 0.8f) {
            EXPECT_EQ(m.feedScale, 0.5f);
            ++outline;
        } else {
            // Without a pass table the pass leaves power and speed to the tool.
            EXPECT_EQ(m.power, std::nullopt);
            EXPECT_EQ(m.feedScale, std::nullopt);
        }
    }
    EXPECT_EQ(outline, 4);
    EXPECT_EQ(b.passPower, 0.5f);
}

TEST(LaserFill, ModesAndTheirInputs) {
    // Line mode with only open polylines traces each from its end nearer the head.
    const LaserRun lines = generateWith(engraver, fillSpec({{"mode", ParameterValue::ofString("line")}}), {},
                                        {{{10, 0}, {0, 0}}, {{0, 5}, {10, 5}}});
    // The first line is turned round to start at (0, 0), which leaves the head at (10, 0). From
    // there (10, 5) is 5 away and (0, 5) over 11, so the second line is turned round too.
    const auto b = burns(lines.moves);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].a, Vec2(0, 0));
    EXPECT_EQ(b[0].b, Vec2(10, 0));
    EXPECT_EQ(b[1].a, Vec2(10, 5));
    EXPECT_EQ(b[1].b, Vec2(0, 5));

    // These modes need a closed shape, so open paths alone are an error. Beside a closed shape, as
    // in the next run, they are only skipped with a warning.
    for (const char* mode : {"fill", "offsetFill", "nonsense"}) {
        EXPECT_THROW(generateWith(engraver, fillSpec({{"mode", ParameterValue::ofString(mode)}}), {},
                                  {{{0, 0}, {10, 0}}}),
                     ToolpathError)
            << mode;
    }
    const LaserRun ignored = generateWith(engraver, fillSpec(), {rect(0, 0, 2, 2)}, {{{0, 0}, {10, 0}}},
                                          originAt(XYOrigin::center));
    EXPECT_EQ(ignored.warnings, std::vector<std::string>{"Open vectors can't be filled; they were ignored. Use Laser "
                                                         "Cut or the Line engrave style to trace them."});
    // An unknown mode fills.
    const auto fill = generateWith(engraver, fillSpec(), {rect(0, 0, 2, 2)}, {}, originAt(XYOrigin::center)).moves;
    const auto odd = generateWith(engraver, fillSpec({{"mode", ParameterValue::ofString("spiral")}}),
                                  {rect(0, 0, 2, 2)}, {}, originAt(XYOrigin::center))
                         .moves;
    EXPECT_EQ(fill, odd);
}

TEST(LaserFill, OffsetRingsOfACircleInnermostFirst) {
    const LaserRun r = generateWith(engraver,
                                    fillSpec({{"mode", ParameterValue::ofString("offsetFill")},
                                              {"lineInterval", ParameterValue::ofDouble(1)}}),
                                    {circle({0, 0}, 5)}, {}, originAt(XYOrigin::center));
    // Ring radii from the burned points.
    std::vector<double> radii;
    int rapids = 0;
    for (std::size_t i = 0; i < r.moves.size(); ++i) {
        const Move& m = r.moves[i];
        if (m.kind == MoveKind::rapid) ++rapids;
        const double rad = m.to.xy().length();
        // The circle is centered on the origin, so a point's length is its ring radius. A new ring
        // is noted only after a change of more than 0.3, well under the ring spacing of 1 but wide
        // enough to ignore the small deviations of a polygonal circle.
        if (radii.empty() || std::fabs(radii.back() - rad) > 0.3) radii.push_back(rad);
    }
    // One rapid reaches the innermost ring, and the steps out to the next rings are feeds.
    EXPECT_EQ(rapids, 1);
    ASSERT_EQ(radii.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(radii[k], 0.5 + k, 0.06) << k;
}

TEST(LaserFill, CancelledRingFillStopsBeforeAnyMoveAndKeepsPassValues) {
    const ToolpathSpec spec =
        fillSpec({{"mode", ParameterValue::ofString("offsetFill")}, {"lineInterval", ParameterValue::ofDouble(0.5)}});
    const ToolpathInput input(spec, Project(originAt(XYOrigin::center)), {circle({0, 0}, 5)}, {}, 0.05);
    const auto runIn = [&](bool cancelled, MoveBuilder& b) {
        auto context = std::make_shared<GenerationContext>();
        if (cancelled) context->cancel();
        std::vector<std::string> warnings;
        GenerationContext::run(context, [&] { engraver.generate(input, b, warnings); });
    };
    // The same spec burns rings when nothing cancels it.
    MoveBuilder whole(5, 1);
    runIn(false, whole);
    EXPECT_FALSE(whole.moves.empty());

    MoveBuilder b(5, 1);
    // Set apart from each other so that a value left changed when the exception unwinds would show
    // in the checks below.
    b.passPower = 0.3f;
    b.feedScale = 0.5f;
    EXPECT_THROW(runIn(true, b), CancellationError);
    EXPECT_TRUE(b.moves.empty());
    EXPECT_EQ(b.passPower, 0.3f);
    EXPECT_EQ(b.feedScale, 0.5f);
}

// Chord of a line y = c (in a frame turned by -theta) through a convex
// polygon, by clipping the parametric line against each edge's half plane.
double convexChord(const Points& poly, double theta, double c) {
    const Vec2 dir(std::cos(theta), std::sin(theta));
    const Vec2 origin = Vec2(-std::sin(theta), std::cos(theta)) * c;
    double t0 = -1e9, t1 = 1e9;
    // Twice the signed area, positive for counterclockwise polygons. Its sign decides whether the
    // left normal of an edge already points inward or must be flipped.
    const double area2 = [&] {
        double a = 0;
        for (std::size_t i = 0; i < poly.size(); ++i) a += poly[i].cross(poly[(i + 1) % poly.size()]);
        return a;
    }();
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        Vec2 inward(-(b - a).y, (b - a).x);
        if (area2 < 0) inward = -inward;
        const double num = inward.dot(origin - a);
        const double den = inward.dot(dir);
        // The line runs parallel to this edge. It then lies either wholly outside, so there is no
        // chord at all, or inside, where the edge sets no limit.
        if (std::fabs(den) < 1e-15) {
            if (num < 0) return 0;
            continue;
        }
        const double t = -num / den;
        // Moving along dir, a positive den means the line enters through this edge and a negative
        // one that it leaves. For a square from 0 to 10 and the line y = 4, the left edge raises
        // t0 to 0 and the right edge lowers t1 to 10. As dir has unit length, t1 - t0 is the chord
        // itself.
        if (den > 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    return std::max(0.0, t1 - t0);
}

Points turned(const Points& p, double a) {
    Points out;
    for (Vec2 q : p) out.push_back({q.x * std::cos(a) - q.y * std::sin(a), q.x * std::sin(a) + q.y * std::cos(a)});
    return out;
}

TEST(LaserFill, RunsLieInsideAndMatchTheChords) {
    const Points outer = turned(rect(0, 0, 30, 20), 0.3);
    const Points hole = turned(rect(8, 5, 6, 6), 0.3);
    // In degrees, while the shapes are turned by 0.3 radians, about 17°. No edge is therefore
    // parallel to the rows, and each row meets the sides at a slant.
    const double angle = 30;
    const double theta = angle * M_PI / 180;
    const auto rows = LaserEngraveStrategy::scanlines({outer, hole}, 0.7, angle);
    ASSERT_GT(rows.size(), 20u);
    for (const auto& row : rows) {
        double burned = 0;
        double c = 0;
        for (const auto& [a, b] : row) {
            burned += a.distance(b);
            c = -a.x * std::sin(theta) + a.y * std::cos(theta);
            // The ends of a run lie on the outline, where an inside test is ambiguous, so the
            // samples stay slightly within it.
            for (double t : {0.01, 0.5, 0.99}) {
                const Vec2 p = a + (b - a) * t;
                int inside = 0;
                for (const Points* poly : {&outer, &hole}) {
                    bool in = false;
                    for (std::size_t i = 0, j = poly->size() - 1; i < poly->size(); j = i++) {
                        const Vec2 u = (*poly)[j], v = (*poly)[i];
                        if ((u.y > p.y) != (v.y > p.y) && p.x < u.x + (v.x - u.x) * (p.y - u.y) / (v.y - u.y)) in = !in;
                    }
                    inside += in;
                }
                // The count is 0 outside the outer shape and 2 within the hole, so exactly 1 means
                // material to burn.
                EXPECT_EQ(inside, 1);
            }
        }
        // The hole lies wholly within the outer shape, so its chord can simply be subtracted. Rows
        // that miss the hole subtract 0.
        EXPECT_NEAR(burned, convexChord(outer, theta, c) - convexChord(hole, theta, c), 1e-6) << c;
    }
}

TEST(LaserFill, TooManyRowsAreRefused) {
    // A height of 100 at this interval would need 100 million rows. The exception is caught by
    // hand because both its kind and its text are checked, and FAIL covers the case where nothing
    // is thrown.
    try {
        LaserEngraveStrategy::scanlines({rect(0, 0, 100, 100)}, 1e-6, 0);
        FAIL();
    } catch (const ToolpathError& e) {
        EXPECT_EQ(e.kind(), ToolpathError::Kind::invalid);
        EXPECT_NE(std::string(e.what()).find("larger line interval"), std::string::npos);
    }
}

TEST(LaserFill, StartedNearestOnAnEdgeOrVertex) {
    const Points sq = rect(0, 0, 10, 10);
    // The nearest point to (4, -3) lies inside the bottom edge, so (4, 0) is inserted and the loop
    // grows to five points. For (11, 11) it is an existing corner, so the four points are only
    // rotated and no duplicate appears. The winding stays the same in both.
    EXPECT_EQ(LaserEngraveStrategy::startedNearest(sq, {4, -3}), (Points{{4, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_EQ(LaserEngraveStrategy::startedNearest(sq, {11, 11}), (Points{{10, 10}, {0, 10}, {0, 0}, {10, 0}}));
}

} // namespace
