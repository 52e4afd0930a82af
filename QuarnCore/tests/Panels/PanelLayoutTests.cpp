/*
 * Checks the panel layout rules as plain values: where a floating panel sits, which corner a
 * dropped one takes, how it is stored as JSON, how two panels in one corner keep apart, and when
 * side panels show. The geometry cases share one picture: offsets run inward from the panel's
 * corner, on top of margins given as left, top, right, bottom. The pad test is one running story,
 * so its steps depend on the state the earlier ones left.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Panels/PanelLayout.h"

namespace quarn {
namespace {

using Corner = FloatingPanelPlacement::Corner;

// Leaves the flags at their defaults (not docked, not collapsed, shown), which the JSON test
// relies on.
FloatingPanelPlacement placed(Corner c, double dx, double dy) {
    FloatingPanelPlacement p;
    p.corner = c;
    p.dx = dx;
    p.dy = dy;
    return p;
}

TEST(FloatingPanelPlacement, OriginFromCornerAndOffsets) {
    const PanelMargins margins{72, 22, 0, 0};
    // The right edge sets x: 1000 - 0 - 260 - 16 = 724. The top sets y: 22 + 16 = 38. The left
    // margin of 72 plays no part while there is room.
    EXPECT_EQ(placed(Corner::topRight, 16, 16).origin({260, 300}, {1000, 700}, margins), (Vec2{724, 38}));
    // Larger than the room: the near margins win whatever the corner.
    EXPECT_EQ(placed(Corner::bottomRight, 16, 16).origin({2000, 900}, {1000, 700}, margins), (Vec2{72, 22}));
    // A negative offset is pulled back to the margin.
    EXPECT_EQ(placed(Corner::topLeft, -50, 0).origin({260, 300}, {1000, 700}, margins), (Vec2{72, 22}));
}

TEST(FloatingPanelPlacement, DropsSnapToTheQuadrantsCorner) {
    FloatingPanelPlacement start;
    start.collapsed = true;
    start.docked = true;
    // The panel's centre picks the corner: 100 + 130 = 230 is left of 500, and 500 + 150 = 650 is
    // below 350, hence bottom left. The flags of the start carry over.
    const FloatingPanelPlacement p = start.moved({100, 500}, {260, 300}, {1000, 700}, PanelMargins::zero);
    EXPECT_EQ(p.corner, Corner::bottomLeft);
    EXPECT_EQ(p.dx, 100);
    // The drop puts the bottom edge at 800 in a height of 700, so an offset of -100 is held at 0.
    EXPECT_EQ(p.dy, 0);
    EXPECT_TRUE(p.collapsed);
    EXPECT_TRUE(p.docked);
    // Centre exactly in the middle belongs to the near side; one point on, the far.
    EXPECT_EQ(start.moved({370, 200}, {260, 300}, {1000, 700}, PanelMargins::zero).corner, Corner::topLeft);
    // Half the size is 130 by 150, so the drop above is centred on (500, 350) and this one on
    // (501, 351).
    EXPECT_EQ(start.moved({371, 201}, {260, 300}, {1000, 700}, PanelMargins::zero).corner, Corner::bottomRight);
}

TEST(FloatingPanelPlacement, JsonKeysAndLenientReading) {
    const FloatingPanelPlacement p = placed(Corner::topRight, 3, 4.5);
    EXPECT_EQ(p.toJson(), (nlohmann::json{{"docked", false}, {"collapsed", false}, {"shown", true},
                                          {"corner", "topRight"}, {"dx", 3.0}, {"dy", 4.5}}));
    EXPECT_EQ(FloatingPanelPlacement::fromJson(p.toJson()), p);
    EXPECT_EQ(FloatingPanelPlacement::fromJson(nlohmann::json::object()), FloatingPanelPlacement{});
    // A corner that is an unknown word or not even a string falls back to the default, whereas a
    // wrong type for dx or shown throws, as below.
    EXPECT_EQ(FloatingPanelPlacement::fromJson({{"corner", "middle"}}), FloatingPanelPlacement{});
    EXPECT_EQ(FloatingPanelPlacement::fromJson({{"corner", 3}}), FloatingPanelPlacement{});
    EXPECT_THROW(FloatingPanelPlacement::fromJson({{"dx", "4"}}), DecodingError);
    EXPECT_THROW(FloatingPanelPlacement::fromJson({{"shown", 1}}), DecodingError);
}

TEST(PanelMargins, ClearOfAnotherPanelInTheSameCorner) {
    const Vec2 size{260, 200};
    const FloatingPanelPlacement a = placed(Corner::bottomRight, 16, 16);
    const FloatingPanelPlacement b = placed(Corner::bottomRight, 16, 16);
    // One panel covers 16 to 276 in from the right. With a right margin of 268 the other starts at
    // 268 + 16 = 284, which leaves the gap of 8.
    EXPECT_EQ(PanelMargins::zero.clear(a, size, b, size, 8), (PanelMargins{0, 0, 268, 0}));
    EXPECT_EQ(PanelMargins::zero.clear(a, size, placed(Corner::bottomLeft, 16, 16), size, 8), PanelMargins::zero);
    // Touching edge to edge is no overlap.
    EXPECT_EQ(PanelMargins::zero.clear(a, size, placed(Corner::bottomRight, 276, 16), size, 8), PanelMargins::zero);
    EXPECT_EQ(PanelMargins::zero.clear(placed(Corner::topLeft, 16, 16), size, placed(Corner::topLeft, 16, 16), size, 8),
              (PanelMargins{268, 0, 0, 0}));
}

TEST(PanelTexts, TitlesKeysAndHooks) {
    EXPECT_EQ(FloatingPanelCollapse::layersStatus(1), "1 layer");
    EXPECT_EQ(FloatingPanelCollapse::layersStatus(0), "0 layers");
    EXPECT_EQ(FloatingPanelCollapse::chevronHelp("Layers", true), "Expand Layers");
    EXPECT_EQ(FloatingPanelCollapse::chevronSymbol(true, false), "chevron.down");
    EXPECT_EQ(FloatingPanelCollapse::chevronSymbol(true, true), "chevron.up");
    EXPECT_EQ(FloatingPanelCollapse::chatStatus(true), "Thinking…");
    EXPECT_EQ(SidePanelsState::fromHook("Both"), (SidePanelsState{true, true}));
    // A set flag means collapsed, so the hook names the side to close: left closes the sidebar,
    // whose menu title then reads Show.
    EXPECT_EQ(SidePanelsState::fromHook("left"), (SidePanelsState{true, false}));
    EXPECT_FALSE(SidePanelsState::fromHook("none"));
    EXPECT_EQ((SidePanelsState{true, false}).sidebarMenuTitle(), "Show Sidebar");
    EXPECT_EQ((SidePanelsState{true, false}).inspectorMenuTitle(), "Hide Inspector");
    EXPECT_EQ(SidePanelsState::atLaunch({false, true}, true), (SidePanelsState{true, true}));
    EXPECT_EQ(SidePanelLayout::toolbarMargins(true, false, 22), (SidePanelLayout::ToolbarMargins{94, 12}));
    EXPECT_EQ(SidePanelLayout::layersMargins(true, true, true, 22, 5), (PanelMargins{94, 94, 56, 5}));
    EXPECT_EQ(sidebarTab("History"), SidebarTab::history);
    // Tab names are matched with their case, unlike the hook words above, where "Both" is
    // accepted.
    EXPECT_FALSE(sidebarTab("history"));
    EXPECT_EQ(viewModeTitle(ViewMode::preview), "3D Preview");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(PadPanelsState, WidthCrossingsAndAutomaticInspector) {
    PadPanelsState pad;
    SidePanelsState saved{false, true};
    // 1180 itself counts as wide, while 1179.5 further down does not.
    pad.fit(1180);
    EXPECT_TRUE(pad.wide);
    EXPECT_FALSE(pad.inspectorShown(saved));
    pad.selectionMade();
    EXPECT_TRUE(pad.inspectorShown(saved));
    // Even a report with equal old and new states ends the automatic opening, so the inspector is
    // again collapsed as saved.
    pad.savedChanged(saved, saved);
    EXPECT_FALSE(pad.inspectorShown(saved));

    pad.fit(1179.5);
    EXPECT_FALSE(pad.wide);
    // The saved state has the sidebar open, but a narrow pad starts with it closed and shows the
    // rail instead.
    EXPECT_FALSE(pad.sidebarShown(saved));
    EXPECT_TRUE(pad.railShown(saved));
    pad.revealSidebar(saved);
    pad.setInspector(true, saved);
    EXPECT_TRUE(pad.sidebarShown(saved));
    EXPECT_TRUE(pad.inspectorShown(saved));
    pad.fit(900); // same side of the line: nothing closes
    EXPECT_TRUE(pad.sidebarShown(saved));
    pad.selectionMade();
    EXPECT_FALSE(pad.inspectorAutoOpened);
    pad.setSidebar(false, saved);
    pad.savedChanged({true, true}, {false, true}); // opens what the saved state opened
    EXPECT_TRUE(pad.narrowSidebarShown);
    pad.fit(1300);
    // Crossing to wide clears the narrow panels and the automatic flag, so nothing opened while
    // narrow lingers.
    EXPECT_EQ(pad, (PadPanelsState{true, false, false, false}));
    // When wide, the change is written to the saved state itself.
    pad.setSidebar(false, saved);
    EXPECT_TRUE(saved.sidebarCollapsed);
}

} // namespace
} // namespace quarn
