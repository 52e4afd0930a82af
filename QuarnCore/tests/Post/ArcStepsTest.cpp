#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include <gtest/gtest.h>

#include "GcodeReader.h"
#include "PostTestSupport.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Post/PlaneArcFitter.h"

namespace quarn {
namespace {

using namespace posttest;

// The editor preview's arch: a half circle of radius 25 about (70, 25) in 64 feeds.
std::vector<Move> archMoves() {
    std::vector<Vec2> quarter;
    for (int j = 0; j <= 32; ++j) {
        const double t = j / 32.0;
        quarter.push_back({25 * (1 - t * t) / (1 + t * t), 25 * 2 * t / (1 + t * t)});
    }
    std::vector<Vec2> half = quarter;
    for (int j = 31; j >= 0; --j) half.push_back({-quarter[j].x, quarter[j].y});
    std::vector<Move> m{rapid(95, 25, 5), plunge(95, 25, -2)};
    for (std::size_t k = 1; k < half.size(); ++k) m.push_back(feedTo(half[k].x + 70, half[k].y + 25, -2));
    m.push_back(rapid(45, 25, 5));
    return m;
}

// A cove along X: the floor follows a circle of radius 40 down to 5.36 mm deep.
std::vector<Move> coveMoves() {
    std::vector<Move> m{rapid(80, 30, 5), plunge(80, 30, 0)};
    for (int k = 1; k <= 40; ++k) {
        const double dx = 80 + k - 100.0;
        m.push_back(feedTo(80 + k, 30, std::sqrt(1600.0 - 400.0) - std::sqrt(1600.0 - dx * dx)));
    }
    m.push_back(rapid(120, 30, 5));
    return m;
}

std::vector<ReadMotion> arcsOf(const std::string& text) {
    std::vector<ReadMotion> arcs;
    for (const auto& m : readGcode(text).motions)
        if (m.g >= 2) arcs.push_back(m);
    return arcs;
}

TEST(ArcOutput, TheArchBecomesArcsThatPassTheWrittenRadiusTest) {
    for (const PostProcessor& post : {PostProcessor::grblMM(), PostProcessor::grblInch(), PostProcessor::sharkMM()}) {
        SCOPED_TRACE(post.id);
        const std::string text = post.render(signJob(), {toolpath("Arch", endMill(), archMoves())});
        const auto arcs = arcsOf(text);
        ASSERT_FALSE(arcs.empty()) << text;
        EXPECT_LT(arcs.size(), 8u);
        for (const auto& a : arcs) {
            const double r1 = std::hypot(a.from[0] - a.centre[0], a.from[1] - a.centre[1]);
            const double r2 = std::hypot(a.to[0] - a.centre[0], a.to[1] - a.centre[1]);
            EXPECT_LE(std::abs(r1 - r2), std::max(0.002, 0.0005 * r1)) << "line " << a.line;
            EXPECT_NEAR(r1, 25, 0.01);
            EXPECT_FALSE(a.from[0] == a.to[0] && a.from[1] == a.to[1]) << "a full or vanishing circle";
        }
    }
}

TEST(ArcOutput, PrintedInchArcsEndOnOneRadius) {
    // 4 decimals of an inch are 0.00254 mm: a centre rounded on its own left
    // the printed ends up to 0.0046 mm apart in radius here, and dropped arcs.
    for (const PostProcessor& post : {PostProcessor::grblInch(), PostProcessor::sharkInch(), PostProcessor::grblMM()}) {
        SCOPED_TRACE(post.id);
        const double step = post.units == Units::inches ? 0.00254 : 0.001; // the printed grid
        double worst = 0;
        int written = 0;
        for (int k = 0; k < 600; ++k) {
            const double r = 0.5 + k * 0.097, a0 = k * 0.37, sweep = 0.2 + (k % 9) * 0.31;
            const Vec2 c{12.3456 + k * 0.01117, -7.8912 + k * 0.01731};
            const Vec2 start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
            const Vec2 end{c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep)};
            const auto ij = post.writtenArc(start, end, c, {3, 4});
            if (!ij) continue;
            ++written;
            // The ends as the file states them, the centre from the printed start.
            const Vec2 s{post.round(start.x - 3), post.round(start.y - 4)}, e{post.round(end.x - 3), post.round(end.y - 4)};
            const double gap = std::abs(std::hypot(ij->x, ij->y) - std::hypot(e.x - s.x - ij->x, e.y - s.y - ij->y));
            worst = std::max(worst, gap);
            EXPECT_LE(gap, std::max(0.002, 0.0005 * std::hypot(ij->x, ij->y))) << k;
            // Still the arc that was asked for: the written centre is at most one
            // grid step from the nearest printable one in each axis.
            EXPECT_LE(std::hypot(s.x + ij->x - (c.x - 3), s.y + ij->y - (c.y - 4)), 2 * std::sqrt(2.0) * step + 1e-9) << k;
        }
        EXPECT_EQ(written, 600);
        // The printed ends agree in radius within one step of the grid.
        EXPECT_LE(worst, step);
    }
}

TEST(ArcOutput, ArcsOffWritesOneStepPerMove) {
    const auto moves = archMoves();
    const auto steps = PostProcessor::grblMM().withArcs(false).steps(moves, std::nullopt, {0, 0}, 0);
    ASSERT_EQ(steps.size(), moves.size());
    for (std::size_t k = 0; k < moves.size(); ++k) EXPECT_EQ(steps[k], Step::straight(moves[k]));
}

TEST(ArcOutput, RunsSplitAtAChangeOfFeedScaleAndShortRunsStayPlain) {
    auto moves = archMoves();
    // Unsplit, the whole half circle is one arc; the change of scale after move 33 must end a run there.
    ASSERT_EQ(PostProcessor::grblMM().steps(moves, std::nullopt, {0, 0}, 0).size(), 4u);
    for (std::size_t k = 34; k < moves.size() - 1; ++k) moves[k].feedScale = 0.5f;
    bool endsAtChange = false;
    for (const auto& s : PostProcessor::grblMM().steps(moves, std::nullopt, {0, 0}, 0))
        endsAtChange = endsAtChange || s.move.to == moves[33].to;
    EXPECT_TRUE(endsAtChange);
    const std::vector<Move> two{rapid(0, 0, 0), feedTo(10, 0, 0), feedTo(10, 10, 0)};
    const auto plain = PostProcessor::grblMM().steps(two, std::nullopt, {0, 0}, 0);
    EXPECT_EQ(plain.size(), 3u);
    for (const auto& s : plain) EXPECT_EQ(s.kind, Step::Kind::move);
}

// A pocket's zigzag of wavy rows: long rows with a corner at each end.
std::vector<Move> wavyRows(int rows, int perRow) {
    std::vector<Move> m{rapid(0, 0, 5), plunge(0, 0, -3)};
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < perRow; ++col) {
            const double x = (row % 2 == 0 ? col : perRow - col) * 0.3;
            m.push_back(feedTo(x, row * 0.5 + 0.01 * std::sin(col * 0.7), -3));
        }
    return m;
}

TEST(ArcOutput, CircleFittingStopsOnlyWhenItCannotGiveFewerSteps) {
    struct Case {
        const char* name;
        std::vector<Move> moves;
        std::size_t after; // moves after the flat run of feeds that follows the plunge
    };
    const Case cases[] = {{"arch", archMoves(), 1}, {"wavy rows", wavyRows(3, 40), 0}};
    const PostProcessor& post = PostProcessor::grblMM();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = static_cast<std::ptrdiff_t>(c.after);
        const std::span<const Move> run(c.moves.begin() + 2, c.moves.end() - after);
        const Vec3 from = c.moves[1].to;
        const auto all = post.arcsOnly(run, from, {0, 0});
        ASSERT_TRUE(all.has_value());
        ASSERT_FALSE(all->empty());
        EXPECT_FALSE(post.arcsOnly(run, from, {0, 0}, all->size()).has_value());
        EXPECT_FALSE(post.arcsOnly(run, from, {0, 0}, 0).has_value());
        const auto oneMore = post.arcsOnly(run, from, {0, 0}, all->size() + 1);
        ASSERT_TRUE(oneMore.has_value());
        EXPECT_EQ(*oneMore, *all);
    }
}

// 25 turns of radius 20 mm in 1,000 feeds a turn, drifting 0.1 mm a turn
// along X: half turns of one circle take fewer steps than the curve fit.
std::vector<Move> driftingCircle() {
    std::vector<Move> m{rapid(0, 0, 5), plunge(20, 0, -1)};
    for (int k = 1; k <= 25000; ++k) {
        const double a = 2 * 3.141592653589793 * k / 1000;
        m.push_back(feedTo(20 * std::cos(a) + 0.0001 * k, 20 * std::sin(a), -1));
    }
    return m;
}

// Long flat runs fit circles beside the curve on several workers; on one they
// follow each other. Either way the run takes the circles exactly when they
// give fewer steps.
TEST(ArcOutput, LongRunsGiveTheSameStepsAtAnyWorkerCount) {
    struct Case {
        const char* name;
        std::vector<Move> moves;
        bool circles; // whether the circle fit wins
    };
    const Case cases[] = {{"wavy rows", wavyRows(100, 500), false},
                          {"drifting circle", driftingCircle(), true}};
    const PostProcessor& post = PostProcessor::grblMM();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.moves.size() - 2, CurveFitter::parallelPoints);
        const auto stepsWith = [&](int workers) {
            ComputeBudget budget = ComputeBudget::mac();
            budget.parallelWorkers = workers;
            return GenerationContext::run(std::make_shared<GenerationContext>(budget),
                                          [&] { return post.steps(c.moves, std::nullopt, {0, 0}, 0); });
        };
        const auto one = stepsWith(1);
        ASSERT_LT(one.size(), c.moves.size());
        if (!c.circles) {
            ASSERT_GT(one.size(), PostProcessor::parallelSegments);
        }
        const std::span<const Move> run(c.moves.begin() + 2, c.moves.end());
        const auto circles = post.arcsOnly(run, c.moves[1].to, {0, 0});
        ASSERT_TRUE(circles.has_value());
        const bool tookCircles = std::equal(one.begin() + 2, one.end(), circles->begin(), circles->end());
        EXPECT_EQ(tookCircles, c.circles);
        EXPECT_EQ(circles->size() < post.fitted(run, c.moves[1].to, {0, 0}).size(), c.circles);
        for (const int workers : {2, 3, std::max(4, ComputeBudget::activeProcessors())})
            EXPECT_TRUE(stepsWith(workers) == one) << workers << " workers";
    }
}

TEST(ArcOutput, AZxProfileGivesPlaneArcsOnlyOnTheGrblRouter) {
    const std::string text = PostProcessor::grblMM().render(signJob(), {toolpath("Cove", endMill(), coveMoves())});
    const auto lines = crlfLines(text);
    const auto g18 = std::find(lines.begin(), lines.end(), "G18");
    ASSERT_NE(g18, lines.end()) << text;
    // The plane goes back to G17 once the toolpath's steps are written.
    const auto g17 = std::find(g18, lines.end(), "G17");
    ASSERT_NE(g17, lines.end());
    int planeArcs = 0;
    for (auto it = g18 + 1; it != g17; ++it) {
        if (it->rfind("G2 ", 0) == 0 || it->rfind("G3 ", 0) == 0) { // NOLINT
            ++planeArcs;
            EXPECT_NE(it->find(" K"), std::string::npos) << *it;
            EXPECT_EQ(it->find(" J"), std::string::npos) << *it;
        }
    }
    EXPECT_GT(planeArcs, 0);
    // A cove floor bulges downward while travelling +X: clockwise in the (Z, X) view, G2.
    EXPECT_NE(text.find("\r\nG2 X"), std::string::npos);

    for (PostProcessor other : {PostProcessor::sharkMM(), PostProcessor::laserPost(LaserMachine::generic())}) {
        for (const auto& s : other.steps(coveMoves(), std::nullopt, {0, 0}, 0))
            EXPECT_NE(s.kind, Step::Kind::planeArc) << other.id;
        PostProcessor custom = PostProcessor::grblMM();
        custom.dialect = PostProcessor::Dialect::custom;
        for (const auto& s : custom.steps(coveMoves(), std::nullopt, {0, 0}, 0))
            EXPECT_NE(s.kind, Step::Kind::planeArc);
    }
}

TEST(ArcOutput, AYzRunBulgingUpIsWrittenAsG2UnderG19) {
    // A bump along +Y whose top is 3 mm above the ends.
    std::vector<Move> m{rapid(50, 0, 5), plunge(50, 0, -5)};
    for (int k = 1; k <= 40; ++k) {
        const double dy = k - 20.0;
        m.push_back(feedTo(50, k, -5 + std::sqrt(50.0 * 50.0 - dy * dy) - std::sqrt(50.0 * 50.0 - 400.0)));
    }
    const std::string text = PostProcessor::grblMM().render(signJob(), {toolpath("Bump", endMill(), m)});
    EXPECT_NE(text.find("\r\nG19\r\nG2 Y"), std::string::npos) << text;
}

// One and a half turns of radius 10 descending 1 mm per turn, every 2 degrees.
std::vector<Move> helixMoves() {
    std::vector<Move> m{rapid(60, 50, 5), plunge(60, 50, 0)};
    for (int k = 1; k <= 270; ++k) {
        const double a = k * 3.141592653589793 / 90;
        m.push_back(feedTo(50 + 10 * std::cos(a), 50 + 10 * std::sin(a), -a / (2 * 3.141592653589793)));
    }
    return m;
}

TEST(ArcOutput, AHelixBecomesArcsWithZWhereThePostAllowsIt) {
    const std::string text = PostProcessor::grblMM().render(signJob(), {toolpath("Helix", endMill(), helixMoves())});
    const auto arcs = arcsOf(text);
    ASSERT_GE(arcs.size(), 3u) << text;
    EXPECT_LT(arcs.size(), 12u);
    for (const auto& a : arcs) {
        EXPECT_LT(a.to[2], a.from[2]) << "line " << a.line << " should descend";
        EXPECT_NEAR(std::hypot(a.to[0] - a.centre[0], a.to[1] - a.centre[1]), 10, 0.01);
        // Z falls in proportion to the arc length: 1 mm per turn.
        const double sweep = std::abs(std::remainder(std::atan2(a.to[1] - a.centre[1], a.to[0] - a.centre[0]) -
                                                         std::atan2(a.from[1] - a.centre[1], a.from[0] - a.centre[0]),
                                                     2 * 3.141592653589793));
        EXPECT_NEAR(a.from[2] - a.to[2], sweep / (2 * 3.141592653589793), 0.002) << "line " << a.line;
    }
    PostProcessor noHelices = PostProcessor::grblMM();
    noHelices.dialect = PostProcessor::Dialect::custom;
    noHelices.custom = CustomPost{};
    noHelices.custom->helices = false;
    for (const auto& s : noHelices.steps(helixMoves(), std::nullopt, {0, 0}, 0)) EXPECT_NE(s.kind, Step::Kind::arc);
}

TEST(PlaneArcFitter, ControllerSegmentationRefusesHalfTurns) {
    EXPECT_FALSE(PlaneArcFitter::grblArc({0, 0}, {10, 0}, {20, 0}, ArcPlane::xy, true, 0.002));
    // From (0, 0) about (10, 0) up to (10, 10) turns clockwise seen from +Z.
    const auto quarter = PlaneArcFitter::grblArc({0, 0}, {10, 0}, {10, 10}, ArcPlane::xy, true, 0.002);
    ASSERT_TRUE(quarter);
    EXPECT_GT(quarter->size(), 10u);
    for (const auto& p : *quarter) EXPECT_NEAR(std::hypot(p.x - 10, p.y), 10, 1e-9);
    // Counter-clockwise in XY is clockwise under G18's (Z, X) axis order.
    EXPECT_FALSE(PlaneArcFitter::grblArc({0, 0}, {10, 0}, {10, 10}, ArcPlane::zx, true, 0.002));
    EXPECT_TRUE(PlaneArcFitter::grblArc({0, 0}, {10, 0}, {10, 10}, ArcPlane::zx, false, 0.002));
}

TEST(PlaneArcFitter, AProfileThatRisesAboveTheChordGetsStraightPieces) {
    // A spike above the chord outside the circle on the chord as diameter: no arc can pass over it.
    const std::vector<Vec2> spike{{0, 0}, {0.5, 5}, {10, 0}};
    const auto rounder = [](double v) { return std::round(v * 1000) / 1000; };
    EXPECT_FALSE(PlaneArcFitter::piece(spike, 0, 2, ArcPlane::zx, 0.02, rounder));
    for (const auto& p : PlaneArcFitter::fit(spike, ArcPlane::zx, 0.02, rounder)) EXPECT_FALSE(p.offset);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

using namespace posttest;

TEST(ArcOutput, QuarterTurnsSplitLongArcsEvenly) {
    // A clockwise three-quarter turn about (0, 0) from (10, 0) to (0, 10), descending 3 mm, with a dwell at its end.
    Move end = feedTo(0, 10, -3);
    end.dwell = 100;
    const std::vector<Step> in{Step::arc(end, {-10, 0}, true)};
    const auto out = PostProcessor::grblMM().quarterTurns(in, Vec3{10, 0, 0});
    ASSERT_EQ(out.size(), 3u);
    const Vec2 expected[3] = {{0, -10}, {-10, 0}, {0, 10}};
    Vec2 start{10, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(out[k].move.to.x, expected[k].x, 1e-9);
        EXPECT_NEAR(out[k].move.to.y, expected[k].y, 1e-9);
        EXPECT_NEAR(out[k].move.to.z, -1.0 * (k + 1), 1e-9);
        EXPECT_TRUE(out[k].clockwise);
        EXPECT_NEAR(out[k].offset.x, -start.x, 1e-9);
        EXPECT_NEAR(out[k].offset.y, -start.y, 1e-9);
        EXPECT_EQ(out[k].move.dwell.has_value(), k == 2);
        start = expected[k];
    }
    // Without a start the first step is never split; a quarter turn stays whole.
    EXPECT_EQ(PostProcessor::grblMM().quarterTurns(in, std::nullopt), in);
    const std::vector<Step> quarter{Step::arc(feedTo(0, 10, 0), {-10, 0}, false)};
    EXPECT_EQ(PostProcessor::grblMM().quarterTurns(quarter, Vec3{10, 0, 0}), quarter);
}

} // namespace
} // namespace quarn
