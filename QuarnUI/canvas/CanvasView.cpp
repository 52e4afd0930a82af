#include "QuarnUI/canvas/CanvasView.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWheelEvent>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Widgets/QtToolInput.h"
#include "QuarnUI/canvas/BaseLayer.h"
#include "QuarnUI/canvas/CanvasText.h"
#include "QuarnUI/canvas/Overlay.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

CanvasView::CanvasView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(&model), base_(std::make_unique<BaseLayer>()),
      vectorSteps_(std::make_unique<VectorLayer::StepCache>()) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    colors_ = CanvasColors::fromPalette(palette());
    batcher_ = new RefreshBatcher([this] { syncWithModel(); }, this);
    connect(&model, &AppModel::changed, this, [this] {
        ++contentRevision_;
        batcher_->request();
    });
    ++contentRevision_;
    syncWithModel();
}

CanvasView::~CanvasView() {
    if (contentRefresh_ && model_) model_->clock().cancel(*contentRefresh_);
}

// Hosting ---------------------------------------------------------------------------------

void CanvasView::syncWithModel() {
    if (!model_) return;
    if (model_->zoomToFitRequest() != lastZoomRequest_) {
        lastZoomRequest_ = model_->zoomToFitRequest();
        zoomToFit();
    }
    syncActiveTool();
    QWidget::update();
}

void CanvasView::syncActiveTool() {
    if (!model_) return;
    const std::string id = model_->activeToolID();
    if (id == activeToolID_ && activeTool_) return;
    if (id != activeToolID_ && activeTool_) activeTool_->deactivate(*this);
    activeToolID_ = id;
    activeTool_ = model_->activeTool();
    if (activeTool_) activeTool_->activate(*this);
}

// View transform --------------------------------------------------------------------------

DesignHost& CanvasView::host() { return *model_; }

QPointF CanvasView::toView(Vec2 w) const { return {offset_.x() + scale_ * w.x, offset_.y() + scale_ * w.y}; }

Vec2 CanvasView::toWorld(QPointF p) const { return {(p.x() - offset_.x()) / scale_, (p.y() - offset_.y()) / scale_}; }

Vec2 CanvasView::snap(Vec2 w) const {
    if (!model_ || !model_->snapToGrid()) return w;
    const double g = gridStep();
    return {std::round(w.x / g) * g, std::round(w.y / g) * g};
}

double CanvasView::gridStep(double scale, bool inches) {
    static constexpr double mm[] = {1, 2, 5, 10, 20, 50, 100, 200};
    static constexpr double in[] = {1.5875, 3.175, 6.35, 12.7, 25.4, 50.8, 152.4, 304.8};
    const double* steps = inches ? in : mm;
    for (int i = 0; i < 8; ++i)
        if (steps[i] * scale >= minGridPoints) return steps[i];
    return steps[7];
}

double CanvasView::gridStep() const {
    if (!model_) return 10;
    return gridStep(scale_, model_->project().job.units == Units::inches);
}

std::optional<Uuid> CanvasView::hitTest(Vec2 world) const {
    if (!model_) return std::nullopt;
    return model_->project().hitTestPath(world, pickRadius(PickReach::vectorFinger, PickReach::vectorPrecise) / scale_);
}

void CanvasView::requestRedraw() { QWidget::update(); }

void CanvasView::setView(double scale, QPointF offset) {
    scale_ = scale;
    offset_ = offset;
    QWidget::update();
}

void CanvasView::zoomToFit() {
    if (!model_) return;
    const Project& project = model_->project();
    Rect2 extent(0, 0, project.job.width, project.job.height);
    for (const VectorPath& path : project.paths) {
        const Rect2 b = path.bounds();
        // A path with no points or a coordinate that is not finite must not spoil the fit.
        if (b.isEmpty() || !std::isfinite(b.minX) || !std::isfinite(b.minY) || !std::isfinite(b.maxX) ||
            !std::isfinite(b.maxY))
            continue;
        extent = extent.unionWith(b);
    }
    if (!std::isfinite(extent.minX) || !std::isfinite(extent.maxX) || !std::isfinite(extent.minY) ||
        !std::isfinite(extent.maxY))
        extent = Rect2(0, 0, 1, 1);
    // A zero span counts as one millimetre.
    const double spanX = extent.maxX - extent.minX > 0 ? extent.maxX - extent.minX : 1;
    const double spanY = extent.maxY - extent.minY > 0 ? extent.maxY - extent.minY : 1;
    const double m = model_->showDimensions() ? rulerMargin : 0;
    const QRectF r(m, m, width() - m, height() - m);
    double s = std::min(std::max(fitFloor, r.width() - 2 * fitInset) / spanX,
                        std::max(fitFloor, r.height() - 2 * fitInset) / spanY);
    s = std::clamp(s, minScale, maxScale);
    scale_ = s;
    offset_ = QPointF(r.left() + (r.width() - s * spanX) / 2 - s * extent.minX,
                      r.top() + (r.height() - s * spanY) / 2 - s * extent.minY);
    viewMoved_ = false;
    fittedSize_ = QSizeF(size());
    QWidget::update();
}

void CanvasView::zoom(double factor, QPointF p) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const double newScale = std::min(maxScale, std::max(minScale, scale_ * factor));
    offset_ = p - newScale * ((p - offset_) / scale_);
    scale_ = newScale;
    viewWasMoved();
}

void CanvasView::viewWasMoved() {
    viewMoved_ = true;
    viewChangedAt_ = uptime();
    QWidget::update();
}

double CanvasView::uptime() const { return model_ ? model_->clock().uptime() : 0; }

void CanvasView::fitOnLayout() {
    if (width() <= 10) return;
    if (QSizeF(size()) == fittedSize_) return;
    if (didInitialFit_ && viewMoved_) return;
    didInitialFit_ = true;
    zoomToFit();
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitOnLayout();
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOnLayout();
    setFocus(Qt::OtherFocusReason);
}

void CanvasView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        colors_ = CanvasColors::fromPalette(palette());
        ++appearanceRevision_;
        ++contentRevision_;
        QWidget::update();
    }
}

// Drawing ---------------------------------------------------------------------------------

std::uint64_t CanvasView::baseRevision() const {
    return model_ ? BaseLayer::revision(*model_, appearanceRevision_, &base_->toolpathLayers()) : 0;
}

void CanvasView::scheduleContentRefresh() {
    if (!model_) return;
    if (contentRefresh_) model_->clock().cancel(*contentRefresh_);
    QPointer<CanvasView> self(this);
    contentRefresh_ = model_->clock().after(CanvasLayers::refreshDelaySeconds, [self] {
        if (!self) return;
        self->contentRefresh_.reset();
        self->QWidget::update();
    });
}

bool CanvasView::composeLayers(QPainter& painter, double pixelScale, const CanvasLayers::Timing& timing) {
    // Only when no layer can be stretched and the layers' pixels are the window's.
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    if (deviceRatio != pixelScale || timing.uptime - timing.viewChangedAt < CanvasLayers::stretchWindowSeconds ||
        width() <= 0 || height() <= 0)
        return false;
    AppModel& model = *model_;
    const QSizeF bounds(width(), height());
    const ContentKey baseKey{baseRevision(), bounds, pixelScale, scale_, offset_};
    const ContentKey vectorKey{contentRevision_, bounds, pixelScale, scale_, offset_};
    using Outcome = CanvasLayers::Outcome;
    if (CanvasLayers::drawLayer(baseLayer_, baseKey, painter, timing,
                                [&](QPointF at) { return base_->steps(model, *this, pixelScale, at); }, true) == Outcome::direct ||
        CanvasLayers::drawLayer(vectorLayer_, vectorKey, painter, timing,
                                [&](QPointF at) { return VectorLayer::steps(model, *this, pixelScale, at, vectorSteps_.get()); }, true) == Outcome::direct)
        return false;
    const CanvasLayer& base = *baseLayer_;
    const CanvasLayer& vectors = *vectorLayer_;
    if (base.image.size() != vectors.image.size()) return false;
    const QRgb backdrop = colors_.backdrop().rgba();
    // What each layer changed since the composite was made: nothing, its
    // pixels moved and some repainted, or everything.
    std::vector<QRect> repainted;
    std::vector<QPoint> shifts;
    bool whole = false;
    for (const CanvasLayer* layer : {&base, &vectors}) {
        const std::uint64_t composed = layer == &base ? composite_.base : composite_.vectors;
        if (layer->generation == composed) {
            shifts.emplace_back();
        } else if (layer->repaintedFrom == composed) {
            shifts.push_back(layer->shiftedBy);
            repainted.insert(repainted.end(), layer->repainted.begin(), layer->repainted.end());
        } else {
            whole = true;
        }
    }
    // Layers moved by different amounts share no earlier composite.
    whole = whole || shifts[0] != shifts[1];
    const QPoint moved = whole ? QPoint() : shifts[0];
    std::vector<QRect> tiles;
    if (composite_.image.size() != base.image.size() || composite_.backdrop != backdrop || whole) {
        if (composite_.image.size() != base.image.size())
            composite_.image = QImage(base.image.size(), QImage::Format_RGB32);
        if (composite_.image.isNull()) return false;
        tiles = LayerTiles::allTiles(composite_.image);
    } else if (!repainted.empty() || !moved.isNull()) {
        LayerTiles::shift(composite_.image, moved);
        tiles = LayerTiles::mergedByTile(composite_.image, repainted, vectors.tileOrigin);
    }
    LayerTiles::compose(composite_.image, QColor::fromRgba(backdrop), {&base.image, &vectors.image}, tiles);
    composite_.base = base.generation;
    composite_.vectors = vectors.generation;
    composite_.backdrop = backdrop;
    painter.drawImage(QRectF(0, 0, width(), height()), composite_.image);
    return true;
}

void CanvasView::render(QPainter& painter) {
    if (!model_) return;
    AppModel& model = *model_;
    painter.save();
    if (model.showDimensions()) {
        // Nothing is drawn under the rulers: shapes off the sheet would show through them.
        QRegion drawing(0, 0, width(), height());
        const auto [across, up] = Overlay::rulerBands(model.project().job, *this);
        for (const QRectF& band : {across, up}) {
            const QRect onScreen = QRectF(band.x(), height() - band.bottom(), band.width(), band.height()).toAlignedRect();
            painter.fillRect(onScreen, colors_.backdrop());
            drawing -= onScreen;
        }
        painter.setClipRegion(drawing);
    }
    const double pixelScale = CanvasLayers::clampPixelScale(painter.device() ? painter.device()->devicePixelRatioF() : 1);
    CanvasLayers::Timing timing{uptime(), viewChangedAt_, layerTimer_};
    if (!composeLayers(painter, pixelScale, timing)) {
        composite_ = {};
        painter.fillRect(QRectF(0, 0, width(), height()), colors_.backdrop());
        const QSizeF bounds(width(), height());
        bool stretched = false;
        auto drawOne = [&](std::optional<CanvasLayer>& layer, std::uint64_t revision,
                           const std::function<LayerSteps(QPointF)>& build) {
            const ContentKey key{revision, bounds, pixelScale, scale_, offset_};
            if (CanvasLayers::drawLayer(layer, key, painter, timing, build) == CanvasLayers::Outcome::stretched)
                stretched = true;
        };
        drawOne(baseLayer_, baseRevision(), [&](QPointF at) { return base_->steps(model, *this, pixelScale, at); });
        drawOne(vectorLayer_, contentRevision_,
                [&](QPointF at) { return VectorLayer::steps(model, *this, pixelScale, at, vectorSteps_.get()); });
        if (stretched) scheduleContentRefresh();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasLayers::flipUp(painter, height());
    currentPainter_ = &painter;
    Overlay::draw(painter, model, *this);
    currentPainter_ = nullptr;
    painter.restore();
    painter.restore();
}

void CanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter);
}

void CanvasView::drawLabel(const std::string& text, QPointF p) {
    if (!currentPainter_) return;
    QPainter& painter = *currentPainter_;
    const CanvasText line(QString::fromStdString(text), CanvasText::font(11), colors_.label);
    QPainterPath box;
    box.addRoundedRect(QRectF(p.x() - 4, p.y() - 2, line.width() + 8, line.height() + 4), 4, 4);
    painter.fillPath(box, CanvasColors::withAlpha(colors_.windowBackground, 0.85));
    line.draw(painter, p);
}

// Input -----------------------------------------------------------------------------------

ToolEvent CanvasView::toolEvent(QPointF widgetPoint, Qt::KeyboardModifiers modifiers, int clickCount) const {
    const QPointF view = viewPoint(widgetPoint);
    const Vec2 world = toWorld(view);
    return ToolEvent{world, snap(world), view, KeyModifiers::fromQt(modifiers), clickCount};
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    const QPointF view = viewPoint(event->position());
    if (event->button() == Qt::RightButton) {
        panningFrom_ = view;
        rightClickStart_ = view;
        return;
    }
    if (event->button() != Qt::LeftButton) {
        panningFrom_ = view;
        return;
    }
    if (!model_) return;
    setFocus(Qt::MouseFocusReason);
    if (event->modifiers().testFlag(Qt::AltModifier) &&
        !(activeTool_ && activeTool_->claimsAltPress(toWorld(view), *this))) {
        panningFrom_ = view;
        return;
    }
    if (activeTool_) activeTool_->mouseDown(toolEvent(event->position(), event->modifiers(), clickCount_), *this);
    clickCount_ = 1;
    QWidget::update();
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a double click here; the tool sees a press with two clicks.
    clickCount_ = 2;
    mousePressEvent(event);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF view = viewPoint(event->position());
    if (event->buttons() == Qt::NoButton) {
        const ToolEvent e = toolEvent(event->position(), event->modifiers(), 1);
        hoverWorld_ = e.snapped;
        if (activeTool_) activeTool_->mouseMoved(e, *this);
        QWidget::update();
        return;
    }
    if (!model_) return;
    hoverWorld_ = toWorld(view);
    if (panningFrom_) {
        offset_ += view - *panningFrom_;
        panningFrom_ = view;
        viewWasMoved();
        return;
    }
    if (event->buttons().testFlag(Qt::LeftButton) && activeTool_)
        activeTool_->mouseDragged(toolEvent(event->position(), event->modifiers(), 1), *this);
    QWidget::update();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF view = viewPoint(event->position());
    if (event->button() == Qt::RightButton) {
        panningFrom_.reset();
        const std::optional<QPointF> start = std::exchange(rightClickStart_, std::nullopt);
        if (start && model_ && std::hypot(view.x() - start->x(), view.y() - start->y()) < contextClickSlop)
            openContextMenu(view, event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        panningFrom_.reset();
        return;
    }
    if (!model_) return;
    if (panningFrom_) {
        panningFrom_.reset();
    } else if (activeTool_) {
        activeTool_->mouseUp(toolEvent(event->position(), event->modifiers(), 1), *this);
    }
    QWidget::update();
}

void CanvasView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hoverWorld_.reset();
    QWidget::update();
}

void CanvasView::wheelEvent(QWheelEvent* event) {
    const QPointF at = viewPoint(event->position());
    const QPoint pixels = event->pixelDelta();
    const bool precise = !pixels.isNull();
    if (!precise || event->modifiers().testFlag(Qt::ControlModifier)) {
        const double d = precise ? pixels.y() : event->angleDelta().y() / 120.0 * wheelNotch;
        zoom(std::pow(wheelBase, d), at);
    } else {
        // View y is up, so a scroll down (negative y) moves the content up.
        offset_ += QPointF(pixels.x(), -pixels.y());
        viewWasMoved();
    }
    event->accept();
}

bool CanvasView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoom(1 + gesture->value(), viewPoint(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(toolKey(*event))) QWidget::keyPressEvent(event);
}

bool CanvasView::handleKey(const ToolKey& key) {
    if (!model_) return false;
    if (activeTool_ && activeTool_->keyDown(key, *this)) {
        QWidget::update();
        return true;
    }
    if (!key.special || *key.special == ToolKey::Special::enter) {
        QWidget::update();
        return false;
    }
    switch (*key.special) {
    case ToolKey::Special::escape:
        model_->setSelection({});
        model_->setActiveToolID(SelectTool::toolID);
        break;
    case ToolKey::Special::deleteBackward:
    case ToolKey::Special::forwardDelete: model_->deleteSelection(std::nullopt, false); break;
    default: {
        const double step = key.modifiers.contains(KeyModifiers::shift) ? gridStep() : gridStep() / 4;
        Vec2 d{0, 0};
        switch (*key.special) {
        case ToolKey::Special::left: d = {-step, 0}; break;
        case ToolKey::Special::right: d = {step, 0}; break;
        case ToolKey::Special::up: d = {0, step}; break;
        case ToolKey::Special::down: d = {0, -step}; break;
        default: break;
        }
        if (!model_->selection().empty()) model_->transformSelection(Transform2D::translation(d.x, d.y), "Nudge");
        break;
    }
    }
    QWidget::update();
    return true;
}

// Edit actions ----------------------------------------------------------------------------

bool CanvasView::canCopy() const { return model_ && !model_->selection().empty(); }

bool CanvasView::canPaste() const { return model_ && model_->canPaste(); }

void CanvasView::cut() {
    if (!model_ || model_->selection().empty()) return;
    model_->copySelection();
    model_->deleteSelection(std::string("Cut"), false);
}

void CanvasView::copy() {
    if (model_) model_->copySelection();
}

void CanvasView::paste() {
    if (model_) model_->paste(std::nullopt);
}

void CanvasView::deleteSelection() {
    if (model_) model_->deleteSelection(std::nullopt, false);
}

void CanvasView::selectAll() {
    if (model_) model_->selectAll();
}

} // namespace quarn
