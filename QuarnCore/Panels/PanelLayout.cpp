/*
 * Computes where floating panels sit and which side columns are visible. A panel is stored as a
 * corner plus inward offsets; one method turns that into a point, another turns a dropped point
 * back into corner and offsets, and both clamp to the same margins. Column visibility combines the
 * saved desktop state with on-demand flags for narrow pad windows, so the window width must be
 * passed to fit before the other pad methods are relied on. The rest derives margins, labels and
 * text lookups from these states.
 */
#include "QuarnCore/Panels/PanelLayout.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

const PanelMargins PanelMargins::zero{};

namespace {

// The smallest allowed origin is the near margin; a panel larger than the room
// overhangs the far side.
double clampPanelAxis(double candidate, double nearMargin, double farMargin, double area, double panel) {
    // The inner maximum keeps the upper limit from falling below the near margin. With area 300,
    // margins of 10 and a panel of 400, area - farMargin - panel is -110, so the limit becomes 10
    // and the panel starts there.
    const double highest = std::max(nearMargin, area - farMargin - panel);
    return std::min(std::max(candidate, nearMargin), highest);
}

// NaN fails every comparison, so it needs its own test to become 0. Positive infinity passes
// through.
double nonNegativeOffset(double v) { return (std::isnan(v) || v < 0) ? 0 : v; }

} // namespace

// These names are written to JSON and read back through cornerNamed, so renaming one makes
// placements saved under the old name read as bottom right.
std::string_view FloatingPanelPlacement::cornerText(Corner corner) {
    switch (corner) {
    case Corner::topLeft: return "topLeft";
    case Corner::topRight: return "topRight";
    case Corner::bottomLeft: return "bottomLeft";
    case Corner::bottomRight: return "bottomRight";
    }
    return "bottomRight";
}

std::optional<FloatingPanelPlacement::Corner> FloatingPanelPlacement::cornerNamed(std::string_view text) {
    for (Corner c : {Corner::topLeft, Corner::topRight, Corner::bottomLeft, Corner::bottomRight})
        if (cornerText(c) == text) return c;
    return std::nullopt;
}

// Offsets run inward from the anchored corner, so a panel keeps its distance from that corner when
// the area is resized. With no margins, area width 1000, panel width 260 and dx 16, a right-hand
// panel starts at 724. Clamping affects only the returned point; the stored offsets survive a
// temporarily small area.
Vec2 FloatingPanelPlacement::origin(Vec2 panel, Vec2 area, const PanelMargins& m) const {
    const double x = isRight(corner) ? area.x - m.right - dx - panel.x : m.left + dx;
    const double y = isBottom(corner) ? area.y - m.bottom - dy - panel.y : m.top + dy;
    return {clampPanelAxis(x, m.left, m.right, area.x, panel.x), clampPanelAxis(y, m.top, m.bottom, area.y, panel.y)};
}

FloatingPanelPlacement FloatingPanelPlacement::moved(Vec2 to, Vec2 panel, Vec2 area, const PanelMargins& m) const {
    const double cx = clampPanelAxis(to.x, m.left, m.right, area.x, panel.x);
    const double cy = clampPanelAxis(to.y, m.top, m.bottom, area.y, panel.y);
    // Compares the panel's centre with the middle of the room between the margins; an exact tie
    // goes left. With no margins, area 1000 and panel 260, a drop at x = 500 has its centre at
    // 630, so it anchors right with dx = 1000 - 760 = 240, and origin gives 500 again.
    const bool right = (area.x - m.left - m.right) / 2 < cx - m.left + panel.x / 2;
    const bool bottom = (area.y - m.top - m.bottom) / 2 < cy - m.top + panel.y / 2;
    FloatingPanelPlacement out = *this;
    // A panel wider or taller than the room overhangs the far side, which would make an offset
    // from that side negative; it is stored as 0.
    out.dx = nonNegativeOffset(right ? area.x - m.right - (cx + panel.x) : cx - m.left);
    out.dy = nonNegativeOffset(bottom ? area.y - m.bottom - (cy + panel.y) : cy - m.top);
    out.corner = bottom ? (right ? Corner::bottomRight : Corner::bottomLeft)
                        : (right ? Corner::topRight : Corner::topLeft);
    return out;
}

nlohmann::json FloatingPanelPlacement::toJson() const {
    // The JSON library writes non-finite numbers as null, which fromJson would reject as not a
    // number, so the failure is raised here before anything is saved.
    if (!std::isfinite(dx) || !std::isfinite(dy)) throw EncodingError("The panel placement holds a number that is not finite.");
    return {{"docked", docked}, {"collapsed", collapsed}, {"shown", shown},
            {"corner", std::string(cornerText(corner))}, {"dx", dx}, {"dy", dy}};
}

FloatingPanelPlacement FloatingPanelPlacement::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw DecodingError::typeMismatch("", "an object");
    FloatingPanelPlacement p;
    auto flag = [&](const char* key, bool& out) {
        if (!j.contains(key)) return;
        if (!j[key].is_boolean()) throw DecodingError::typeMismatch(key, "a Boolean");
        out = j[key].get<bool>();
    };
    // Integers are accepted too, so a stored 16 reads as 16.0.
    auto number = [&](const char* key, double& out) {
        if (!j.contains(key)) return;
        if (!j[key].is_number()) throw DecodingError::typeMismatch(key, "a number");
        out = j[key].get<double>();
    };
    flag("docked", p.docked);
    flag("collapsed", p.collapsed);
    flag("shown", p.shown);
    number("dx", p.dx);
    number("dy", p.dy);
    if (j.contains("corner") && j["corner"].is_string())
        p.corner = cornerNamed(j["corner"].get<std::string>()).value_or(Corner::bottomRight);
    return p;
}

PanelMargins PanelMargins::clear(const FloatingPanelPlacement& a, Vec2 aSize, const FloatingPanelPlacement& b,
                                 Vec2 bSize, double gap) const {
    // Offsets can be compared directly only when both panels are measured from the same corner.
    if (a.corner != b.corner) return *this;
    // The comparisons are strict, so panels that merely touch do not overlap.
    const bool overlap = a.dx < b.dx + bSize.x && a.dy < b.dy + bSize.y && b.dx < a.dx + aSize.x &&
                         b.dy < a.dy + aSize.y;
    if (!overlap) return *this;
    // The default inset is subtracted because b's own dx is added to the margin later. With a.dx
    // 16, width 260 and gap 12 the push is 272; b at dx 16 then starts at 288, which is 12 past
    // a's edge at 276.
    const double push = std::max(0.0, a.dx + aSize.x + gap - FloatingPanelPlacement::defaultInset);
    PanelMargins out = *this;
    (FloatingPanelPlacement::isRight(b.corner) ? out.right : out.left) += push;
    return out;
}

std::optional<SidePanelsState> SidePanelsState::fromHook(std::string_view text) {
    const std::string t = text::asciiLower(std::string(text));
    if (t == "left") return SidePanelsState{true, false};
    if (t == "right") return SidePanelsState{false, true};
    if (t == "both") return SidePanelsState{true, true};
    return std::nullopt;
}

SidePanelsState SidePanelsState::atLaunch(const SidePanelsState& saved, bool pad) {
    return {saved.sidebarCollapsed || pad, saved.inspectorCollapsed || pad};
}

void PadPanelsState::fit(double width) {
    // Resizing within one side of the limit keeps the on-demand flags: 1200 to 1300 changes
    // nothing, while 1200 to 1100 resets them.
    if (isWide(width) == wide) return;
    wide = isWide(width);
    narrowSidebarShown = narrowInspectorShown = inspectorAutoOpened = false;
}

bool PadPanelsState::sidebarShown(const SidePanelsState& saved) const {
    return wide ? !saved.sidebarCollapsed : narrowSidebarShown;
}

bool PadPanelsState::inspectorShown(const SidePanelsState& saved) const {
    // An automatic opening overrides the saved collapse without altering it.
    return wide ? (inspectorAutoOpened || !saved.inspectorCollapsed) : narrowInspectorShown;
}

void PadPanelsState::revealSidebar(SidePanelsState& saved) {
    if (wide)
        saved.sidebarCollapsed = false;
    else
        narrowSidebarShown = true;
}

void PadPanelsState::setSidebar(bool shown, SidePanelsState& saved) {
    if (wide)
        saved.sidebarCollapsed = !shown;
    else
        narrowSidebarShown = shown;
}

void PadPanelsState::setInspector(bool shown, SidePanelsState& saved) {
    // Without this reset, hiding an automatically opened inspector in a wide window would leave it
    // visible.
    inspectorAutoOpened = false;
    if (wide)
        saved.inspectorCollapsed = !shown;
    else
        narrowInspectorShown = shown;
}

void PadPanelsState::selectionMade() {
    // In a narrow window a selection opens nothing.
    if (wide) inspectorAutoOpened = true;
}

void PadPanelsState::savedChanged(const SidePanelsState& from, const SidePanelsState& to) {
    inspectorAutoOpened = false;
    // A wide window reads the saved state directly. A narrow one copies only a change from
    // collapsed to shown, so collapsing the saved column does not close an on-demand one.
    if (wide) return;
    if (from.sidebarCollapsed && !to.sidebarCollapsed) narrowSidebarShown = true;
    if (from.inspectorCollapsed && !to.inspectorCollapsed) narrowInspectorShown = true;
}

namespace SidePanelLayout {
ToolbarMargins toolbarMargins(bool rail, bool strip, double ruler) {
    return {ruler + (rail ? railMargin : inset), strip ? stripMargin : inset};
}
PanelMargins layersMargins(bool rail, bool strip, bool toolbar, double ruler, double bottom) {
    // Unlike the toolbar, absent neighbours add 0 rather than the inset, since a placement's own
    // offsets are added to these margins.
    return {ruler + (rail ? railMargin : 0), ruler + (toolbar ? toolbarMargin : 0), strip ? stripMargin : 0, bottom};
}
} // namespace SidePanelLayout

namespace FloatingPanelCollapse {
std::string layersStatus(long long count) {
    return count == 1 ? "1 layer" : std::to_string(count) + " layers";
}
std::string chatStatus(bool running) { return std::string(running ? chatThinking : chatIdle); }
std::string chevronHelp(std::string_view title, bool collapsed) {
    return std::string(collapsed ? expand : collapse) + " " + std::string(title);
}
std::string chevronSymbol(bool collapsed, bool pinnedToBottom) {
    // The inequality acts as an exclusive or: a collapsed panel points down, and pinning to the
    // bottom flips the direction.
    return collapsed != pinnedToBottom ? "chevron.down" : "chevron.up";
}
} // namespace FloatingPanelCollapse

std::string_view sidebarTabTitle(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::design: return "Design";
    case SidebarTab::toolpaths: return "Toolpaths";
    case SidebarTab::history: return "History";
    case SidebarTab::library: return "Library";
    }
    return "Design";
}

std::optional<SidebarTab> sidebarTab(std::string_view text) {
    // Titles double as lookup keys and must match exactly, so "design" finds nothing.
    for (SidebarTab t : {SidebarTab::design, SidebarTab::toolpaths, SidebarTab::history, SidebarTab::library})
        if (sidebarTabTitle(t) == text) return t;
    return std::nullopt;
}

std::string_view viewModeTitle(ViewMode mode) { return mode == ViewMode::design ? "2D Design" : "3D Preview"; }

std::optional<ViewMode> viewMode(std::string_view text) {
    for (ViewMode m : {ViewMode::design, ViewMode::preview})
        if (viewModeTitle(m) == text) return m;
    return std::nullopt;
}

} // namespace quarn
