/*
 * Generates 3d-detail toolpaths on a small relief model and checks the errors, the warnings and
 * the reach of the cut. DetailDesign builds the project, its spec() describes a toolpath on that
 * model, and runDetail() generates it and turns a ToolpathError into text. A 3d-finish spec counts
 * only once it is pushed into the project's toolpaths, where the generator looks for it. The last
 * two tests skip the generator and query the map of missed spots directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/Relief3DDetailStrategy.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::Design;

namespace {

enum class Shape { flat, groove };

// A 20 x 10 mm model at 0.5 mm cells over (10, 10)-(30, 20), 3 mm deep.
struct DetailDesign {
    Design d;
    Uuid frame;
    // Each pair in details becomes one detail, 0.5 mm high, on its own vector: a 2 x 4 mm box, or
    // an open 6 mm line with openLines.
    DetailDesign(Shape shape, std::vector<std::pair<SurfaceDetail::Carve, double>> details = {},
                 bool openLines = false) {
        d.project.job.width = 60;
        d.project.job.height = 40;
        d.project.job.thickness = 20;
        d.project.job.units = Units::millimeters;
        std::vector<SurfaceDetail> list;
        // Vectors step by 6 mm, so boxes stand at x = 14, 20 and 26; a fourth at 32 would miss the
        // frame, which ends at 30.
        double x = 14;
        for (const auto& [carve, width] : details) {
            const Uuid p = openLines ? d.addPath({{x, 12}, {x, 18}}, false) : d.addBox(x, 13, x + 2, 17);
            list.push_back(quarn::testing::detailOf(carve, 0.5, {p}, SurfaceDetail::Wall::straight, 45, width));
            x += 6;
        }
        // Column 20 spans x = 20 to 20.5 (10 + 20 x 0.5). Height 0 lies the full 3 mm down, 1 is
        // the model's top.
        const auto map = quarn::testing::mapOf(40, 20, [shape](auto c, auto) {
            return shape == Shape::groove && c == 20 ? 0.0f : 1.0f;
        });
        frame = d.addModel(map, {10, 10, 30, 20}, 3, std::move(list));
    }
    // The tool is called "Ball" whatever its type, so warnings that quote the name read the same
    // for a V-bit.
    ToolpathSpec spec(const std::string& kind, double diameter, ToolType type = ToolType::ballNose) const {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = ToolpathKind(kind);
        s.tool = quarn::testing::bit(type, diameter, 90, 0, "Ball");
        s.tool.stepdown = 5;
        s.tool.stepover = 0.2;
        s.tool.feedRate = 1000;
        s.tool.plungeRate = 300;
        s.pathIDs = {frame};
        return s;
    }
};

// After a ToolpathError only error is filled, because runDetail() sets the other two once
// generate() has returned.
struct Outcome {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
    std::string error;
};

// Each call gets a fresh GenerationContext, so cases can't share state through it. Exceptions
// other than ToolpathError escape and fail the test.
Outcome runDetail(const ToolpathSpec& s, const Project& p) {
    Outcome o;
    try {
        const auto r = ToolpathGenerator::generate(s, p, ToolpathRegistry::shared(), std::make_shared<GenerationContext>());
        o.moves = r.moves.toVector();
        o.warnings = r.warnings;
    } catch (const ToolpathError& e) {
        o.error = e.what();
    }
    return o;
}

} // namespace

// Region "detail" needs an emboss or engrave, "unreached" needs a finishing toolpath that missed
// something, and "both" is content with either. An empty error in a case means that moves must
// come out.
TEST(ReliefDetailFinishing, NothingToCut) {
    using C = SurfaceDetail::Carve;
    struct Case {
        const char* region;
        Shape shape;
        bool details, main;
        std::string error;
    };
    const Case cases[] = {
        {"detail", Shape::flat, false, true,
         "Add Emboss or Engrave detail to the model first: select the model with some vectors on it and choose "
         "Emboss or Engrave in the inspector."},
        {"unreached", Shape::groove, false, false,
         "Add a 3D Finishing toolpath on this model first: missed spots are where its bit couldn't follow the model."},
        {"unreached", Shape::flat, false, true,
         "The 3D Finishing bit reaches all of this model: it missed no spots. Choose Detail only if the model has "
         "emboss or engrave detail."},
        {"both", Shape::flat, false, false,
         "Add Emboss or Engrave detail to the model, or a 3D Finishing toolpath on it, first: Detail Finishing re-cuts "
         "the detail and whatever the finishing bit couldn't reach."},
        {"both", Shape::flat, false, true,
         "Nothing to re-cut: the model has no emboss or engrave detail and the 3D Finishing bit reaches all of it."},
        {"both", Shape::groove, false, true, ""},
        {"unreached", Shape::groove, true, true, ""},
        {"detail", Shape::flat, true, false, ""},
        {"nonsense", Shape::flat, false, false,  // an unknown region reads as both
         "Add Emboss or Engrave detail to the model, or a 3D Finishing toolpath on it, first: Detail Finishing re-cuts "
         "the detail and whatever the finishing bit couldn't reach."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.region << " details " << c.details << " main " << c.main);
        DetailDesign dd(c.shape, c.details ? std::vector<std::pair<C, double>>{{C::emboss, 0.5}}
                                           : std::vector<std::pair<C, double>>{});
        // The 6 mm ball can't enter the 0.5 mm groove, so Shape::groove has missed spots and
        // Shape::flat has none.
        if (c.main) dd.d.project.toolpaths.mutate().push_back(dd.spec("3d-finish", 6));
        ToolpathSpec s = dd.spec("3d-detail", 1);
        s.parameters.set("region", c.region);
        const auto o = runDetail(s, dd.d.project);
        EXPECT_EQ(o.error, c.error);
        if (c.error.empty()) EXPECT_FALSE(o.moves.empty());
        else EXPECT_TRUE(o.moves.empty() && o.warnings.empty());
    }
}

// The lists are compared whole, so an extra warning or a changed order fails too. For the 3 mm
// bit, 1.0 mm lines draw the width warning because 2 x 1.0 is under 3, while 1.5 mm lines sit
// exactly at the limit and draw none.
TEST(ReliefDetailFinishing, WarningsInTheirOrder) {
    using C = SurfaceDetail::Carve;
    struct Case {
        double lineWidth;
        ToolType type;
        std::vector<std::string> expected;
    };
    const std::string noMain =
        "Add a 3D Finishing toolpath on this model too: Detail Finishing only re-cuts the detail and its margin, and "
        "without one it can't find the spots the finishing bit missed.";
    const Case cases[] = {
        {1.0, ToolType::ballNose,
         {"\u201CBall\u201D is too wide for the lines: they are 1.00 mm wide. A bit under 2.00 mm across follows them.",
          noMain}},
        {1.5, ToolType::ballNose, {noMain}},
        {1.5, ToolType::vBit,
         {"A ball-nose bit gives a much smoother finish on detail than \u201CBall\u201D.", noMain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineWidth);
        DetailDesign dd(Shape::flat, {{C::emboss, c.lineWidth}}, true);
        const auto o = runDetail(dd.spec("3d-detail", 3, c.type), dd.d.project);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.warnings, c.expected);
        EXPECT_FALSE(o.moves.empty());
    }
    // Closed shapes never count as lines; region "detail" gets the shorter advice.
    DetailDesign closed(Shape::flat, {{C::emboss, 0.2}});
    // At 0.2 mm, the 3 mm bit would draw the width warning if the box were taken for a line.
    ToolpathSpec s = closed.spec("3d-detail", 3);
    s.parameters.set("region", "detail");
    EXPECT_EQ(runDetail(s, closed.d.project).warnings,
              std::vector<std::string>{"Add a 3D Finishing toolpath on this model too: Detail Finishing only re-cuts "
                                       "the detail and its margin."});
    // An unticked finishing still supplies the missed spots, with its warning.
    DetailDesign groove(Shape::groove);
    ToolpathSpec main = groove.spec("3d-finish", 6);
    // This model has no detail, so missed spots are all there is to cut: the empty error below
    // shows that the unticked finishing was still used to find them.
    main.exportEnabled = false;
    groove.d.project.toolpaths.mutate().push_back(main);
    const auto o = runDetail(groove.spec("3d-detail", 1), groove.d.project);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.warnings, std::vector<std::string>{"The 3D Finishing on this model is unticked, on a layer that isn't "
                                                   "output, or cut after this pass: tick it and cut it first."});
}

// Taken literally, a margin of -2 would shrink the 2 mm wide box to nothing. The two bounds at the
// end show that the cut still passes the box's edge, by no more than the bit's radius.
TEST(ReliefDetailFinishing, NegativeMarginCountsAsZero) {
    using C = SurfaceDetail::Carve;
    DetailDesign dd(Shape::flat, {{C::emboss, 0.5}});  // the box (14, 13)-(16, 17)
    ToolpathSpec s = dd.spec("3d-detail", 1);
    s.parameters.set("region", "detail");
    s.parameters.set("margin", -2.0);
    const auto o = runDetail(s, dd.d.project);
    ASSERT_EQ(o.error, "");
    // Distance from a point to the box, 0 inside it: (16.3, 17.4) gives dx = 0.3 and dy = 0.4, so
    // 0.5.
    const auto outside = [](Vec2 p) {
        const double dx = std::max({14 - p.x, 0.0, p.x - 16}), dy = std::max({13 - p.y, 0.0, p.y - 17});
        return std::hypot(dx, dy);
    };
    double farthest = 0;
    for (const Move& m : o.moves)
        if (m.kind == MoveKind::feed) farthest = std::max(farthest, outside(m.to.xy()));
    // The bit's centre reaches one radius beyond the detail, no further.
    EXPECT_LE(farthest, 0.5 + 1e-9);
    // Without this bound a toolpath with no feed moves would pass, as farthest would stay 0.
    EXPECT_GE(farthest, 0.4);
}

// Both parts are 2 x 2 grids of 5 mm cells, stored row by row from the top. The first marks only
// its top-left cell, the second only its bottom-right one, hence a cellCount() of 2.
TEST(ReliefDetailFinishing, UnreachedRegionLookups) {
    UnreachedRegion r;
    r.parts.push_back({Rect2{0, 0, 10, 10}, 2, 2, {true, false, false, false}});
    r.parts.push_back({Rect2{20, 0, 30, 10}, 2, 2, {false, false, false, true}});
    EXPECT_FALSE(r.isEmpty());
    EXPECT_EQ(r.cellCount(), 2);
    struct Case {
        Vec2 p;
        bool covered;
    };
    // A point on the far edge belongs to the last cell: x = 30 gives (30 - 20) / 5 = 2, which is
    // held to column 1.
    const Case cases[] = {
        {{0, 10}, true},     // the top edge reads row 0, the left edge column 0
        {{10, 10}, false},   // right edge: column 1
        {{0, 0}, false},     // bottom edge: row 1
        {{4.9, 5.1}, true},
        {{-0.01, 10}, false},
        {{30, 0}, true},     // second part's last cell
        {{15, 5}, false},    // between the parts
    };
    for (const Case& c : cases) EXPECT_EQ(r.covers(c.p), c.covered) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(UnreachedRegion{}.isEmpty());
}

// The mask comes back at half the map's resolution, in 0.05 mm cells, yet must still span the
// model's whole rectangle.
TEST(ReliefDetailFinishing, MissedSpotsOnADownSampledGrid) {
    // 1600 x 800 pixels over 40 x 20 mm with a narrow groove the 6 mm ball misses.
    Design d;
    d.project.job.width = 60;
    d.project.job.height = 40;
    d.project.job.thickness = 20;
    // Columns 790 to 809 run from x = 19.75 to 20.25. Resting on the rims of that slot, the ball
    // sinks in by only about 0.01 mm (3 - sqrt(9 - 0.0625)) of the 3 mm depth.
    const auto map = quarn::testing::mapOf(1600, 800, [](auto c, auto) { return c >= 790 && c < 810 ? 0.0f : 1.0f; });
    const Uuid frame = d.addModel(map, {0, 0, 40, 20}, 3);
    const Uuid other = d.addModel(quarn::testing::flat(40, 20, 1.0f), {45, 0, 55, 5}, 3);
    const ReliefSurface s(d.project, {frame, other});
    Tool ball = quarn::testing::bit(ToolType::ballNose, 6);
    const auto r = Relief3DDetailStrategy::unreachedMask(s, ball, 1.0, std::nullopt);
    ASSERT_EQ(r.parts.size(), 1u);  // the flat model misses nothing
    EXPECT_EQ(r.parts[0].width, 800);
    EXPECT_EQ(r.parts[0].height, 400);
    EXPECT_EQ(r.parts[0].rect, (Rect2{0, 0, 40, 20}));
    EXPECT_TRUE(r.covers({20, 10}));
    EXPECT_FALSE(r.covers({5, 10}));
    // Grown by 1 mm: a point 1 mm past the groove's wall is in, 3 mm past it is out.
    EXPECT_TRUE(r.covers({20.25 + 0.9, 10}));
    // The grown region ends near x = 21.25. The point above, at 21.15, is two cells inside it, and
    // this one is 2 mm beyond, so rounding to cells decides neither.
    EXPECT_FALSE(r.covers({20.25 + 3, 10}));
}
