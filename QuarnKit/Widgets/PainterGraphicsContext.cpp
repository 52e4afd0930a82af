#include "QuarnKit/Widgets/PainterGraphicsContext.h"

namespace quarn {

PainterGraphicsContext::PainterGraphicsContext(QPainter& painter) : painter_(painter) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
}

QColor PainterGraphicsContext::qColor(const OverlayColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

void PainterGraphicsContext::saveState() {
    saved_.push_back(state_);
    painter_.save();
}

void PainterGraphicsContext::restoreState() {
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
    painter_.restore();
}

void PainterGraphicsContext::setStrokeColor(const OverlayColor& color) { state_.stroke = color; }
void PainterGraphicsContext::setFillColor(const OverlayColor& color) { state_.fill = color; }
void PainterGraphicsContext::setLineWidth(double width) { state_.lineWidth = width; }
void PainterGraphicsContext::setLineCap(LineCap cap) { state_.cap = cap; }
void PainterGraphicsContext::setLineDash(std::vector<double> pattern) { state_.dash = std::move(pattern); }
void PainterGraphicsContext::moveTo(QPointF p) { path_.moveTo(p); }
void PainterGraphicsContext::lineTo(QPointF p) { path_.lineTo(p); }
void PainterGraphicsContext::curveTo(QPointF c1, QPointF c2, QPointF to) { path_.cubicTo(c1, c2, to); }
void PainterGraphicsContext::closeSubpath() { path_.closeSubpath(); }
void PainterGraphicsContext::addRect(const QRectF& rect) { path_.addRect(rect); }
void PainterGraphicsContext::addEllipse(const QRectF& rect) { path_.addEllipse(rect); }

void PainterGraphicsContext::strokePath() {
    QPen pen(qColor(state_.stroke));
    pen.setWidthF(state_.lineWidth);
    pen.setCapStyle(state_.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap);
    if (!state_.dash.empty() && state_.lineWidth > 0) {
        // Qt counts dashes in pen widths; ours are view points.
        QList<qreal> pattern;
        for (double d : state_.dash) pattern.append(d / state_.lineWidth);
        if (pattern.size() % 2) pattern.append(pattern.back());
        pen.setDashPattern(pattern);
    }
    painter_.strokePath(path_, pen);
    path_ = QPainterPath();
}

void PainterGraphicsContext::fillPath() {
    painter_.fillPath(path_, qColor(state_.fill));
    path_ = QPainterPath();
}

} // namespace quarn
