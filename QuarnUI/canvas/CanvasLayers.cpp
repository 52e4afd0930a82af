#include "QuarnUI/canvas/CanvasLayers.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QPainter>

namespace quarn {

double CanvasLayers::clampPixelScale(double devicePixelRatio) {
    if (!std::isfinite(devicePixelRatio)) return minPixelScale;
    return std::clamp(std::abs(devicePixelRatio), minPixelScale, maxPixelScale);
}

void CanvasLayers::flipUp(QPainter& painter, double height) {
    painter.translate(0, height);
    painter.scale(1, -1);
}

namespace {

void blitLayer(QPainter& into, const CanvasLayer& layer) {
    into.save();
    into.setRenderHint(QPainter::SmoothPixmapTransform, false);
    into.drawImage(QRectF(QPointF(0, 0), layer.key.size), layer.image);
    into.restore();
}

} // namespace

CanvasLayers::Outcome CanvasLayers::drawLayer(std::optional<CanvasLayer>& layer, const ContentKey& key,
                                              QPainter& into, const Timing& timing,
                                              const std::function<void(QPainter&)>& draw) {
    if (layer) {
        const ContentKey& old = layer->key;
        const bool sameContent =
            old.revision == key.revision && old.size == key.size && old.pixelScale == key.pixelScale;
        const bool viewDiffers = old.scale != key.scale || old.offset != key.offset;
        if (sameContent && viewDiffers && layer->drawTime > slowLayerSeconds &&
            timing.uptime - timing.viewChangedAt < stretchWindowSeconds) {
            // Old view point v (y up) shows at ratio · v + shift in the new view.
            const double ratio = key.scale / old.scale;
            const double tx = key.offset.x() - old.offset.x() * ratio;
            const double ty = key.offset.y() - old.offset.y() * ratio;
            const double h = key.size.height();
            into.save();
            into.translate(tx, h - ratio * h - ty);
            into.scale(ratio, ratio);
            blitLayer(into, *layer);
            into.restore();
            return Outcome::stretched;
        }
        if (old == key) {
            blitLayer(into, *layer);
            return Outcome::reused;
        }
    }
    layer.reset();
    const int pw = static_cast<int>(std::ceil(key.size.width() * key.pixelScale));
    const int ph = static_cast<int>(std::ceil(key.size.height() * key.pixelScale));
    auto direct = [&] {
        into.save();
        flipUp(into, key.size.height());
        draw(into);
        into.restore();
        return Outcome::direct;
    };
    if (pw <= 0 || ph <= 0) return direct();
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return direct();
    image.fill(Qt::transparent);
    auto paint = [&] {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(key.pixelScale, key.pixelScale);
        flipUp(p, key.size.height());
        draw(p);
    };
    double seconds = 0;
    if (timing.measure) {
        seconds = timing.measure(paint);
    } else {
        QElapsedTimer t;
        t.start();
        paint();
        seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
    layer = CanvasLayer{key, std::move(image), seconds};
    blitLayer(into, *layer);
    return Outcome::redrawn;
}

} // namespace quarn
