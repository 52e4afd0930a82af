#include "QuarnUI/canvas/CanvasLayers.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
                                              const std::function<LayerSteps()>& build, bool deferBlit) {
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
            if (!deferBlit) blitLayer(into, *layer);
            return Outcome::reused;
        }
    }
    // A stale layer's pixels are reused: no fresh memory to fault in and zero.
    std::optional<CanvasLayer> previous = std::exchange(layer, std::nullopt);
    const int pw = static_cast<int>(std::ceil(key.size.width() * key.pixelScale));
    const int ph = static_cast<int>(std::ceil(key.size.height() * key.pixelScale));
    LayerSteps steps;
    auto direct = [&] {
        if (deferBlit) return Outcome::direct;
        into.save();
        flipUp(into, key.size.height());
        LayerTiles::paintDirect(into, steps.empty() ? (steps = build()) : steps);
        into.restore();
        return Outcome::direct;
    };
    if (pw <= 0 || ph <= 0) return direct();
    QImage image;
    const bool samePixels = previous && previous->image.width() == pw && previous->image.height() == ph;
    if (samePixels)
        image = std::move(previous->image);
    else
        image = QImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return direct();
    std::size_t painted = 0;
    bool partial = false;
    std::vector<QRect> tiles;
    auto paint = [&] {
        steps = build();
        const bool sameView = samePixels && previous->key.size == key.size &&
                              previous->key.pixelScale == key.pixelScale && previous->key.scale == key.scale &&
                              previous->key.offset == key.offset;
        partial = sameView && previous->steps.size() == steps.size();
        tiles = partial ? LayerTiles::changedTiles(image, key.pixelScale, key.size.height(), previous->steps, steps)
                        : LayerTiles::allTiles(image);
        LayerTiles::paint(image, key.pixelScale, key.size.height(), steps, tiles);
        painted = tiles.size();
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
    static std::uint64_t generations = 0;
    layer = CanvasLayer{key,     std::move(image), seconds, std::move(steps), painted, ++generations,
                        partial ? previous->generation : 0, partial ? std::move(tiles) : std::vector<QRect>{}};
    if (!deferBlit) blitLayer(into, *layer);
    return Outcome::redrawn;
}

} // namespace quarn
