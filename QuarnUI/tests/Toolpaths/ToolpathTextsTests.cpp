#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/toolpaths/ToolpathTexts.h"

namespace quarn {
namespace {

using testing::testBit;

ToolpathSpec spec(const std::string& kind, const Tool& tool, double cutDepth = 0) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = kind;
    s.kind = ToolpathKind(kind);
    s.tool = tool;
    s.cutDepth = cutDepth;
    return s;
}

ToolpathResult resultWithLowest(double z) {
    ToolpathResult r;
    r.moves = {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::feed, {10, 0, z}), Move(MoveKind::rapid, {10, 0, 5})};
    return r;
}

TEST(ToolpathRowDepth, EachRuleInTurn) {
    const ToolpathRegistry& registry = ToolpathRegistry::shared();
    Project project;
    project.job.thickness = 6;
    project.job.units = Units::millimeters;
    const Tool endMill = testBit("End mill", ToolType::endMill, 6);
    const Tool vee = testBit("V", ToolType::vBit, 12);
    const Tool laser = Tool::laser("Burn", "Test", 0.5, 1000, 0.1);

    ToolpathSpec parent = spec("pocket", endMill, 3);
    parent.name = "Sign";
    ToolpathSpec clearance = spec(AreaClearanceStrategy::kindID, endMill);
    clearance.parameters.set(AreaClearanceStrategy::parentKey, ParameterValue::ofString(parent.id.string()));
    ToolpathSpec orphan = clearance; // its parent is gone
    orphan.parameters.set(AreaClearanceStrategy::parentKey, ParameterValue::ofString(Uuid::random().string()));
    project.toolpaths.mutate().push_back(parent);
    ToolpathSpec burn = spec("laser-cut", laser);
    ToolpathSpec pocket = spec("vcarve-inlay", vee);
    pocket.parameters.set(VCarveInlayStrategy::depth.key, 5.0);
    ToolpathSpec plugTight = pocket, plugWide = pocket;
    for (ToolpathSpec* p : {&plugTight, &plugWide})
        p->parameters.set(VCarveInlayStrategy::part.key,
                          ParameterValue::ofString(std::string(VCarveInlayStrategy::rawValue(VCarveInlayStrategy::Part::plug))));
    plugTight.parameters.set(VCarveInlayStrategy::glueGap.key, 1.0);
    plugWide.parameters.set(VCarveInlayStrategy::glueGap.key, 6.0);
    ToolpathSpec skinned = spec("profile", endMill, 3);
    ProfileStrategy::setBottom(ProfileStrategy::Bottom::skin, skinned);
    skinned.parameters.set(ProfileStrategy::skinThickness.key, 0.5);

    const ToolpathResult deep = resultWithLowest(-12.4), shallow = resultWithLowest(0);
    struct Row {
        const char* what;
        ToolpathSpec spec;
        const ToolpathResult* result;
        std::string expected;
    };
    const Row rows[] = {
        {"clearance with a parent", clearance, nullptr, "clears the bulk for Sign"},
        {"clearance whose parent is gone falls through", orphan, nullptr, "not calculated yet"},
        {"laser", burn, nullptr, LaserParameters::rowSummary(burn, project.job.units)},
        {"inlay pocket", pocket, nullptr, "inlay 5.00 mm deep"},
        {"plug, gap 1", plugTight, nullptr, "9.00 mm deep (plug)"},
        {"plug, gap 6 counts as 0", plugWide, nullptr, "5.00 mm deep (plug)"},
        {"flat depth of a V-bit", spec("vcarve", vee, 0), nullptr, "max 6.00 mm deep"},
        {"flat depth given", spec("vcarve", vee, 2), nullptr, "max 2.00 mm deep"},
        {"flat depth of an end mill is the thickness", spec("vcarve", endMill, 0), nullptr, "max 6.00 mm deep"},
        {"3D before a result", spec("3d-finish", endMill), nullptr, "not calculated yet"},
        {"3D that never goes below 0", spec("3d-finish", endMill), &shallow, "not calculated yet"},
        {"3D with a result", spec("3d-finish", endMill), &deep, "up to 12.40 mm deep"},
        {"plain cut depth", spec("profile", endMill, 3), nullptr, "3.00 mm deep"},
        {"with a skin", skinned, nullptr, "2.50 mm deep, 0.50 mm skin"},
        {"no strategy", spec("no-such", endMill, 3), nullptr, "3.00 mm deep"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ToolpathRowText::depthText(row.spec, project, registry, row.result), row.expected) << row.what;
}

TEST(ToolpathRowText, WrapKeepsPartsWhole) {
    EXPECT_EQ(ToolpathRowText::wrapBetweenParts("1/4 in end mill \u00B7 3.00 mm deep"),
              "1/\u20604\u00A0in\u00A0end\u00A0mill \u00B7 3.00\u00A0mm\u00A0deep");
    EXPECT_EQ(ToolpathRowText::wrapBetweenParts("plain"), "plain");
}

TEST(ToolpathRowText, StatusTakesTheFirstCaseThatApplies) {
    ToolpathResult clean, warned;
    warned.warnings = {"First", "Second"};
    const std::string error = "It broke";
    using K = ToolpathRowText::StatusKind;
    struct Row {
        const char* what;
        bool computing;
        const std::string* error;
        const ToolpathResult* result;
        bool pending;
        K kind;
        std::string help;
    };
    const Row rows[] = {
        {"computing beats an old error", true, &error, &warned, false, K::computing, ""},
        {"error beats a result", false, &error, &warned, false, K::failed, "It broke"},
        {"no result, pending", false, nullptr, nullptr, true, K::noResult, "Recalculating in a moment"},
        {"no result", false, nullptr, nullptr, false, K::noResult, "Needs recalculating"},
        {"all warnings", false, nullptr, &warned, false, K::warnings, "First\nSecond"},
        {"done", false, nullptr, &clean, false, K::done, ""},
    };
    for (const Row& r : rows) {
        const auto s = ToolpathRowText::status(r.computing, r.error, r.result, r.pending);
        EXPECT_EQ(s.kind, r.kind) << r.what;
        EXPECT_EQ(s.help, r.help) << r.what;
    }
}

TEST(ToolpathRowText, HelpNumbersAndAdvice) {
    ToolpathResult r;
    r.warnings = {"Careful"};
    const std::string error = "Failed";
    EXPECT_EQ(ToolpathRowText::helpText(false, nullptr, 0, nullptr), "Double-click to edit.");
    EXPECT_EQ(ToolpathRowText::helpText(true, &r, 45, nullptr), "Click to edit.\nTime: under 1 min\nCareful");
    EXPECT_EQ(ToolpathRowText::helpText(false, &r, 90, &error), "Double-click to edit.\nTime: about 2 min\nCareful\nFailed");
    EXPECT_EQ(ToolpathRowText::helpText(true, &r, 3930, nullptr), "Click to edit.\nTime: about 1 h 06 min\nCareful");
    EXPECT_EQ(ToolpathRowText::helpText(false, nullptr, 0, &error), "Double-click to edit.\nFailed");

    EXPECT_EQ(ToolpathRowText::numberHelp(3, false, false), "Router file: cuts #3 \u2014 see Cut Order\u2026");
    EXPECT_EQ(ToolpathRowText::numberHelp(3, true, true), "Laser: burns #3 \u2014 see Cut Order\u2026");
    EXPECT_EQ(ToolpathRowText::numberHelp(std::nullopt, false, true),
              "Not saved with the G-code: its layer's output is off");
    EXPECT_EQ(ToolpathRowText::numberHelp(std::nullopt, false, false), "Not saved with the G-code (unticked)");

    BitAdvisor::Finding better{BitAdvisor::Kind::betterBit, {}, "Faster bit", "Use the 1/4", {}};
    BitAdvisor::Finding big{BitAdvisor::Kind::tooBig, {}, "Too big", "Detail lost", {}};
    EXPECT_FALSE(ToolpathRowText::adviceDot(nullptr));
    const std::vector<BitAdvisor::Finding> tips{better, better}, mixed{better, big};
    const auto blue = ToolpathRowText::adviceDot(&tips);
    ASSERT_TRUE(blue);
    EXPECT_TRUE(blue->blue);
    EXPECT_EQ(blue->help, "Faster bit. Use the 1/4\n\nFaster bit. Use the 1/4\n\nOpen the toolpath to see the bit to use.");
    const auto orange = ToolpathRowText::adviceDot(&mixed);
    ASSERT_TRUE(orange);
    EXPECT_FALSE(orange->blue);
    EXPECT_EQ(orange->accessibility, "Faster bit. Too big");

    ToolpathResult reach;
    reach.warnings = {"This bit is too big for the model's detail: 40%", "The surface varies 3 mm", "Other"};
    EXPECT_EQ(*ToolpathRowText::shownWarnings(&reach, &tips), reach.warnings) << "only a tooBig finding drops it";
    EXPECT_EQ(*ToolpathRowText::shownWarnings(&reach, &mixed),
              (std::vector<std::string>{"The surface varies 3 mm", "Other"}));
    EXPECT_FALSE(ToolpathRowText::shownWarnings(nullptr, &mixed));
    EXPECT_TRUE(ToolpathRowText::isFocusWarning("The surface varies 3 mm"));
    EXPECT_FALSE(ToolpathRowText::isFocusWarning("The surface varies"));
}

TEST(ToolpathBarLayoutChoose, FitsTheLeastFoldedLevel) {
    using W = std::vector<std::optional<double>>;
    struct Row {
        const char* what;
        W widths;
        double room;
        std::optional<std::size_t> level;
    };
    const Row rows[] = {
        {"an unmeasured level picks 0", {500, std::nullopt, 300, 200, 100}, 50, 0},
        {"level 0 fits", {500, 400, 300, 200, 100}, 500, 0},
        {"half a point over still fits", {500, 400, 300, 200, 100}, 399.5, 1},
        {"more than half a point does not", {500, 400, 300, 200, 100}, 399.4, 2},
        {"nothing fits", {500, 400, 300, 200, 100}, 50, std::nullopt},
        {"empty", {}, 1000, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(ToolpathBarLayout::choose(r.widths, r.room), r.level) << r.what;
}

TEST(MachineListText, OrderHintAndTimeLine) {
    EXPECT_TRUE(MachineListText::showsOrderHint({2, 1}));
    EXPECT_FALSE(MachineListText::showsOrderHint({1, 3}));
    EXPECT_FALSE(MachineListText::showsOrderHint({4}));
    EXPECT_FALSE(MachineListText::timeLine(MachineKind::router, 0));
    EXPECT_EQ(MachineListText::timeLine(MachineKind::laser, 600), "Estimated laser time: 10 min");
    EXPECT_EQ(MachineListText::timeLine(MachineKind::router, 4500), "Estimated cutting time: 1 h 15 min");
    EXPECT_EQ(MachineListText::timeLine(MachineKind::router, 20), "Estimated cutting time: under 1 min");
    // A total that leaves toolpaths out says so.
    EXPECT_FALSE(MachineListText::timeHelp(0, 3));
    EXPECT_EQ(MachineListText::timeHelp(1, 3), "1 of 3 toolpaths has no result yet and is not counted.");
    EXPECT_EQ(MachineListText::timeHelp(2, 3), "2 of 3 toolpaths have no result yet and are not counted.");
}

TEST(CutOrderText, HeightsFooterAndBitChanges) {
    EXPECT_EQ(CutOrderText::idealHeight({}), 420);
    EXPECT_EQ(CutOrderText::idealHeight({3}), 420); // 396 raised
    EXPECT_EQ(CutOrderText::idealHeight({6}), 130 + 60 + 48 * 6 + 2 + 60);
    EXPECT_EQ(CutOrderText::idealHeight({10, 10}), 900);
    EXPECT_EQ(CutOrderText::listHeight(9), 386);
    EXPECT_EQ(CutOrderText::listHeight(0), 50);

    const Tool a = testBit("A", ToolType::endMill, 6);
    Tool fasterA = a;
    fasterA.feedRate = 2000; // the same bit id, another feed
    std::vector<ToolpathSpec> rows{spec("profile", a), spec("profile", a), spec("pocket", fasterA)};
    EXPECT_FALSE(CutOrderText::bitChangeBefore(rows, 1));
    EXPECT_TRUE(CutOrderText::bitChangeBefore(rows, 2));
    EXPECT_EQ(CutOrderText::bitChanges(rows), 1);
    struct FooterRow {
        double seconds;
        bool someMissing;
        std::optional<std::int64_t> changes;
        const char* text;
    };
    const FooterRow footers[] = {
        {720, true, 1, "Total: 12 min (some not calculated) \u00B7 1 bit change"},
        {720, false, 0, "Total: 12 min \u00B7 0 bit changes"},
        {720, false, std::nullopt, "Total: 12 min"},
        {3725, false, 2, "Total: 1 h 02 min \u00B7 2 bit changes"},
        {30, true, std::nullopt, "Total: under 1 min (some not calculated)"},
    };
    for (const FooterRow& row : footers)
        EXPECT_EQ(CutOrderText::footer(row.seconds, row.someMissing, row.changes), row.text) << row.seconds;
}

TEST(CutOrderText, PriorityFromTheLayerUntilSet) {
    Project p;
    p.layers.mutate()[0].priority = 5;
    ToolpathSpec s = spec("profile", testBit("A", ToolType::endMill, 6));
    s.layerID = p.layers->front().id;
    p.toolpaths.mutate().push_back(s);
    EXPECT_EQ(CutOrderText::priority(p, p.toolpaths->front()), 5);
    CutOrderText::setPriority(p, s.id, CutOrderText::priority(p, s) + 1);
    EXPECT_EQ(p.toolpaths->front().priority, 6);
    CutOrderText::setPriority(p, s.id, 5000);
    EXPECT_EQ(p.toolpaths->front().priority, 1000);
    CutOrderText::setPriority(p, s.id, -5000);
    EXPECT_EQ(p.toolpaths->front().priority, -1000);
    const Project before = p;
    CutOrderText::setPriority(p, Uuid::random(), 3);
    EXPECT_EQ(p, before);
}

} // namespace
} // namespace quarn
