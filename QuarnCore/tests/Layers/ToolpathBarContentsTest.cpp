/*
 * Checks how a flat list of strategies becomes the router and laser toolbars and their overflow
 * menus. Bar::make sorts the strategies by machine, drops companions and puts kinds outside the
 * default bar into the menu. folded then shortens the bars for a narrow window by moving buttons
 * into the menus. The last test covers the help text, which depends on how many vectors are
 * selected.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Layers/ToolpathBarContents.h"
#include "StubStrategies.h"

using namespace quarn;

namespace {

using Bar = ToolpathBarContents;

// The built-in kinds in their registration order, then a router plug-in.
std::vector<ToolpathRegistry::StrategyPtr> builtinsAndPlugin(std::vector<std::string> leaveOut = {}) {
    // Plain table of the three properties that matter for sorting; label and symbol are derived
    // from the kind in the stub.
    struct K {
        const char* kind;
        MachineKind machine;
        bool companion;
    };
    const K kinds[] = {{"profile", MachineKind::router, false},      {"pocket", MachineKind::router, false},
                       {"drill", MachineKind::router, false},        {"vcarve", MachineKind::router, false},
                       {"3d-rough", MachineKind::router, false},     {"3d-finish", MachineKind::router, false},
                       {"vcarve-inlay", MachineKind::router, false}, {"area-clearance", MachineKind::router, true},
                       {"laser-cut", MachineKind::laser, false},     {"laser-fill", MachineKind::laser, false},
                       {"laser-image", MachineKind::laser, false},   {"3d-detail", MachineKind::router, false},
                       {"imported-moves", MachineKind::router, true}, {"com.example.texture", MachineKind::router, false}};
    std::vector<ToolpathRegistry::StrategyPtr> out;
    for (const K& k : kinds) {
        // Leaving a kind out keeps the order of the rest, which the expected lists rely on.
        if (std::find(leaveOut.begin(), leaveOut.end(), k.kind) != leaveOut.end()) continue;
        out.push_back(std::make_shared<stubs::StubStrategy>(k.kind, std::string(k.kind) + " label", k.machine,
                                                              std::vector<std::string>{}, k.companion));
    }
    return out;
}

// Reduces items to their kind strings, so a failed comparison prints readable names in bar order.
std::vector<std::string> kinds(const std::vector<Bar::Item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind.rawValue);
    return out;
}

using Kinds = std::vector<std::string>;

TEST(ToolpathBarContents, SplitsByMachineAgainstTheDefaultBarsAndDropsCompanions) {
    // The table holds 14 strategies, two of them companions. The remaining 12 split into 6 router
    // buttons, 3 router menu entries and 3 laser buttons, the sum that allItems is checked for
    // below.
    const Bar bar = Bar::make(builtinsAndPlugin(), true, true);
    EXPECT_EQ(kinds(bar.router), (Kinds{"profile", "pocket", "drill", "vcarve", "3d-rough", "3d-finish"}));
    EXPECT_EQ(kinds(bar.routerMore), (Kinds{"vcarve-inlay", "3d-detail", "com.example.texture"}));
    EXPECT_EQ(kinds(bar.laser), (Kinds{"laser-cut", "laser-fill", "laser-image"}));
    EXPECT_TRUE(bar.laserMore.empty());
    EXPECT_EQ(bar.router[0].label, "profile label");
    EXPECT_EQ(bar.router[0].symbol, "profile.symbol");
    EXPECT_EQ(bar.routerMenuLabel(), "More");
    EXPECT_EQ(bar.allItems().size(), 12u);
}

TEST(ToolpathBarContents, MissingKindsLeaveNoGapAndFlagsAreKept) {
    const Bar bar = Bar::make(builtinsAndPlugin({"drill"}), false, true);
    EXPECT_FALSE(bar.showsRouter);
    // A hidden machine gets empty lists even though its strategies were passed in.
    EXPECT_TRUE(bar.router.empty());
    EXPECT_TRUE(bar.routerMore.empty());
    EXPECT_EQ(kinds(bar.laser), (Kinds{"laser-cut", "laser-fill", "laser-image"}));

    const Bar noDrill = Bar::make(builtinsAndPlugin({"drill"}), true, false);
    EXPECT_EQ(kinds(noDrill.router), (Kinds{"profile", "pocket", "vcarve", "3d-rough", "3d-finish"}));
    EXPECT_FALSE(noDrill.showsLaser);
    EXPECT_EQ(noDrill.laserMenuLabel(), "Laser");
}

TEST(ToolpathBarContents, FoldingMovesTheTailToTheFrontOfTheMenu) {
    const Bar bar = Bar::make(builtinsAndPlugin(), true, true);
    // Two router buttons stay. The other four go ahead of the three entries already in the menu,
    // giving seven, so the menu continues in the order of the bar.
    const Bar narrow = bar.folded(2, 0);
    EXPECT_EQ(kinds(narrow.router), (Kinds{"profile", "pocket"}));
    EXPECT_EQ(kinds(narrow.routerMore), (Kinds{"drill", "vcarve", "3d-rough", "3d-finish", "vcarve-inlay", "3d-detail",
                                               "com.example.texture"}));
    EXPECT_TRUE(narrow.laser.empty());
    EXPECT_EQ(kinds(narrow.laserMore), (Kinds{"laser-cut", "laser-fill", "laser-image"}));
    EXPECT_EQ(narrow.laserMenuLabel(), "Laser");
    EXPECT_EQ(narrow.routerMenuLabel(), "More");
    // Folding away the last laser button must not look like switching the laser off: the flag
    // stays set and the menu holds the buttons.
    EXPECT_TRUE(narrow.showsLaser);

    // A negative count is treated as zero.
    EXPECT_EQ(bar.folded(-3, 3), bar.folded(0, 3));
    // With no router button left beside it the menu has to name its machine, so the label changes
    // from More to CNC.
    EXPECT_EQ(bar.folded(0, 3).routerMenuLabel(), "CNC");
    // Six and three are the full widths of the default bars, so nothing moves, and the widest fold
    // must match them.
    EXPECT_EQ(bar.folded(6, 3), bar);
    EXPECT_EQ(Bar::folds.front(), (Bar::Fold{6, 3}));
}

TEST(ToolpathBarContents, HelpTexts) {
    const Bar::Item withSummary{ToolpathKind("pocket"), "Pocket", "p", "Clear the inside", MachineKind::router};
    const Bar::Item bare{ToolpathKind("drill"), "Drill", "d", "", MachineKind::router};
    // A summary wins over the label; without one the label is used, and with nothing selected the
    // reason comes first.
    EXPECT_EQ(Bar::help(withSummary, 2), "Clear the inside");
    EXPECT_EQ(Bar::help(bare, 1), "Drill");
    EXPECT_EQ(Bar::help(bare, 0), "Select vectors first, then pick a toolpath. Drill");
    EXPECT_EQ(Bar::disabledReason(0), "Select vectors first, then pick a toolpath.");
    // Zero alone gives a reason. A negative count gives none, the same as a real selection.
    EXPECT_EQ(Bar::disabledReason(-1), std::nullopt);
    EXPECT_EQ(Bar::disabledReason(5), std::nullopt);
}

} // namespace
