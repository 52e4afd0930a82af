#pragma once

#include <optional>
#include <string_view>

#include <QPointF>

class QAbstractScrollArea;

namespace quarn {

// The launch-time default scroll position of the long sheets, from
// QUARN_SHEET_SCROLL: a unit point (fractions 0 to 1 of the scrolled content).
struct LaunchScroll {
    static constexpr const char* variable = "QUARN_SHEET_SCROLL";

    // Read from the environment once per process.
    static const std::optional<QPointF>& anchor();
    // "top", "center"/"centre"/"middle", "bottom" in any case, or a decimal
    // number for y (clamped to 0...1, x 0.5); anything else gives none.
    static std::optional<QPointF> parse(std::string_view value);
};

// Holds the area at the anchor while its content and size settle, until the
// user scrolls; without an anchor the area is left alone. Returns the area.
QAbstractScrollArea* launchScrollAnchor(QAbstractScrollArea* area,
                                        const std::optional<QPointF>& anchor = LaunchScroll::anchor());

} // namespace quarn
