/*
 * Measures a line of text once, at construction, and draws it upright into a painter whose y axis
 * points up; the font helper converts canvas sizes to typographic points.
 */
#include "QuarnUI/canvas/CanvasText.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace quarn {

CanvasText::CanvasText(const QString& text, const QFont& font, const QColor& color)
    : text_(text), font_(font), color_(color) {
    const QFontMetricsF metrics(font_);
    descent_ = metrics.descent();
    width_ = std::ceil(metrics.horizontalAdvance(text_));
    height_ = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

void CanvasText::draw(QPainter& painter, QPointF bottomLeft) const {
    painter.save();
    // The origin goes to the baseline, descent_ above the box's bottom. This must precede the
    // flip, which would reverse the shift.
    painter.translate(bottomLeft.x(), bottomLeft.y() + descent_);
    painter.scale(1, -1); // upright in a y-up painter
    painter.setFont(font_);
    painter.setPen(color_);
    painter.drawText(QPointF(0, 0), text_);
    painter.restore();
}

QFont CanvasText::font(double points, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Canvas points are device-independent pixels; fonts are sized in
    // typographic points at the screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    // An 11-point canvas size at 96 dpi becomes 11 * 72 / 96 = 8.25. Sizes below 1 count as 1.
    f.setPointSizeF(std::max(1.0, points) * 72.0 / dpi);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace quarn
