/*
 * Checks how a laser burn takes its height from a relief model lying under the shapes. A small
 * scene combines a project, a spec and a square, and the tests first ask for the follow decision,
 * the step and the heights directly. Later tests send moves through a builder and then run the
 * whole cut and engrave strategies. Expected heights are worked out by hand as (model value - 1) ×
 * depth, plus the focus offset where one is set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "../Relief/ReliefFixture.h"
#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"

using namespace quarn;
namespace LP = LaserParameters;

namespace {

struct Scene {
    quarn::testing::Design design;
    ToolpathSpec spec;
    std::vector<lasertest::Points> closed;

    // A model of `depth` mm over a 10 mm frame of 100 cells, valued 0.8, so
    // its surface lies at -0.2 × depth; the cut is a square inside it.
    Scene(double depth, double thickness, bool withModel = true) {
        design.project.job.thickness = thickness;
        design.project.job.units = Units::millimeters;
        if (withModel) design.addModel(quarn::testing::flat(100, 100, 0.8f), Rect2(0, 0, 10, 10), depth);
        const auto shape = lasertest::rect(2, 2, 6, 6);
        spec = lasertest::laserSpec("laser-cut");
        // The same square is given twice: as a project path named by the spec, and as the points
        // handed to the input.
        spec.pathIDs = {design.addPath(shape, true)};
        closed = {shape};
    }
    // The input is built anew on each call, so a test can change the spec or the project and call
    // this again to see the effect.
    ToolpathInput input() const { return ToolpathInput(spec, design.project, closed, {}, 0.05); }
};

TEST(LaserSurfaceFollow, ModeDecidesWhetherToFollowAndWarn) {
    struct Case {
        std::optional<std::string> mode;
        bool model;
        bool follows;
        bool warns;
    };
    // With no mode stored, a model is followed when there is one and its absence passes silently.
    // "on" without a model still gives a flat burn, but with a warning, and "off" ignores a model
    // that is there.
    for (const Case& c : {Case{std::nullopt, true, true, false}, Case{std::nullopt, false, false, false},
                          Case{"on", false, false, true}, Case{"on", true, true, false},
                          Case{"off", true, false, false}}) {
        Scene s(5, 6, c.model);
        if (c.mode) s.spec.parameters.set("followSurface", *c.mode);
        std::vector<std::string> w;
        const auto f = LP::surfaceFollow(s.input(), w);
        EXPECT_EQ(f.has_value(), c.follows) << c.mode.value_or("auto");
        EXPECT_EQ(w.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(w[0], "Follow the surface is on, but no 3D model lies under these shapes: the burn is flat.");
        }
    }
}

TEST(LaserSurfaceFollow, ModelDeeperThanTheMaterialIsRefused) {
    Scene s(8, 6);
    std::vector<std::string> w;
    try {
        LP::surfaceFollow(s.input(), w);
        // Reached when nothing was thrown, so a missing refusal fails the test instead of passing
        // unnoticed.
        FAIL();
    } catch (const ToolpathError& e) {
        EXPECT_EQ(e.kind(), ToolpathError::Kind::invalid);
        EXPECT_STREQ(e.what(), "The model is 8.00 mm deep but the material is only 6.00 mm thick. Make it shallower "
                               "or use thicker material.");
    }
    // The units change the wording, not the check: 8 / 25.4 is shown as 0.3150 and 6 / 25.4 as
    // 0.2362, with four decimals where millimetres get two.
    s.design.project.job.units = Units::inches;
    try {
        LP::surfaceFollow(s.input(), w);
        FAIL();
    } catch (const ToolpathError& e) {
        EXPECT_STREQ(e.what(), "The model is 0.3150 in deep but the material is only 0.2362 in thick. Make it "
                               "shallower or use thicker material.");
    }
    // "off" runs no depth check; a model exactly as deep as the material is fine.
    s.spec.parameters.set("followSurface", "off");
    EXPECT_NO_THROW(LP::surfaceFollow(s.input(), w));
    Scene exact(6, 6);
    EXPECT_NO_THROW(LP::surfaceFollow(exact.input(), w));
}

TEST(LaserSurfaceFollow, StepHeightsAndPieces) {
    Scene s(10, 12);
    s.spec.parameters.set("focusOffset", 1.5);
    std::vector<std::string> w;
    const auto f = LP::surfaceFollow(s.input(), w);
    ASSERT_TRUE(f);
    // The frame is 10 mm wide with 100 cells, so a cell is 0.1 mm and the step covers four of
    // them.
    EXPECT_NEAR(f->step, 0.4, 1e-12);
    // The surface lies at (0.8 - 1) × 10 = -2, and the focus offset of 1.5 lifts the head to -0.5.
    EXPECT_NEAR(f->z({5, 5}), -0.5, 1e-6);
    // This point is outside the model, where the height is the material top at 0 plus the focus
    // offset.
    EXPECT_NEAR(f->z({50, 50}), 1.5, 1e-12);

    // A 10 mm burn at that step becomes 25 pieces, each at the surface plus z.
    MoveBuilder b(5, 1);
    // The builder has to be told to follow before the first trace, because the splitting happens
    // as moves are added.
    LP::startFollowing(b, s.input(), w);
    LP::trace(b, {{0.5, 5}, {9.5, 5}}, false, -0.25);
    LP::trace(b, {{0, 1}, {10, 1}}, false, 0);
    int pieces = 0;
    // Filtering on y = 1 leaves out the first trace, which runs at y = 5. The piece that ends at x
    // = 10, on the edge of the model, is counted but its height is not checked.
    for (std::size_t i = 0; i < b.moves.size(); ++i)
        if (b.moves[i].kind == MoveKind::feed && b.moves[i].to.y == 1) {
            ++pieces;
            if (b.moves[i].to.x < 10) {
                EXPECT_NEAR(b.moves[i].to.z, -0.5, 1e-6);
            }
        }
    EXPECT_EQ(pieces, 25);

    Scene coarse(5, 6);
    coarse.design.project.models.mutate().clear();
    // Ten cells over 10 mm make each cell 1 mm wide, and the step comes out at 1 instead of the
    // four cells seen above.
    coarse.design.addModel(quarn::testing::flat(10, 10, 0.8f), Rect2(0, 0, 10, 10), 5);
    coarse.spec.pathIDs.push_back(coarse.design.project.paths.back().id);
    const auto capped = LP::surfaceFollow(coarse.input(), w);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->step, 1);
}

TEST(LaserSurfaceFollow, CutFollowsTheSurfaceAndRestoresPassValues) {
    Scene s(5, 6);
    const ToolpathInput input = s.input();
    MoveBuilder b(5, 1);
    // A value that differs from the tool's power of 1, so a strategy that left its own power
    // behind would show up. As 0.25 is exact in a float, the equality check below is sound.
    b.passPower = 0.25f;
    std::vector<std::string> w;
    LaserCutStrategy().generate(input, b, w);
    ASSERT_FALSE(b.moves.empty());
    for (const Move& m : b.moves)
        if (m.kind == MoveKind::feed) {
            // The surface is at (0.8 - 1) × 5 = -1, and this spec sets no focus offset.
            EXPECT_NEAR(m.to.z, -1, 1e-6);
        }
    EXPECT_EQ(b.passPower, 0.25f);

    Scene deep(8, 6);
    MoveBuilder d(5, 1);
    d.passPower = 0.25f;
    // The refusal has to come before the builder is touched: no moves are left behind and the pass
    // power is as it was.
    EXPECT_THROW(LaserCutStrategy().generate(deep.input(), d, w), ToolpathError);
    EXPECT_EQ(d.passPower, 0.25f);
    EXPECT_TRUE(d.moves.empty());
}

TEST(LaserSurfaceFollow, FillMovesAreSplitAlongTheRowsAndHopOverTheSurface) {
    // Two levels over a 10 mm frame of 100 cells: the left half about halfway
    // down a 4 mm depth, the right half at the top. The low level is one the
    // model's 16-bit heights hold exactly.
    const double low = 32768.0 / 65535.0;
    quarn::testing::Design design;
    design.project.job.thickness = 6;
    design.addModel(quarn::testing::mapOf(100, 100,
                                          [&](std::int64_t c, std::int64_t) { return c < 50 ? static_cast<float>(low) : 1.0f; }),
                    Rect2(0, 0, 10, 10), 4);
    const auto square = lasertest::rect(1, 1, 8, 8);
    ToolpathSpec spec = lasertest::laserSpec("laser-fill");
    spec.pathIDs = {design.addPath(square, true)};
    // Rows in one direction force a long return between them, which is what the travel checks
    // below need. The overscan adds beam-off feeds at the row ends.
    spec.parameters = {{"lineInterval", ParameterValue::ofDouble(1)},
                       {"overscan", ParameterValue::ofDouble(0.2)},
                       {"bidirectional", ParameterValue::ofBool(false)},
                       {"focusOffset", ParameterValue::ofDouble(1.5)}};
    const ToolpathInput input(spec, design.project, {square}, {}, 0.05);
    MoveBuilder b(5, 1);
    std::vector<std::string> w;
    LaserEngraveStrategy().generate(input, b, w);
    ASSERT_FALSE(b.moves.empty());

    // The hop is the line interval plus the overscan; a rapid longer than this is taken as travel
    // across the surface and must run raised.
    const double step = 0.4, hop = 1 + 0.2, focus = 1.5;
    // The head height wanted at x: focus over the surface, away from the step at x = 5.
    const auto wanted = [&](double x) -> std::optional<double> {
        if (x < 4.8) return (low - 1) * 4 + focus;
        if (x > 5.2) return focus;
        // Within 0.2 mm of the jump between the two levels no height is checked.
        return std::nullopt;
    };
    std::map<long, double> burned; // row (y in tenths) -> burned length
    std::map<long, int> pieces;
    // Distances need a point to start from, so the first move serves as the start and checking
    // begins with the second.
    Vec3 at = b.moves.front().to;
    for (std::size_t i = 1; i < b.moves.size(); ++i) {
        const Move& m = b.moves[i];
        const double d = at.xy().distance(m.to.xy());
        if (m.kind == MoveKind::feed) {
            EXPECT_LE(d, step + 1e-9) << i;
            EXPECT_NEAR(m.to.y, at.y, 1e-12) << "a feed leaves its row at move " << i;
            if (const auto z = wanted(m.to.x)) {
                EXPECT_NEAR(m.to.z, *z, 1e-6) << i;
            }
            // An unset power means the pass power and counts as burned, while an explicit 0 is
            // overscan and does not.
            if (!m.power || *m.power > 0) {
                // Rounded tenths make a stable map key: the row at y = 1.5 is stored under 15.
                const long row = std::lround(m.to.y * 10);
                burned[row] += d;
                ++pieces[row];
            }
        } else if (d > hop) {
            // Across at the travel height, from a point already raised to it.
            EXPECT_GE(at.z, focus - 1e-9) << i;
            EXPECT_GE(m.to.z, focus - 1e-9) << i;
            // The travel must be followed by another move, both for the descent check and for the
            // index to be valid.
            ASSERT_LT(i + 1, b.moves.size());
            const Move& down = b.moves[i + 1];
            EXPECT_EQ(down.kind, MoveKind::rapid);
            EXPECT_NEAR(down.to.xy().distance(m.to.xy()), 0, 1e-12);
        }
        at = m.to;
    }
    // Rows at 1.5 ... 8.5, each burned 8 mm long in 20 pieces.
    ASSERT_EQ(burned.size(), 8u);
    for (const auto& [row, length] : burned) {
        EXPECT_NEAR(length, 8, 1e-9) << row;
        // 8 mm at a step of 0.4 mm makes 20 pieces.
        EXPECT_EQ(pieces[row], 20) << row;
    }
}

} // namespace
