#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QRectF>

class QPainter;
class QPainterPath;
class QPalette;

namespace quarn {

// The application-wide action colour, animations and floating-card look.
namespace LayersStyle {
inline const QColor actionBlue{40, 118, 185};
inline constexpr int fadeMs = 150;    // ease-out
inline constexpr int springMs = 340;  // the side columns and floating panels
inline const QEasingCurve::Type fadeEasing = QEasingCurve::OutQuad;
inline const QEasingCurve::Type springEasing = QEasingCurve::OutCubic;
// Off in tests, so layouts settle at once.
inline bool animations = true;
bool isDark(const QPalette& palette);
} // namespace LayersStyle

// The floating card background: white or near-black with two soft shadows and,
// in the dark scheme, a faint light border inside the edge.
void paintCardBackground(QPainter& painter, const QPainterPath& shape, bool dark);

// A floating card's shadow: black at `opacity`, blurred over `radius`, moved `offsetY` down.
struct CardShadow {
    double opacity = 38 / 255.0;
    double radius = 6;
    double offsetY = 2;
};

// The regular material of floating cards: the window colour at about 92 %,
// a 1 px border and a soft shadow.
void paintFloatingCard(QPainter& painter, const QRectF& rect, const QPalette& palette, double radius = 14,
                       CardShadow shadow = {});

} // namespace quarn
