#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Geometry/ArcFitter.h"

using namespace quarn;
using ArcFitter::Segment;

namespace {

using std::numbers::pi;

// Points on a circle from angle a0 to a1 (radians) in the given number of equal steps.
std::vector<Vec2> arcSamples(Vec2 c, double r, double a0, double a1, int steps) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= steps; ++k) {
        const double a = a0 + (a1 - a0) * k / steps;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}

// Each piece continues from the previous end; the last ends on the last point.
void expectCovers(const std::vector<Segment>& segs, std::size_t count) {
    ASSERT_FALSE(segs.empty());
    std::size_t from = 0;
    for (const auto& s : segs) {
        EXPECT_GT(s.end, from);
        from = s.end;
    }
    EXPECT_EQ(from, count - 1);
}

double sweepOf(const Segment& s, Vec2 from, Vec2 to) {
    const Vec2 a = from - s.center, b = to - s.center;
    double d = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    if (s.clockwise) {
        while (d > 0) d -= 2 * pi;
    } else {
        while (d < 0) d += 2 * pi;
    }
    return std::abs(d);
}

TEST(ArcFitterCenter, ThreePointsOnACircle) {
    const Vec2 c(3, -2);
    const std::vector<Vec2> pts{c + Vec2(5, 0), c + Vec2(3, 4), c + Vec2(-4, 3)};
    const auto got = ArcFitter::center(pts, 0, 2);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, c.x, 1e-9);
    EXPECT_NEAR(got->y, c.y, 1e-9);
}

TEST(ArcFitterCenter, LeastSquaresOverManyPoints) {
    const Vec2 c(120, 80);
    const auto pts = arcSamples(c, 7.5, 0.3, 2.1, 40);
    const auto got = ArcFitter::center(pts, 5, 33);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, c.x, 1e-9);
    EXPECT_NEAR(got->y, c.y, 1e-9);
}

TEST(ArcFitterCenter, NoneWithoutUsableEquations) {
    const std::vector<Vec2> pts{{0, 0}, {1, 0}, {2, 0}, {0, 0}, {5, 5}};
    struct Case {
        const char* what;
        std::size_t i, j;
    };
    for (const Case& c : {Case{"neighbouring points", 0, 1}, Case{"collinear interior", 0, 2},
                          Case{"coincident ends", 0, 3}, Case{"reversed range", 2, 0},
                          Case{"same index", 2, 2}, Case{"end past the list", 1, 9}}) {
        EXPECT_FALSE(ArcFitter::center(pts, c.i, c.j)) << c.what;
    }
}

TEST(ArcFitterFit, TooFewOrStraightPointsGiveSteps) {
    EXPECT_TRUE(ArcFitter::fit(std::vector<Vec2>{}).empty());
    EXPECT_TRUE(ArcFitter::fit(std::vector<Vec2>{{1, 1}}).empty());
    EXPECT_EQ(ArcFitter::fit(std::vector<Vec2>{{0, 0}, {1, 1}}), std::vector{Segment::line(1)});
    EXPECT_EQ(ArcFitter::fit(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}),
              (std::vector{Segment::line(1), Segment::line(2)}));
}

TEST(ArcFitterFit, HalfCircleBecomesOneArcEitherWay) {
    const Vec2 c(4, 6);
    auto pts = arcSamples(c, 10, 0, pi, 36); // every 5°, counter-clockwise
    for (bool reversed : {false, true}) {
        if (reversed) std::reverse(pts.begin(), pts.end());
        const auto segs = ArcFitter::fit(pts, 0.02);
        ASSERT_EQ(segs.size(), 1u) << "reversed " << reversed;
        const Segment& s = segs[0];
        EXPECT_TRUE(s.isArc());
        EXPECT_EQ(s.end, 36u);
        EXPECT_NEAR(s.center.x, c.x, 1e-9);
        EXPECT_NEAR(s.center.y, c.y, 1e-9);
        EXPECT_EQ(s.clockwise, reversed);
    }
}

TEST(ArcFitterFit, FullCircleIsCutAtHalfTurns) {
    const auto pts = arcSamples({0, 0}, 10, 0, 2 * pi, 72);
    const auto segs = ArcFitter::fit(pts, 0.02);
    expectCovers(segs, pts.size());
    ASSERT_TRUE(segs[0].isArc());
    EXPECT_EQ(segs[0].end, 36u);
    std::size_t from = 0;
    for (const auto& s : segs) {
        if (s.isArc()) {
            EXPECT_LE(sweepOf(s, pts[from], pts[s.end]), pi + 1e-9);
        }
        from = s.end;
    }
}

TEST(ArcFitterFit, RadiusOutsideTheLimitsGivesOnlySteps) {
    struct Case {
        double radius;
        double stepRadians;
        int steps;
    };
    for (const Case& c : {Case{0.04, pi / 36, 36}, Case{6000, 0.01 * pi / 180, 150}}) {
        const auto pts = arcSamples({1, 2}, c.radius, 0, c.stepRadians * c.steps, c.steps);
        const auto segs = ArcFitter::fit(pts, 0.02);
        expectCovers(segs, pts.size());
        for (const auto& s : segs) EXPECT_TRUE(s.isLine()) << "radius " << c.radius << " end " << s.end;
    }
}

TEST(ArcFitterFit, FlatShortCandidatesDoNotStopTheSearch) {
    // Short runs of this large circle bulge less than the tolerance; the
    // search must go past them to the half circle.
    const auto pts = arcSamples({0, 0}, 100, 0, pi, 1800);
    const auto segs = ArcFitter::fit(pts, 0.02);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_TRUE(segs[0].isArc());
    EXPECT_EQ(segs[0].end, 1800u);
    EXPECT_FALSE(segs[0].clockwise);
}

TEST(ArcFitterFit, NoArcLooksBeyondTheStepLimit) {
    // 4000 steps of a half circle: the first arc must stop at the step limit.
    const auto pts = arcSamples({0, 0}, 1000, 0, pi, 4000);
    const auto segs = ArcFitter::fit(pts, 0.02);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].end, ArcFitter::maxArcSteps);
    EXPECT_TRUE(segs[0].isArc());
    EXPECT_EQ(segs[1].end, 4000u);
    EXPECT_TRUE(segs[1].isArc());
}

TEST(ArcFitterFit, StopsAtATurnAndAtACornerOfTheCircle) {
    // A counter-clockwise quarter circle, then an S-bend into a clockwise one:
    // no arc may span the change of direction.
    auto pts = arcSamples({0, 0}, 10, -pi / 2, 0, 18);
    const auto second = arcSamples({20, 0}, 10, pi, pi / 2, 18);
    pts.insert(pts.end(), second.begin() + 1, second.end());
    const auto segs = ArcFitter::fit(pts, 0.02);
    expectCovers(segs, pts.size());
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0], Segment::arc(18, segs[0].center, false));
    EXPECT_NEAR(segs[0].center.x, 0, 1e-9);
    EXPECT_TRUE(segs[1].isArc());
    EXPECT_TRUE(segs[1].clockwise);
    EXPECT_NEAR(segs[1].center.x, 20, 1e-9);
}

TEST(ArcFitterFit, CoarseSamplesBeyondTheToleranceStaySteps) {
    // Every 30° on radius 10 the chord midpoints lie 0.34 mm inside the circle.
    const auto pts = arcSamples({0, 0}, 10, 0, pi, 6);
    for (const auto& s : ArcFitter::fit(pts, 0.02)) EXPECT_TRUE(s.isLine());
    // A generous tolerance accepts the same points as one arc.
    const auto loose = ArcFitter::fit(pts, 0.5);
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_TRUE(loose[0].isArc());
}

TEST(ArcFitterFit, QuarterTurnBetweenNeighboursIsNeverAnArc) {
    // Three points a quarter turn apart lie exactly on one circle.
    const auto pts = arcSamples({0, 0}, 10, 0, pi, 2);
    for (const auto& s : ArcFitter::fit(pts, 1.0)) EXPECT_TRUE(s.isLine());
}

TEST(ArcFitterSegment, EqualityLooksAtTheOwnCase) {
    EXPECT_EQ(Segment::line(3), (Segment{Segment::Kind::line, 3, {1, 1}, true}));
    EXPECT_NE(Segment::line(3), Segment::arc(3, {}, false));
    EXPECT_NE(Segment::arc(3, {0, 0}, false), Segment::arc(3, {0, 0}, true));
    EXPECT_NE(Segment::arc(3, {0, 0}, false), Segment::arc(3, {0, 1}, false));
}

} // namespace

namespace {

// The plain search, every point re-checked at every end: what the fitter must
// answer exactly, however it gets there.
namespace plain {

std::optional<Vec2> centre(const std::vector<Vec2>& p, std::size_t i, std::size_t j) {
    if (j <= i + 1) return std::nullopt;
    const Vec2 a = p[i], b = p[j], ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    if (!(len2 > 1e-18)) return std::nullopt;
    const Vec2 m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Vec2 n{-ab.y / std::sqrt(len2), ab.x / std::sqrt(len2)};
    double hh = 0, hr = 0;
    for (std::size_t k = i + 1; k < j; ++k) {
        const Vec2 af{a.x - p[k].x, a.y - p[k].y};
        const double h = 2 * (af.x * n.x + af.y * n.y);
        const double r = a.x * a.x + a.y * a.y - (p[k].x * p[k].x + p[k].y * p[k].y) - 2 * (af.x * m.x + af.y * m.y);
        hh += h * h;
        hr += h * r;
    }
    if (!(hh > 1e-18)) return std::nullopt;
    return Vec2{m.x + n.x * hr / hh, m.y + n.y * hr / hh};
}

std::vector<Segment> fit(const std::vector<Vec2>& p, double t) {
    std::vector<Segment> out;
    if (p.size() < 2) return out;
    const std::size_t last = p.size() - 1;
    for (std::size_t j = 0; j < last;) {
        std::optional<Segment> best;
        for (std::size_t i = j + 2; i <= last && i - j <= 2000; ++i) {
            const auto c = centre(p, j, i);
            if (!c) break;
            const std::size_t h = (j + i) / 2;
            const double sigma = (p[h].x - p[j].x) * (p[i].y - p[h].y) - (p[h].y - p[j].y) * (p[i].x - p[h].x);
            if (sigma == 0 || std::isnan(sigma)) break;
            const double r = std::hypot(p[j].x - c->x, p[j].y - c->y);
            double total = 0;
            bool ok = true;
            for (std::size_t k = j + 1; k <= i && ok; ++k) {
                const Vec2 u{p[k - 1].x - c->x, p[k - 1].y - c->y}, v{p[k].x - c->x, p[k].y - c->y};
                double d = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
                if (d == -pi) d = pi;
                ok = std::abs(std::hypot(v.x, v.y) - r) <= t && std::abs(std::hypot((u.x + v.x) / 2, (u.y + v.y) / 2) - r) <= t &&
                     d != 0 && (d > 0) == (sigma > 0) && std::abs(d) < pi / 2;
                total += std::abs(d);
            }
            if (!ok || total > pi + 1e-9) break;
            if (r >= 0.05 && r <= 5000 && r * (1 - std::cos(std::min(pi, total) / 2)) > t)
                best = Segment::arc(i, *c, sigma < 0);
        }
        best = best.value_or(Segment::line(j + 1));
        out.push_back(*best);
        j = best->end;
    }
    return out;
}

} // namespace plain

void expectSameAsPlain(const std::vector<Vec2>& pts, double t) {
    const auto got = ArcFitter::fit(pts, t);
    const auto want = plain::fit(pts, t);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].kind, want[k].kind) << k;
        ASSERT_EQ(got[k].end, want[k].end) << k;
        if (got[k].isArc()) {
            EXPECT_EQ(got[k].clockwise, want[k].clockwise) << k;
            EXPECT_NEAR(got[k].center.x, want[k].center.x, 1e-9 * (1 + std::abs(want[k].center.x))) << k;
            EXPECT_NEAR(got[k].center.y, want[k].center.y, 1e-9 * (1 + std::abs(want[k].center.y))) << k;
        }
    }
}

} // namespace

// A seeded table of runs that mix arcs of every size, near-straight stretches,
// noise at and around the tolerance, turns and corners: the fitter's answers
// match the plain search piece for piece.
TEST(ArcFitterFit, SameAnswersAsThePlainSearch) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int run = 0; run < 120; ++run) {
        SCOPED_TRACE(run);
        std::vector<Vec2> pts;
        Vec2 at{uniform() * 400 - 200, uniform() * 400 - 200};
        double heading = uniform() * 2 * pi;
        const double noise = run % 4 == 0 ? 0 : std::pow(10, -4 + 3.5 * uniform()); // up to about 0.3 mm
        const int pieces = 1 + static_cast<int>(uniform() * 5);
        for (int piece = 0; piece < pieces; ++piece) {
            const double radius = std::pow(10, -1 + 5 * uniform()); // 0.1 mm to 10 m
            const double turn = (uniform() < 0.5 ? -1 : 1) * uniform() * 1.5 * pi;
            const int steps = 3 + static_cast<int>(uniform() * 150);
            const double step = turn / steps;
            for (int k = 0; k < steps; ++k) {
                heading += step;
                const double len = std::abs(2 * radius * std::sin(step / 2)) + (turn == 0 ? 0.5 : 0);
                at = at + Vec2(std::cos(heading), std::sin(heading)) * len;
                pts.push_back(at + Vec2(uniform() - 0.5, uniform() - 0.5) * noise);
            }
            if (uniform() < 0.3) heading += (uniform() - 0.5) * pi; // a corner
        }
        for (double t : {0.002, 0.02, 0.1}) expectSameAsPlain(pts, t);
    }
}

// The run that used to take seconds: a gentle curve of 10 m radius, 1,200
// points, every one of which fits one circle too large to be an arc.
TEST(ArcFitterFit, GentleLongRunAnswersLikeThePlainSearch) {
    const auto pts = arcSamples({0, -10000}, 10000, pi / 2, pi / 2 - 0.05, 1199);
    const auto got = ArcFitter::fit(pts);
    ASSERT_EQ(got.size(), pts.size() - 1);
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(got[k].isLine()) << k;
    expectSameAsPlain(std::vector<Vec2>(pts.begin(), pts.begin() + 300), ArcFitter::defaultTolerance);
}

// Arcs whose whole sweep bulges by the tolerance give or take a hair, on small,
// middling and large circles, in both turning directions, then a straight step
// and an arc of nearly half a turn: whether each end is worth an arc is
// decided as the plain search decides it, right at the limits.
TEST(ArcFitterFit, EndsAtTheSagittaAndSweepLimitsAnswerLikeThePlainSearch) {
    for (const double r : {0.5, 60.0, 4000.0}) {
        for (const double t : {0.002, 0.02}) {
            const double limit = 2 * std::acos(1 - t / r); // the sweep whose sagitta is t
            for (const double scale : {1 - 1e-9, 1 - 1e-14, 1.0, 1 + 1e-14, 1 + 1e-9}) {
                for (const double turn : {1.0, -1.0}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "r " << r << " t " << t << " scale " << scale << " turn " << turn);
                    const double end = 0.4 + turn * limit;
                    std::vector<Vec2> pts = arcSamples({3, -2}, r, 0.4, 0.4 + turn * limit * scale, 7);
                    pts.push_back(pts.back() + Vec2(std::cos(end), std::sin(end)) * 3.0);
                    const double small = std::min(r, 50.0);
                    const auto half = arcSamples(pts.back() + Vec2(0, small), small, -pi / 2,
                                                 -pi / 2 + turn * pi * scale, 90);
                    pts.insert(pts.end(), half.begin() + 1, half.end());
                    expectSameAsPlain(pts, t);
                }
            }
        }
    }
}

// A limit, fixed or lowered from outside, stops the fit once that many pieces
// are out: the pieces are the unlimited fit's, cut short.
TEST(ArcFitterFit, ALimitCutsTheSamePiecesShort) {
    std::vector<Vec2> pts = arcSamples({0, 0}, 10, 0, pi, 36);
    for (int k = 1; k <= 12; ++k) pts.push_back(pts.back() + Vec2(0.7, (k % 3) * 0.4));
    const auto more = arcSamples(pts.back() + Vec2(0, -4), 4, pi / 2, -pi / 3, 30);
    pts.insert(pts.end(), more.begin() + 1, more.end());
    const auto all = ArcFitter::fit(pts, 0.02);
    ASSERT_GT(all.size(), 4u);
    const std::size_t n = all.size();
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, n - 1, n, n + 3}) {
        SCOPED_TRACE(limit);
        const auto kept = static_cast<std::ptrdiff_t>(std::min(limit, n));
        const std::vector<Segment> want(all.begin(), all.begin() + kept);
        EXPECT_EQ(ArcFitter::fit(pts, 0.02, limit), want);
        const std::atomic<std::size_t> shared{limit};
        EXPECT_EQ(ArcFitter::fit(pts, 0.02, shared), want);
    }
}

// The sagitta test answers as the cosine's sum itself does, on radii from
// tiny to huge, sweeps from none to past a half turn (NaN too), and limits
// spread around each sagitta, right up to a hair either side of it.
TEST(ArcFitterSagitta, AnswersAsTheCosine) {
    const auto plain = [](double r, double sweep, double limit) {
        return r * (1 - std::cos(std::min(pi, sweep) / 2)) < limit;
    };
    for (const double r : {0.0, 1e-9, 0.05, 0.7, 60.0, 4999.0, 5000.0, 1e7, 1e300}) {
        for (const double sweep : {0.0, 1e-200, 1e-9, 2.4e-8, 3e-8, 5e-8, 1e-7, 3e-7, 1e-6, 1e-3, 0.01, 0.3,
                                   1.0, 1.9, 2.0, 2.1, pi, 4.0, std::nan("")}) {
            const double sagitta = r * (1 - std::cos(std::min(pi, sweep) / 2));
            for (const double limit : {-1.0, 0.0, 1e-300, 1e-16, 2e-16, 0.002, 0.02, 1.0, 1e9}) {
                SCOPED_TRACE(::testing::Message() << "r " << r << " sweep " << sweep << " limit " << limit);
                EXPECT_EQ(ArcFitter::sagittaBelow(r, sweep, limit), plain(r, sweep, limit));
            }
            const double inf = std::numeric_limits<double>::infinity();
            for (const double limit : {std::nextafter(sagitta, -inf), sagitta, std::nextafter(sagitta, inf),
                                       sagitta * (1 + 1e-13), sagitta * (1 + 1e-10), sagitta + 1e-16}) {
                SCOPED_TRACE(::testing::Message() << "r " << r << " sweep " << sweep << " limit " << limit);
                EXPECT_EQ(ArcFitter::sagittaBelow(r, sweep, limit), plain(r, sweep, limit));
            }
        }
    }
}
