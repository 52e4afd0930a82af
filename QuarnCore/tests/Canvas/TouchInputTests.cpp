/*
 * Pins the rules that turn touches and pencil gestures into canvas actions. A TouchRouter picks a
 * route from the input kind, the stored finger mode and what the pencil is doing or has done. The
 * gesture table maps a system pencil preference to an action, and the palette and the tool history
 * keep the small state those actions need. Times are passed in as plain numbers, so no case waits
 * on a real clock.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Canvas/CanvasInput.h"
#include "QuarnCore/Canvas/PencilGestures.h"
#include "QuarnCore/Canvas/ToolSwitchHistory.h"
#include "QuarnCore/Canvas/TouchRouter.h"

namespace quarn {
namespace {

// The pencil flags hold back only fingers. With the pencil down a finger is ignored, and with the
// pencil merely hovering it may pan but not draw.
TEST(TouchRouting, PencilMouseAndTrackpadAlwaysReachTheTool) {
    TouchRouter r;
    r.pencilHovering = true;
    r.pencilTouching = true;
    for (CanvasInput input : {CanvasInput::pencil, CanvasInput::mouse, CanvasInput::trackpad})
        EXPECT_EQ(r.route(input), TouchRoute::tool) << rawValue(input);
    EXPECT_EQ(r.route(CanvasInput::finger), TouchRoute::ignore);
    r.pencilTouching = false;
    EXPECT_EQ(r.route(CanvasInput::finger), TouchRoute::panOnly);
}

// Under followSystem either condition, the system's pencil-only setting or a pencil already used,
// takes drawing away from fingers. The two explicit modes win over both flags, which is why the
// draw row sets both to true and still draws.
TEST(TouchRouting, FollowingTheSystemFingersDrawUntilThePencilIsUsed) {
    struct Case {
        FingerMode mode;
        bool pencilOnly, used;
        TouchRoute route;
    };
    for (const Case& c : std::vector<Case>{{FingerMode::followSystem, false, false, TouchRoute::toolWhenMoved},
                                           {FingerMode::followSystem, true, false, TouchRoute::panAndSelect},
                                           {FingerMode::followSystem, false, true, TouchRoute::panAndSelect},
                                           {FingerMode::draw, true, true, TouchRoute::toolWhenMoved},
                                           {FingerMode::panAndSelect, false, false, TouchRoute::panAndSelect}}) {
        TouchRouter r{c.mode, c.pencilOnly, c.used};
        EXPECT_EQ(r.route(CanvasInput::finger), c.route) << c.mode.rawValue() << c.pencilOnly << c.used;
    }
    // One pencil touch must flip the router by itself, without the caller setting the flag.
    TouchRouter fresh;
    fresh.pencilTouchedCanvas();
    EXPECT_EQ(fresh.route(CanvasInput::finger), TouchRoute::panAndSelect);
}

// Matching is case-sensitive, and an absent or unrecognised value falls back to followSystem
// instead of failing.
TEST(TouchRouting, StoredFingerModesAreExact) {
    EXPECT_EQ(FingerMode::stored(std::nullopt), FingerMode::followSystem);
    EXPECT_EQ(FingerMode::stored(""), FingerMode::followSystem);
    EXPECT_EQ(FingerMode::stored("Draw"), FingerMode::followSystem);
    EXPECT_EQ(FingerMode::stored("draw"), FingerMode::draw);
    EXPECT_EQ(FingerMode::stored("panAndSelect"), FingerMode::panAndSelect);
    EXPECT_EQ(FingerMode(FingerMode::panAndSelect).title(), "Pan and select");
}

// Several preferences share one action. The shortcut row has no action in the app, yet its summary
// differs from the one for ignore, so a summary can't be derived from the action.
TEST(PencilGestureTable, ActionsAndSummaries) {
    struct Case {
        PencilPreference p;
        PencilGestureAction action;
        const char* summary;
    };
    for (const Case& c : std::vector<Case>{
             {PencilPreference::ignore, PencilGestureAction::none, "Nothing"},
             {PencilPreference::switchEraser, PencilGestureAction::switchTool, "Switch to previous tool"},
             {PencilPreference::switchPrevious, PencilGestureAction::switchTool, "Switch to previous tool"},
             {PencilPreference::showColorPalette, PencilGestureAction::showPalette, "Show tool palette"},
             {PencilPreference::showInkAttributes, PencilGestureAction::showPalette, "Show tool palette"},
             {PencilPreference::showContextualPalette, PencilGestureAction::showPalette, "Show tool palette"},
             {PencilPreference::runSystemShortcut, PencilGestureAction::none, "Runs your shortcut"}}) {
        EXPECT_EQ(PencilGestures::action(c.p), c.action);
        EXPECT_EQ(PencilGestures::summary(c.p), c.summary);
    }
}

TEST(PencilPalette, IdleClosingChoosingAndPlacement) {
    PencilPaletteState s;
    // Opened at 100 and unpinned: still open after 3.99, closed at exactly 4, so the limit is
    // inclusive.
    s.open(10, 20, 100, false);
    EXPECT_FALSE(s.closeIfIdle(103.99));
    EXPECT_TRUE(s.closeIfIdle(104));
    EXPECT_FALSE(s.isOpen);

    // A pinned palette has no idle limit, however long it stays open.
    s.open(10, 20, 0, true);
    EXPECT_FALSE(s.closeIfIdle(1000));

    // Toggling closes even a pinned palette, and a closed one accepts no choice.
    s.toggle(0, 0, 0); // closes
    EXPECT_FALSE(s.choose(PencilPaletteItem::undo(), 1));
    s.toggle(5, 5, 10);
    EXPECT_TRUE(s.isOpen && !s.pinned);
    EXPECT_EQ(s.choose(PencilPaletteItem::undo(), 12), PencilPaletteItem::undo());
    // Undo and redo leave the palette open and restart the idle time. At 18.5 only 3.5 have passed
    // since the redo at 15, whereas counting from the opening at 10 would give 8.5 and close it.
    EXPECT_EQ(s.choose(PencilPaletteItem::redo(), 15), PencilPaletteItem::redo());
    EXPECT_FALSE(s.closeIfIdle(18.5));
    EXPECT_TRUE(s.isOpen);
    // Choosing a tool, unlike undo or redo, closes the palette.
    EXPECT_EQ(s.choose(PencilPaletteItem::tool("circle"), 16), PencilPaletteItem::tool("circle"));
    EXPECT_FALSE(s.isOpen);

    EXPECT_EQ(PencilPaletteState::items({"a", "b"}),
              (std::vector<PencilPaletteItem>{PencilPaletteItem::tool("a"), PencilPaletteItem::tool("b"),
                                              PencilPaletteItem::undo(), PencilPaletteItem::redo()}));
    // Wider than the view: at the left margin. Near the top: below the anchor.
    EXPECT_EQ(PencilPaletteState::origin({500, 50}, {200, 300}, {400, 600}, 10, 8), (std::pair<double, double>{8, 240}));
    // Size 100 by 50, anchor (200, 30), gap 10, margin 8: x is 200 - 50 = 150. Above the anchor y
    // would be 30 - 10 - 50 = -30, outside the view, so it becomes 30 + 10 = 40. In the call
    // before, 300 - 10 - 50 = 240 fits above.
    EXPECT_EQ(PencilPaletteState::origin({100, 50}, {200, 30}, {400, 600}, 10, 8), (std::pair<double, double>{150, 40}));
}

TEST(ToolSwitching, BackToThePreviousToolOrSelect) {
    ToolSwitchHistory h;
    h.toolChanged("rectangle");
    h.toolChanged("circle");
    // Neither a repeat of the current tool nor an empty id may push the rectangle out of the
    // history.
    h.toolChanged("circle");
    h.toolChanged("");
    EXPECT_EQ(h.switchTarget([](const std::string&) { return true; }), "rectangle");
    // The predicate says which tools may be chosen. A refused previous tool falls back to select,
    // and if select is refused too there is no target.
    EXPECT_EQ(h.switchTarget([](const std::string& id) { return id != "rectangle"; }), "select");
    EXPECT_EQ(h.switchTarget([](const std::string&) { return false; }), std::nullopt);

    ToolSwitchHistory onSelect;
    // With select already current and nothing before it, the fallback would change nothing, so no
    // target is given.
    onSelect.toolChanged("select");
    EXPECT_EQ(onSelect.switchTarget([](const std::string&) { return true; }), std::nullopt);
}

// The trackpad routes like the mouse but gets the wide reach of 14, as fingers do; only mouse and
// pencil use 6.
TEST(ToolSwitching, PickReachRadii) {
    for (CanvasInput input : allCanvasInputs) {
        const bool precise = input == CanvasInput::mouse || input == CanvasInput::pencil;
        EXPECT_EQ(PickReach::radius(input, PickReach::vectorFinger, PickReach::vectorPrecise), precise ? 6 : 14);
    }
}

} // namespace
} // namespace quarn
