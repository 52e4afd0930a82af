#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Relief/Relief3DDetailStrategy.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::Design;

namespace {

// A hemisphere of radius 15 on a 1.5 mm plate in a 40 x 34 mm frame at
// 0.1 mm pixels, 16.5 mm deep, in 20 mm material.
constexpr double kRadius = 15, kPlate = 1.5, kDepth = kRadius + kPlate, kCell = 0.1;
constexpr int kW = 400, kH = 340;
constexpr Vec2 kCentre{20, 17};

double sphereZ(Vec2 p) {
    const double rho2 = (p - kCentre).lengthSquared();
    return rho2 >= kRadius * kRadius ? -kRadius : -kRadius + std::sqrt(kRadius * kRadius - rho2);
}

// Slope of the analytic surface under p, degrees (0 on the plate).
double slopeAt(Vec2 p) {
    const double rho = (p - kCentre).length();
    if (rho >= kRadius) return 0;
    return std::asin(rho / kRadius) * 180 / std::numbers::pi;
}

// An L-shaped letter near the top of the hemisphere.
const std::vector<Vec2> kLetter{{16, 13}, {22, 13}, {22, 15}, {18, 15}, {18, 21}, {16, 21}};

// Signed distance to the letter's outline: negative inside.
double letterDistance(Vec2 p) {
    double best = 1e9;
    bool inside = false;
    for (std::size_t i = 0, j = kLetter.size() - 1; i < kLetter.size(); j = i++) {
        const Vec2 a = kLetter[j], b = kLetter[i];
        const Vec2 u = b - a;
        const double t = std::clamp((p - a).dot(u) / u.lengthSquared(), 0.0, 1.0);
        best = std::min(best, p.distance(a + u * t));
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) inside = !inside;
    }
    return inside ? -best : best;
}

struct Hemisphere {
    Design design;
    Uuid frame;
    HeightMap heights;

    explicit Hemisphere(bool letter = false) {
        design.project.job.width = 40;
        design.project.job.height = 34;
        design.project.job.thickness = 20;
        design.project.job.units = Units::millimeters;
        heights = quarn::testing::mapOf(kW, kH, [](auto c, auto r) {
            const Vec2 p{(static_cast<double>(c) + 0.5) * kCell, (kH - (static_cast<double>(r) + 0.5)) * kCell};
            return static_cast<float>((sphereZ(p) + kDepth) / kDepth);
        });
        std::vector<SurfaceDetail> details;
        if (letter) {
            const Uuid path = design.addPath(kLetter, true);
            details.push_back(quarn::testing::detailOf(SurfaceDetail::Carve::emboss, 1.0, {path}));
        }
        frame = design.addModel(heights, {0, 0, 40, 34}, kDepth, std::move(details));
    }

    ToolpathSpec spec(const ToolpathStrategy& s, Tool tool) const {
        ToolpathSpec t = s.defaultSpec(s.label(), tool, {frame}, design.project.job);
        return t;
    }
};

Tool reliefBit(ToolType type, double diameter, double stepover, double stepdown) {
    Tool t = quarn::testing::bit(type, diameter, 90, 0, "bit");
    t.stepover = stepover;
    t.stepdown = stepdown;
    t.feedRate = 1000;
    t.plungeRate = 300;
    return t;
}

ToolpathResult generateWith(const ToolpathSpec& spec, const Project& project, int workers = 0) {
    ComputeBudget budget = ComputeBudget::mac();
    if (workers > 0) budget.parallelWorkers = workers;
    return ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared(), std::make_shared<GenerationContext>(budget));
}

// The move rules every relief result keeps. `lowRapid` says which rapid ends
// below 0.5 mm are allowed.
void expectMoveInvariants(const ToolpathResult& r, double safeZ, const std::function<bool(double)>& lowRapid) {
    ASSERT_FALSE(r.moves.empty());
    Vec3 at(0, 0, safeZ);
    for (std::size_t i = 0; i < r.moves.size(); ++i) {
        const Move& m = r.moves[i];
        if (m.kind == MoveKind::rapid && m.to.z < 0.5 - 1e-9) {
            EXPECT_TRUE(lowRapid(m.to.z)) << "rapid " << i << " ends at z " << m.to.z;
        }
        const bool vertical = std::abs(m.to.x - at.x) < 1e-9 && std::abs(m.to.y - at.y) < 1e-9;
        if (vertical && m.to.z < at.z - 1e-9 && m.to.z < 0 && m.kind == MoveKind::feed)
            ADD_FAILURE() << "move " << i << " descends into material as a feed";
        at = m.to;
    }
    EXPECT_NEAR(r.moves.back().to.z, safeZ, 1e-9);
}

// The moves rendered by the GRBL millimetre post and read back by the G-code
// reader: every read end point is a move's end point, in order, within the
// printed precision.
void expectReadBack(const ToolpathSpec& spec, const ToolpathResult& r, const JobSetup& job) {
    const std::string text = PostProcessor::grblMM().render(job, {PostToolpath{spec, r}});
    GcodeMotion::Start start;
    start.position = Vec3(0, 0, job.safeZ);
    start.rapidRate = 1000;
    const auto segments = GcodeMotion::parse(text, start);
    ASSERT_FALSE(segments.empty());
    std::size_t k = 0, matched = 0;
    for (const MotionSegment& s : segments) {
        if (s.kind == MotionSegment::Kind::dwell || s.start == s.end) continue;
        // The post's own travel at safe height (its return home) is no move of the result.
        if (s.kind == MotionSegment::Kind::rapid && s.end.z >= job.safeZ - 1e-6 && k + 1 >= r.moves.size()) continue;
        while (k < r.moves.size() && r.moves[k].to.distance(s.end) > 0.002) ++k;
        ASSERT_LT(k, r.moves.size()) << "no move ends at " << s.end.x << "," << s.end.y << "," << s.end.z;
        ++matched;
    }
    EXPECT_GT(matched, r.moves.size() / 4);
}

} // namespace

TEST(ReliefHemisphere, RoughingThenFinishingLeaveTheStockWithinItsBands) {
    Hemisphere h;
    const Relief3DRoughingStrategy rough;
    const Relief3DFinishingStrategy finish;
    ToolpathSpec r = h.spec(rough, reliefBit(ToolType::endMill, 6, 0.4, 3));
    r.parameters.set("allowance", 0.5);
    h.design.project.toolpaths.mutate().push_back(r);
    ToolpathSpec f = h.spec(finish, reliefBit(ToolType::ballNose, 6, 0.1, 3));
    h.design.project.toolpaths.mutate().push_back(f);
    const Project& project = h.design.project;

    EXPECT_EQ(Relief3DRoughingStrategy::levels(kDepth, 3),
              (std::vector<double>{2.75, 5.5, 8.25, 11, 13.75, 16.5}));
    const ToolpathResult roughed = generateWith(r, project);
    // Each of the levels above the plate's tip height is cut flat somewhere.
    for (const double level : {2.75, 5.5, 8.25, 11.0, 13.75})
        EXPECT_TRUE(std::any_of(roughed.moves.begin(), roughed.moves.end(), [&](const Move& m) {
            return m.kind == MoveKind::feed && std::abs(m.to.z + level) < 1e-9;
        })) << level;
    const double safeZ = project.job.safeZ;
    expectMoveInvariants(roughed, safeZ, [](double z) {
        // Hops down to the previous level plus 0.5.
        for (double level : {0.0, 2.75, 5.5, 8.25, 11.0, 13.75})
            if (std::abs(z - (-level + 0.5)) < 1e-9) return true;
        return false;
    });

    expectReadBack(r, roughed, project.job);

    StockSimulator stock(project.job, 40 * 34 * 400 + 1000);
    ASSERT_LE(stock.cellSize(), 0.1);
    stock.apply(roughed);
    const double cell = stock.cellSize();
    int checked = 0;
    for (int j = 0; j < stock.ny(); ++j)
        for (int i = 0; i < stock.nx(); ++i) {
            const Vec2 p{i * cell, j * cell};
            if (slopeAt(p) > 45) continue;
            ++checked;
            // Never above the material's top, where the allowance would stand in air.
            EXPECT_GE(stock.height(i, j), std::min(sphereZ(p) + 0.5 - 0.1, 0.0)) << p.x << "," << p.y;
            if (HasFailure()) return;
        }
    EXPECT_GT(checked, 100000);

    const ToolpathResult finished = generateWith(f, project);
    for (const std::string& w : finished.warnings) EXPECT_EQ(w.find("3D Roughing"), std::string::npos) << w;
    // The roughing used another bit, so it may sit in another file: no rapid
    // comes below the material top plus 0.5.
    expectMoveInvariants(finished, safeZ, [](double) { return false; });
    expectReadBack(f, finished, project.job);
    stock.apply(finished);
    for (int j = 0; j < stock.ny(); ++j)
        for (int i = 0; i < stock.nx(); ++i) {
            const Vec2 p{i * cell, j * cell};
            const double rho = (p - kCentre).length();
            const double got = stock.height(i, j);
            if (rho < kRadius && slopeAt(p) <= 45) {
                EXPECT_GE(got, sphereZ(p) - 0.03) << p.x << "," << p.y;
                EXPECT_LE(got, sphereZ(p) + 0.05) << p.x << "," << p.y;
            } else if (rho > 17.75 + 0.2) {
                // The plate, where the 3 mm ball can reach it past the sphere's foot.
                EXPECT_GE(got - (-kRadius), -0.005) << p.x << "," << p.y;
                EXPECT_LE(got - (-kRadius), 0.02) << p.x << "," << p.y;
            }
            if (HasFailure()) return;
        }
}

TEST(ReliefHemisphere, DetailFinishingRecutsTheLetterAndLeavesTheRest) {
    Hemisphere h(true);
    const Relief3DRoughingStrategy rough;
    const Relief3DFinishingStrategy finish;
    const Relief3DDetailStrategy detail;
    ToolpathSpec r = h.spec(rough, reliefBit(ToolType::endMill, 6, 0.4, 3));
    ToolpathSpec f = h.spec(finish, reliefBit(ToolType::ballNose, 6, 0.1, 3));
    ToolpathSpec d = h.spec(detail, reliefBit(ToolType::ballNose, 1, 0.1, 3));
    d.parameters.set("region", "detail");
    for (const auto& s : {r, f}) h.design.project.toolpaths.mutate().push_back(s);
    const Project& project = h.design.project;

    StockSimulator stock(project.job, 40 * 34 * 400 + 1000);
    ASSERT_LE(stock.cellSize(), 0.1);
    stock.apply(generateWith(r, project));
    stock.apply(generateWith(f, project));
    const std::vector<float> before = stock.heights();
    const ToolpathResult recut = generateWith(d, project);
    expectMoveInvariants(recut, project.job.safeZ, [](double) { return false; });
    expectReadBack(d, recut, project.job);
    stock.apply(recut);

    const ReliefSurface detailed(project, {h.frame});  // the surface with the letter raised on it
    const double cell = stock.cellSize(), margin = 1.0, radius = 0.5;
    int inBand = 0;
    // The bit's centre stays within margin + radius of the letter; its side
    // may shave the finishing's cusps one more radius out, and no further.
    double farthestCentre = 0;
    for (const Move& m : recut.moves)
        if (m.kind == MoveKind::feed) farthestCentre = std::max(farthestCentre, letterDistance(m.to.xy()));
    EXPECT_LE(farthestCentre, margin + radius + cell);
    for (int j = 0; j < stock.ny(); ++j)
        for (int i = 0; i < stock.nx(); ++i) {
            const Vec2 p{i * cell, j * cell};
            const double dist = letterDistance(p);
            const float got = stock.height(i, j);
            if (dist > margin + 2 * radius + cell) {
                EXPECT_EQ(got, before[static_cast<std::size_t>(i + j * stock.nx())]) << p.x << "," << p.y;
            } else if (std::abs(dist) >= radius && dist <= margin - cell && slopeAt(p) <= 45) {
                const double z = *detailed.z(p);
                EXPECT_GE(got, z - 0.03) << p.x << "," << p.y;
                EXPECT_LE(got, z + 0.05) << p.x << "," << p.y;
                ++inBand;
            }
            if (HasFailure()) return;
        }
    EXPECT_GT(inBand, 1000);
}

// The reach check rests the bit's tip on each cell and calls the cell missed
// when the bit would cut into higher surface nearby. On a slope the ball
// meets the uphill side before its tip comes down, so only the flat top of
// the dome and the plate clear of its foot count: a 6 mm ball "reaches 40%"
// of this smooth hemisphere. The closed form: with the tip at the cell's
// height plus the tolerance, the ball's centre must keep R + r from the
// dome's centre.
TEST(ReliefHemisphere, ReachCountsOnlyCellsWhereTheBitsTipCanRest) {
    Hemisphere h;
    // The check samples the ball at whole 0.2 mm cells, so bits of many cells
    // across follow the closed form best.
    for (const double diameter : {6.0, 3.0}) {
        SCOPED_TRACE(diameter);
        const Tool ball = reliefBit(ToolType::ballNose, diameter, 0.1, 3);
        const double got = ReliefDetail::reach(h.heights, 40, kDepth, ball, std::nullopt, 240);

        // The same share by geometry, over the 200 x 170 grid the check
        // averages the 0.1 mm map down to.
        const double r = diameter / 2, tol = ReliefDetail::tolerance(kDepth), cell = 0.2;
        int reached = 0, all = 0;
        for (int j = 0; j < 170; ++j)
            for (int i = 0; i < 200; ++i) {
                const Vec2 p{(i + 0.5) * cell, (j + 0.5) * cell};
                const double rho = (p - kCentre).length();
                const double centreAbove = sphereZ(p) + tol + r + kRadius; // above the dome's centre
                reached += rho * rho + centreAbove * centreAbove >= (kRadius + r) * (kRadius + r) ? 1 : 0;
                ++all;
            }
        EXPECT_NEAR(got, double(reached) / all, 0.01);
        if (diameter == 6.0) {
            EXPECT_NEAR(got, 0.40, 0.005);
        }
    }
}
