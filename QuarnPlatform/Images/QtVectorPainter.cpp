/*
 * Draws filled and stroked paths with QPainter onto a bitmap in memory and encodes it as PNG.
 * QtVectorPainter::canvas makes the blank bitmap, and each drawing call opens its own painter on
 * it, so later calls paint over earlier ones. png() works on a converted image, so drawing may go
 * on afterwards.
 */
#include "QtVectorPainter.h"

#include <cstring>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "QuarnCore/Platform/PngCodec.h"

namespace quarn {

namespace {

QColor qtColor(PaintColor c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

// Subpaths are ranges into one shared array of points. They go into a single path so that the
// odd-even rule sees them together: a square inside another leaves a hole.
QPainterPath qtPath(const PaintPath& path) {
    QPainterPath out;
    out.setFillRule(Qt::OddEvenFill);
    for (const PaintPath::Subpath& sub : path.subpaths) {
        // An empty subpath has no first point to move to.
        if (sub.count == 0) continue;
        const Vec2* p = path.points.data() + sub.start;
        out.moveTo(p[0].x, p[0].y);
        for (std::size_t i = 1; i < sub.count; ++i) out.lineTo(p[i].x, p[i].y);
        if (sub.closed) out.closeSubpath();
    }
    return out;
}

class QtVectorCanvas final : public VectorCanvas {
public:
    QtVectorCanvas(QImage image, bool opaque) : image_(std::move(image)), opaque_(opaque) {}

    void clear(PaintColor color) override { image_.fill(qtColor(color)); }

    void fillEvenOdd(const PaintPath& path, PaintColor color) override {
        QPainter painter(&image_);
        prepare(painter);
        painter.fillPath(qtPath(path), qtColor(color));
    }

    void stroke(const PaintPath& path, PaintColor color, double width, bool roundCaps) override {
        QPainter painter(&image_);
        prepare(painter);
        QPen pen(qtColor(color), width, Qt::SolidLine, roundCaps ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // One outline at a time: Qt strokes a path of many subpaths as one
        // outline, which costs far more than the same strokes drawn apart.
        QPolygonF polygon;
        for (const PaintPath::Subpath& sub : path.subpaths) {
            if (sub.count == 0) continue;
            polygon.resize(qsizetype(sub.count));
            const Vec2* p = path.points.data() + sub.start;
            for (std::size_t i = 0; i < sub.count; ++i) polygon[qsizetype(i)] = QPointF(p[i].x, p[i].y);
            // drawPolygon joins the last point to the first, and the empty brush keeps its inside
            // unpainted.
            if (sub.closed)
                painter.drawPolygon(polygon);
            else
                painter.drawPolyline(polygon);
        }
    }

    std::optional<std::vector<std::uint8_t>> png() override {
        // Both formats store bytes in red, green, blue order on any machine, and RGBA8888 undoes
        // the premultiplied alpha, which PNG does not use.
        const QImage rows =
            image_.convertToFormat(opaque_ ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
        if (rows.isNull()) return std::nullopt;
        // QImage pads rows to 4 bytes: 5 opaque pixels take 16 bytes, of which 15 are copied.
        const std::size_t rowBytes = std::size_t(rows.width()) * (opaque_ ? 3 : 4);
        return PngCodec::encodeColorRows(rows.width(), rows.height(), !opaque_,
                                         [&](std::int64_t row, std::uint8_t* samples) {
                                             std::memcpy(samples, rows.constScanLine(int(row)), rowBytes);
                                             return true;
                                         });
    }

private:
    // The bitmap's origin at its lower-left corner, y up.
    void prepare(QPainter& painter) const {
        painter.setRenderHint(QPainter::Antialiasing);
        // In a bitmap 100 high, y = 20 lands 80 rows below the top. The shift must come before the
        // flip, or it would be flipped too.
        painter.translate(0, image_.height());
        painter.scale(1, -1);
    }

    QImage image_;
    bool opaque_;
};

} // namespace

std::unique_ptr<VectorCanvas> QtVectorPainter::canvas(int width, int height, bool opaque) const {
    if (width <= 0 || height <= 0) return nullptr;
    QImage image(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    // A new QImage's pixels are uninitialised, so they are filled before anything is drawn.
    image.fill(opaque ? Qt::black : Qt::transparent);
    image.setDevicePixelRatio(1);
    return std::make_unique<QtVectorCanvas>(std::move(image), opaque);
}

} // namespace quarn
