/*
 * Turns the pencil's system preference into an action and keeps the state of the floating palette:
 * opening, choosing, idling out and placement. No clock is read here: callers pass the time, open
 * and choose store it, and closeIfIdle compares against it. The host therefore has to call
 * closeIfIdle itself, with times from the same clock.
 */
#include "QuarnCore/Canvas/PencilGestures.h"

#include <algorithm>

namespace quarn {

PencilGestureAction PencilGestures::action(PencilPreference p) {
    switch (p) {
    case PencilPreference::switchEraser:
    case PencilPreference::switchPrevious: return PencilGestureAction::switchTool;
    case PencilPreference::showColorPalette:
    case PencilPreference::showInkAttributes:
    case PencilPreference::showContextualPalette: return PencilGestureAction::showPalette;
    case PencilPreference::ignore:
    case PencilPreference::runSystemShortcut: return PencilGestureAction::none;
    }
    return PencilGestureAction::none;
}

std::string_view PencilGestures::summary(PencilPreference p) {
    switch (p) {
    case PencilPreference::ignore: return "Nothing";
    case PencilPreference::runSystemShortcut: return "Runs your shortcut";
    default: break;
    }
    return action(p) == PencilGestureAction::switchTool ? "Switch to previous tool" : "Show tool palette";
}

std::vector<PencilPaletteItem> PencilPaletteState::items(const std::vector<std::string>& toolIDs) {
    std::vector<PencilPaletteItem> out;
    for (const std::string& id : toolIDs) out.push_back(PencilPaletteItem::tool(id));
    out.push_back(PencilPaletteItem::undo());
    out.push_back(PencilPaletteItem::redo());
    return out;
}

void PencilPaletteState::open(double x, double y, double now, bool pin) {
    isOpen = true;
    anchor = {x, y};
    lastActivity = now;
    pinned = pin;
}

void PencilPaletteState::close() {
    isOpen = false;
    pinned = false;
}

void PencilPaletteState::toggle(double x, double y, double now) {
    if (isOpen)
        close();
    else
        open(x, y, now, false);
    pinned = false;
}

std::optional<PencilPaletteItem> PencilPaletteState::choose(const PencilPaletteItem& item, double now) {
    if (!isOpen) return std::nullopt;
    // Picking a tool ends the palette's job, while undo and redo keep it open and restart the idle
    // countdown, so several steps can be tapped in a row.
    if (item.kind == PencilPaletteItem::Kind::tool)
        close();
    else
        lastActivity = now;
    return item;
}

bool PencilPaletteState::closeIfIdle(double now) {
    // Opened at 10 s, the palette survives a check at 13.9 and closes at 14; a pinned one never
    // idles out.
    if (!isOpen || pinned || now - lastActivity < idleSeconds) return false;
    close();
    return true;
}

std::pair<double, double> PencilPaletteState::origin(std::pair<double, double> size, std::pair<double, double> anchor,
                                                     std::pair<double, double> bounds, double gap, double margin) {
    double x = anchor.first - size.first / 2;
    double y = anchor.second - gap - size.second;
    // No room above, so flip below: anchor 50, gap 10, height 60 and margin 8 give -20, hence y
    // becomes 60.
    if (y < margin) y = anchor.second + gap;
    // The inner max matters when the palette is larger than the view: std::clamp is undefined if
    // its upper bound falls below the lower.
    x = std::clamp(x, margin, std::max(margin, bounds.first - margin - size.first));
    y = std::clamp(y, margin, std::max(margin, bounds.second - margin - size.second));
    return {x, y};
}

} // namespace quarn
