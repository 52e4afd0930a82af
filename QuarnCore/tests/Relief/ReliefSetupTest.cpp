/*
 * Checks what happens before a 3D toolpath is cut: finding the model among the selected paths,
 * settling the floor around it, and refusing jobs that cannot be machined. SetupDesign builds a
 * small project and turns a spec into a ToolpathInput; setUp hands that to Relief3D::surface and
 * collects the surface, the error and the warnings in one result. A finishing toolpath can take
 * its floor from a roughing stored in the same project, so the order in which tests add toolpaths
 * matters. Full messages are compared, since the user acts on their wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnCore/Relief/Relief3D.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::Design;

namespace {

// The messages used by these tests are kept as whole strings, so a change of wording must be made
// here too.
const std::string noModel =
    "This toolpath needs a 3D model. Import one with File → Import 3D Model…, then select its frame.";
const std::string shallowFloor =
    "The floor is shallower than the model's base, so the model is cut down to the floor only.";
const std::string ignored =
    "Only 3D model frames are machined; other selected vectors were ignored (only closed ones limit where it cuts).";

// A 20 x 10 mm model of `depth` mm whose heights ramp along x, in material of `thickness`.
struct SetupDesign {
    Design d;
    Uuid frame;
    explicit SetupDesign(double depth, double thickness = 20) {
        d.project.job.width = 60;
        d.project.job.height = 40;
        d.project.job.thickness = thickness;
        d.project.job.units = Units::millimeters;
        // Dividing by 39, the last column's index, makes the ramp run from exactly 0 to exactly 1.
        // The lowest column therefore lies at the model's full depth.
        frame = d.addModel(quarn::testing::mapOf(40, 20, [](auto c, auto) { return static_cast<float>(c) / 39.f; }),
                           {10, 10, 30, 20}, depth);
    }
    // The spec is only returned, not stored in the project. A test that needs other toolpaths to
    // find it must push it there itself.
    ToolpathSpec spec(const std::string& kind, std::vector<Uuid> ids, double diameter = 6) const {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = ToolpathKind(kind);
        s.tool = quarn::testing::bit(ToolType::endMill, diameter, 90, 0, "Six");
        s.tool.stepdown = 3;
        s.pathIDs = std::move(ids);
        return s;
    }
    ToolpathInput input(const ToolpathSpec& s) const {
        std::vector<ToolpathInput::Loop> closed, open;
        for (const VectorPath& p : d.project.pathsWithIDs(s.pathIDs)) {
            // Paths are cleaned first and then sorted by whether they are closed, because closed
            // loops can limit the cut while open ones cannot.
            const VectorPath c = p.cleaned(1e-6);
            (c.closed() ? closed : open).push_back(c.points());
        }
        return ToolpathInput(s, d.project, closed, open, 0.05);
    }
};

struct SetupOutcome {
    std::optional<ReliefSurface> surface;
    std::string error;
    std::vector<std::string> warnings;
};

// Warnings are filled through a reference, so those given before a throw are kept. Only
// ToolpathError is turned into text; another exception leaves this function and fails the test.
SetupOutcome setUp(const SetupDesign& sd, const ToolpathSpec& s) {
    SetupOutcome out;
    try {
        out.surface = Relief3D::surface(sd.input(s), out.warnings);
    } catch (const ToolpathError& e) {
        out.error = e.what();
    }
    return out;
}

} // namespace

TEST(ReliefSetup, NoModelFails) {
    SetupDesign sd(5);
    // The box is a closed path and would do as a boundary, but without a model frame there is
    // nothing to machine.
    const Uuid box = sd.d.addBox(0, 0, 5, 5);
    const auto o = setUp(sd, sd.spec("3d-rough", {box}));
    EXPECT_EQ(o.error, noModel);
}

TEST(ReliefSetup, FloorSettingsOfRoughingAndFinishing) {
    // The depth of 10 mm puts the model's base at -10, the value the floors below are measured
    // against.
    SetupDesign sd(10);
    const Uuid box = sd.d.addBox(5, 5, 50, 30);
    ToolpathSpec rough = sd.spec("3d-rough", {sd.frame, box});
    rough.parameters.set("clearAround", "board");
    rough.parameters.set("backgroundDepth", 4.0);
    rough.parameters.set("allowance", 0.5);
    {
        const auto o = setUp(sd, rough);
        ASSERT_TRUE(o.surface) << o.error;
        ASSERT_TRUE(o.surface->background);
        EXPECT_EQ(o.surface->background->floor, -4);
        // A floor at -4 lies above the base at -10, so the model is clipped there and the user is
        // told. The comparison of the whole warning list also shows that the closed box is not
        // reported as ignored and that a 6 mm bit draws no advice.
        EXPECT_TRUE(o.surface->background->clip);
        EXPECT_FALSE(o.surface->background->band);
        EXPECT_EQ(o.warnings, std::vector<std::string>{shallowFloor});
    }
    // At the model's base: no clip, no warning.
    rough.parameters.set("backgroundDepth", 0.0);
    {
        const auto o = setUp(sd, rough);
        ASSERT_TRUE(o.surface && o.surface->background);
        EXPECT_DOUBLE_EQ(o.surface->background->floor, -10);
        EXPECT_FALSE(o.surface->background->clip);
        EXPECT_TRUE(o.warnings.empty());
    }
    // Stored only now, with the floor depth already set back to 0. From here on the finishing can
    // find the roughing through the project.
    sd.d.project.toolpaths.mutate().push_back(rough);
    // The finishing names the same paths in the other order.
    ToolpathSpec finish = sd.spec("3d-finish", {box, sd.frame});
    {
        const auto settings = Relief3D::background(sd.input(finish));
        ASSERT_TRUE(settings);
        // The finishing sets no floor of its own and takes over the roughing's depth of 0 and
        // allowance of 0.5.
        EXPECT_EQ(*settings, (Relief3D::FloorSettings{0, 0.5, false}));
        const auto o = setUp(sd, finish);
        ASSERT_TRUE(o.surface && o.surface->background);
        EXPECT_DOUBLE_EQ(*o.surface->background->band, 13);  // 2 x 6 + 0.5 + 0.5
        EXPECT_TRUE(o.warnings.empty());  // a finishing never gets the whole-board advice
    }
    // "same" with a roughing that does not clear: no floor; "off": none either; "board": its own depth.
    ToolpathSpec other = sd.spec("3d-finish", {sd.frame});
    EXPECT_FALSE(Relief3D::background(sd.input(other)));
    finish.parameters.set("clearAround", "off");
    EXPECT_FALSE(Relief3D::background(sd.input(finish)));
    finish.parameters.set("clearAround", "board");
    finish.parameters.set("backgroundDepth", 7.0);
    EXPECT_EQ(*Relief3D::background(sd.input(finish)), (Relief3D::FloorSettings{7, 0.5, false}));
    // A detail toolpath gets no floor, even with the same selection as the roughing that clears
    // one.
    EXPECT_FALSE(Relief3D::background(sd.input(sd.spec("3d-detail", {sd.frame, box}))));
}

TEST(ReliefSetup, WholeBoardAdviceBySize) {
    SetupDesign sd(5);
    // The limit is 3 mm and exclusive: 2.99 still draws the advice and 3 does not.
    for (const auto& [diameter, warns] : std::vector<std::pair<double, bool>>{{2, true}, {2.99, true}, {3, false}}) {
        ToolpathSpec rough = sd.spec("3d-rough", {sd.frame}, diameter);
        rough.parameters.set("clearAround", "board");
        const auto o = setUp(sd, rough);
        ASSERT_TRUE(o.surface) << o.error;
        if (warns) {
            ASSERT_EQ(o.warnings.size(), 1u);
            EXPECT_EQ(o.warnings[0], "Clearing the whole board with a " + Units(Units::millimeters).format(diameter) +
                                         " mm bit takes a long time: a larger end mill (6 mm, 1/4\") clears it much "
                                         "faster.");
        } else {
            EXPECT_TRUE(o.warnings.empty());
        }
    }
    // The bit's diameter is stored in millimetres whatever the job's units are, and is converted
    // for the message: 2 / 25.4 = 0.0787 in.
    sd.d.project.job.units = Units::inches;
    ToolpathSpec rough = sd.spec("3d-rough", {sd.frame}, 2);
    rough.parameters.set("clearAround", "board");
    EXPECT_EQ(setUp(sd, rough).warnings.at(0),
              "Clearing the whole board with a 0.0787 in bit takes a long time: a larger end mill (6 mm, 1/4\") "
              "clears it much faster.");
}

TEST(ReliefSetup, SelectedVectorsBesideTheFrame) {
    SetupDesign sd(5);
    // An open line cannot enclose an area, so it is reported as ignored. The closed rectangle
    // below becomes the cutting boundary without a warning.
    const Uuid line = sd.d.addPath({{0, 0}, {5, 5}}, false);
    const Uuid rect = sd.d.addBox(12, 12, 25, 18);
    {
        const auto o = setUp(sd, sd.spec("3d-rough", {sd.frame, line}));
        ASSERT_TRUE(o.surface);
        EXPECT_EQ(o.warnings, std::vector<std::string>{ignored});
    }
    {
        const ToolpathSpec s = sd.spec("3d-rough", {sd.frame, rect});
        const auto o = setUp(sd, s);
        EXPECT_TRUE(o.warnings.empty());
        const auto b = Relief3D::boundary(sd.input(s), *o.surface);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0], quarn::testing::box(12, 12, 25, 18));
    }
    // A path grouped with the frame belongs to the model.
    const Uuid group = Uuid::random();
    const Uuid grouped = sd.d.addPath({{1, 1}, {2, 2}}, false);
    for (std::size_t i = 0; i < sd.d.project.paths.size(); ++i) {
        VectorPath& p = sd.d.project.paths.mutableAt(i);
        // Sharing a group id with the frame is what ties the open path to the model. The same kind
        // of path without a group was reported above.
        if (p.id == sd.frame || p.id == grouped) p.groupID = group;
    }
    EXPECT_TRUE(setUp(sd, sd.spec("3d-rough", {sd.frame, grouped})).warnings.empty());
}

TEST(ReliefSetup, MaterialAndFluteChecks) {
    struct Case {
        double depth, thickness, flute;
        std::optional<double> floorDepth;
        std::string error;
    };
    // Each limit is tried at equality and just beyond or short of it. A 12 mm model fits 12 mm
    // material but not 11.99 mm, an 18 mm floor fits 18 mm material, and a 10 mm flute is enough
    // for a 10 mm model. A flute length of 0 switches that check off, as the first row passes with
    // a 12 mm model.
    const Case cases[] = {
        {12, 12, 0, std::nullopt, ""},
        {12, 11.99, 0, std::nullopt,
         "The model is 12.00 mm deep but the material is only 11.99 mm thick. Make it shallower (its Depth in the "
         "inspector, or a smaller size with proportions locked) or use thicker material."},
        {10, 18, 0, 20.0,
         "The floor around the model is 20.00 mm deep but the material is only 18.00 mm thick. Set a shallower Floor "
         "depth (0 = the model's base)."},
        {10, 18, 0, 18.0, ""},
        {10, 18, 5, std::nullopt,
         "The model is 10.00 mm deep but \u201CSix\u201D only cuts 5.00 mm deep (its flute length): the shank would "
         "rub. Use a longer bit or make the model shallower."},
        {10, 18, 10, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SetupDesign sd(c.depth, c.thickness);
        ToolpathSpec s = sd.spec("3d-rough", {sd.frame});
        s.tool.fluteLength = c.flute;
        if (c.floorDepth) {
            s.parameters.set("clearAround", "board");
            s.parameters.set("backgroundDepth", *c.floorDepth);
        }
        EXPECT_EQ(setUp(sd, s).error, c.error);
    }
}
