/*
 * Paints card backgrounds from back to front: shadow, fill, then any border. Both painters build
 * on softShadow, which shades the area under the card as well as around it, and bracket their
 * changes in save and restore, so the caller's painter state comes back.
 */
#include "QuarnUI/look/LayersStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "QuarnKit/Widgets/SchemeText.h"

namespace quarn {

bool LayersStyle::isDark(const QPalette& palette) { return isDarkPalette(palette); }

namespace {
void softShadow(QPainter& p, const QPainterPath& shape, QColor color, double radius, QPointF offset) {
    // A few widening rings stand in for a blur.
    const int steps = std::max(1, static_cast<int>(radius / 2));
    // Each ring carries 1/steps of the opacity, so the shade deepens towards the shape. Radius 12
    // gives 6 rings, 12 down to 2 wide; half of a stroke lies outside the outline, so the shadow
    // reaches 6 px out. Radius 1.5 truncates to 0 steps, raised to 1.
    for (int i = steps; i >= 1; --i) {
        QColor c = color;
        c.setAlphaF(color.alphaF() / steps);
        QPainterPathStroker stroker;
        stroker.setWidth(radius * i / steps);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.fillPath(stroker.createStroke(shape.translated(offset)).united(shape.translated(offset)), c);
    }
}
} // namespace

void paintCardBackground(QPainter& p, const QPainterPath& shape, bool dark) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    softShadow(p, shape, QColor(0, 0, 0, dark ? 102 : 31), 12, {0, 8});
    softShadow(p, shape, QColor(0, 0, 0, dark ? 77 : 20), 1.5, {0, 1});
    p.fillPath(shape, dark ? QColor(28, 28, 30) : QColor(Qt::white));
    if (dark) {
        // The pen straddles the outline; the clip drops its outer half.
        p.setClipPath(shape);
        p.setPen(QPen(QColor(255, 255, 255, 20), 1.0));
        p.drawPath(shape);
    }
    p.restore();
}

void paintFloatingCard(QPainter& p, const QRectF& rect, const QPalette& palette, double radius, CardShadow shadow) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    softShadow(p, shape, QColor::fromRgbF(0, 0, 0, static_cast<float>(shadow.opacity)), shadow.radius,
               {0, shadow.offsetY});
    QColor fill = palette.color(QPalette::Window);
    fill.setAlphaF(0.92);
    p.fillPath(shape, fill);
    p.setPen(QPen(palette.color(QPalette::Mid), 1));
    p.drawPath(shape);
    p.restore();
}

} // namespace quarn
