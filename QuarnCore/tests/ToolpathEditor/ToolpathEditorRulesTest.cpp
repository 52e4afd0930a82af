/*
 * Checks the rules behind the toolpath editor: the size of its sheet, the clamping of a draft,
 * merging with library edits, which parameter rows show, depth overrun, the keys that restart
 * checks, and the spacing and zoom of pictures. Several tests send a table of cases through one
 * function, with a text per row that names the case on failure. DeclaringStrategy lets a test
 * choose features, parameters and hidden keys, so a rule can be tried without a real strategy's
 * other settings. Passing a null strategy covers a toolpath whose kind has no strategy to ask.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Project/SurfaceDetail.h"
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;
namespace R = quarn::ToolpathEditorRules;

namespace {

// The tests tell parameters apart by key, so the key also fills the second argument.
ParameterDescriptor lengthParameter(std::string key, std::optional<std::string> section = std::nullopt) {
    return ParameterDescriptor::length(key, key, 1, ParameterDescriptor::Range{0, 100}, {}, {}, std::move(section));
}

// Declares what a test needs and hides the keys it is told to.
class DeclaringStrategy : public ToolpathStrategy {
public:
    DeclaringStrategy(std::uint32_t features, std::vector<ParameterDescriptor> params, std::set<std::string> hidden = {})
        : features_(features), params_(std::move(params)), hidden_(std::move(hidden)) {}
    ToolpathKind kind() const override { return ToolpathKind{"declaring"}; }
    std::string label() const override { return "Declaring"; }
    std::string symbol() const override { return "square"; }
    SpecFeatures features() const override { return {features_}; }
    std::vector<ParameterDescriptor> parameters() const override { return params_; }
    // Ignores the spec, so the same keys are hidden whatever the draft holds.
    std::set<std::string> hiddenParameters(const ToolpathSpec&) const override { return hidden_; }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}

private:
    std::uint32_t features_;
    std::vector<ParameterDescriptor> params_;
    std::set<std::string> hidden_;
};

// Each call makes a new id, so two calls give two different tools even though their numbers agree.
// A test that needs the same bit twice has to copy it.
Tool routerBit() {
    Tool t;
    t.id = Uuid::random();
    t.name = "1/4 in end mill";
    t.diameter = 6.35;
    t.stepdown = 2;
    t.stepover = 0.4;
    t.feedRate = 1000;
    t.plungeRate = 300;
    t.spindleRPM = 18000;
    return t;
}

} // namespace

TEST(ToolpathEditorSheet, HeightFollowsTheWindowAndScreenWithinItsBounds) {
    // The rows fit the window's height less 100, held between 560 and 940, then capped at the
    // screen's height less 40, with 400 as the last floor. A 1200 window gives 1100, held to 940,
    // and an 800 screen cuts that to 760. A 420 screen would leave 380, so 400 wins.
    struct Case {
        const char* what;
        std::optional<double> window, screen;
        double height;
    } cases[] = {
        {"no window, no screen", std::nullopt, std::nullopt, 620},
        {"700 pt window on a large screen", 700, 1400, 600},
        {"small window keeps 560", 500, 1400, 560},
        {"420 pt screen: the floor wins", std::nullopt, 420, 400},
        {"tall window and screen stop at 940", 1600, 1600, 940},
        {"screen below the window", 1200, 800, 760},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(R::sheetHeight(c.window, c.screen), c.height) << c.what;

    const R::SheetSize picture = R::sheetSize(true, 600);
    EXPECT_EQ(picture, (R::SheetSize{900, 1600, 940, 680, 1200, 680}));
    EXPECT_EQ(R::sheetSize(true, 900).idealHeight, 900);
    // Minimum and maximum agree in both directions, which pins this sheet to 480 wide and to the
    // height passed in.
    const R::SheetSize other = R::sheetSize(false, 600);
    EXPECT_EQ(other.minWidth, 480);
    EXPECT_EQ(other.maxWidth, 480);
    EXPECT_EQ(other.minHeight, 600);
    EXPECT_EQ(other.maxHeight, 600);
}

TEST(ToolpathEditorSheet, SanitizeClampsDepthsTabsAndBits) {
    const DeclaringStrategy plain(SpecFeatures::depthRange | SpecFeatures::tabs, {});
    const DeclaringStrategy flat(SpecFeatures::flatDepth, {});
    // With a depth range the cut stays at least 0.01 below the start, so a start of 2 turns a cut
    // of 1 into 2.01; a flat depth only has to reach 0. Tab thickness is raised to 0.1 but never
    // exceeds the cut, so with a cut of 0.05 the tabs become 0.05 too.
    struct Case {
        const char* what;
        const ToolpathStrategy* strategy;
        double start, cut, tabs, expectCut, expectTabs;
    } cases[] = {
        {"cut above start", &plain, 2, 1, 0.5, 2.01, 0.5},
        {"tabs above a shallow cut", &plain, 0, 0.05, 0.5, 0.05, 0.05},
        {"tabs below their floor", &plain, 0, 3, 0.02, 3, 0.1},
        {"flat depth may be 0", &flat, 2, -1, 0.5, 0, 0.5},
        {"no strategy: cut still follows start", nullptr, 1, 0.2, 0.5, 1.01, 0.5},
    };
    for (const Case& c : cases) {
        ToolpathSpec s;
        s.kind = ToolpathKind{"declaring"};
        s.tool = routerBit();
        s.startDepth = c.start;
        s.cutDepth = c.cut;
        s.tabs.enabled = true;
        s.tabs.thickness = c.tabs;
        // An empty optional stands for a toolpath without a separate clearance bit.
        std::optional<Tool> none;
        R::sanitize(s, none, c.strategy, true);
        EXPECT_NEAR(s.cutDepth, c.expectCut, 1e-12) << c.what;
        EXPECT_NEAR(s.tabs.thickness, c.expectTabs, 1e-12) << c.what;
    }

    // NaN compares false with everything, so an ordinary clamp would let it through. These fields
    // check that it is replaced by a usable number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ToolpathSpec s;
    s.tool = routerBit();
    s.startDepth = nan;
    s.cutDepth = nan;
    s.vStepover = 0;
    s.peckDepth = -1;
    s.tool.stepdown = 0;
    s.tool.diameter = nan;
    s.tool.feedRate = 0;
    s.tool.plungeRate = -5;
    s.tool.stepover = 2;
    Tool clearance = routerBit();
    // Below the 0.1 that the main bit's diameter is raised to, so it shows that this floor isn't
    // applied to the clearance bit.
    clearance.diameter = 0.01;
    clearance.stepover = nan;
    clearance.feedRate = nan;
    std::optional<Tool> end = clearance;
    R::sanitize(s, end, &plain, true);
    EXPECT_EQ(s.startDepth, 0);
    // The start is repaired first, from NaN to 0, and the cut then follows it at 0 + 0.01.
    EXPECT_EQ(s.cutDepth, 0.01);
    EXPECT_EQ(s.vStepover, 0.02);
    EXPECT_EQ(s.peckDepth, 0);
    EXPECT_EQ(s.tool.stepdown, 0.05);
    EXPECT_EQ(s.tool.diameter, 0.1);
    EXPECT_EQ(s.tool.feedRate, 1);
    EXPECT_EQ(s.tool.plungeRate, 1);
    EXPECT_EQ(s.tool.stepover, 0.95);
    EXPECT_EQ(end->diameter, 0.01) << "the end mill's size is its own";
    EXPECT_EQ(end->stepover, 0.05) << "the end mill clears the area, at 5 % at the finest";
    EXPECT_EQ(end->feedRate, 1);

    // The bit keeps the stepover its strategy cuts with: a pocket cuts 3 % at 5 %.
    const PocketStrategy pocket;
    // The lower bound depends on the strategy and the upper one of 0.95 doesn't: 0.03 stays as
    // typed for the plain strategy but becomes 0.05 for a pocket, and 0.001 rises to 0.01 for the
    // plain one.
    struct Stepover {
        const ToolpathStrategy* strategy;
        double typed, kept;
    } stepovers[] = {{&plain, 0.03, 0.03}, {&plain, 0.001, 0.01}, {&pocket, 0.03, 0.05}, {&pocket, 0.4, 0.4},
                 {&pocket, 1.2, 0.95}, {nullptr, 0.03, 0.03}};
    for (const Stepover& c : stepovers) {
        ToolpathSpec spec;
        spec.tool = routerBit();
        spec.tool.stepover = c.typed;
        std::optional<Tool> none;
        R::sanitize(spec, none, c.strategy, true);
        EXPECT_DOUBLE_EQ(spec.tool.stepover, c.kept) << c.typed << (c.strategy == &pocket ? " pocket" : "");
    }
}

TEST(ToolpathEditorSheet, ZStepIsZeroedOnlyForALaserWithoutZThatDeclaresIt) {
    const std::string zKey = LaserParameters::zStep().key;
    const DeclaringStrategy declares(SpecFeatures::passes, {LaserParameters::zStep()});
    const DeclaringStrategy silent(SpecFeatures::passes, {});
    struct Case {
        const char* what;
        const ToolpathStrategy* strategy;
        bool laser, hasZ, zeroed;
    } cases[] = {
        {"laser without Z", &declares, true, false, true},
        {"laser with Z", &declares, true, true, false},
        {"router", &declares, false, false, false},
        {"undeclared", &silent, true, false, false},
    };
    for (const Case& c : cases) {
        ToolpathSpec s;
        s.tool = c.laser ? Tool::laser("Burn", "Wood", 0.5, 1200, 0.1) : routerBit();
        // Set in every case, even where the strategy doesn't declare the key, so the last row
        // shows that the declaration decides and not the stored value.
        s.parameters.set(zKey, -1.5);
        std::optional<Tool> none;
        R::sanitize(s, none, c.strategy, c.hasZ);
        // The fallback of 99 keeps a missing value from passing as zeroed: the key must still be
        // there and hold 0.
        EXPECT_EQ(s.parameters.doubleValue(zKey, 99) == 0, c.zeroed) << c.what;
    }
}

TEST(ToolpathEditorSheet, LibraryEditsMergeKeepingTheFeedsTheEditorChanged) {
    const Tool before = routerBit();
    Tool library = before;
    library.feedRate = 900;
    library.name = "Renamed";

    Tool draft = before;
    draft.feedRate = 1200;
    // A three-way merge with the bit as it was when the library was opened as its base. The
    // draft's feed differs from the base, so 1200 beats the library's 900; the draft's name
    // doesn't, so the library's new name comes in.
    const auto merged = R::mergeLibraryEdits(draft, before, library);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->feedRate, 1200);
    EXPECT_EQ(merged->name, "Renamed");

    const auto untouched = R::mergeLibraryEdits(before, before, library);
    ASSERT_TRUE(untouched);
    // With no change in the draft, the library's feed is taken as well.
    EXPECT_EQ(untouched->feedRate, 900);

    // An empty result means there is nothing to merge, so the caller keeps its draft.
    EXPECT_FALSE(R::mergeLibraryEdits(draft, before, before)) << "library unchanged";
    EXPECT_FALSE(R::mergeLibraryEdits(draft, before, std::nullopt)) << "bit deleted from the library";
    EXPECT_FALSE(R::mergeLibraryEdits(draft, std::nullopt, library)) << "library never opened";
}

TEST(ToolpathEditorRows, VisibleParametersDropEditorOwnedAndHiddenKeys) {
    std::vector<ParameterDescriptor> params;
    // Declares every key the editor owns, so that the lists below can only be right if each one is
    // dropped.
    for (const std::string& key : R::editorOwned()) params.push_back(lengthParameter(key));
    params.push_back(lengthParameter("allowance", "Wall"));
    params.push_back(lengthParameter("secret"));
    params.push_back(LaserParameters::zStep());
    const DeclaringStrategy s(SpecFeatures::depthRange, params, {"secret"});
    ToolpathSpec spec;
    const auto keysOf = [](const std::vector<ParameterDescriptor>& list) {
        std::vector<std::string> keys;
        for (const auto& d : list) keys.push_back(d.key);
        return keys;
    };
    EXPECT_EQ(keysOf(R::visibleParameters(&s, spec, true)),
              (std::vector<std::string>{"allowance", LaserParameters::zStep().key}));
    // Without a Z axis the Z step row goes too, though the strategy declares it and doesn't hide
    // it.
    EXPECT_EQ(keysOf(R::visibleParameters(&s, spec, false)), (std::vector<std::string>{"allowance"}));
    // Fixes the size of the set. The loop above follows whatever the set contains and wouldn't
    // notice a key added or taken away.
    EXPECT_EQ(R::editorOwned().size(), 7u);
    EXPECT_TRUE(R::parameterKeys(&s).contains("secret")) << "hidden keys are still declared";
    EXPECT_TRUE(R::visibleParameters(nullptr, spec, true).empty());
    // A missing strategy counts as one with a depth range, in line with sanitize, where the cut
    // still follows the start.
    EXPECT_EQ(R::features(nullptr), SpecFeatures{SpecFeatures::depthRange});
    spec.kind = ToolpathKind{"com.example.gone"};
    // With no strategy to give a label, the raw kind is shown.
    EXPECT_EQ(R::kindLabel(nullptr, spec), "com.example.gone");
}

TEST(ToolpathEditorRows, ZeroValueIsTheDeepestFramedModelWithItsEmboss) {
    Project p;
    const auto frame = [&p](double x) {
        const Uuid id = Uuid::random();
        p.paths.push_back(VectorPath(id, PathCurve::polyline({{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}}, true), true));
        return id;
    };
    // Three separate squares, 10 wide and 20 apart. No model is placed in the third, so selecting
    // it must add nothing to the result.
    const Uuid a = frame(0), b = frame(20), loose = frame(40);
    PlacedModel six(Uuid::random(), a, {}, 6, "six");
    PlacedModel four(Uuid::random(), b, {}, 4, "four");
    SurfaceDetail raised;
    raised.carve = SurfaceDetail::Carve::emboss;
    raised.height = 2;
    // The detail has to be added before the next statement, which copies the models into the
    // project.
    four.details.push_back(raised);
    p.models.mutate() = {six, four};

    const std::set<std::string> keys{Relief3DRoughingStrategy::backgroundDepth.key};
    ToolpathSpec spec;
    spec.pathIDs = {loose, b, a};
    const auto values = R::routerZeroValues(keys, spec, p);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values.at(Relief3DRoughingStrategy::backgroundDepth.key), 6);

    EXPECT_TRUE(R::routerZeroValues({}, spec, p).empty()) << "no roughing floor declared";
    // A model with a negative depth yields no value at all, not a negative or zero one.
    p.models.mutate() = {PlacedModel(Uuid::random(), a, {}, -3, "sunk")};
    EXPECT_TRUE(R::routerZeroValues(keys, spec, p).empty());
}

TEST(ToolpathEditorRows, ChangedPastAScaledTolerance) {
    // The tolerance fits 1e-9 times the larger of 1 and the value. Near 0 that is 1e-9, between
    // 1e-10 and 2e-9; at 2000 it is 2e-6, between the offsets 1.9e-6 and 2.1e-6.
    EXPECT_FALSE(R::differs(1e-10, 0));
    EXPECT_TRUE(R::differs(2e-9, 0));
    EXPECT_FALSE(R::differs(2000 + 1.9e-6, 2000));
    EXPECT_TRUE(R::differs(2000 + 2.1e-6, 2000));
}

TEST(ToolpathEditorPlacement, SelectionInProjectOrderAndPriorityClamp) {
    std::vector<VectorPath> paths;
    std::vector<Uuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(Uuid::random());
        paths.push_back(VectorPath(ids.back(), PathCurve::polyline({{0, 0}, {1, double(i)}}, false), false));
    }
    const Uuid notAVector = Uuid::random();
    // The ids are handed over out of order and with one that belongs to no path. The result
    // follows the project's order and leaves the stranger out.
    EXPECT_EQ(R::selectedVectors(paths, {ids[2], ids[0], ids[1], notAVector}), ids);
    EXPECT_TRUE(R::selectedVectors(paths, {notAVector}).empty());
    EXPECT_EQ(R::clampPriority(5000), 1000);
    EXPECT_EQ(R::clampPriority(-5000), -1000);
    EXPECT_EQ(R::clampPriority(6), 6);
    EXPECT_EQ(R::vectorCount(1), "1 vector");
    EXPECT_EQ(R::vectorCount(0), "0 vectors");
    EXPECT_EQ(R::vectorCount(2), "2 vectors");
}

TEST(ToolpathEditorDepths, OverrunPastTheMaterialBottom) {
    JobSetup job;
    job.thickness = 18;
    ToolpathSpec s;
    s.tool = routerBit();
    s.cutDepth = 18.5;
    const SpecFeatures plain{SpecFeatures::depthRange};
    // Asserted first because the next line dereferences the optional, which is empty when the cut
    // stays within the material.
    ASSERT_TRUE(R::depthOverrun(s, plain, job));
    EXPECT_NEAR(*R::depthOverrun(s, plain, job), 0.5, 1e-12);
    s.cutDepth = 18 + 1e-7;
    EXPECT_FALSE(R::depthOverrun(s, plain, job)) << "within 1e-6";

    // A V-carve without flat bottom reaches the bit's full depth.
    Tool v = routerBit();
    v.type = ToolType::vBit;
    v.angle = 90;
    // A 90 degree bit has a half angle of 45, so its depth equals its radius: 40 / 2 / tan 45 =
    // 20. That is 2 past the 18 of material.
    v.diameter = 40;
    s.tool = v;
    // With a flat depth feature, 0 means no flat bottom, so the overrun comes from the bit's shape
    // and not from this number.
    s.cutDepth = 0;
    const SpecFeatures flat{SpecFeatures::flatDepth};
    ASSERT_TRUE(R::depthOverrun(s, flat, job));
    EXPECT_NEAR(*R::depthOverrun(s, flat, job), 2, 1e-9);
}

TEST(ToolpathEditorChecks, KeysChangeOnlyWithTheirInputs) {
    ToolpathSpec s;
    s.kind = ToolpathKind{"profile"};
    s.tool = routerBit();
    s.pathIDs = {Uuid::random()};
    const std::string countKey = ToolpathGenerator::passCountParameter().key;
    s.parameters.set(countKey, 0);
    const std::string zero = R::passKey(s);
    // A negative pass count gives the same key as 0, so changing one into the other restarts
    // nothing.
    s.parameters.set(countKey, -3);
    EXPECT_EQ(R::passKey(s), zero);
    s.name = "Renamed";
    EXPECT_EQ(R::passKey(s), zero);
    s.parameters.set(countKey, 1);
    EXPECT_NE(R::passKey(s), zero);
    s.parameters.set(countKey, 0);
    // In doubles the sum is 0.30000000000000004. A key that printed six digits would show 0.3 for
    // both depths and miss the change.
    s.cutDepth = 0.1 + 0.2; // not 0.3: the key must tell them apart
    const std::string near = R::passKey(s);
    s.cutDepth = 0.3;
    EXPECT_NE(R::passKey(s), near);

    Project p;
    std::vector<Tool> library{routerBit()};
    // An empty key stands for a toolpath kind that needs no reach check.
    EXPECT_EQ(R::reachKey(s, p, library), "") << "profile has no reach";
    s.kind = ToolpathKind{"3d-finish"};
    const std::string reach = R::reachKey(s, p, library);
    EXPECT_FALSE(reach.empty());
    s.name = "Another";
    EXPECT_EQ(R::reachKey(s, p, library), reach);
    // The library's bit has an id and values of its own, apart from the toolpath's tool, so only
    // the library changes here.
    library[0].diameter = 3.175; // an edited bit in the library restarts the check
    EXPECT_NE(R::reachKey(s, p, library), reach);
    library.push_back(Tool::laser("Burn", "Wood", 0.5, 1200, 0.1));
    // Taken with the laser in the library and compared after its removal. Equal keys show that
    // adding or dropping a laser doesn't restart the check.
    const std::string withLaser = R::reachKey(s, p, library);
    library.pop_back();
    EXPECT_EQ(R::reachKey(s, p, library), withLaser) << "lasers are no finishing candidates";
}

TEST(ToolpathEditorPicture, PassThroughLinesAndTheirDPI) {
    // Spacing is the height divided by the lines across it, and below 0.05 it counts as too fine.
    // A quarter turn makes the picture's width count as the lines, 100 / 1000 = 0.1, while a half
    // turn keeps the rows, 100 / 4000 = 0.025.
    struct Case {
        const char* what;
        double height;
        std::int64_t width, rows;
        int turns;
        std::optional<double> spacing;
        bool tooFine;
    } cases[] = {
        {"2000 rows over 100 mm", 100, 3000, 2000, 0, 0.05, false},
        {"2001 rows are too fine", 100, 3000, 2001, 0, 100.0 / 2001, true},
        {"a quarter turn counts the width", 100, 1000, 4000, 1, 0.1, false},
        {"a half turn keeps the height", 100, 1000, 4000, 2, 0.025, true},
        {"no height: no spacing, too fine", 0, 1000, 1000, 0, std::nullopt, true},
        {"no rows: nothing", 100, 0, 0, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const R::PassThroughLines lines = R::passThroughLines(c.height, c.width, c.rows, c.turns);
        // Must hold before the spacing is dereferenced, and it also catches a spacing returned
        // where none is expected.
        ASSERT_EQ(lines.spacing.has_value(), c.spacing.has_value()) << c.what;
        if (c.spacing) {
            EXPECT_NEAR(*lines.spacing, *c.spacing, 1e-12) << c.what;
        }
        EXPECT_EQ(lines.tooFine, c.tooFine) << c.what;
    }
    // DPI and interval convert through 25.4 mm to the inch: 25.4 / 0.05 = 508, 25.4 / 254 = 0.1
    // and 25.4 / 0.2 = 127.
    EXPECT_EQ(R::wholeDPI(0.05), 508);
    ASSERT_TRUE(R::intervalFor(254, 0.2));
    EXPECT_DOUBLE_EQ(*R::intervalFor(254, 0.2), 0.1);
    // No value means nothing to update. The tiny difference is ignored, so two linked fields don't
    // keep correcting each other over rounding.
    EXPECT_FALSE(R::intervalFor(254, 0.1 + 1e-12)) << "already in step";
    ASSERT_TRUE(R::dpiFor(0.2, 254));
    EXPECT_DOUBLE_EQ(*R::dpiFor(0.2, 254), 127);
    // Zero and negative inputs give no value, which keeps a division by zero out of the linked
    // field.
    EXPECT_FALSE(R::dpiFor(0, 254));
    EXPECT_FALSE(R::intervalFor(-1, 0.1));
}

TEST(ToolpathEditorPicture, PaneFitsThePreviewAndZoomsToOneDotAPoint) {
    // The tighter side sets the scale: 600 / 1000 = 0.6 against 400 / 500 = 0.8, so the picture
    // becomes 600 by 300.
    const auto [w, h] = R::fitSize(600, 400, 1000, 500);
    EXPECT_DOUBLE_EQ(w, 600);
    EXPECT_DOUBLE_EQ(h, 300);
    // The picture is 600 points wide when fitted, so showing 2500 dots at one a point takes a zoom
    // of 2500 / 600, about 4.17. The next two cases, about 167 and 0.017, fall outside the limits.
    EXPECT_NEAR(R::oneToOneZoom(600, 400, 1000, 500, 2500), 2500.0 / 600, 1e-12);
    EXPECT_DOUBLE_EQ(R::oneToOneZoom(600, 400, 1000, 500, 100000), 16) << "held to 16";
    EXPECT_DOUBLE_EQ(R::oneToOneZoom(600, 400, 1000, 500, 10), 0.25) << "held to 0.25";
    EXPECT_DOUBLE_EQ(R::heldZoom(40), 16);
    EXPECT_DOUBLE_EQ(R::heldZoom(0), 0.25);
    // Empty sizes come back as 1 by 1, so dividing by a fitted side can't divide by zero.
    const auto [ew, eh] = R::fitSize(0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(ew, 1);
    EXPECT_DOUBLE_EQ(eh, 1);
}
