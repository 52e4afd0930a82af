/*
 * Exercises the sample plug-in at three levels. One test loads it into a full host beside other
 * plug-ins and checks the order of what they publish. Others call the star tool, border command
 * and bore strategy directly and compare geometry, messages and warnings with values worked out by
 * hand. The last one runs the bore through the generator and the G-code writer, then parses the
 * program back to see where the bit really goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnKit/Design/ShapeTools.h"
#include "QuarnKit/Plugins/CorePluginAdapter.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnKit/tests/fixtures/HostFakes.h"
#include "QuarnSamplePlugin/BorderCommand.h"
#include "QuarnSamplePlugin/HelicalBoreStrategy.h"
#include "QuarnSamplePlugin/SamplePlugin.h"
#include "QuarnSamplePlugin/StarTool.h"
#include "QuarnTexturePlugin/TexturePlugin.h"

namespace quarn {
namespace {

using namespace quarn::testing;

// The application's text tool stands outside the kit.
class StandInTextTool : public DesignTool {
public:
    std::string id() const override { return "text"; }
    std::string label() const override { return "Text"; }
    std::string symbol() const override { return "textformat"; }
    std::string hint() const override { return ""; }
};

// Implements the narrower core interface, so the host can take it only through CorePluginAdapter.
// Its single stub strategy shows where an adapted plug-in's contribution lands.
class CoreOnly : public CorePlugin {
public:
    std::string id() const override { return "com.example.core"; }
    std::string name() const override { return "Core Only"; }
    void registerToolpaths(ToolpathRegistry& toolpaths, PostProcessorRegistry&) override {
        toolpaths.registerStrategy(std::make_shared<StubStrategy>("com.example.core.strategy"));
    }
};

TEST(SampleHost, StartUpPublishesContributionsInActivationOrder) {
    ToolpathRegistry toolpaths(true);
    PostProcessorRegistry posts(true);
    ImporterRegistry importers(true);
    ToolImporterRegistry toolImporters;
    ImageGeneratorRegistry generators;
    ChatProviderRegistry providers;
    PluginHost host(toolpaths, posts, importers, toolImporters, generators, providers);
    // Counted before any plug-in loads, so that the plug-ins' strategies can be found by their
    // offset from the built-in ones.
    const std::size_t builtinStrategies = host.toolpathStrategies().size();
    EXPECT_EQ(builtinStrategies, ToolpathRegistry::builtinStrategies().size());
    EXPECT_EQ(host.postProcessorList().size(), posts.all().size());
    // The built-in tools and the text tool go in before the plug-ins load, which is why the star
    // is expected last.
    BuiltinDesignTools::registerIn(host.designTools());
    host.designTools().registerTool(std::make_shared<StandInTextTool>());
    // The texture plug-in comes last, as at the application's start.
    host.load({std::make_shared<SamplePlugin>(), std::make_shared<CorePluginAdapter>(std::make_shared<CoreOnly>()),
               std::make_shared<TexturePlugin>()});

    std::vector<std::string> tools;
    for (const auto& t : host.designTools().tools()) tools.push_back(t->id());
    EXPECT_EQ(tools, (std::vector<std::string>{"select", "rectangle", "circle", "ellipse", "polygon", "polyline",
                                               "text", "com.quarn.sample.star"}));
    const auto& strategies = host.toolpathStrategies();
    // Each of the three plug-ins adds one strategy, and they must follow the built-in ones in
    // loading order.
    ASSERT_EQ(strategies.size(), builtinStrategies + 3);
    EXPECT_EQ(strategies[builtinStrategies]->kind().rawValue, "com.quarn.sample.helical-bore");
    EXPECT_EQ(strategies[builtinStrategies + 1]->kind().rawValue, "com.example.core.strategy");
    EXPECT_EQ(strategies[builtinStrategies + 2]->kind().rawValue, "com.quarn.texture");
    ASSERT_EQ(host.vectorCommandList().size(), 1u);
    EXPECT_EQ(host.vectorCommandList()[0]->id(), "com.quarn.sample.border");
    ASSERT_EQ(host.loaded().size(), 3u);
    EXPECT_EQ(host.loaded()[0], (PluginHost::LoadedPlugin{"com.quarn.sample", "Quarn Sample Plugin", "1.0"}));
    EXPECT_EQ(host.loaded()[1].id, "com.example.core");
    EXPECT_EQ(host.loaded()[2].id, "com.quarn.texture");
    EXPECT_EQ(host.loaded()[2].name, "Textures");
    EXPECT_TRUE(host.canvasDecorations().all().empty());
}

// --- Star tool -----------------------------------------------------------------

TEST(StarTool, DescribesItselfAndOffersPointsAndInnerRadius) {
    StarTool tool;
    EXPECT_EQ(tool.id(), "com.quarn.sample.star");
    EXPECT_EQ(tool.label(), "Star");
    EXPECT_EQ(tool.symbol(), "star");
    EXPECT_EQ(tool.hint(), "Drag from the center outward. Set the number of points and inner radius below.");
    EXPECT_EQ(tool.points(), 5);
    EXPECT_EQ(tool.innerRatio(), 0.5);
    auto options = tool.optionsView();
    ASSERT_TRUE(options);
    ASSERT_EQ(options->rows.size(), 2u);
    EXPECT_EQ(options->rows[0].title, "Points");
    EXPECT_EQ(options->rows[0].minimum, 3);
    EXPECT_EQ(options->rows[0].maximum, 32);
    EXPECT_EQ(options->rows[1].title, "Inner radius");
    EXPECT_EQ(options->rows[1].minimum, 0.1);
    EXPECT_EQ(options->rows[1].maximum, 0.9);
    EXPECT_EQ(options->rows[1].captionWidth, 36);
    EXPECT_EQ(options->rows[1].caption(0.5), "50%");
    // 0.899 * 100 is 89.9, and the caption cuts it to 89 where rounding would give 90.
    EXPECT_EQ(options->rows[1].caption(0.899), "89%");
    // Both values set below differ from the defaults of 5 and 0.5, so each setter emits exactly
    // once and the count reaches 2.
    int changed = 0;
    QObject::connect(&tool, &StarTool::optionsChanged, [&] { ++changed; });
    options->rows[0].setValue(7);
    options->rows[1].setValue(0.3);
    EXPECT_EQ(tool.points(), 7);
    EXPECT_EQ(tool.innerRatio(), 0.3);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(tool.dimensionLabel({0, 0}, {12.5, 0}, Units::millimeters), "R 12.50 mm");
}

// One row of the star table: points and ratio are what is asked for, while vertices and innerUsed
// are what must come out once the limits are applied.
struct StarCase {
    const char* name;
    int points;
    double ratio;
    std::size_t vertices;
    double innerUsed;
};

TEST(StarTool, PolygonAlternatesTipsAndValleysFromTheTip) {
    const std::vector<StarCase> cases{
        {"five points", 5, 0.5, 10, 0.5},
        {"two points draw three", 2, 0.5, 6, 0.5},
        {"a tiny ratio is held at 0.05", 4, 0.02, 8, 0.05},
        {"a large ratio is held at 0.95", 6, 1.5, 12, 0.95},
    };
    // With the tip straight above the centre, the first vertex lies at pi / 2, which is where the
    // expected angles start.
    const Vec2 centre(10, 20), tip(10, 30); // radius 10, tip straight up
    for (const StarCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = StarTool::star(centre, tip, c.points, c.ratio);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->size(), c.vertices);
        // Taken from the expected vertex count and not from the points asked for, because a
        // request for two points is drawn with three: 6 / 2 = 3.
        const std::size_t n = c.vertices / 2;
        for (std::size_t i = 0; i < v->size(); ++i) {
            const double a = std::numbers::pi / 2 + static_cast<double>(i) * std::numbers::pi / n;
            const double r = i % 2 == 0 ? 10 : 10 * c.innerUsed;
            EXPECT_NEAR((*v)[i].x, 10 + r * std::cos(a), 1e-12) << i;
            EXPECT_NEAR((*v)[i].y, 20 + r * std::sin(a), 1e-12) << i;
        }
    }
    // The drag is 1e-7 long, under the 1e-6 limit, so no star is made.
    EXPECT_FALSE(StarTool::star(centre, centre + Vec2(1e-7, 0), 5, 0.5));
}

TEST(StarTool, DraggingAddsOneClosedStar) {
    FakeDesignHost host;
    FakeCanvas canvas(host);
    StarTool tool;
    // Press, move and release go through the fake canvas like a real drag. Nothing sets the
    // options, so the star has the default five points and thus ten vertices.
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({0, 10}), canvas);
    tool.mouseUp(canvas.at({0, 10}), canvas);
    ASSERT_EQ(host.doc.paths.size(), 1u);
    EXPECT_TRUE(host.doc.paths[0].closed());
    EXPECT_EQ(host.doc.paths[0].points().size(), 10u);
    EXPECT_FALSE(host.doc.paths[0].curve().has_value());
    // The whole drag must leave a single undo step, not one for each mouse event.
    EXPECT_EQ(host.undoLabels(), std::vector<std::string>{"Draw"});
}

// --- Border command -----------------------------------------------------------

TEST(BorderCommand, DescribesItself) {
    const BorderCommand command;
    EXPECT_EQ(command.id(), "com.quarn.sample.border");
    EXPECT_EQ(command.title(), "Add Border");
    EXPECT_EQ(command.symbol(), "rectangle.dashed");
    EXPECT_EQ(command.summary(), "Draw a rectangle 10 mm around the selection.");
    EXPECT_TRUE(command.parameters().empty());
    const Project project = Project::newJob();
    // The command needs a selection: nothing selected disables it, and a single square is enough
    // to enable it.
    EXPECT_FALSE(command.isEnabledInProject({}, project));
    EXPECT_TRUE(command.isEnabledInProject({squarePath(0, 0, 1)}, project));
    EXPECT_FALSE(command.showsInContextMenu({squarePath(0, 0, 1)}, project));
}

TEST(BorderCommand, SpansEveryPathOfTheSelectionWithTheMargin) {
    const BorderCommand command;
    const Project project = Project::newJob();
    // The square covers 0 to 10 on both axes and the circle spans 45 to 55 by 25 to 35. Their
    // union is 0 to 55 by 0 to 35, and 10 mm on each side gives the corners from (-10, -10) to
    // (65, 45) expected below.
    const VectorPath a = squarePath(0, 0, 10);
    const VectorPath circle(Uuid::random(), PathCurve::circle({50, 30}, 5), true);
    ParameterValues ignored;
    // A margin of 99 is passed to show that runWithParameters ignores it; if it were used, the
    // corners would lie far outside the expected ones.
    ignored.set("margin", 99.0);
    const VectorCommandResult r = command.runWithParameters({a, circle}, project, ignored);
    ASSERT_EQ(r.added.size(), 1u);
    const VectorPath& border = r.added[0];
    EXPECT_TRUE(border.closed());
    EXPECT_FALSE(border.groupID.has_value());
    EXPECT_FALSE(border.layerID.has_value());
    EXPECT_FALSE(border.curve().has_value());
    const std::vector<Vec2> want{{-10, -10}, {65, -10}, {65, 45}, {-10, 45}};
    ASSERT_EQ(border.points().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(border.points()[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(border.points()[i].y, want[i].y, 1e-9);
    }
    EXPECT_TRUE(r.replacements.empty());
    EXPECT_TRUE(r.pluginData.empty());
    EXPECT_TRUE(r.moved.empty());
}

TEST(BorderCommand, ReportsTheMarginInTheJobsUnits) {
    const BorderCommand command;
    struct Case { Units units; const char* message; };
    // The margin itself stays in millimetres and only the message is converted: 10 / 25.4 is
    // 0.3937 inches.
    for (const Case& c : {Case{Units::millimeters, "Added a border 10 mm around the selection."},
                          Case{Units::inches, "Added a border 0.3937 in around the selection."}}) {
        Project project = Project::newJob();
        project.job.units = c.units;
        EXPECT_EQ(command.run({squarePath(0, 0, 10)}, project).message, c.message);
    }
}

TEST(BorderCommand, RefusesAnEmptySelection) {
    const BorderCommand command;
    const Project project = Project::newJob();
    // The second selection is not empty as a list, but its only path has no points. Its bounds add
    // nothing to the box, so it must fail in the same way as no selection.
    for (const auto& selection : {std::vector<VectorPath>{}, std::vector<VectorPath>{VectorPath(Uuid::random(), std::vector<Vec2>{}, false)}}) {
        try {
            command.run(selection, project);
            ADD_FAILURE() << "no error";
        } catch (const VectorCommandError& e) {
            EXPECT_EQ(e.message(), "Select the vectors to put a border around.");
        }
    }
}

// --- Helical bore --------------------------------------------------------------

TEST(HelicalBore, DeclaresItsSettings) {
    const HelicalBoreStrategy s;
    EXPECT_EQ(s.kind().rawValue, "com.quarn.sample.helical-bore");
    EXPECT_EQ(s.label(), "Helical Bore");
    EXPECT_EQ(s.symbol(), "circle.dashed");
    EXPECT_EQ(s.summary(), "Spiral an end mill down to bore a round hole larger than the bit.");
    // The strategy combines three feature flags, and 35 is 32 + 2 + 1, so exactly three bits are
    // set.
    EXPECT_EQ(s.features().rawValue, 35u);
    EXPECT_EQ(s.preferredToolType(), ToolType::endMill);
    EXPECT_EQ(s.machine(), MachineKind::router);
    EXPECT_FALSE(s.isCompanion());
    EXPECT_FALSE(s.usesBitStepover());
    const auto params = s.parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].key, "pitch");
    EXPECT_EQ(params[0].label, "Depth per revolution");
    EXPECT_EQ(params[0].kind.tag, ParameterDescriptor::Kind::length);
    EXPECT_EQ(params[1].kind.tag, ParameterDescriptor::Kind::boolean);
    EXPECT_EQ(params[0].defaultValue.doubleValue(), 1.0);
    EXPECT_EQ(params[0].range, (ParameterDescriptor::Range{0.05, 25.0}));
    EXPECT_EQ(params[0].help, "How far the bit descends on each turn around the hole.");
    EXPECT_EQ(params[0].section, "Helix");
    EXPECT_EQ(params[1].key, "finishPass");
    EXPECT_EQ(params[1].label, "Flat finishing pass at full depth");
    EXPECT_EQ(params[1].defaultValue.boolValue(), true);
    EXPECT_EQ(params[1].help, std::nullopt);
    EXPECT_EQ(params[1].section, "Helix");
    JobSetup job = Project::defaultJob();
    // The bore goes through the stock by default, so a thickness of 18 must show up both in
    // defaultCutDepth and in the spec built from it.
    job.thickness = 18;
    EXPECT_EQ(s.defaultCutDepth(job), 18);
    const ToolpathSpec spec = s.defaultSpec("Bore", Tool(), {}, job);
    EXPECT_EQ(spec.cutDepth, 18);
    EXPECT_EQ(spec.kind.rawValue, "com.quarn.sample.helical-bore");
}

// A stepdown of 0 describes a bit without a pass depth, which leaves the pitch uncapped.
Tool endMill(double diameter, double stepdown) {
    Tool t;
    t.name = "End mill";
    t.type = ToolType::endMill;
    t.diameter = diameter;
    t.stepdown = stepdown;
    return t;
}

// What one run of the strategy leaves behind: the builder's moves in cutting order and the
// warnings in the order they were raised.
struct Bore {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
};

// Runs the strategy on its own, without the generator or a registry, so the moves are just those
// that generate() adds. Exceptions pass through to the caller, which the failure test relies on.
Bore bore(std::vector<PathCurve> closed, const Tool& tool, double start, double cut, double pitch,
          bool finish = true, CutDirection direction = CutDirection::climb, std::vector<std::vector<Vec2>> open = {}) {
    ToolpathSpec spec = HelicalBoreStrategy().defaultSpec("Bore", tool, {}, Project::defaultJob());
    spec.startDepth = start;
    spec.cutDepth = cut;
    spec.direction = direction;
    spec.parameters.set("pitch", pitch);
    spec.parameters.set("finishPass", finish);
    std::vector<ToolpathInput::Loop> loops;
    // The loops must be flattened before the curves are moved into the input below. Both are
    // passed because the strategy measures a hole from its curve and falls back on the flattened
    // loop only where there is no curve.
    for (const PathCurve& k : closed) loops.push_back(k.flattened(true, curveTolerance));
    const ToolpathInput input(spec, Project::newJob(), std::move(loops), std::move(open), 0.05, std::move(closed));
    MoveBuilder builder(5, 1);
    Bore out;
    HelicalBoreStrategy().generate(input, builder, out.warnings);
    out.moves = builder.moves;
    return out;
}

PathCurve circleLoop(Vec2 c, double r) { return PathCurve::circle(c, r); }
std::vector<Vec2> rectPoints(double x, double y, double w, double h) {
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}
PathCurve rectLoop(double x, double y, double w, double h) { return PathCurve::polyline(rectPoints(x, y, w, h), true); }

// Leaves out rapids and plunges, so index 0 is the first step of the first turn and the feeds can
// be counted in multiples of the ring's size.
std::vector<Move> feeds(const std::vector<Move>& moves) {
    std::vector<Move> out;
    for (const Move& m : moves)
        if (m.kind == MoveKind::feed) out.push_back(m);
    return out;
}

TEST(HelicalBore, PitchIsCappedByTheBitsPassDepth) {
    const Vec2 c(50, 50);
    // The orbit is 10 - 3 = 7. A pitch of 5 is cut to the stepdown of 3, and 10 / 3 rounds up to 4
    // turns of 2.5 each.
    const Bore b = bore({circleLoop(c, 10)}, endMill(6, 3), 0, 10, 5);
    EXPECT_EQ(b.warnings, std::vector<std::string>{"Depth per revolution was reduced to the bit's pass depth."});
    const std::vector<Move> f = feeds(b.moves);
    // The ring is rebuilt with the same centre and orbit to learn its point count; the tolerance
    // has to match the strategy's or the counts below will differ.
    const std::size_t k = circlePoints(c, 7, 0.01).size();
    ASSERT_EQ(f.size(), 4 * k + k); // four turns, then the flat pass
    for (const Move& m : f) EXPECT_NEAR(m.to.xy().distance(c), 7, 1e-9);
    for (int t = 0; t < 4; ++t) {
        // The last feed of a turn returns to the ring's first point, which lies at x = 50 + 7 =
        // 57, having gone down by a full step.
        const Move& endOfTurn = f[(t + 1) * k - 1];
        EXPECT_NEAR(endOfTurn.to.z, -2.5 * (t + 1), 1e-9) << t;
        EXPECT_NEAR(endOfTurn.to.x, 57, 1e-9);
    }
    // The flat pass repeats the ring once more, with each of its feeds at the full depth of 10.
    for (std::size_t i = 4 * k; i < f.size(); ++i) EXPECT_NEAR(f[i].to.z, -10, 1e-12);
    EXPECT_EQ(b.moves.back().kind, MoveKind::rapid);
    EXPECT_NEAR(b.moves.back().to.z, 5, 1e-12);
}

TEST(HelicalBore, WithoutAPassDepthThePitchHoldsAndTheFlatPassCanBeLeftOut) {
    const Vec2 c(0, 0);
    // A stepdown of 0 lifts the cap, so a pitch of 1 over 10 mm makes 10 turns. With the finishing
    // pass off, the feeds end with the helix.
    const Bore b = bore({circleLoop(c, 10)}, endMill(6, 0), 0, 10, 1, false);
    EXPECT_TRUE(b.warnings.empty());
    const std::vector<Move> f = feeds(b.moves);
    const std::size_t k = circlePoints(c, 7, 0.01).size();
    ASSERT_EQ(f.size(), 10 * k);
    EXPECT_NEAR(f[k - 1].to.z, -1, 1e-9);
    EXPECT_NEAR(f.back().to.z, -10, 1e-9);
}

TEST(HelicalBore, OutlinesAreBoredToTheirInscribedCircle) {
    // The sides differ by 10, more than a tenth of the longer one, 3, so the shape is reported.
    // The shorter side sets the orbit, 20 / 2 - 3 = 7, around the centre (15, 10).
    const Bore wide = bore({rectLoop(0, 0, 30, 20)}, endMill(6, 3), 0, 3, 3);
    EXPECT_EQ(wide.warnings,
              std::vector<std::string>{"A selected shape is not round; it was bored to its inscribed circle."});
    for (const Move& m : feeds(wide.moves)) EXPECT_NEAR(m.to.xy().distance({15, 10}), 7, 1e-9);
    // Here the difference is 1 and the limit is 2.1, so the shape counts as round and no warning
    // is raised.
    const Bore nearlyRound = bore({rectLoop(0, 0, 21, 20)}, endMill(6, 3), 0, 3, 3);
    EXPECT_TRUE(nearlyRound.warnings.empty());
}

TEST(HelicalBore, AHoleTheBitsSizeIsDrilledAndASmallerOneSkipped) {
    // The hole and the bit are both 6 mm across, so the orbit is zero and the bit only plunges.
    // The four depths come from the stepdown, 10 / 3 rounded up, and not from the pitch of 1.
    const Bore drilled = bore({circleLoop({5, 5}, 3)}, endMill(6, 3), 0, 10, 1);
    EXPECT_TRUE(drilled.warnings.empty());
    std::vector<double> plungeDepths;
    for (const Move& m : drilled.moves) {
        if (m.kind == MoveKind::feed) ADD_FAILURE() << "a drilled hole has no feeds";
        if (m.kind == MoveKind::plunge) {
            EXPECT_NEAR(m.to.xy().distance({5, 5}), 0, 1e-9);
            plungeDepths.push_back(m.to.z);
        }
    }
    ASSERT_EQ(plungeDepths.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(plungeDepths[i], -2.5 * (i + 1), 1e-9);

    // An orbit of 2.95 - 3 = -0.05 is beyond the rounding allowance. With the only hole skipped,
    // the strategy returns before making any move, not even a retract.
    const Bore skipped = bore({circleLoop({5, 5}, 2.95)}, endMill(6, 3), 0, 10, 1);
    EXPECT_EQ(skipped.warnings, std::vector<std::string>{"A hole is smaller than the bit and was skipped."});
    EXPECT_TRUE(skipped.moves.empty());
}

TEST(HelicalBore, HolesAreCutNearestFirst) {
    // Given out of order on purpose. From x = 10 the hole at 60 is 50 away and the one at 100 is
    // 90 away, so the expected order is 10, 60, 100.
    const std::vector<Vec2> centres{{100, 0}, {10, 0}, {60, 0}};
    std::vector<PathCurve> loops;
    for (Vec2 c : centres) loops.push_back(circleLoop(c, 5));
    const Bore b = bore(loops, endMill(6, 3), 0, 3, 3);
    std::vector<double> order;
    for (const Move& m : b.moves)
        if (m.kind == MoveKind::plunge) order.push_back(std::round(m.to.x - 2));
    EXPECT_EQ(order, (std::vector<double>{10, 60, 100}));
}

TEST(HelicalBore, ConventionalRunsClockwiseAndClimbCounterClockwise) {
    // The hole is centred on the origin, so the cross product of two successive positions is
    // positive for a counter-clockwise step and negative for a clockwise one. Multiplying by the
    // sign lets one check serve both directions.
    for (const auto& [direction, sign] : {std::pair{CutDirection::climb, 1.0}, {CutDirection::conventional, -1.0}}) {
        const Bore b = bore({circleLoop({0, 0}, 10)}, endMill(6, 3), 0, 3, 3, false, direction);
        const std::vector<Move> f = feeds(b.moves);
        ASSERT_GT(f.size(), 3u);
        for (std::size_t i = 1; i < f.size(); ++i)
            EXPECT_GT(sign * f[i - 1].to.xy().cross(f[i].to.xy()), 0) << i;
    }
}

TEST(HelicalBore, FailuresAndTheOpenPathWarning) {
    const std::vector<Vec2> line{{0, 0}, {10, 0}};
    try {
        // An open line alone is not enough: the missing closed outlines raise the error before the
        // open path is even considered.
        bore({}, endMill(6, 3), 0, 10, 1, true, CutDirection::climb, {line});
        ADD_FAILURE() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_EQ(e.kind(), ToolpathError::Kind::needsClosedVectors);
    }
    try {
        // Start and cut are both 5, leaving nothing to remove, so the spec is refused although the
        // outline itself is fine.
        bore({circleLoop({0, 0}, 10)}, endMill(6, 3), 5, 5, 1);
        ADD_FAILURE() << "no error";
    } catch (const ToolpathError& e) {
        EXPECT_EQ(e.kind(), ToolpathError::Kind::invalid);
        EXPECT_STREQ(e.what(), "Cut depth must be below the start depth.");
    }
    // With a closed outline present, the same line only causes a warning. It comes first because
    // open paths are looked at before the holes are measured.
    const Bore b = bore({circleLoop({0, 0}, 10)}, endMill(6, 3), 0, 3, 1, true, CutDirection::climb, {line});
    EXPECT_EQ(b.warnings.front(), "Open vectors were ignored.");
}

// Every point the bit's edge reaches below the material top, read back from the
// G-code, stays inside its hole.
TEST(HelicalBore, GrblProgramKeepsTheBitInsideTheHoles) {
    struct Hole {
        Vec2 centre;
        double radius;
    };
    // The bit's radius is 3.175, so the orbits are 6.825, 3.325 and 0.825. All are well above the
    // drilling limit, so each hole is spiralled.
    const std::vector<Hole> holes{{{30, 30}, 10}, {{80, 30}, 6.5}, {{30, 80}, 4}};
    Project project = Project::newJob();
    project.job.units = Units::millimeters;
    // The spec names its paths by id, so each path must be in the project and its id in this list.
    std::vector<Uuid> ids;
    for (const Hole& h : holes) {
        const VectorPath p(Uuid::random(), PathCurve::circle(h.centre, h.radius), true);
        ids.push_back(p.id);
        project.paths.push_back(p);
    }
    // A 30 × 20 rectangle is bored to the 20 mm circle at its centre.
    const VectorPath rect(Uuid::random(), rectPoints(70, 70, 30, 20), true);
    ids.push_back(rect.id);
    project.paths.push_back(rect);
    // The holes as they should be cut. The rectangle is replaced by a circle of radius 10 at (85,
    // 80), half its shorter side.
    const std::vector<Hole> cut{holes[0], holes[1], holes[2], {{85, 80}, 10}};

    ToolpathRegistry registry;
    // The strategy is registered by hand because the generator finds it through the registry, by
    // the kind stored in the spec.
    registry.registerStrategy(std::make_shared<HelicalBoreStrategy>());
    const double bitRadius = 3.175;
    for (const CutDirection direction : {CutDirection::climb, CutDirection::conventional}) {
        ToolpathSpec spec = HelicalBoreStrategy().defaultSpec("Bore", endMill(2 * bitRadius, 2), ids, project.job);
        spec.startDepth = 0;
        spec.cutDepth = 6;
        spec.direction = direction;
        // Below the stepdown of 2, so the pitch is kept: 6 mm at 1.5 per turn takes 4 turns.
        spec.parameters.set("pitch", 1.5);
        const ToolpathResult result = ToolpathGenerator::generate(spec, project, registry);
        ASSERT_FALSE(result.moves.empty());
        const std::string gcode = PostProcessor::grblMM().render(project.job, {PostToolpath{spec, result}});
        const auto segments = GcodeMotion::parse(gcode, GcodeMotion::Start{});
        std::size_t checked = 0;
        for (const MotionSegment& s : segments) {
            if (s.kind == MotionSegment::Kind::dwell) continue;
            std::vector<Vec3> samples{s.start, s.end};
            // An arc can bulge out between its ends, so testing only those could miss a cut into
            // the wall. 63 points in between are added, turning evenly through the sweep while Z
            // changes in proportion.
            if (s.center) {
                const Vec2 c = s.center->xy();
                const double r = s.start.xy().distance(c);
                const double a0 = std::atan2(s.start.y - c.y, s.start.x - c.x);
                const double sweep = s.sweep();
                for (int i = 1; i < 64; ++i) {
                    const double t = i / 64.0;
                    samples.emplace_back(c + Vec2(std::cos(a0 + sweep * t), std::sin(a0 + sweep * t)) * r,
                                         s.start.z + (s.end.z - s.start.z) * t);
                }
            }
            for (const Vec3& p : samples) {
                // Moves at or above the material's top cannot cut, and they are the ones that
                // cross between holes, so they are left out.
                if (p.z >= -1e-9) continue;
                // The program does not say which hole a point belongs to, so the point is held
                // against the hole with the closest centre.
                const Hole* nearest = &cut[0];
                for (const Hole& h : cut)
                    if (p.xy().distance(h.centre) < p.xy().distance(nearest->centre)) nearest = &h;
                // The bit's edge reaches its radius beyond its centre. In a hole of radius 10 the
                // centre may therefore be at most 6.845 away, including the 0.02 of slack.
                EXPECT_LE(p.xy().distance(nearest->centre) + bitRadius, nearest->radius + 0.02)
                    << "line " << s.line << " at " << p.x << ", " << p.y;
                ++checked;
            }
        }
        // Guards against passing for want of data: if parsing gave no points below the top, none
        // of the checks above would have run. The count starts afresh for each direction.
        EXPECT_GT(checked, 100u);
    }
}

} // namespace
} // namespace quarn
