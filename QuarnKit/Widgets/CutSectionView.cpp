#include "QuarnKit/Widgets/CutSectionView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quarn {

namespace {

QColor qColour(const CutSectionDrawing::Colour& c) {
    return QColor::fromRgbF(float(c.rgb.red), float(c.rgb.green), float(c.rgb.blue), float(c.alpha));
}

QPainterPath pathOf(const std::vector<CutSectionDrawing::Shape>& shapes) {
    QPainterPath path;
    for (const auto& s : shapes) {
        if (s.points.empty()) continue;
        path.moveTo(s.points.front());
        for (std::size_t i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
        if (s.closed) path.closeSubpath();
    }
    return path;
}

} // namespace

CutSectionView::CutSectionView(CutSectionModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setAccessibleName(QString::fromStdString(model_.spokenDescription()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

Appearance CutSectionView::appearance() const {
    return palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QSize CutSectionView::sizeHint() const {
    // Scaled with the caption text size, as labels grow with it.
    const double scale = QFontMetricsF(captionFont(font())).height() / QFontMetricsF(QFont()).height();
    return {320, static_cast<int>(std::ceil(baseHeight * std::max(scale, 0.5)))};
}

QFont CutSectionView::captionFont(const QFont& base) {
    QFont f = base;
    f.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.85));
    return f;
}

CutSectionPainter::MeasureText CutSectionView::captionMeasure(const QFont& caption) {
    return [caption](const std::string& text) {
        const QFontMetricsF metrics(caption);
        return QSizeF(metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height());
    };
}

void CutSectionView::replay(QPainter& p, const CutSectionDrawing& drawing, const QFont& caption) {
    using Kind = CutSectionDrawing::Op::Kind;
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(caption);
    for (const auto& op : drawing.ops) {
        switch (op.kind) {
        case Kind::save: p.save(); break;
        case Kind::restore: p.restore(); break;
        case Kind::clip: p.setClipPath(pathOf(op.shapes), Qt::IntersectClip); break;
        case Kind::clipOut: {
            QPainterPath outside;
            outside.addRect(QRectF(-1e5, -1e5, 2e5, 2e5));
            p.setClipPath(outside.subtracted(pathOf(op.shapes)), Qt::IntersectClip);
            break;
        }
        case Kind::fill: p.fillPath(pathOf(op.shapes), qColour(op.colour)); break;
        case Kind::stroke: {
            QPen pen(qColour(op.colour), op.width);
            if (!op.dash.empty()) {
                QList<qreal> pattern;
                for (double d : op.dash) pattern << d / std::max(op.width, 1e-3);
                pen.setDashPattern(pattern);
            }
            p.strokePath(pathOf(op.shapes), pen);
            break;
        }
        case Kind::text:
            p.setPen(qColour(op.colour));
            p.drawText(op.rect, Qt::AlignCenter, QString::fromStdString(op.text));
            break;
        }
    }
}

void CutSectionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont caption = captionFont(font());
    const auto drawing = CutSectionPainter::draw(model_, size(), appearance(), captionMeasure(caption));
    replay(p, drawing, caption);
}

} // namespace quarn
