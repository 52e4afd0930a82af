#include "QuarnUI/canvas/VectorLayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/canvas/ThinStroke.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"

namespace quarn {

namespace {

// Collects a canvas outline into a painter path; colours are the layer's own.
class OutlineCollector : public GraphicsContext {
public:
    QPainterPath path;
    void saveState() override {}
    void restoreState() override {}
    void setStrokeColor(const OverlayColor&) override {}
    void setFillColor(const OverlayColor&) override {}
    void setLineWidth(double) override {}
    void moveTo(QPointF p) override { path.moveTo(p); }
    void lineTo(QPointF p) override { path.lineTo(p); }
    void curveTo(QPointF c1, QPointF c2, QPointF to) override { path.cubicTo(c1, c2, to); }
    void closeSubpath() override { path.closeSubpath(); }
    void addRect(const QRectF& r) override { path.addRect(r); }
    void addEllipse(const QRectF& r) override { path.addEllipse(r); }
    void strokePath() override {}
    void fillPath() override {}
};

} // namespace

QPainterPath VectorLayer::outline(const VectorPath& path, const CanvasContext& canvas) {
    OutlineCollector collector;
    canvas.addOutline(path, collector);
    return collector.path;
}

namespace {

// Mixes 64 bits into a running key (a multiply and two shifts, far cheaper
// than hashing each number's bytes).
std::uint64_t mixKey(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

std::uint64_t bitsOf(double v) {
    if (v == 0) v = 0; // -0 draws as 0
    return std::bit_cast<std::uint64_t>(v);
}

// A key for a stroke: its style and every point, so an unchanged path keeps its tiles.
std::uint64_t strokeKey(std::uint64_t style, const QPointF* points, qsizetype n, bool closed) {
    std::uint64_t h = mixKey(style, closed ? 3 : 5);
    for (qsizetype i = 0; i < n; ++i) h = mixKey(mixKey(h, bitsOf(points[i].x())), bitsOf(points[i].y()));
    return h | 1; // never 0
}

// Whether a polyline turns by less than about 30 degrees at every corner: its
// round joins then differ from mitred ones by under a hundredth of the line
// width, and mitres stroke several times faster.
bool turnsGently(const QPointF* points, qsizetype n, bool closed) {
    if (n < 3) return true;
    constexpr double cosLimit = 0.866; // cos 30°
    auto gentle = [&](QPointF a, QPointF b, QPointF c) {
        const QPointF u = b - a, v = c - b;
        const double dot = u.x() * v.x() + u.y() * v.y();
        const double lengths = std::sqrt((u.x() * u.x() + u.y() * u.y()) * (v.x() * v.x() + v.y() * v.y()));
        return lengths == 0 || dot >= cosLimit * lengths;
    };
    for (qsizetype i = 1; i + 1 < n; ++i)
        if (!gentle(points[i - 1], points[i], points[i + 1])) return false;
    if (closed && !(gentle(points[n - 2], points[n - 1], points[0]) && gentle(points[n - 1], points[0], points[1])))
        return false;
    return true;
}

std::uint64_t pathKey(std::uint64_t style, const QPainterPath& path) {
    Hasher h;
    h.add(static_cast<std::int64_t>(style)).add("path");
    for (int e = 0; e < path.elementCount(); ++e) {
        const QPainterPath::Element el = path.elementAt(e);
        h.add(static_cast<int>(el.type)).add(el.x).add(el.y);
    }
    return h.value() | 1;
}

// A stroke of a shared path: each painter draws its own copy, since a path
// caches lazily on first use and tiles paint at once.
void strokeOwnCopy(QPainter& painter, const QPainterPath& path) {
    QPainterPath own;
    own.addPath(path);
    painter.drawPath(own);
}

} // namespace

LayerSteps VectorLayer::steps(const Document& document, const Arrays& arrays, const Editing& editing, const Layers& layers,
                              const CanvasView& view, double pixelScale, QPointF offset, StepCache* cache) {
    const Project& project = document.project();
    const CanvasColors& colors = view.colors();
    std::set<Uuid> hidden;
    std::map<Uuid, std::pair<QColor, QColor>> layerColors;
    const bool byLayer = layers.colorByLayer();
    for (const Layer& layer : *project.layers) {
        if (!layer.visible) hidden.insert(layer.id);
        if (byLayer) {
            const Layer::RGB rgb = layer.rgb();
            const QColor c = QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b));
            layerColors[layer.id] = {c, CanvasColors::withAlpha(c, 0.5)};
        }
    }

    // Cosmetic pens keep their width in device pixels: the pixel scale turns
    // points into pixels, and thin cosmetic lines rasterise far faster.
    const double px = std::max(1.0, pixelScale);
    auto makePen = [&](const QColor& colour, double width) {
        QPen pen(colour, width * px);
        pen.setCosmetic(true);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    };
    QPen selectedPen = makePen(colors.systemPink, selectedWidth);
    selectedPen.setDashPattern({5 / selectedWidth, 3 / selectedWidth});
    // Pens by colour, shared by the steps that use them; the style key names the pen.
    std::map<QRgb, std::pair<std::uint64_t, QPen>> pens;
    auto plainPen = [&](const QColor& colour) -> const std::pair<std::uint64_t, QPen>& {
        auto found = pens.find(colour.rgba());
        if (found == pens.end())
            found = pens.emplace(colour.rgba(), std::pair{static_cast<std::uint64_t>(colour.rgba()) << 1, makePen(colour, 1)})
                        .first;
        return found->second;
    };
    std::map<std::uint64_t, QPen> mitredPens; // by style
    constexpr std::uint64_t selectedStyle = 1;
    // Half the widest stroke and the square cap's reach, in points.
    const double reach = selectedWidth * px / pixelScale + 1;
    const QColor black(Qt::black);
    const QColor halfBlack = CanvasColors::withAlpha(black, 0.5);

    const double scale = view.scale();
    auto toView = [&](Vec2 w) { return QPointF(offset.x() + scale * w.x, offset.y() + scale * w.y); };
    // Curves are mapped by the view itself, then moved to `offset`.
    const QPointF moved = offset - view.offset();
    auto curveOutline = [&](const VectorPath& path) {
        QPainterPath shape = outline(path, view);
        if (!moved.isNull()) shape.translate(moved);
        return shape;
    };
    LayerSteps out;
    out.reserve(project.paths.size());
    // Every straight outline's view points in one block, in drawing order:
    // tiles read them as a stream rather than from thousands of allocations.
    auto pool = std::make_shared<std::vector<QPointF>>();
    if (cache) cache->entries.resize(project.paths.size());
    // With kept steps, few outlines are listed anew.
    if (!cache || cache->entries.empty() || !cache->entries.front().path) {
        std::size_t total = 0;
        for (const VectorPath& path : project.paths)
            if (!path.curve()) total += path.points().size();
        pool->reserve(total);
    }
    const Project::IDSet& selection = editing.selection();
    const std::set<Uuid>& copies = document.arrayCopyPathIDs();
    const std::optional<Arrays::ArrayPreview>& preview = arrays.arrayPreview();
    // The path at `index`: its stroke, and its end points when it is open.
    auto listPath = [&](const VectorPath& path, std::size_t index, LayerSteps& strokes, std::vector<QPointF>& ends) {
        StepCache::Entry* kept = cache ? &cache->entries[index] : nullptr;
        const Uuid layerID = project.layerID(path);
        if (hidden.count(layerID)) return;
        // The array being set up draws this path's replacement below.
        if (preview && preview->hidden.count(path.id)) return;
        std::uint64_t style = selectedStyle;
        const QPen* chosen = &selectedPen;
        if (!selection.count(path.id)) {
            auto colour = layerColors.find(layerID);
            const bool copy = copies.count(path.id) != 0;
            const auto& [key, plain] = plainPen(colour == layerColors.end() ? (copy ? halfBlack : black)
                                                                            : (copy ? colour->second.second : colour->second.first));
            style = key;
            chosen = &plain;
        }
        if (path.curve()) {
            const QPen pen = *chosen;
            QPainterPath shape = curveOutline(path);
            const QRectF bounds = shape.controlPointRect().adjusted(-reach, -reach, reach, reach);
            const std::uint64_t key = pathKey(style, shape);
            strokes.push_back({bounds,
                               [pen, shape = std::move(shape)](QPainter& p) {
                                   p.setPen(pen);
                                   p.setBrush(Qt::NoBrush);
                                   strokeOwnCopy(p, shape);
                               },
                               key});
        } else if (kept && kept->path && &kept->path->points() == &path.points() &&
                   kept->path->closed() == path.closed() && kept->style == style &&
                   kept->colour == chosen->color().rgba() && kept->scale == scale && kept->offset == offset &&
                   kept->pixelScale == pixelScale) {
            strokes.push_back(kept->step);
        } else {
            QPen pen = *chosen;
            // Straight outlines skip the path object: polylines stroke faster.
            // The view's own mapping, inline: a call a point was a tenth of the listing.
            const std::size_t first = pool->size();
            const auto count = static_cast<qsizetype>(path.points().size());
            double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            for (const Vec2& p : path.points()) {
                const QPointF& q = pool->emplace_back(offset.x() + scale * p.x, offset.y() + scale * p.y);
                minX = std::min(minX, q.x());
                maxX = std::max(maxX, q.x());
                minY = std::min(minY, q.y());
                maxY = std::max(maxY, q.y());
            }
            const QPointF* polygon = pool->data() + first;
            const bool closed = path.closed();
            const QRectF bounds = (count == 0 ? QRectF() : QRectF(minX, minY, maxX - minX, maxY - minY))
                                      .adjusted(-reach, -reach, reach, reach);
            const std::uint64_t key = strokeKey(style, polygon, count, closed);
            if (turnsGently(polygon, count, closed)) {
                auto found = mitredPens.find(style);
                if (found == mitredPens.end()) {
                    QPen mitred = pen;
                    mitred.setJoinStyle(Qt::MiterJoin);
                    found = mitredPens.emplace(style, mitred).first;
                }
                pen = found->second;
            }
            strokes.push_back({bounds,
                               [pen, closed, points = std::shared_ptr<const std::vector<QPointF>>(pool), first,
                                count](QPainter& p) {
                                   const QPointF* polygon = points->data() + first;
                                   // Our own rasteriser for plain lines, several times faster.
                                   if (ThinStroke::stroke(p, polygon, static_cast<std::size_t>(count), closed, pen))
                                       return;
                                   p.setPen(pen);
                                   p.setBrush(Qt::NoBrush);
                                   if (closed)
                                       p.drawPolygon(polygon, static_cast<int>(count));
                                   else
                                       p.drawPolyline(polygon, static_cast<int>(count));
                               },
                               key});
            if (kept) *kept = StepCache::Entry{path, pen.color().rgba(), style, scale, pixelScale, offset, strokes.back()};
        }
        if (!path.closed() && !path.points().empty()) {
            ends.push_back(toView(path.points().front()));
            ends.push_back(toView(path.points().back()));
        }
    };
    const double r = endDotDiameter / 2;
    auto dot = [&, orange = colors.systemOrange](QPointF e) {
        Hasher h;
        h.add("dot").add(e.x()).add(e.y());
        return LayerStep{QRectF(e.x() - r - 1, e.y() - r - 1, 2 * r + 2, 2 * r + 2),
                         [e, r, orange](QPainter& p) {
                             p.setPen(Qt::NoPen);
                             p.setBrush(orange);
                             p.drawEllipse(e, r, r);
                         },
                         h.value() | 1};
    };
    // Whole chunks of paths are kept while everything a path's steps depend on
    // but the path itself is as it was (the array preview changes by the key).
    const bool byChunk = cache && !preview;
    if (byChunk) {
        StepCache::Reads& reads = cache->reads;
        const QRgb pink = colors.systemPink.rgba(), orange = colors.systemOrange.rgba();
        if (!(reads.scale == scale && reads.pixelScale == pixelScale && reads.offset == offset &&
              reads.viewOffset == view.offset() && reads.pink == pink && reads.orange == orange &&
              reads.byLayer == byLayer && reads.layers == *project.layers && reads.selection == selection &&
              reads.copies == copies)) {
            cache->chunks.clear();
            reads = {scale, pixelScale, offset, view.offset(), pink, orange, byLayer, *project.layers, selection, copies};
        }
        cache->chunks.update(project.paths, [&](std::size_t first, std::size_t end) {
            StepCache::Chunk chunk;
            std::vector<QPointF> ends;
            for (std::size_t i = first; i < end; ++i) listPath(project.paths[i], i, chunk.strokes, ends);
            chunk.dots.reserve(ends.size());
            for (const QPointF& e : ends) chunk.dots.push_back(dot(e));
            return chunk;
        });
        for (std::size_t c = 0; c < cache->chunks.size(); ++c)
            out.insert(out.end(), cache->chunks[c].strokes.begin(), cache->chunks[c].strokes.end());
        // End dots go over every stroke.
        for (std::size_t c = 0; c < cache->chunks.size(); ++c)
            out.insert(out.end(), cache->chunks[c].dots.begin(), cache->chunks[c].dots.end());
    } else {
        if (cache) cache->chunks.clear();
        std::vector<QPointF> ends;
        for (std::size_t i = 0; i < project.paths.size(); ++i) listPath(project.paths[i], i, out, ends);
        // End dots go over every stroke.
        for (const QPointF& e : ends) out.push_back(dot(e));
    }

    if (preview) {
        QPen previewPen = makePen(colors.systemTeal, previewWidth);
        previewPen.setDashPattern({4 / previewWidth, 3 / previewWidth});
        for (std::size_t i = 0; i < preview->paths.size(); ++i) {
            const VectorPath& path = preview->paths[i];
            if (hidden.count(project.layerID(path))) continue;
            QPainterPath shape = curveOutline(path);
            // The move in view units, about the view's origin.
            if (const Transform2D& m = preview->move(i); m != Transform2D::identity)
                shape = (QTransform::fromTranslate(-offset.x(), -offset.y()) *
                         QTransform(m.a, m.b, m.c, m.d, scale * m.tx, scale * m.ty) *
                         QTransform::fromTranslate(offset.x(), offset.y()))
                            .map(shape);
            const QRectF bounds = shape.controlPointRect().adjusted(-reach, -reach, reach, reach);
            const std::uint64_t key = pathKey(2, shape);
            out.push_back({bounds,
                           [previewPen, shape = std::move(shape)](QPainter& p) {
                               p.setPen(previewPen);
                               p.setBrush(Qt::NoBrush);
                               strokeOwnCopy(p, shape);
                           },
                           key});
        }
    }
    return out;
}

} // namespace quarn
