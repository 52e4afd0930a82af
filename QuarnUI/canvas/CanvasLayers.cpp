/*
 * Keeps a canvas layer as a picture and does as little work as a new view or content allows.
 * drawLayer first tries to show the old picture, stretched or as it is, and otherwise has plan
 * choose which tiles to paint and which pixels to carry over, LayerTiles paint them, and the
 * result replace the layer. The key, tile origin and step shift stored with each picture are what
 * the next plan compares against, so they must describe its pixels exactly. The shift reuse switch
 * and the generation counter are shared by all layers.
 */
#include "QuarnUI/canvas/CanvasLayers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QPainter>

namespace quarn {

// NaN and infinity give 1, since std::clamp would let NaN through. A negative ratio counts by its
// size: -2 gives 2, 0 gives 1 and 5 gives 4.
double CanvasLayers::clampPixelScale(double devicePixelRatio) {
    if (!std::isfinite(devicePixelRatio)) return minPixelScale;
    return std::clamp(std::abs(devicePixelRatio), minPixelScale, maxPixelScale);
}

// Maps y to height - y. The translation has to come first: after the flip it would run the other
// way and push the content out of the target.
void CanvasLayers::flipUp(QPainter& painter, double height) {
    painter.translate(0, height);
    painter.scale(1, -1);
}

namespace {

std::atomic<bool> shiftReuse{true};

// The device pixels a pan by `d` view points moves a picture by, when that is
// whole pixels and whole points (the grid sits on whole points) and leaves
// some of the picture in view.
std::optional<QPoint> wholePixelShift(QPointF d, double pixelScale, const QSize& pixels) {
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    // View offsets run y up and image rows run down, hence the minus. At pixel scale 1.5 a pan of
    // 2 points gives 3 pixels and passes, while 1 point gives 1.5 and is refused.
    const double px = d.x() * pixelScale, py = -d.y() * pixelScale;
    if (!whole(d.x()) || !whole(d.y()) || !whole(px) || !whole(py)) return std::nullopt;
    if (std::abs(px) >= pixels.width() || std::abs(py) >= pixels.height()) return std::nullopt;
    return QPoint(static_cast<int>(std::round(px)), static_cast<int>(std::round(py)));
}

// A grid origin moved by some pixels, back within one tile.
QPoint wrapToTile(QPoint p) {
    // The C++ remainder keeps the sign of v, so one tile is added before the second remainder: -3
    // becomes tileSize - 3, never a negative origin.
    auto wrap = [](int v) { return ((v % LayerTiles::tileSize) + LayerTiles::tileSize) % LayerTiles::tileSize; };
    return {wrap(p.x()), wrap(p.y())};
}

void blitLayer(QPainter& into, const CanvasLayer& layer) {
    into.save();
    into.setRenderHint(QPainter::SmoothPixmapTransform, false);
    into.drawImage(QRectF(QPointF(0, 0), layer.key.size), layer.image);
    into.restore();
}

} // namespace

void CanvasLayers::setShiftReuse(bool on) { shiftReuse = on; }

// Counts from 1, which leaves 0 free to mean "not built on an earlier picture" in repaintedFrom.
std::uint64_t CanvasLayers::nextGeneration() {
    static std::atomic<std::uint64_t> generations{0};
    return ++generations;
}

bool CanvasLayers::repaintsWhole(const std::optional<CanvasLayer>& layer, const ContentKey& key) {
    if (!layer || layer->key == key) return false;
    const ContentKey& old = layer->key;
    // Only a change of scale or offset is judged here; a resize or a new pixel scale answers false
    // even if drawLayer would then paint all tiles.
    if (old.size != key.size || old.pixelScale != key.pixelScale) return false;
    if (old.scale != key.scale) return true;
    if (old.offset == key.offset) return false;
    return !shiftReuse || !wholePixelShift(key.offset - old.offset, key.pixelScale, layer->image.size());
}

CanvasLayer CanvasLayers::wholeLayer(const ContentKey& key, QImage image, LayerSteps steps, double drawTime) {
    // The origin and tile count are taken while the image is still here, before it is moved into
    // the layer. The step shift stays zero, so the steps must have been listed for key.offset
    // itself.
    const QPoint origin = LayerTiles::gridOrigin(key.offset, key.pixelScale, key.size.height());
    const std::size_t tiles = LayerTiles::allTiles(image, origin).size();
    return CanvasLayer{key, std::move(image), drawTime, std::move(steps), tiles, nextGeneration(),
                       0,   {},               QPoint(), QPointF(),        origin};
}

bool CanvasLayers::wouldStretch(const std::optional<CanvasLayer>& layer, const ContentKey& key, const Timing& timing) {
    if (!layer) return false;
    const ContentKey& old = layer->key;
    const bool sameContent = old.revision == key.revision && old.size == key.size && old.pixelScale == key.pixelScale;
    const bool viewDiffers = old.scale != key.scale || old.offset != key.offset;
    // Both limits are strict: a layer that took 6 ms is stretched 0.05 s after a pan, but no
    // longer once 0.1 s have passed.
    return sameContent && viewDiffers && layer->drawTime > slowLayerSeconds &&
           timing.uptime - timing.viewChangedAt < stretchWindowSeconds;
}

void CanvasLayers::drawStretched(QPainter& into, const QImage& image, const ContentKey& from, const ContentKey& to) {
    // Old view point v (y up) shows at ratio · v + shift in the new view.
    const double ratio = to.scale / from.scale;
    // Going from scale 1 and offset 10 to scale 2 and offset 30 gives a ratio of 2 and a shift of
    // 30 - 10 × 2 = 10 points.
    const double tx = to.offset.x() - from.offset.x() * ratio;
    const double ty = to.offset.y() - from.offset.y() * ratio;
    // The new height serves for both pictures when y is turned downwards, so the two sizes must
    // agree, as wouldStretch demands.
    const double h = to.size.height();
    into.save();
    into.translate(tx, h - ratio * h - ty);
    into.scale(ratio, ratio);
    into.setRenderHint(QPainter::SmoothPixmapTransform, false);
    into.drawImage(QRectF(QPointF(0, 0), from.size), image);
    into.restore();
}

std::optional<CanvasLayers::Plan> CanvasLayers::plan(std::optional<CanvasLayer>& layer, const ContentKey& key,
                                                    const std::function<LayerSteps(QPointF)>& build, bool inPlace,
                                                    const std::function<QImage(QSize)>& fresh) {
    // Rounded up so that a fraction of a pixel at the edge is still covered: 100.5 points at scale
    // 1.5 make 151 pixels.
    const int pw = static_cast<int>(std::ceil(key.size.width() * key.pixelScale));
    const int ph = static_cast<int>(std::ceil(key.size.height() * key.pixelScale));
    if (pw <= 0 || ph <= 0) return std::nullopt;
    CanvasLayer* previous = layer ? &*layer : nullptr;
    const bool samePixels = previous && previous->image.width() == pw && previous->image.height() == ph;
    // The same view, or one panned by whole pixels: the old pixels and steps stay.
    const bool sameFrame = samePixels && previous->key.size == key.size &&
                           previous->key.pixelScale == key.pixelScale && previous->key.scale == key.scale;
    bool partial = false;
    QPoint moved;
    QPointF stepShift;
    QPoint origin = LayerTiles::gridOrigin(key.offset, key.pixelScale, key.size.height());
    // Only the content, if anything, has changed. The old origin is kept rather than the computed
    // one because the kept pixels were tiled along it.
    if (sameFrame && previous->key.offset == key.offset) {
        partial = true;
        stepShift = previous->stepShift;
        origin = previous->tileOrigin;
    } else if (sameFrame && shiftReuse) {
        const QPointF d = key.offset - previous->key.offset;
        if (const auto by = wholePixelShift(d, key.pixelScale, previous->image.size())) {
            partial = true;
            moved = *by;
            // Shifts add up over several pans: after 5 and then 3 points the sum is 8, and build
            // is asked for key.offset - 8, the offset of the first listing, so old and new steps
            // can be compared.
            stepShift = previous->stepShift + d;
            // The tile edges move with the pixels.
            origin = wrapToTile(previous->tileOrigin + *by);
        }
    }
    // A resize that keeps the view: the kept pixels move with the view's
    // bottom edge, and the tiles whole in both pictures are copied.
    bool resized = false;
    if (!partial && shiftReuse && previous && !previous->image.isNull() && previous->key.size != key.size &&
        previous->key.pixelScale == key.pixelScale && previous->key.scale == key.scale &&
        previous->key.revision == key.revision) {
        const QPointF d = key.offset - previous->key.offset;
        const double grown = key.size.height() - previous->key.size.height();
        // Rows count from the top but the view hangs on its bottom edge. Growing by 20 points at
        // an unchanged offset gives a shift of (0, -20), which moves the pixels 20 rows down at
        // pixel scale 1.
        if (const auto by = wholePixelShift(d - QPointF(0, grown), key.pixelScale, previous->image.size())) {
            const QPoint keptOrigin = wrapToTile(previous->tileOrigin + *by);
            // Only where a fresh picture would lay its tiles.
            if (keptOrigin == origin) {
                resized = true;
                stepShift = previous->stepShift + d;
                moved = *by;
            }
        }
    }
    // Equal revisions list equal steps: the old list serves, moved along.
    const bool sameSteps = (partial || resized) && previous->key.revision == key.revision;
    Plan out;
    LayerTiles::Background::Layer& work = out.work;
    // In place, equal steps are moved out of the old layer, which is then left without them. The
    // reads of previous->steps further down happen only when the revisions differ, when nothing
    // was moved.
    work.steps = !sameSteps ? build(key.offset - stepShift) : inPlace ? std::move(previous->steps) : previous->steps;
    work.origin = origin;
    work.stepShift = stepShift;
    const QSize pixels(pw, ph);
    // A stale layer's pixels are reused in place: no fresh memory to fault in and zero.
    auto picture = [&] { return inPlace && samePixels ? std::move(previous->image) : fresh(pixels); };
    bool builtOnPrevious = false;
    std::vector<QRect> tiles;
    // The old picture is a copy source here even in place, because the new one has another size.
    if (resized) {
        work.image = fresh(pixels);
        if (work.image.isNull()) return std::nullopt;
        LayerTiles::WholeTiles whole = LayerTiles::wholeTiles(previous->image, previous->tileOrigin, work.image, origin, moved);
        work.copyFrom = previous->image;
        work.copies = std::move(whole.copied);
        work.moved = moved;
        tiles = std::move(whole.rest);
    } else if (!partial || (!sameSteps && previous->steps.size() != work.steps.size())) {
        // Also reached when the view stayed but the listing changed length, say from 12 steps to
        // 13: the whole picture is then painted anew.
        work.image = picture();
        if (work.image.isNull()) return std::nullopt;
        tiles = LayerTiles::allTiles(work.image, origin);
    } else {
        builtOnPrevious = true;
        const QImage& kept = previous->image;
        if (!sameSteps)
            tiles = LayerTiles::changedTiles(kept, key.pixelScale, key.size.height(), previous->steps, work.steps,
                                             stepShift, origin);
        // Moving the pixels leaves strips without valid content, so these join the changed tiles.
        if (!moved.isNull()) {
            std::vector<QRect> uncovered = LayerTiles::uncoveredByShift(kept, moved, origin);
            uncovered.insert(uncovered.end(), tiles.begin(), tiles.end());
            tiles = LayerTiles::mergedByTile(kept, uncovered, origin);
        }
        work.moved = moved;
        if (inPlace) {
            work.image = std::move(previous->image);
        } else if (tiles.empty() && moved.isNull()) {
            work.image = previous->image; // only read
        } else {
            // The kept picture stays on show meanwhile: the new one is copied
            // into spare pixels moved along in one pass.
            work.image = fresh(pixels);
            if (work.image.isNull()) return std::nullopt;
            work.copyFrom = previous->image;
        }
    }
    // A copy, since the list itself is moved into the layer below. The braces there evaluate left
    // to right, so tiles.size() is read before that move.
    work.tiles = tiles;
    out.layer = CanvasLayer{key,
                            QImage(),
                            0,
                            LayerSteps(),
                            tiles.size(),
                            nextGeneration(),
                            builtOnPrevious ? previous->generation : 0,
                            builtOnPrevious ? std::move(tiles) : std::vector<QRect>{},
                            builtOnPrevious ? moved : QPoint(),
                            stepShift,
                            origin};
    return out;
}

// Stretching is tried first and draws even with deferBlit, which holds back only the other
// outcomes.
CanvasLayers::Outcome CanvasLayers::drawLayer(std::optional<CanvasLayer>& layer, const ContentKey& key,
                                              QPainter& into, const Timing& timing,
                                              const std::function<LayerSteps(QPointF)>& build, bool deferBlit) {
    if (layer) {
        if (wouldStretch(layer, key, timing)) {
            drawStretched(into, layer->image, layer->key, key);
            return Outcome::stretched;
        }
        if (layer->key == key) {
            if (!deferBlit) blitLayer(into, *layer);
            return Outcome::reused;
        }
    }
    std::optional<Plan> planned;
    auto paint = [&] {
        auto fresh = [](QSize pixels) { return QImage(pixels, QImage::Format_ARGB32_Premultiplied); };
        planned = plan(layer, key, build, true, fresh);
        if (planned) LayerTiles::paintNow(planned->work, key.pixelScale, key.size.height());
    };
    double seconds = 0;
    // The time covers planning, listing and painting. A supplied measure must call the function it
    // is given, or nothing is planned and the layer is drawn directly.
    if (timing.measure) {
        seconds = timing.measure(paint);
    } else {
        QElapsedTimer t;
        t.start();
        paint();
        seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    }
    // Planning in place may have taken the picture or the steps out of the old layer, even when it
    // then failed, so nothing of it may be kept.
    layer.reset();
    if (!planned) {
        if (deferBlit) return Outcome::direct;
        into.save();
        flipUp(into, key.size.height());
        // Listed for the plain offset, as there is no kept picture whose shift would have to be
        // taken off.
        LayerTiles::paintDirect(into, build(key.offset));
        into.restore();
        return Outcome::direct;
    }
    layer = std::move(planned->layer);
    layer->image = std::move(planned->work.image);
    layer->steps = std::move(planned->work.steps);
    // Read by wouldStretch on the next zoom or pan. A quick partial redraw lowers it, so the layer
    // may then be redrawn where it was stretched before.
    layer->drawTime = seconds;
    if (!deferBlit) blitLayer(into, *layer);
    return Outcome::redrawn;
}

} // namespace quarn
