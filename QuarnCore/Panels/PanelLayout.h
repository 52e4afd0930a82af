#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Vec2.h"

// Where the main window's side columns and floating panels are. Plain values
// and arithmetic in view points: x grows to the right, y downward, and a
// panel's position is its top-left corner inside the area it floats in.
namespace quarn {

// The strips of the area a floating panel keeps clear.
struct PanelMargins {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static const PanelMargins zero;
    bool operator==(const PanelMargins&) const = default;

    // These margins (of panel B, placed by `forPanel`, sized `panel`) widened
    // so that B stays `gap` points clear of panel A (`of`, sized `size`).
    PanelMargins clear(const struct FloatingPanelPlacement& of, Vec2 size, const struct FloatingPanelPlacement& forPanel,
                       Vec2 panel, double gap) const;
};

struct FloatingPanelPlacement {
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

    static constexpr double defaultInset = 16; // points
    static constexpr double width = 260;       // points

    bool docked = false;
    bool collapsed = false;
    bool shown = true;
    Corner corner = Corner::bottomRight;
    double dx = defaultInset;
    double dy = defaultInset;

    // Offsets compare as numbers, so 0 and -0 are equal.
    bool operator==(const FloatingPanelPlacement&) const = default;

    static std::string_view cornerText(Corner corner);
    static std::optional<Corner> cornerNamed(std::string_view text);
    static bool isBottom(Corner corner) { return corner == Corner::bottomLeft || corner == Corner::bottomRight; }
    static bool isRight(Corner corner) { return corner == Corner::topRight || corner == Corner::bottomRight; }

    // The panel's top-left point in an area of the given size.
    Vec2 origin(Vec2 panel, Vec2 area, const PanelMargins& margins) const;
    // The placement after the user dropped the panel's top-left corner at `to`:
    // anchored to the corner of the quadrant its centre lies in.
    FloatingPanelPlacement moved(Vec2 to, Vec2 panel, Vec2 area, const PanelMargins& margins) const;

    // All six keys written.
    nlohmann::json toJson() const;
    // Missing keys take the defaults, an unreadable corner reads as bottom
    // right; a present flag or offset of the wrong type throws DecodingError.
    static FloatingPanelPlacement fromJson(const nlohmann::json& j);
};

// The desktop state of the two side columns.
struct SidePanelsState {
    static constexpr std::string_view sidebarKey = "panels.sidebarCollapsed";
    static constexpr std::string_view inspectorKey = "panels.inspectorCollapsed";

    bool sidebarCollapsed = false;
    bool inspectorCollapsed = false;

    bool operator==(const SidePanelsState&) const = default;

    std::string sidebarMenuTitle() const { return sidebarCollapsed ? "Show Sidebar" : "Hide Sidebar"; }
    std::string inspectorMenuTitle() const { return inspectorCollapsed ? "Show Inspector" : "Hide Inspector"; }
    bool railShown() const { return sidebarCollapsed; }
    // "left", "right" or "both" in any case: the columns a launch hook hides.
    static std::optional<SidePanelsState> fromHook(std::string_view text);
    static SidePanelsState atLaunch(const SidePanelsState& saved, bool pad);
};

// The pad layout: a narrow window shows the side columns on demand. The saved
// state belongs to the application model and is passed in and out.
struct PadPanelsState {
    static constexpr double wideWidth = 1180; // points

    bool wide = false;
    bool narrowSidebarShown = false;
    bool narrowInspectorShown = false;
    bool inspectorAutoOpened = false;

    bool operator==(const PadPanelsState&) const = default;

    static bool isWide(double width) { return width >= wideWidth; }
    // Crossing the wide width closes the on-demand columns.
    void fit(double width);
    bool sidebarShown(const SidePanelsState& saved) const;
    bool railShown(const SidePanelsState& saved) const { return !sidebarShown(saved); }
    bool inspectorShown(const SidePanelsState& saved) const;
    void revealSidebar(SidePanelsState& saved);
    void setSidebar(bool shown, SidePanelsState& saved);
    void setInspector(bool shown, SidePanelsState& saved);
    void selectionMade();
    void savedChanged(const SidePanelsState& from, const SidePanelsState& to);
};

namespace SidePanelLayout {
inline constexpr double railWidth = 56;
inline constexpr double stripWidth = 44;
inline constexpr double inset = 12;
inline constexpr double railMargin = 72;
inline constexpr double stripMargin = 56;
inline constexpr double toolbarHeight = 56;
inline constexpr double toolbarMargin = 72;

struct ToolbarMargins {
    double left = 0;
    double right = 0;
    bool operator==(const ToolbarMargins&) const = default;
};
ToolbarMargins toolbarMargins(bool rail, bool strip, double ruler);
PanelMargins layersMargins(bool rail, bool strip, bool toolbar, double ruler, double bottom);
} // namespace SidePanelLayout

namespace FloatingPanelCollapse {
inline constexpr std::string_view chatKey = "floating.chat.collapsed";
inline constexpr std::string_view layersKey = "floating.layers.collapsed";
inline constexpr std::string_view chatTitle = "Chat";
inline constexpr std::string_view layersTitle = "Layers";
inline constexpr std::string_view chatIdle = "AI chat";
inline constexpr std::string_view chatThinking = "Thinking…";
inline constexpr std::string_view collapse = "Collapse";
inline constexpr std::string_view expand = "Expand";

std::string layersStatus(long long count);
std::string chatStatus(bool running);
std::string chevronHelp(std::string_view title, bool collapsed);
std::string chevronSymbol(bool collapsed, bool pinnedToBottom);
} // namespace FloatingPanelCollapse

enum class SidebarTab { design, toolpaths, history, library };
std::string_view sidebarTabTitle(SidebarTab tab);
std::optional<SidebarTab> sidebarTab(std::string_view text);

enum class ViewMode { design, preview };
std::string_view viewModeTitle(ViewMode mode);
std::optional<ViewMode> viewMode(std::string_view text);

} // namespace quarn
