#include "QuarnUI/canvas/VectorLayer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/GraphicsContext.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/model/AppModel.h"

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

void VectorLayer::draw(QPainter& painter, const AppModel& model, const CanvasView& view) {
    const Project& project = model.project();
    const CanvasColors& colors = view.colors();
    std::set<Uuid> hidden;
    std::map<Uuid, std::pair<QColor, QColor>> layerColors;
    const bool byLayer = model.colorByLayer();
    for (const Layer& layer : *project.layers) {
        if (!layer.visible) hidden.insert(layer.id);
        if (byLayer) {
            const Layer::RGB rgb = layer.rgb();
            const QColor c = QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b));
            layerColors[layer.id] = {c, CanvasColors::withAlpha(c, 0.5)};
        }
    }
    const QColor black(Qt::black);
    const QColor halfBlack = CanvasColors::withAlpha(black, 0.5);

    // Cosmetic pens keep their width in device pixels: the pixel scale turns
    // points into pixels, and thin cosmetic lines rasterise far faster.
    const double px = std::max(1.0, std::abs(painter.deviceTransform().m11()));
    QPen selectedPen(colors.systemPink, selectedWidth * px);
    selectedPen.setCosmetic(true);
    selectedPen.setDashPattern({5 / selectedWidth, 3 / selectedWidth});
    selectedPen.setJoinStyle(Qt::RoundJoin);
    QPen pen;
    pen.setWidthF(px);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);

    std::vector<Vec2> ends;
    const Project::IDSet& selection = model.selection();
    const std::set<Uuid>& copies = model.arrayCopyPathIDs();
    const std::optional<AppModel::ArrayPreview>& preview = model.arrayPreview();
    for (const VectorPath& path : project.paths) {
        const Uuid layerID = project.layerID(path);
        if (hidden.count(layerID)) continue;
        // The array being set up draws this path's replacement below.
        if (preview && preview->hidden.count(path.id)) continue;
        if (selection.count(path.id)) {
            painter.setPen(selectedPen);
        } else {
            auto colour = layerColors.find(layerID);
            const bool copy = copies.count(path.id) != 0;
            pen.setColor(colour == layerColors.end() ? (copy ? halfBlack : black)
                                                     : (copy ? colour->second.second : colour->second.first));
            painter.setPen(pen);
        }
        if (path.curve()) {
            painter.drawPath(outline(path, view));
        } else {
            // Straight outlines skip the path object: polylines stroke faster.
            QPolygonF polygon;
            polygon.reserve(static_cast<qsizetype>(path.points().size()));
            for (const Vec2& p : path.points()) polygon << view.toView(p);
            if (path.closed())
                painter.drawPolygon(polygon);
            else
                painter.drawPolyline(polygon);
        }
        if (!path.closed() && !path.points().empty()) {
            ends.push_back(path.points().front());
            ends.push_back(path.points().back());
        }
    }
    // End dots go over every stroke.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.systemOrange);
    const double r = endDotDiameter / 2;
    for (const Vec2& e : ends) painter.drawEllipse(view.toView(e), r, r);
    painter.restore();

    if (preview) {
        QPen previewPen(colors.systemTeal, previewWidth * px);
        previewPen.setCosmetic(true);
        previewPen.setDashPattern({4 / previewWidth, 3 / previewWidth});
        previewPen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(previewPen);
        for (const VectorPath& path : preview->paths)
            if (!hidden.count(project.layerID(path))) painter.drawPath(outline(path, view));
    }
}

} // namespace quarn
