#include "QuarnUI/look/LaunchScroll.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

std::optional<QPointF> LaunchScroll::parse(std::string_view value) {
    const std::string lower = text::asciiLower(std::string(value));
    if (lower == "top") return QPointF(0.5, 0);
    if (lower == "center" || lower == "centre" || lower == "middle") return QPointF(0.5, 0.5);
    if (lower == "bottom") return QPointF(0.5, 1);
    std::string_view digits = value;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return std::nullopt;
    }
    double y = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), y);
    // The whole text must be the number: no white space before or after it.
    if (error != std::errc() || end != digits.data() + digits.size() || std::isnan(y)) return std::nullopt;
    return QPointF(0.5, std::clamp(y, 0.0, 1.0));
}

const std::optional<QPointF>& LaunchScroll::anchor() {
    static const std::optional<QPointF> value = [] {
        const char* raw = std::getenv(variable);
        return raw ? parse(raw) : std::nullopt;
    }();
    return value;
}

namespace {

// Keeps one scroll bar at its fraction as the content and the viewport settle,
// until the user scrolls it.
void anchorScrollBar(QScrollBar* bar, double fraction) {
    auto placeAt = [fraction](QScrollBar* b) { b->setValue(b->minimum() + qRound(fraction * (b->maximum() - b->minimum()))); };
    placeAt(bar);
    auto follow = std::make_shared<QMetaObject::Connection>();
    QPointer<QScrollBar> guarded(bar);
    *follow = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [guarded, placeAt] {
        if (guarded) placeAt(guarded);
    });
    // Programmatic moves do not trigger actions; the user's wheel, keys and drags do.
    auto stop = std::make_shared<QMetaObject::Connection>();
    *stop = QObject::connect(bar, &QScrollBar::actionTriggered, bar, [follow, stop] {
        QObject::disconnect(*follow);
        QObject::disconnect(*stop);
    });
}

} // namespace

QAbstractScrollArea* launchScrollAnchor(QAbstractScrollArea* area, const std::optional<QPointF>& anchor) {
    if (!area || !anchor) return area;
    anchorScrollBar(area->horizontalScrollBar(), anchor->x());
    anchorScrollBar(area->verticalScrollBar(), anchor->y());
    return area;
}

} // namespace quarn
