/*
 * Draws a trace result as filled, outlined shapes on a white page. setResult stores the result and
 * picture and asks for a repaint, paintEvent then derives the page from the current widget size,
 * and loopsPath maps the loops through that same layout, so picture and shapes stay aligned at any
 * size.
 */
#include "QuarnUI/trace/TracePreview.h"

#include <algorithm>

#include <QPainter>

namespace quarn {

TracePreview::TracePreview(QWidget* parent) : QWidget(parent) {
    setObjectName("tracePreview");
    setAttribute(Qt::WA_TranslucentBackground);
}

void TracePreview::setResult(const TraceResult& result, const std::optional<QImage>& image) {
    result_ = result;
    image_ = image;
    update();
}

TracePreview::Layout TracePreview::layout(QSizeF view, std::int64_t width, std::int64_t height) {
    // Sizes below 1 count as 1, which keeps an empty result from dividing by zero below.
    const double w = static_cast<double>(std::max<std::int64_t>(width, 1));
    const double h = static_cast<double>(std::max<std::int64_t>(height, 1));
    Layout l;
    l.scale = std::max(0.0, std::min(view.width() / w, view.height() / h));
    const double pw = w * l.scale, ph = h * l.scale;
    l.page = QRectF((view.width() - pw) / 2, (view.height() - ph) / 2, pw, ph);
    return l;
}

QPainterPath TracePreview::loopsPath(const TraceResult& result, const Layout& layout) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const auto& loop : result.loops) {
        if (loop.size() <= 2) continue;
        // Loop points have y up, so map flips them against the picture height.
        path.moveTo(layout.map(loop[0], result.imageHeight));
        for (std::size_t i = 1; i < loop.size(); ++i) path.lineTo(layout.map(loop[i], result.imageHeight));
        path.closeSubpath();
    }
    return path;
}

void TracePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Layout l = layout(size(), result_.imageWidth, result_.imageHeight);
    // A soft shadow: black at 15 % spread over about three points.
    for (int r = 3; r >= 1; --r) {
        p.setPen(Qt::NoPen);
        // The three rectangles overlap, so the shade is deepest next to the page and fades
        // outwards.
        p.setBrush(QColor(0, 0, 0, 13));
        p.drawRoundedRect(l.page.adjusted(-r, -r, r, r), r, r);
    }
    p.fillRect(l.page, Qt::white);
    if (image_) {
        p.setOpacity(pictureOpacity);
        p.drawImage(l.page, *image_);
        p.setOpacity(1);
    }
    const QPainterPath path = loopsPath(result_, l);
    QColor fill(Qt::black);
    // The fill is weaker over a picture so that the picture shows through.
    fill.setAlphaF(image_ ? fillOverPicture : fillAlone);
    p.fillPath(path, fill);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace quarn
