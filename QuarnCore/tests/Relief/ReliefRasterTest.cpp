#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::box;
using quarn::testing::withWorkers;

namespace {

using Lines = ReliefRaster::Lines;

Lines line(std::vector<Vec3> pts) { return {std::move(pts)}; }

} // namespace

TEST(ReliefRaster, DirectionSetting) {
    const auto& d = ReliefRaster::directionParameter();
    EXPECT_EQ(d.key, "rasterDirection");
    EXPECT_EQ(d.label, "Raster direction");
    EXPECT_EQ(d.kind.tag, ParameterDescriptor::Kind::choice);
    ASSERT_EQ(d.kind.choices.size(), 2u);
    EXPECT_EQ(d.kind.choices[0], (ParameterDescriptor::Choice{"x", "Along X"}));
    EXPECT_EQ(d.kind.choices[1], (ParameterDescriptor::Choice{"y", "Along Y"}));
    EXPECT_EQ(d.defaultValue, ParameterValue::ofString("x"));
    EXPECT_EQ(d.help, "The direction of the passes. Along the grain usually leaves the smoothest finish.");
    EXPECT_EQ(d.section, "Clearing");
    EXPECT_FALSE(d.range);
    EXPECT_FALSE(d.detail);
    EXPECT_FALSE(d.zero);
    EXPECT_EQ(&d, &ReliefRaster::directionParameter());
}

TEST(ReliefRaster, SamplePointsOfRectangles) {
    struct Case {
        Rect2 rect;
        double stepover, sample;
        bool alongX;
        std::vector<double> passes;  // offsets across, from the min edge
        std::int64_t perLine;
        double step;
    };
    const Case cases[] = {
        {{2, 3, 12, 8}, 2, 1, true, {0, 5.0 / 3, 10.0 / 3, 5}, 11, 1},
        {{2, 3, 12, 8}, 2, 1, false, {0, 2, 4, 6, 8, 10}, 6, 1},
        {{0, 4, 10, 4}, 2, 1, true, {0}, 11, 1},             // zero height: one pass
        {{5, 0, 5, 6}, 2, 1, true, {0, 2, 4, 6}, 2, 0},      // zero width: two points in one place
        {{0, 0, 10, 3}, 7, 2.5, true, {0, 3}, 5, 2.5},       // stepover wider than the rectangle
        {{0, 0, 10, 3}, 1, 6, true, {0, 1, 2, 3}, 3, 5},     // two intervals along
        {{0, 0, 10, 3}, 1, 20, true, {0, 1, 2, 3}, 2, 10},   // one interval along
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect.width() << "x" << c.rect.height() << " alongX " << c.alongX);
        const auto s = ReliefRaster::samplePoints(c.rect, c.stepover, c.sample, c.alongX);
        ASSERT_EQ(s.count, static_cast<std::int64_t>(c.passes.size()));
        ASSERT_EQ(s.perLine, c.perLine);
        ASSERT_EQ(s.points.size(), static_cast<std::size_t>(s.count * s.perLine));
        for (std::int64_t i = 0; i < s.count; ++i)
            for (std::int64_t j = 0; j < s.perLine; ++j) {
                const Vec2 p = s.points[static_cast<std::size_t>(i * s.perLine + j)];
                const double across = c.alongX ? p.y - c.rect.minY : p.x - c.rect.minX;
                const double along = c.alongX ? p.x - c.rect.minX : p.y - c.rect.minY;
                EXPECT_NEAR(across, c.passes[static_cast<std::size_t>(i)], 1e-12);
                EXPECT_NEAR(along, static_cast<double>(j) * c.step, 1e-12);
            }
    }
}

TEST(ReliefRaster, LinesFromAHeightFunctionZigzagAndKeepCovered) {
    const Rect2 rect{0, 0, 9, 4};
    const auto zAt = [](Vec2 p) { return -0.1 * p.x - p.y; };
    for (int workers : {1, 2, 8}) {
        const Lines all = withWorkers(workers, [&] { return ReliefRaster::lines(rect, 2, 1, true, {}, zAt); });
        ASSERT_EQ(all.size(), 3u);
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(all[i].size(), 10u);
            // Even passes run from min x to max x, odd ones back.
            EXPECT_EQ(all[i].front().x, i % 2 == 0 ? 0.0 : 9.0);
            EXPECT_EQ(all[i].back().x, i % 2 == 0 ? 9.0 : 0.0);
            for (const Vec3& p : all[i]) {
                EXPECT_DOUBLE_EQ(p.y, 2.0 * static_cast<double>(i));
                EXPECT_DOUBLE_EQ(p.z, -0.1 * p.x - p.y);
            }
        }
        // Middle third uncovered on every pass, pass 2 uncovered entirely.
        const auto covers = [](Vec2 p) { return p.y < 3 && (p.x < 3 || p.x > 6); };
        const Lines runs = withWorkers(workers, [&] { return ReliefRaster::lines(rect, 2, 1, true, covers, zAt); });
        ASSERT_EQ(runs.size(), 4u);
        const double starts[] = {0, 7, 9, 2};
        const double ends[] = {2, 9, 7, 0};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(runs[i].front().x, starts[i]);
            EXPECT_EQ(runs[i].back().x, ends[i]);
            EXPECT_EQ(runs[i].size(), 3u);
        }
    }
}

TEST(ReliefRaster, CancelledGenerationLeavesPassesEmpty) {
    auto context = std::make_shared<GenerationContext>();
    context->cancel();
    int calls = 0;
    const Lines out = GenerationContext::run(context, [&] {
        return ReliefRaster::lines({0, 0, 10, 10}, 1, 1, true, {}, [&](Vec2) {
            ++calls;
            return 0.0;
        });
    });
    EXPECT_EQ(calls, 0);
    for (const auto& l : out) EXPECT_TRUE(l.empty());
}

TEST(ReliefRaster, LinesOverASurfaceFollowTheTipHeight) {
    // A 10 x 10 mm model 2 mm deep, flat at its top, with a flat 2 mm bit.
    auto surface = quarn::testing::surfaceOf(quarn::testing::flat(20, 20, 1.0f), {0, 0, 10, 10}, 2);
    const ReliefSurface::Footprint fp(quarn::testing::bit(ToolType::endMill, 2), 0.25);
    const Lines out = ReliefRaster::lines({0, 0, 10, 10}, 5, 5, false, surface, fp, 0.5);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].front().y, 10.0);  // odd pass reversed
    for (const auto& l : out)
        for (const Vec3& p : l) EXPECT_NEAR(p.z, surface.toolZ(p.xy(), fp, 0.5), 1e-12);
}

TEST(ReliefRaster, SampleBudgetRefusesHugeFrames) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.maxFieldCells = 1000;  // 4000 points allowed
    const auto ctx = std::make_shared<GenerationContext>(budget);
    // 40 passes x 100 points = 4000 fits; one more pass does not.
    EXPECT_NO_THROW(GenerationContext::run(ctx, [] { return ReliefRaster::samplePoints({0, 0, 99, 39}, 1, 1, true); }));
    try {
        GenerationContext::run(ctx, [] { return ReliefRaster::lines({0, 0, 99, 40}, 1, 1, true, {}, [](Vec2) { return 0.0; }); });
        FAIL() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_EQ(e.kind(), ToolpathError::Kind::invalid);
        EXPECT_NE(std::string(e.what()).find("larger stepover or a coarser model"), std::string::npos);
    }
    // A 1 km frame at 0.01 mm is refused before anything is allocated.
    EXPECT_THROW(ReliefRaster::samplePoints({0, 0, 1e6, 1e6}, 0.01, 0.01, true), ToolpathError);
}

TEST(ReliefRaster, KeepCoveredAndClip) {
    const Lines pass = line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    EXPECT_EQ(ReliefRaster::keepCovered(pass, {}), pass);
    EXPECT_TRUE(ReliefRaster::keepCovered(pass, [](Vec2) { return false; }).empty());

    // A square with a square hole: the points in the hole go.
    const ReliefRaster::Loops holed{box(-1, -1, 10, 1), box(1.5, -0.5, 3.5, 0.5)};
    const Lines clipped = ReliefRaster::clip(pass, holed);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[0], (ReliefRaster::Line{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(clipped[1], (ReliefRaster::Line{{4, 0, 0}, {5, 0, 0}}));
    EXPECT_EQ(ReliefRaster::clip(pass, {}), pass);
    EXPECT_TRUE(ReliefRaster::clip(pass, {{{0, -1}, {5, 1}}}).empty());
    // A loop listed clockwise counts the same.
    EXPECT_EQ(ReliefRaster::clip(pass, {{{-1, -1}, {-1, 1}, {2.5, 1}, {2.5, -1}}}).front().size(), 3u);
}

TEST(ReliefRaster, Crosses) {
    const ReliefRaster::Loops square{box(0, 0, 10, 10)};
    struct Case {
        Vec2 a, b;
        bool crosses;
    };
    const Case cases[] = {
        {{5, 5}, {15, 5}, true},      // through a side
        {{5, 5}, {10, 5}, true},      // ends on a side
        {{2, 2}, {8, 8}, false},      // inside
        {{12, 2}, {12, 8}, false},    // outside, parallel
        {{10, 5}, {10, 9.9}, true},   // along a side, overlapping
        {{10, 10.1}, {10, 12}, false},  // collinear, stops 0.1 short of the edge's end
        {{-5, 10}, {-0.1, 10}, false},  // collinear on the top side's line, short of it
        {{-5, 15}, {15, -5}, true},   // through two corners' sides
        {{15, 5}, {5, 15}, true},     // cuts the corner (10, 10) region
        {{10, 0}, {20, -10}, true},   // starts at a corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y);
        EXPECT_EQ(ReliefRaster::crosses(c.a, c.b, square), c.crosses);
        EXPECT_EQ(ReliefRaster::crosses(c.b, c.a, square), c.crosses);
    }
    EXPECT_FALSE(ReliefRaster::crosses({-5, 5}, {15, 5}, {{{5, 5}}, {}}));
    // A two-point loop is one segment (and its closing edge back).
    EXPECT_TRUE(ReliefRaster::crosses({5, -5}, {5, 5}, {{{0, 0}, {10, 0}}}));
}

TEST(ReliefRaster, DistanceToLoops) {
    const ReliefRaster::Loops square{box(0, 0, 10, 10)};
    EXPECT_DOUBLE_EQ(ReliefRaster::distance({5, 3}, square), 3);
    EXPECT_DOUBLE_EQ(ReliefRaster::distance({13, 14}, square), 5);
    EXPECT_DOUBLE_EQ(ReliefRaster::distance({4, 12}, square), 2);
    EXPECT_DOUBLE_EQ(ReliefRaster::distance({3, 4}, {{{0, 0}, {0, 0}}}), 5);
    EXPECT_EQ(ReliefRaster::distance({3, 4}, {{{1, 1}}}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ReliefRaster::distance({3, 4}, {}), std::numeric_limits<double>::infinity());
}

TEST(ReliefRaster, Simplify) {
    using L = ReliefRaster::Line;
    struct Case {
        L in;
        double tolerance;
        L out;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, 0.01, {{0, 0, 0}, {1, 0, 0}}},
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 0.01, {{0, 0, 0}, {2, 2, 2}}},
        // Tolerance 0 keeps every point off the chord, drops the one on it.
        {{{0, 0, 0}, {1, 0, 0.001}, {2, 0, 0}, {3, 0, 0}, {4, 0, -1}}, 0,
         {{0, 0, 0}, {1, 0, 0.001}, {2, 0, 0}, {3, 0, 0}, {4, 0, -1}}},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, {{0, 0, 0}, {3, 0, 0}}},
        // A bump in z only, kept above the tolerance and dropped at it.
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0.02}, {3, 0, 0}, {4, 0, 0}}, 0.01,
         {{0, 0, 0}, {2, 0, 0.02}, {4, 0, 0}}},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0.01}, {3, 0, 0}, {4, 0, 0}}, 0.01, {{0, 0, 0}, {4, 0, 0}}},
        // Equal distances: the first one wins; the second then lies 1/sqrt(5) off the new chord.
        {{{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}}, 0.5, {{0, 0, 0}, {1, 0, 1}, {3, 0, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReliefRaster::simplify(c.in, c.tolerance), c.out);

    // A zigzag above the tolerance keeps every point.
    L zig;
    for (int i = 0; i < 3000; ++i) zig.emplace_back(i, 0, (i % 2) * 0.1);
    EXPECT_EQ(ReliefRaster::simplify(zig, 0.01).size(), zig.size());
}

// On a steep chord a point 0.1 below it lies within 0.01 of it in space; the
// vertical measure keeps it, and still drops what is truly near the chord.
TEST(ReliefRaster, SimplifyVertically) {
    using L = ReliefRaster::Line;
    const L steep{{0, 0, 0}, {0.01, 0, -1.1}, {0.02, 0, -2}};
    EXPECT_EQ(ReliefRaster::simplify(steep, 0.01), (L{{0, 0, 0}, {0.02, 0, -2}}));
    EXPECT_EQ(ReliefRaster::simplifyVertically(steep, 0.01), steep);
    const L shallow{{0, 0, 0}, {1, 0, -0.505}, {2, 0, -1}, {3, 0, -1.5}};
    EXPECT_EQ(ReliefRaster::simplifyVertically(shallow, 0.01), (L{{0, 0, 0}, {3, 0, -1.5}}));
    // A chord with no extent seen from above measures in space.
    const L plunge{{1, 1, 0}, {1, 1, -0.5}, {1, 1, -1}};
    EXPECT_EQ(ReliefRaster::simplifyVertically(plunge, 0.01), (L{{1, 1, 0}, {1, 1, -1}}));
}

TEST(ReliefRaster, Chained) {
    using L = ReliefRaster::Line;
    const L a{{0, 0, 0}, {10, 0, 0}};
    const L b{{20, 5, 0}, {1, 5, 0}};
    EXPECT_EQ(ReliefRaster::chained({a}, {100, 100}), Lines{a});
    EXPECT_TRUE(ReliefRaster::chained({L{}, L{}}, {0, 0}).empty());
    // b's last point is nearest: b reversed, then a from its nearer end (x = 0? no: from (20,5) the nearer is (10,0)).
    const Lines out = ReliefRaster::chained({a, b, L{}}, {0, 6});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (L{{1, 5, 0}, {20, 5, 0}}));
    EXPECT_EQ(out[1], (L{{10, 0, 0}, {0, 0, 0}}));

    // Greedy nearest endpoint matches a brute-force scan on a scatter of short runs.
    Lines runs;
    unsigned seed = 7;
    const auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 100000) / 100.0;
    };
    for (int i = 0; i < 300; ++i) {
        const double x = rnd(), y = rnd();
        runs.push_back({{x, y, 0}, {x + rnd() / 50, y + rnd() / 50, 0}});
    }
    const Lines fast = ReliefRaster::chained(runs, {500, 500});
    std::vector<bool> used(runs.size(), false);
    Vec2 cur{500, 500};
    ASSERT_EQ(fast.size(), runs.size());
    for (const auto& got : fast) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (!used[i]) best = std::min({best, cur.distance(runs[i].front().xy()), cur.distance(runs[i].back().xy())});
        EXPECT_NEAR(cur.distance(got.front().xy()), best, 1e-9);
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (runs[i] == got || L(runs[i].rbegin(), runs[i].rend()) == got) used[i] = true;
        cur = got.back().xy();
    }
}

namespace {

struct LinkCase {
    const char* name;
    bool empty = false;     // builder without moves
    Vec3 from{0, 0, -1};
    Vec3 to{5, 0, -1};
    double maxDistance = 5;
    std::function<std::optional<double>(Vec2)> clearZ;
    ReliefRaster::Loops boundary;
    std::vector<Move> expected;  // after the moves already there
};

} // namespace

TEST(ReliefRaster, LinkStaysDownOrLifts) {
    const double safeZ = 5, clearance = 3;
    const auto below = [](Vec2) -> std::optional<double> { return -3.0; };
    const auto lifted = [](Vec2) -> std::optional<double> { return -1.0; };
    const auto ridge = [](Vec2 p) -> std::optional<double> { return p.x > 2 && p.x < 3 ? 0.25 : -3.0; };
    const auto gap = [](Vec2 p) -> std::optional<double> { return p.x > 4 ? std::nullopt : std::optional(-3.0); };
    // Lifting: the builder's plunge with air height 1 and hop 10 from (0,0,-1) to (5,0,-2).
    const std::vector<Move> lift{{MoveKind::rapid, {0, 0, 3}}, {MoveKind::rapid, {5, 0, 3}},
                                 {MoveKind::rapid, {5, 0, 1}}, {MoveKind::plunge, {5, 0, -2}}};
    const LinkCase cases[] = {
        {"same height, clear below", false, {0, 0, -1}, {5, 0, -1}, 5, below, {}, {{MoveKind::feed, {5, 0, -1}}}},
        {"lower target", false, {0, 0, -1}, {5, 0, -2}, 5, lifted, {},
         {{MoveKind::feed, {5, 0, -1}}, {MoveKind::plunge, {5, 0, -2}}}},
        {"higher sample", false, {0, 0, -1}, {5, 0, -2}, 5, ridge, {},
         {{MoveKind::feed, {0, 0, 0.25}}, {MoveKind::feed, {5, 0, 0.25}}, {MoveKind::plunge, {5, 0, -2}}}},
        {"higher target", false, {0, 0, -2}, {5, 0, -1}, 5, below, {},
         {{MoveKind::feed, {0, 0, -1}}, {MoveKind::feed, {5, 0, -1}}}},
        {"too far", false, {0, 0, -1}, {5, 0, -2}, 4.99, below, {}, lift},
        {"clearZ absent", false, {0, 0, -1}, {5, 0, -2}, 5, gap, {}, lift},
        {"crosses boundary", false, {0, 0, -1}, {5, 0, -2}, 5, below, {box(2, -1, 3, 1)}, lift},
        {"at safe Z", false, {0, 0, 5}, {5, 0, -2}, 5, below, {},
         {{MoveKind::rapid, {5, 0, 5}}, {MoveKind::rapid, {5, 0, 1}}, {MoveKind::plunge, {5, 0, -2}}}},
        {"empty builder", true, {0, 0, 5}, {5, 0, -2}, 5, below, {},
         {{MoveKind::rapid, {5, 0, 5}}, {MoveKind::rapid, {5, 0, 1}}, {MoveKind::plunge, {5, 0, -2}}}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        MoveBuilder b(safeZ, clearance);
        if (!c.empty) {
            b.emit(MoveKind::plunge, {-1, 0, -1});
            b.emit(c.from.z < b.pos.z ? MoveKind::plunge : MoveKind::rapid, c.from);
        }
        const std::size_t before = b.moves.size();
        int airCalls = 0;
        ReliefRaster::link(
            b, c.to, c.maxDistance, 0.5,
            [&]() -> std::optional<double> {
                ++airCalls;
                return 1.0;
            },
            ReliefRaster::shortHop, c.boundary, c.clearZ);
        const std::vector<Move> got(b.moves.begin() + static_cast<std::ptrdiff_t>(before), b.moves.end());
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.expected[i].kind) << i;
            EXPECT_NEAR(got[i].to.distance(c.expected[i].to), 0, 1e-9) << i;
        }
        const bool lifts = got.front().kind == MoveKind::rapid;
        EXPECT_EQ(airCalls, lifts ? 1 : 0);  // the air height is worked out only for a lift
    }
}

TEST(ReliefRaster, LinkSamplesTheWholeWay) {
    // A ridge narrower than the default eight samples is found with a fine step.
    MoveBuilder b(5, 3);
    b.emit(MoveKind::plunge, {0, 0, -1});
    const auto narrow = [](Vec2 p) -> std::optional<double> { return std::abs(p.x - 3.3) < 0.06 ? 0.0 : -2.0; };
    ReliefRaster::link(b, {8, 0, -1}, 20, 0.1, {}, std::nullopt, {}, narrow);
    ASSERT_GE(b.moves.size(), 3u);
    EXPECT_NEAR(b.moves[1].to.z, 0.0, 1e-12);
}
