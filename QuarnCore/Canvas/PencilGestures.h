#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// The system's preferred action for the pencil's double tap.
enum class PencilPreference {
    ignore, switchEraser, switchPrevious, showColorPalette, showInkAttributes, showContextualPalette, runSystemShortcut
};
inline constexpr std::array<PencilPreference, 7> allPencilPreferences{
    PencilPreference::ignore,           PencilPreference::switchEraser,      PencilPreference::switchPrevious,
    PencilPreference::showColorPalette, PencilPreference::showInkAttributes, PencilPreference::showContextualPalette,
    PencilPreference::runSystemShortcut};

enum class PencilGestureAction { none, switchTool, showPalette };

struct PencilGestures {
    static PencilGestureAction action(PencilPreference preference);
    static std::string_view summary(PencilPreference preference);
};

// One button of the floating palette: a design tool, undo or redo.
struct PencilPaletteItem {
    enum class Kind { tool, undo, redo };
    Kind kind = Kind::tool;
    std::string toolID; // for a tool

    static PencilPaletteItem tool(std::string id) { return {Kind::tool, std::move(id)}; }
    static PencilPaletteItem undo() { return {Kind::undo, {}}; }
    static PencilPaletteItem redo() { return {Kind::redo, {}}; }
    bool operator==(const PencilPaletteItem&) const = default;
};

// The floating tool palette a pencil gesture opens. Times are seconds on the host's clock.
struct PencilPaletteState {
    static constexpr double idleSeconds = 4;

    bool isOpen = false;
    std::pair<double, double> anchor{0, 0};
    double lastActivity = 0;
    bool pinned = false;

    static std::vector<PencilPaletteItem> items(const std::vector<std::string>& toolIDs);
    void open(double x, double y, double now, bool pin);
    void close();
    void toggle(double x, double y, double now);
    // The chosen item for the host to carry out; none while closed.
    std::optional<PencilPaletteItem> choose(const PencilPaletteItem& item, double now);
    bool closeIfIdle(double now);
    void tapAway() { close(); }
    // Top-left corner, y down, of a palette of `size` opened at `anchor` in a view of `bounds`.
    static std::pair<double, double> origin(std::pair<double, double> size, std::pair<double, double> anchor,
                                            std::pair<double, double> bounds, double gap, double margin);

    bool operator==(const PencilPaletteState&) const = default;
};

} // namespace quarn
