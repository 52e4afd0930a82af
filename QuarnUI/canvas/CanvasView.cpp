/*
 * Shows the project on a widget and turns mouse, wheel and key input into tool calls, view moves
 * and edits. Model changes and input end in redraw, which requests showChanges; that compares the
 * new frame with the last one shown and updates just the region that differs. Two layers, base and
 * vectors, are kept as images under keys of revision and view, and blended into one composite.
 * Thread pools repaint them and hand results back through a shared Wake, while the old picture
 * stays up or is stretched. The overlay is drawn afresh on top in each render.
 */
#include "QuarnUI/canvas/CanvasView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <tuple>

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QThreadPool>
#include <QWheelEvent>
#include <QWindow>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Widgets/QtToolInput.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnUI/canvas/BaseLayer.h"
#include "QuarnUI/canvas/CanvasText.h"
#include "QuarnUI/canvas/Overlay.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

// Shared by the view and its background jobs, so it outlives whichever ends first. lock guards
// both view and spares. A job must hold it from testing view until its call is queued, because the
// destructor clears view under the same lock.
struct CanvasView::Wake {
    // One paint's pictures: more would only hold memory.
    static constexpr std::size_t maxSpares = 3;
    std::mutex lock;
    CanvasView* view = nullptr;
    std::vector<QImage> spares; // newest last
    // The caller holds lock. Spares are trimmed from the front, so the oldest go first: with three
    // kept and two added, the first two are erased and three remain.
    void keep(std::vector<QImage> images) {
        for (QImage& image : images) spares.push_back(std::move(image));
        if (spares.size() > maxSpares)
            spares.erase(spares.begin(),
                         spares.begin() + static_cast<std::ptrdiff_t>(spares.size() - maxSpares));
    }
};

CanvasView::CanvasView(Facets model, QWidget* parent)
    : QWidget(parent), model_(model), alive_(&model.changes),
      base_(std::make_unique<BaseLayer>(
          [this](const Uuid& id, Cow<std::vector<std::uint8_t>> png) { decodePicture(id, std::move(png)); },
          [this](const Uuid& id, std::string key, std::shared_ptr<const ToolpathResult> result, double safeZ) {
              makeToolpathPaths(id, std::move(key), std::move(result), safeZ);
          })),
      vectorSteps_(std::make_unique<VectorLayer::StepCache>()), wake_(std::make_shared<Wake>()) {
    // Jobs can be started as soon as syncWithModel below leads to a paint, so the back pointer is
    // set before that.
    wake_->view = this;
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // With this attribute Qt does not clear the widget before a paint event, so render has to fill
    // the backdrop itself wherever no layer covers it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    colors_ = CanvasColors::fromPalette(palette());
    // A model change passes through batcher_ to syncWithModel, which ends in redraw and so asks
    // frames_ for showChanges. Both must exist before the syncWithModel call below, since redraw
    // dereferences frames_.
    batcher_ = new RefreshBatcher([this] { syncWithModel(); }, this);
    frames_ = new RefreshBatcher([this] { showChanges(); }, this);
    connect(&model_.changes, &ModelChanges::changed, this, [this] {
        // The revision rises at once, not when the batch runs, so a paint that comes in between
        // already sees the vector layer's key as outdated.
        ++contentRevision_;
        batcher_->request();
    });
    ++contentRevision_;
    syncWithModel();
}

CanvasView::~CanvasView() {
    {
        // Clearing the pointer under the lock waits for a job that is just queuing a call; later
        // jobs find null and queue nothing. The scope ends before the paints below are dropped,
        // because their callback for unused pictures takes the same lock, which is not recursive.
        const std::lock_guard<std::mutex> hold(wake_->lock);
        wake_->view = nullptr;
    }
    picture_.ahead.reset();
    picture_.settling.reset();
    // The timers belong to the model's clock, so they are cancelled only while the model is still
    // there.
    if (contentRefresh_ && alive_) model_.clock.cancel(*contentRefresh_);
    if (sparesRelease_ && alive_) model_.clock.cancel(*sparesRelease_);
}

// Hosting ---------------------------------------------------------------------------------

void CanvasView::syncWithModel() {
    if (!alive_) return;
    // The request is a number compared with the last one handled, so one request fits the view
    // once, however many model changes follow. It is recorded before the fit.
    if (model_.view.zoomToFitRequest() != lastZoomRequest_) {
        lastZoomRequest_ = model_.view.zoomToFitRequest();
        zoomToFit();
    }
    syncActiveTool();
    redraw();
}

// Brings the view's tool in line with the model's. Nothing happens while the ID is the same and a
// tool is held; with the same ID but no tool, the tool is looked up again. On a change the old
// tool is deactivated before activeTool_ is overwritten, as it could not be reached afterwards.
void CanvasView::syncActiveTool() {
    if (!alive_) return;
    const std::string id = model_.editing.activeToolID();
    if (id == activeToolID_ && activeTool_) return;
    if (id != activeToolID_ && activeTool_) activeTool_->deactivate(*this);
    activeToolID_ = id;
    activeTool_ = model_.editing.activeTool();
    if (activeTool_) activeTool_->activate(*this);
}

// View transform --------------------------------------------------------------------------

DesignHost& CanvasView::host() { return model_.editing; }

// World to view is a scale followed by an offset, with y up on both sides. With scale 2 and offset
// (20, 10), world (5, 5) lands on (30, 20); toWorld reverses it, so scale_ must not be zero.
QPointF CanvasView::toView(Vec2 w) const { return {offset_.x() + scale_ * w.x, offset_.y() + scale_ * w.y}; }

Vec2 CanvasView::toWorld(QPointF p) const { return {(p.x() - offset_.x()) / scale_, (p.y() - offset_.y()) / scale_}; }

Vec2 CanvasView::snap(Vec2 w) const {
    if (!alive_ || !model_.editing.snapToGrid()) return w;
    const double g = gridStep();
    // Rounds each axis to the nearest multiple of the step; halves go away from zero. With a step
    // of 10, 14 becomes 10, 15 becomes 20 and -15 becomes -20.
    return {std::round(w.x / g) * g, std::round(w.y / g) * g};
}

double CanvasView::gridStep(double scale, bool inches) {
    static constexpr double mm[] = {1, 2, 5, 10, 20, 50, 100, 200};
    static constexpr double in[] = {1.5875, 3.175, 6.35, 12.7, 25.4, 50.8, 152.4, 304.8};
    const double* steps = inches ? in : mm;
    // The steps rise, so the first one whose lines lie at least minGridPoints apart on screen is
    // the finest readable one. If none is wide enough, the largest is used and lines may lie
    // closer than that.
    for (int i = 0; i < 8; ++i)
        if (steps[i] * scale >= minGridPoints) return steps[i];
    return steps[7];
}

double CanvasView::gridStep() const {
    if (!alive_) return 10;
    return gridStep(scale_, model_.document.project().job.units == Units::inches);
}

std::optional<Uuid> CanvasView::hitTest(Vec2 world) const {
    if (!alive_) return std::nullopt;
    // The pick radius is a distance on screen, so it is divided by the scale to keep the same
    // reach at any zoom: 8 points at scale 2 are 4 world units.
    return model_.document.project().hitTestPath(world, pickRadius(PickReach::vectorFinger, PickReach::vectorPrecise) / scale_);
}

void CanvasView::requestRedraw() { redraw(); }

// Sets the view as given, without the clamp that zoom applies and without touching viewMoved_ or
// viewChangedAt_. A caller therefore opens no stretch window, and a later resize may still refit
// the view.
void CanvasView::setView(double scale, QPointF offset) {
    scale_ = scale;
    offset_ = offset;
    redraw();
}

void CanvasView::zoomToFit() {
    if (!alive_) return;
    const Project& project = model_.document.project();
    // The fit starts from the sheet at the origin and grows to take in each usable path, so shapes
    // off the sheet are visible too.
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
    const double m = model_.view.showDimensions() ? rulerMargin : 0;
    const QRectF r(m, m, width() - m, height() - m);
    // The smaller of the two ratios makes both spans fit. fitFloor keeps the room positive when
    // the widget is smaller than its insets, which would otherwise give a zero or negative scale.
    double s = std::min(std::max(fitFloor, r.width() - 2 * fitInset) / spanX,
                        std::max(fitFloor, r.height() - 2 * fitInset) / spanY);
    s = std::clamp(s, minScale, maxScale);
    scale_ = s;
    // Centres the extent in the area left by the rulers. For a width of 800 from left 0, span 300,
    // minX -10 and scale 2, the offset is 100 + 20 = 120, so world -10 lands at 100 and leaves 100
    // free on the right as well.
    offset_ = QPointF(r.left() + (r.width() - s * spanX) / 2 - s * extent.minX,
                      r.top() + (r.height() - s * spanY) / 2 - s * extent.minY);
    // A fitted view counts as not moved, so fitOnLayout fits again when the widget takes a size
    // other than the one recorded here.
    viewMoved_ = false;
    fittedSize_ = QSizeF(size());
    redraw();
}

void CanvasView::zoom(double factor, QPointF p) {
    // A zero, negative or non-finite factor is ignored, as it would spoil scale_ and offset_ for
    // all later conversions.
    if (!std::isfinite(factor) || factor <= 0) return;
    const double newScale = std::min(maxScale, std::max(minScale, scale_ * factor));
    // Keeps the world point under p where it is, and uses the clamped scale so that this holds at
    // the limits too. With p 100, offset 20 and scale 2 the point is 40; at scale 3 the offset
    // becomes 100 - 120 = -20, and -20 + 3 * 40 is 100 again.
    offset_ = p - newScale * ((p - offset_) / scale_);
    scale_ = newScale;
    viewWasMoved();
}

void CanvasView::viewWasMoved() {
    viewMoved_ = true;
    // This time opens the stretch window: for a short while after it, updateComposite lets kept
    // pictures of another view be stretched instead of repainted.
    viewChangedAt_ = uptime();
    redraw();
}

double CanvasView::uptime() const { return alive_ ? model_.clock.uptime() : 0; }

// Runs on each resize and show. Widths up to 10 are taken as not laid out yet, and a size already
// fitted is left alone. After the first fit, a view the user has moved is kept through later
// resizes.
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
        // The two layers are keyed separately: the base revision takes in appearanceRevision_, the
        // vector key uses contentRevision_. Both must rise, or one layer would keep its old
        // colors.
        ++appearanceRevision_;
        ++contentRevision_;
        redraw();
    }
}

// Drawing ---------------------------------------------------------------------------------

std::uint64_t CanvasView::baseRevision() const {
    // Besides the model and the appearance, this takes in what has landed off the thread, so a
    // picture or toolpath finished in the background makes the kept base layer outdated.
    return alive_ ? BaseLayer::revision(model_.document, model_.generation, model_.view, appearanceRevision_,
                                        base_->landedOffThread(), &base_->toolpathLayers())
                  : 0;
}

void CanvasView::scheduleContentRefresh() {
    if (!alive_) return;
    // Each call restarts the delay, so during a steady pan or zoom the exact redraw waits until
    // the stretched frames stop coming.
    if (contentRefresh_) model_.clock.cancel(*contentRefresh_);
    QPointer<CanvasView> self(this);
    contentRefresh_ = model_.clock.after(CanvasLayers::refreshDelaySeconds, [self] {
        if (!self) return;
        self->contentRefresh_.reset();
        self->redraw();
    });
}

namespace {
// Shared by all views in the process.
std::atomic<bool> paintAheadOn{true};
} // namespace

void CanvasView::setPaintAhead(bool on) { paintAheadOn = on; }

void CanvasView::postPaintAhead(double deviceRatio) {
    // One request may be waiting at a time. The flag is cleared just before paintAhead runs, so a
    // frame drawn after that can post again.
    if (!alive_ || aheadPosted_ || !paintAheadOn) return;
    aheadPosted_ = true;
    // After the frame: the listing must not delay what the window shows now.
    QPointer<CanvasView> self(this);
    model_.clock.post([self, deviceRatio] {
        if (!self) return;
        self->aheadPosted_ = false;
        self->paintAhead(deviceRatio);
    });
}

// Starts a background paint of both layers and their composite for the view as it stands, for
// adoptAhead to take over later. It does nothing if such a paint already exists, is running for
// this view, or would save little.
void CanvasView::paintAhead(double deviceRatio) {
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    // If the clamp changed the ratio, layer pixels are not window pixels, and the result could not
    // be copied to the window as it is.
    if (!alive_ || deviceRatio != pixelScale || width() <= 0 || height() <= 0) return;
    releaseSparesAtRest();
    const Facets& model = model_;
    const QSizeF bounds(width(), height());
    // Both keys are taken before the layers are listed and stored with the paint. They are how
    // adoptAhead and aheadStandsFor later tell which view and content the pictures belong to.
    const ContentKey baseKey{baseRevision(), bounds, pixelScale, scale_, offset_};
    const ContentKey vectorKey{contentRevision_, bounds, pixelScale, scale_, offset_};
    const QRgb backdrop = colors_.backdrop().rgba();
    if (aheadStandsFor(baseKey, vectorKey, backdrop)) return;
    // One running for this view but older content finishes and lands first:
    // restarted for every change, a slow paint would never land.
    if (aheadRunningForView(baseKey, backdrop)) return;
    // What is left here is a paint for another view or backdrop, or a finished one of older
    // content. Dropping it before takeSpare gives its pictures a chance to be reused.
    picture_.ahead.reset();
    // Only what the settled redraw would paint whole: a pan by whole pixels
    // moves the kept pixels and costs little.
    if (!CanvasLayers::repaintsWhole(picture_.base, baseKey) ||
        !CanvasLayers::repaintsWhole(picture_.vectors, vectorKey))
        return;
    // Rounded up so that a partly covered last pixel has a place: 101 points at a ratio of 1.25
    // are 126.25 pixels and need 127.
    const QSize pixels(static_cast<int>(std::ceil(bounds.width() * pixelScale)),
                       static_cast<int>(std::ceil(bounds.height() * pixelScale)));
    const QPoint origin = LayerTiles::gridOrigin(offset_, pixelScale, bounds.height());
    // The order is fixed: index 0 is the base and index 1 the vectors, drawn over it. adoptAhead
    // and adoptSettled read the results by these positions.
    std::vector<LayerTiles::Background::Layer> layers(2);
    layers[0] = {takeSpare(pixels, QImage::Format_ARGB32_Premultiplied),
                 base_->steps(model.document, model.generation, model.view, *this, pixelScale, offset_),
                 origin};
    layers[1] = {takeSpare(pixels, QImage::Format_ARGB32_Premultiplied),
                 VectorLayer::steps(model.document, model.arrays, model.editing, model.layers, *this,
                                    pixelScale, offset_, vectorSteps_.get()),
                 origin};
    QImage target = takeSpare(pixels, QImage::Format_RGB32);
    // QImage is null when its memory cannot be had. Nothing has been started yet, so the view
    // simply goes on with the pictures it keeps.
    if (layers[0].image.isNull() || layers[1].image.isNull() || target.isNull()) return;
    // The settle of an earlier view would only be replaced.
    picture_.settling.reset();
    picture_.ahead = AheadPaint{
        startOnPool(pixelScale, bounds.height(), std::move(layers), {std::move(target), {}, std::nullopt}), baseKey,
        vectorKey, backdrop};
}

// Common start for paints ahead and settles. Both callbacks hold the Wake, not the view, because a
// paint may end after the view is gone.
std::unique_ptr<LayerTiles::Background> CanvasView::startOnPool(double pixelScale, double height,
                                                                std::vector<LayerTiles::Background::Layer> layers,
                                                                LayerTiles::Background::Target target) {
    auto done = [wake = wake_] {
        const std::lock_guard<std::mutex> hold(wake->lock);
        // The redraw is queued to the view's own thread, since widgets may not be touched from a
        // pool thread. Qt drops the queued call if the view is destroyed before it runs.
        if (wake->view)
            QMetaObject::invokeMethod(
                wake->view, [view = wake->view] { view->redraw(); }, Qt::QueuedConnection);
    };
    // A superseded paint's pictures come back once its last tile is done.
    auto unused = [wake = wake_](std::vector<QImage> images) {
        const std::lock_guard<std::mutex> hold(wake->lock);
        if (wake->view) wake->keep(std::move(images));
    };
    return LayerTiles::paintInBackground(pixelScale, height, std::move(layers),
                                         std::move(target), colors_.backdrop(), std::move(done), std::move(unused));
}

void CanvasView::releaseSparesAtRest() {
    if (!alive_) return;
    // Each paint started pushes the release back, so the spares last through a run of repaints and
    // go once the runs stop.
    if (sparesRelease_) model_.clock.cancel(*sparesRelease_);
    QPointer<CanvasView> self(this);
    // A view at rest holds no window-sized pictures it is not showing.
    sparesRelease_ = model_.clock.after(CanvasLayers::sparesKeptSeconds, [self] {
        if (!self) return;
        self->sparesRelease_.reset();
        // A paint still running means the view is not at rest, so the wait begins anew instead of
        // clearing spares that the next paint could use.
        if (self->picture_.ahead && !self->picture_.ahead->paint->finished()) {
            self->releaseSparesAtRest();
            return;
        }
        const std::lock_guard<std::mutex> hold(self->wake_->lock);
        self->wake_->spares.clear();
    });
}

void CanvasView::decodePicture(const Uuid& id, Cow<std::vector<std::uint8_t>> png) {
    backgroundPool().start([wake = wake_, id, png = std::move(png)] {
        // A picture that cannot be read becomes a null image and is delivered all the same, so the
        // base layer hears of the failure too. The decoding runs before the lock is taken, so it
        // does not block the view's thread.
        QImage pixels = readShownPicture(std::span(png->data(), png->size()), pictureFormats::png).value_or(QImage());
        const std::lock_guard<std::mutex> hold(wake->lock);
        if (!wake->view) return;
        // The lock is still held here, which keeps the destructor from finishing between the test
        // of view and the posting. The layer itself is changed later, on the view's thread.
        QMetaObject::invokeMethod(
            wake->view,
            [view = wake->view, id, pixels = std::move(pixels)]() mutable {
                view->base_->pictureDecoded(id, std::move(pixels));
                view->redraw();
            },
            Qt::QueuedConnection);
    });
}

void CanvasView::makeToolpathPaths(const Uuid& id, std::string key, std::shared_ptr<const ToolpathResult> result,
                                   double safeZ) {
    // On the canvas's own threads, at the window's priority: the picture of a
    // result the user waits for, never queued behind the long jobs.
    canvasPool().start([wake = wake_, id, key = std::move(key), result = std::move(result), safeZ] {
        // The captured shared pointer keeps the result alive while its paths are made, even if the
        // model replaces it meanwhile. As in decodePicture, the long work is done before the lock
        // is taken.
        BaseLayer::ToolpathPaths paths = BaseLayer::makeToolpathPaths(*result, safeZ);
        const std::lock_guard<std::mutex> hold(wake->lock);
        if (!wake->view) return;
        QMetaObject::invokeMethod(
            wake->view,
            [view = wake->view, id, key, paths = std::move(paths)]() mutable {
                view->base_->toolpathPathsMade(id, key, std::move(paths));
                view->redraw();
            },
            Qt::QueuedConnection);
    });
}

std::uint64_t CanvasView::picturesDecoded() const { return base_->picturesDecoded(); }

bool CanvasView::makingToolpathPaths() const { return base_->makingPaths(); }

std::size_t CanvasView::sparePictures() const {
    const std::lock_guard<std::mutex> hold(wake_->lock);
    return wake_->spares.size();
}

// Hands out a kept picture of exactly this size and format, the newest first, or allocates one. A
// reused picture still holds its old pixels, so the caller must have every pixel painted or copied
// over. The result may be null if allocation fails.
QImage CanvasView::takeSpare(QSize size, QImage::Format format) {
    {
        const std::lock_guard<std::mutex> hold(wake_->lock);
        std::vector<QImage>& spares = wake_->spares;
        for (auto it = spares.rbegin(); it != spares.rend(); ++it)
            if (it->size() == size && it->format() == format) {
                QImage image = std::move(*it);
                // A reverse iterator's base lies one past its element, so the step forward is
                // needed to erase the right one: for the element at index 1, it.base() is index 2
                // and std::next(it).base() is index 1.
                spares.erase(std::next(it).base());
                return image;
            }
    }
    // Fresh pages: every pixel is painted, so none needs clearing here.
    return QImage(size, format);
}

// An exact match of both layers' content, the view and the backdrop. aheadForView is looser and
// accepts older content of the same view.
bool CanvasView::aheadStandsFor(const ContentKey& base, const ContentKey& vectors, QRgb backdrop) const {
    const std::optional<AheadPaint>& ahead = picture_.ahead;
    return ahead && ahead->base == base && ahead->vectors == vectors && ahead->backdrop == backdrop;
}

namespace {
// Compares everything in a key but the revision, so keys with different content can still count as
// the same view.
bool sameView(const ContentKey& a, const ContentKey& b) {
    return a.size == b.size && a.pixelScale == b.pixelScale && a.scale == b.scale && a.offset == b.offset;
}
} // namespace

bool CanvasView::aheadForView(const ContentKey& base, QRgb backdrop) const {
    return picture_.ahead && sameView(picture_.ahead->base, base) && picture_.ahead->backdrop == backdrop;
}

bool CanvasView::aheadRunningForView(const ContentKey& base, QRgb backdrop) const {
    return aheadForView(base, backdrop) && !picture_.ahead->paint->finished();
}

// A finished paint is reported as ready until a later updateComposite adopts or drops it.
CanvasView::Ahead CanvasView::paintedAhead() const {
    if (!picture_.ahead) return Ahead::none;
    return picture_.ahead->paint->finished() ? Ahead::ready : Ahead::painting;
}

// Moves a finished paint ahead into the kept layers and composite. It returns true only when it
// did so; false means there was none, it was dropped as useless, or it is still running and stays
// for a later call.
bool CanvasView::adoptAhead(const ContentKey& base, const ContentKey& vectors, QRgb backdrop) {
    if (!picture_.ahead) return false;
    // One of older content still stands for this view, and is newer than
    // what is kept: shown, it leaves the newest content to a settle.
    const bool matches = aheadForView(base, backdrop);
    const bool current =
        picture_.base && picture_.vectors && picture_.base->key == base && picture_.vectors->key == vectors;
    // A paint for another view or backdrop cannot be shown here, and if the kept layers are
    // already up to date it has nothing newer to offer.
    if (!matches || current) {
        picture_.ahead.reset();
        return false;
    }
    if (!picture_.ahead->paint->finished()) return false;
    std::vector<LayerTiles::Background::Layer>& painted = picture_.ahead->paint->layers();
    // The pictures replaced serve the next paint ahead.
    std::vector<QImage> replaced;
    // The old images must be moved out first, because the assignments below replace the layers
    // that own them. Empty layers and null images are skipped so they take no place among the
    // spares.
    for (std::optional<CanvasLayer>* layer : {&picture_.base, &picture_.vectors})
        if (*layer && !(*layer)->image.isNull()) replaced.push_back(std::move((*layer)->image));
    if (!picture_.composite.image.isNull()) replaced.push_back(std::move(picture_.composite.image));
    {
        const std::lock_guard<std::mutex> hold(wake_->lock);
        wake_->keep(std::move(replaced));
    }
    // When layerTimer_ is set, its answer for an empty job replaces the measured time, so the
    // layer's draw time does not depend on the machine.
    auto seconds = [&](double measured) { return layerTimer_ ? layerTimer_([] {}) : measured; };
    picture_.base = CanvasLayers::wholeLayer(picture_.ahead->base, std::move(painted[0].image),
                                             std::move(painted[0].steps), seconds(painted[0].seconds));
    picture_.vectors = CanvasLayers::wholeLayer(picture_.ahead->vectors, std::move(painted[1].image),
                                                std::move(painted[1].steps), seconds(painted[1].seconds));
    // The composite records the generations of the layers it was made from. updateComposite
    // compares these numbers with the layers to see whether it still fits, so they are read after
    // the new layers are in place.
    picture_.composite = {std::move(picture_.ahead->paint->composite()), picture_.base->generation,
                          picture_.vectors->generation, backdrop, picture_.ahead->vectors};
    picture_.ahead.reset();
    // The whole widget is marked, since any pixel may differ from the picture shown before.
    picture_.owed = QRegion(rect());
    return true;
}

// Notes which widget pixels a landed settle has changed, for prepareFrame to collect. Tiles are in
// device pixels and are divided by the ratio; a fractional ratio has no exact mapping, so the
// whole widget is marked instead.
void CanvasView::owe(const Composed& changed, double deviceRatio) {
    // Whole pixels of the widget must be whole device pixels.
    const int k = static_cast<int>(deviceRatio);
    if (changed.whole || k < 1 || deviceRatio != k) {
        picture_.owed = QRegion(rect());
        return;
    }
    // The first and last pixel are divided separately, so partly touched widget pixels count. At
    // ratio 2 a tile over device pixels 5 to 12 gives 2 to 6, a width of 5; halving the width of 8
    // would give 4 and miss one.
    for (const QRect& tile : changed.tiles)
        picture_.owed += QRect(tile.x() / k, tile.y() / k, (tile.right() / k) - (tile.x() / k) + 1,
                               (tile.bottom() / k) - (tile.y() / k) + 1);
}

// Moves a finished settle into the kept layers and composite. It asks nothing about the current
// view, as the settle is newer than what is kept; updateComposite decides afterwards whether the
// result is current.
bool CanvasView::adoptSettled(const CanvasLayers::Timing& timing, double deviceRatio) {
    if (!picture_.settling || !picture_.settling->paint->finished()) return false;
    std::vector<LayerTiles::Background::Layer>& painted = picture_.settling->paint->layers();
    // The pictures replaced serve the next paint.
    std::vector<QImage> replaced;
    auto take = [&](std::optional<CanvasLayer>& layer, std::optional<CanvasLayer>& settled,
                    LayerTiles::Background::Layer& work) {
        // Without a planned layer, this one was only read for the composite, and the kept layer
        // stays with its own image.
        if (!settled) return;
        if (layer && !layer->image.isNull()) replaced.push_back(std::move(layer->image));
        layer = std::move(settled);
        layer->image = std::move(work.image);
        layer->steps = std::move(work.steps);
        // A layer's time runs from its listing to its last tile, as when it was
        // painted at once; a test's own measure stays as it gave it.
        layer->drawTime = timing.measure ? timing.measure([] {}) : picture_.settling->listing + work.seconds;
    };
    // The settling paint's layers stand in the order startSettling pushed them: base first, then
    // vectors.
    take(picture_.base, picture_.settling->base, painted[0]);
    take(picture_.vectors, picture_.settling->vectors, painted[1]);
    if (!picture_.composite.image.isNull()) replaced.push_back(std::move(picture_.composite.image));
    {
        const std::lock_guard<std::mutex> hold(wake_->lock);
        wake_->keep(std::move(replaced));
    }
    picture_.composite = {std::move(picture_.settling->paint->composite()), picture_.base->generation,
                          picture_.vectors->generation, picture_.settling->backdrop, picture_.settling->vectorKey};
    // This reads the tile list inside the settle, so it must come before the reset.
    owe(picture_.settling->composed, deviceRatio);
    picture_.settling.reset();
    return true;
}

// Repaints on the pool what changed in each layer and builds a new composite from both. The kept
// pictures are left as they are until adoptSettled swaps them. It returns false, with nothing
// started, if a layer cannot be planned, the sizes differ or no picture can be had.
bool CanvasView::startSettling(double pixelScale, const ContentKey& baseKey, const ContentKey& vectorKey,
                               QRgb backdrop, const CanvasLayers::Timing& timing) {
    const Facets& model = model_;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point listed = Clock::now();
    auto fresh = [this](QSize pixels) { return takeSpare(pixels, QImage::Format_ARGB32_Premultiplied); };
    std::optional<CanvasLayers::Plan> base, vectors;
    // A layer whose key still matches gets no plan and is not listed again, so a change that
    // touches only the vectors does not cost a repaint of a slow base.
    if (!picture_.base || picture_.base->key != baseKey) {
        base = CanvasLayers::plan(
            picture_.base, baseKey,
            [&](QPointF at) { return base_->steps(model.document, model.generation, model.view, *this, pixelScale, at); },
            false, fresh);
        if (!base) return false;
    }
    if (!picture_.vectors || picture_.vectors->key != vectorKey) {
        vectors = CanvasLayers::plan(
            picture_.vectors, vectorKey,
            [&](QPointF at) {
                return VectorLayer::steps(model.document, model.arrays, model.editing, model.layers, *this, pixelScale,
                                          at, vectorSteps_.get());
            },
            false, fresh);
        if (!vectors) return false;
    }
    // A layer kept as it is is only read.
    auto work = [](std::optional<CanvasLayers::Plan>& planned, const CanvasLayer& kept) {
        if (planned) return std::move(planned->work);
        LayerTiles::Background::Layer read;
        read.image = kept.image;
        read.origin = kept.tileOrigin;
        // An empty tile list means that nothing is painted in this layer. Left unset, as in
        // paintAhead, it stands for the whole layer.
        read.tiles.emplace();
        return read;
    };
    // These refer to the planned layers where there are any, and are read until those are moved
    // into the settle further down. Their generation and repainted tiles tell how they differ from
    // the composite on show.
    const CanvasLayer& b = base ? base->layer : *picture_.base;
    const CanvasLayer& v = vectors ? vectors->layer : *picture_.vectors;
    std::vector<LayerTiles::Background::Layer> layers;
    layers.push_back(work(base, *picture_.base));
    layers.push_back(work(vectors, *picture_.vectors));
    const QSize pixels = layers[0].image.size();
    if (pixels != layers[1].image.size()) return false;
    // What each layer changes of the composite: nothing, its pixels moved
    // and some repainted, or everything.
    std::vector<QRect> repainted;
    std::vector<QPoint> shifts;
    bool whole = false;
    for (const CanvasLayer* layer : {&b, &v}) {
        // With a composite made from generation 7, a layer still at 7 is unchanged, and one at 8
        // repainted from 7 needs its shift and tiles. One at 9 repainted from 8 has skipped a
        // step, so its tiles alone do not tell the difference and everything is blended again.
        const std::uint64_t composed = layer == &b ? picture_.composite.base : picture_.composite.vectors;
        if (layer->generation == composed) {
            // An unchanged layer counts as a shift of (0, 0). If the other one moved by (5, 0),
            // the two shifts differ and the composite is made whole.
            shifts.emplace_back();
        } else if (layer->repaintedFrom == composed) {
            shifts.push_back(layer->shiftedBy);
            repainted.insert(repainted.end(), layer->repainted.begin(), layer->repainted.end());
        } else {
            // No shift is added here, so the test below must look at whole first: with fewer than
            // two entries, shifts[1] would be out of range.
            whole = true;
        }
    }
    // Layers moved by different amounts share no earlier composite.
    whole = whole || shifts[0] != shifts[1] || picture_.composite.image.size() != pixels ||
            picture_.composite.backdrop != backdrop;
    LayerTiles::Background::Target target;
    Composed out;
    if (whole) {
        target.image = takeSpare(pixels, QImage::Format_RGB32);
        if (target.image.isNull()) return false;
        out.whole = true;
        out.tiles = LayerTiles::allTiles(target.image);
    } else {
        // The composite on show stays there until this lands.
        target.image = takeSpare(pixels, QImage::Format_RGB32);
        if (target.image.isNull()) return false;
        target.copyFrom = picture_.composite.image;
        target.moved = shifts[0];
        out.tiles = LayerTiles::mergedByTile(target.image, repainted, v.tileOrigin);
        // After a move, few tiles are repainted but every shown pixel may differ, so the widget
        // has to be updated whole even though the blending is partial.
        out.whole = !target.moved.isNull();
        target.tiles = out.tiles;
    }
    // The plans' layers are moved in without their working images, which go to the pool and are
    // joined to them again in adoptSettled. With a timer set, the listing time is left at 0.
    Settling settling{nullptr, base ? std::optional(std::move(base->layer)) : std::nullopt,
                      vectors ? std::optional(std::move(vectors->layer)) : std::nullopt,
                      baseKey, vectorKey, backdrop, std::move(out),
                      timing.measure ? 0 : std::chrono::duration<double>(Clock::now() - listed).count()};
    // The paint is started before the settle is stored, so picture_.settling is never seen without
    // one.
    settling.paint = startOnPool(pixelScale, baseKey.size.height(), std::move(layers), std::move(target));
    picture_.settling = std::move(settling);
    releaseSparesAtRest();
    return true;
}

// Takes in finished background work, then decides how this frame is shown. True tells render to
// use drawKept: the composite is current, or a settle is on its way and the last one stands in.
// False leaves render to stretch the layers or paint them itself.
bool CanvasView::updateComposite(double deviceRatio, const CanvasLayers::Timing& timing) {
    // Only when no layer can be stretched and the layers' pixels are the window's.
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    if (!alive_ || deviceRatio != pixelScale || width() <= 0 || height() <= 0) return false;
    const QSizeF bounds(width(), height());
    const ContentKey baseKey{baseRevision(), bounds, pixelScale, scale_, offset_};
    const ContentKey vectorKey{contentRevision_, bounds, pixelScale, scale_, offset_};
    const QRgb backdrop = colors_.backdrop().rgba();
    // A settle is older than any paint ahead still kept.
    adoptSettled(timing, deviceRatio);
    if (adoptAhead(baseKey, vectorKey, backdrop)) picture_.settling.reset();
    // Evaluated after both adoptions, since either may just have brought the layers up to date.
    const bool current =
        picture_.base && picture_.vectors && picture_.base->key == baseKey && picture_.vectors->key == vectorKey;
    const Composite& kept = picture_.composite;
    // Matching layers are not enough: the composite must have been blended from these very
    // generations and over the present backdrop.
    const bool composed = current && !kept.image.isNull() && kept.base == picture_.base->generation &&
                          kept.vectors == picture_.vectors->generation && kept.backdrop == backdrop;
    if (composed) return true;
    // While moving, or while the picture of where it stopped is still being
    // painted ahead, the kept one is stretched instead. Content that changed
    // under layers of this very view is settled on the pool whenever it
    // comes: shown in place until then, never painted here.
    const bool keptElsewhere = !picture_.base || !picture_.vectors || !sameView(picture_.base->key, baseKey) ||
                               !sameView(picture_.vectors->key, vectorKey);
    if (!current && keptElsewhere &&
        (timing.uptime - timing.viewChangedAt < CanvasLayers::stretchWindowSeconds ||
         aheadRunningForView(baseKey, backdrop)))
        return false;
    if (picture_.settling) {
        const ContentKey& was = picture_.settling->vectorKey;
        // One for an earlier view would only be stretched: a fresh one
        // replaces it. One for earlier content of this view lands first.
        if (was.size == bounds && was.pixelScale == pixelScale && was.scale == scale_ && was.offset == offset_)
            return true;
        picture_.settling.reset();
    }
    // Without both layers, as at the first paint, there is nothing to settle from, and render
    // draws them directly.
    return picture_.base && picture_.vectors && startSettling(pixelScale, baseKey, vectorKey, backdrop, timing);
}

// Draws the composite without touching any layer. An empty region asks for all of it. If it was
// made for the present view it is copied, otherwise it is stretched to where the new view puts it.
void CanvasView::drawKept(QPainter& painter, const QRegion& drawing, double deviceRatio) {
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    const ContentKey now{0, QSizeF(width(), height()), pixelScale, scale_, offset_};
    const ContentKey& shown = picture_.composite.view;
    // The revision is left out on purpose: older content of this view still lies in the right
    // place and can be copied until newer content lands.
    if (!picture_.composite.image.isNull() && shown.size == now.size && shown.pixelScale == now.pixelScale &&
        shown.scale == now.scale && shown.offset == now.offset) {
        if (drawing.isEmpty() || deviceRatio != std::round(deviceRatio)) {
            painter.drawImage(QRectF(0, 0, width(), height()), picture_.composite.image);
        } else {
            // Only the pixels asked for, each rectangle one plain copy.
            const int k = static_cast<int>(deviceRatio);
            // The source is in device pixels. At ratio 2 the widget rectangle (10, 20, 30, 5) is
            // read from (20, 40, 60, 10) in the image, so no pixel is resampled.
            for (const QRect& r : drawing)
                painter.drawImage(QRectF(r), picture_.composite.image,
                                  QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
        }
        return;
    }
    painter.fillRect(QRectF(0, 0, width(), height()), colors_.backdrop());
    if (!picture_.composite.image.isNull()) {
        CanvasLayers::drawStretched(painter, picture_.composite.image, shown, now);
        return;
    }
    // With no composite, the layers are stretched one by one, the base first so that the vectors
    // lie on top.
    for (const std::optional<CanvasLayer>* layer : {&picture_.base, &picture_.vectors})
        if (*layer && !(*layer)->image.isNull()) CanvasLayers::drawStretched(painter, (*layer)->image, (*layer)->key, now);
}

bool CanvasView::drawStretchedComposite(QPainter& painter, double deviceRatio, const CanvasLayers::Timing& timing) {
    // While both slow layers would be stretched, their kept composition
    // stretched once shows the same pixels at a third of the work.
    if (!alive_ || picture_.composite.image.isNull() || !picture_.base || !picture_.vectors ||
        picture_.composite.base != picture_.base->generation ||
        picture_.composite.vectors != picture_.vectors->generation ||
        picture_.composite.backdrop != colors_.backdrop().rgba())
        return false;
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    const QSizeF bounds(width(), height());
    const ContentKey baseKey{baseRevision(), bounds, pixelScale, scale_, offset_};
    const ContentKey vectorKey{contentRevision_, bounds, pixelScale, scale_, offset_};
    // Still stretched past the window while the exact picture is painted ahead.
    CanvasLayers::Timing stretching = timing;
    // Making the two times equal gives an elapsed time of 0, as if the view had just moved, so
    // wouldStretch does not see the window run out while the paint is still under way.
    if (aheadRunningForView(baseKey, colors_.backdrop().rgba()))
        stretching.uptime = stretching.viewChangedAt;
    // One picture can be stretched by one transform only, so both layers must be ready to stretch
    // and must have been painted at the same scale and offset.
    if (!CanvasLayers::wouldStretch(picture_.base, baseKey, stretching) ||
        !CanvasLayers::wouldStretch(picture_.vectors, vectorKey, stretching) ||
        picture_.base->key.scale != picture_.vectors->key.scale ||
        picture_.base->key.offset != picture_.vectors->key.offset)
        return false;
    painter.fillRect(QRectF(0, 0, width(), height()), colors_.backdrop());
    CanvasLayers::drawStretched(painter, picture_.composite.image, picture_.vectors->key, vectorKey);
    return true;
}

bool CanvasView::showKeptWhileMoving(QPainter& painter, double deviceRatio, const CanvasLayers::Timing& timing) {
    // The content changed as the view moved (a toolpath landing under a wheel
    // notch): the layers cannot be stretched, and painting them here would
    // hold the frame for as long as the content takes to draw. The last whole
    // picture shows where the new view puts it until the one painted ahead lands.
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    if (!alive_ || picture_.composite.image.isNull() || !picture_.base || !picture_.vectors || deviceRatio != pixelScale)
        return false;
    // Only for a slow base (toolpaths, burns) whose content changed: drawn
    // shapes and cheap layers are drawn at once.
    if (picture_.base->drawTime <= CanvasLayers::slowLayerSeconds || picture_.base->key.revision == baseRevision())
        return false;
    const QSizeF bounds(width(), height());
    const ContentKey baseKey{baseRevision(), bounds, pixelScale, scale_, offset_};
    const ContentKey vectorKey{contentRevision_, bounds, pixelScale, scale_, offset_};
    // A view that has not moved from the kept picture has nothing to show of
    // it: its content is settled or drawn.
    if (sameView(picture_.composite.view, vectorKey)) return false;
    const bool moving = timing.uptime - timing.viewChangedAt < CanvasLayers::stretchWindowSeconds ||
                        aheadRunningForView(baseKey, colors_.backdrop().rgba());
    if (!moving) return false;
    // The view differs from the composite's here, so drawKept fills the backdrop and stretches the
    // picture over it. The empty region asks for the whole picture; the painter's clip still
    // applies.
    drawKept(painter, QRegion(), deviceRatio);
    return true;
}

// Records what the next frame will show without drawing it: view, appearance, rulers, pointer
// marks, and the overlay's boxes and record. prepareFrame compares two of these, so whatever
// changes the overlay's look must show up in one of these fields. The caller has made sure that
// the model is there.
CanvasView::Frame CanvasView::frame(double deviceRatio) {
    Frame f;
    f.valid = true;
    f.size = size();
    f.deviceRatio = deviceRatio;
    f.scale = scale_;
    f.offset = offset_;
    f.appearance = appearanceRevision_;
    f.dimensions = model_.view.showDimensions();
    if (f.dimensions) {
        const JobSetup& job = model_.document.project().job;
        std::tie(f.across, f.up) = Overlay::rulerBands(job, *this);
        const Vec2 origin = Overlay::jobOrigin(job);
        const double values[] = {origin.x, origin.y, job.width, job.height, gridStep(),
                                 job.units == Units::inches ? 1.0 : 0.0};
        // The raw bytes of the six doubles form the key, so any change in them, however small,
        // repaints the ruler bands. With 8-byte doubles that is 48 bytes.
        f.rulerKey.assign(reinterpret_cast<const char*>(values), sizeof values);
    }
    // Kept in view points, because the marks on the rulers are drawn there.
    if (hoverWorld_) f.hover = toView(*hoverWorld_);
    Overlay::Extent extent = Overlay::extent(model_.plugins, model_.document, model_.editing, model_.view, *this);
    f.boxes = std::move(extent.boxes);
    f.record = std::move(extent.record);
    return f;
}

// Brings the composite up to date and returns the widget region that differs from the last frame.
// It also makes the current frame the one shown, so a caller must pass the region on to an update
// or a paint; a second call will not report it again.
QRegion CanvasView::prepareFrame(double ratio) {
    const QRegion whole(rect());
    if (!alive_) {
        picture_.shown = {};
        picture_.owed = {};
        return whole;
    }
    const bool composed = updateComposite(ratio, {uptime(), viewChangedAt_, layerTimer_});
    // Taken and cleared in one step. The early return below loses nothing of it, since it covers
    // the whole widget.
    const QRegion owed = std::exchange(picture_.owed, {});
    const Frame before = std::exchange(picture_.shown, frame(ratio));
    const Frame& now = picture_.shown;
    // Whole pixels of the widget must be whole device pixels.
    if (!composed || !before.valid || ratio != std::round(ratio) || before.size != now.size ||
        before.deviceRatio != now.deviceRatio || before.scale != now.scale || before.offset != now.offset ||
        before.appearance != now.appearance || before.dimensions != now.dimensions || before.across != now.across ||
        before.up != now.up)
        return whole;
    QRegion dirty = owed;
    // View points, y up, to the widget's pixels.
    auto add = [&](const QRectF& box) {
        // For a widget 100 high, a box from y 10 with height 20 has its bottom() at 30 and so
        // starts 70 from the top. Rounding outward takes in pixels the box only partly covers.
        if (!box.isEmpty()) dirty += QRectF(box.x(), height() - box.bottom(), box.width(), box.height()).toAlignedRect();
    };
    // The old boxes are added to clear what was there, the new ones to draw what is there now. The
    // record catches changes that leave the boxes where they were.
    if (before.boxes != now.boxes || before.record != now.record)
        for (const Frame* f : {&before, &now})
            for (const QRectF& box : f->boxes) add(box);
    if (now.dimensions) {
        // The bands and the unit's square where they meet.
        const auto corner = [](const Frame& f) {
            return QRectF(f.up.left(), f.across.top(), Overlay::rulerBand, Overlay::rulerBand);
        };
        constexpr double reach = 2; // antialiased edges and the marks' square caps
        if (before.rulerKey != now.rulerKey) {
            // With the bands repainted whole, the pointer marks lie inside the region already, so
            // they need no boxes of their own.
            for (const QRectF& band : {now.across, now.up, corner(now)})
                add(band.adjusted(-reach, -reach, reach, reach));
        } else if (before.hover.has_value() != now.hover.has_value() ||
                   (now.hover && (before.hover->x() != now.hover->x() || before.hover->y() != now.hover->y()))) {
            // Exactly: QPointF's == forgives tiny moves.
            for (const Frame* f : {&before, &now}) {
                // A pointer that has just entered or left exists in one of the two frames only.
                if (!f->hover) continue;
                const QPointF h = *f->hover;
                // A mark is repainted only where the pointer falls within that band; the strip is
                // a narrow cut across it, not the whole ruler.
                if (f->across.left() <= h.x() && h.x() <= f->across.right())
                    add(QRectF(h.x() - reach, f->across.top() - reach, 2 * reach, f->across.height() + 2 * reach));
                if (f->up.top() <= h.y() && h.y() <= f->up.bottom())
                    add(QRectF(f->up.left() - reach, h.y() - reach, f->up.width() + 2 * reach, 2 * reach));
            }
        }
    }
    // Boxes may reach past the widget, so the result is cut to it; an empty region then truly
    // means that there is nothing to show.
    return dirty & whole;
}

void CanvasView::redraw() { frames_->request(); }

void CanvasView::showChanges() {
    // A hidden or covered canvas gets a whole paint when it shows.
    const QWindow* shownIn = window()->windowHandle();
    if (!isVisible() || !shownIn || !shownIn->isExposed()) {
        // An invalid frame makes the next prepareFrame return the whole widget, which also covers
        // what was owed.
        picture_.shown = {};
        picture_.owed = {};
        QWidget::update();
        return;
    }
    const QRegion dirty = prepareFrame(devicePixelRatioF());
    // The frame was already recorded as shown, so the region is handed to Qt right away; skipping
    // an empty one avoids a paint event with nothing to do.
    if (!dirty.isEmpty()) QWidget::update(dirty);
}

void CanvasView::paintFrame(QPainter& painter, const QRegion& region) {
    // Changes that asked for no frame, or came after it was asked for.
    const QRegion missed = prepareFrame(painter.device() ? painter.device()->devicePixelRatioF() : 1) - region;
    if (!missed.isEmpty()) QWidget::update(missed);
    // A region covering the widget is passed on as empty, which render takes to mean everything,
    // so it sets no clip for it and copies the composite in one piece.
    render(painter, (QRegion(rect()) - region).isEmpty() ? QRegion() : region);
}

// Paints the layers and then the overlay, limited to region; an empty region stands for the whole
// widget. The layers take one of three ways: the kept composite, a stretched picture while the
// view moves, or a direct paint.
void CanvasView::render(QPainter& painter, const QRegion& region) {
    if (!alive_) return;
    const Facets& model = model_;
    const QRegion area = region.isEmpty() ? QRegion(rect()) : region & rect();
    // A region wholly outside the widget is not the same as an empty one, so it ends here instead
    // of painting everything.
    if (!region.isEmpty() && area.isEmpty()) return;
    painter.save();
    if (!region.isEmpty()) painter.setClipRegion(area, Qt::IntersectClip);
    // Where the layers show: nothing is drawn under the rulers, or shapes off
    // the sheet would show through them.
    QRegion drawing = area;
    if (model.view.showDimensions()) {
        const auto [across, up] = Overlay::rulerBands(model.document.project().job, *this);
        for (const QRectF& band : {across, up}) {
            const QRect onScreen = QRectF(band.x(), height() - band.bottom(), band.width(), band.height()).toAlignedRect();
            painter.fillRect(onScreen, colors_.backdrop());
            // Taking the bands out keeps both the clip and the rectangles copied by drawKept off
            // the rulers.
            drawing -= onScreen;
        }
        painter.setClipRegion(drawing);
    }
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const double pixelScale = CanvasLayers::clampPixelScale(deviceRatio);
    CanvasLayers::Timing timing{uptime(), viewChangedAt_, layerTimer_};
    const bool composed = updateComposite(deviceRatio, timing);
    // A paint that landed after this frame was prepared changed more than it shows.
    if (!picture_.owed.isEmpty()) redraw();
    if (composed) {
        drawKept(painter, region.isEmpty() ? QRegion() : drawing, deviceRatio);
    } else if (drawStretchedComposite(painter, deviceRatio, timing) || showKeptWhileMoving(painter, deviceRatio, timing)) {
        // A stretched picture is a stopgap, so two things follow it: a timed redraw for when the
        // motion ends, and a paint ahead meant to be ready by then.
        scheduleContentRefresh();
        postPaintAhead(deviceRatio);
    } else {
        // The layers change here: a settle made from them no longer fits.
        picture_.settling.reset();
        // The composite no longer matches layers that change in place. Once both layers match the
        // view, the next updateComposite finds no fitting composite and starts a settle that
        // builds one.
        picture_.composite = {};
        painter.fillRect(QRectF(0, 0, width(), height()), colors_.backdrop());
        const QSizeF bounds(width(), height());
        bool stretched = false;
        auto drawOne = [&](std::optional<CanvasLayer>& layer, std::uint64_t revision,
                           const std::function<LayerSteps(QPointF)>& build) {
            const ContentKey key{revision, bounds, pixelScale, scale_, offset_};
            if (CanvasLayers::drawLayer(layer, key, painter, timing, build) == CanvasLayers::Outcome::stretched)
                stretched = true;
        };
        // The base is drawn before the vectors, which lie over it. Each list of steps is built by
        // a callback, so a layer that can be reused need not be listed.
        drawOne(picture_.base, baseRevision(), [&](QPointF at) {
            return base_->steps(model.document, model.generation, model.view, *this, pixelScale, at);
        });
        drawOne(picture_.vectors, contentRevision_,
                [&](QPointF at) {
                    return VectorLayer::steps(model.document, model.arrays, model.editing, model.layers, *this,
                                              pixelScale, at, vectorSteps_.get());
                });
        if (stretched) scheduleContentRefresh();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasLayers::flipUp(painter, height());
    // The overlay calls back into drawLabel, which has no painter argument and draws into this
    // one. It is cleared right after, because the pointer must not outlive the paint.
    currentPainter_ = &painter;
    Overlay::draw(painter, model.plugins, model.document, model.editing, model.view, *this,
                  region.isEmpty() ? QRegion() : area);
    currentPainter_ = nullptr;
    painter.restore();
    painter.restore();
}

void CanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintFrame(painter, event->region());
}

QRectF CanvasView::labelBox(const std::string& text, QPointF p) const {
    const CanvasText line(QString::fromStdString(text), CanvasText::font(11), colors_.label);
    // These are the same margins that drawLabel paints, so the two must change together. For a 30
    // by 14 line at (100, 50) the box is (96, 48) with size 38 by 18.
    return QRectF(p.x() - 4, p.y() - 2, line.width() + 8, line.height() + 4);
}

void CanvasView::drawLabel(const std::string& text, QPointF p) {
    // With a recorder set, the label is reported and not painted, so this also works outside a
    // paint.
    if (labelRecorder_) {
        labelRecorder_(text, p);
        return;
    }
    if (!currentPainter_) return;
    QPainter& painter = *currentPainter_;
    const CanvasText line(QString::fromStdString(text), CanvasText::font(11), colors_.label);
    QPainterPath box;
    box.addRoundedRect(QRectF(p.x() - 4, p.y() - 2, line.width() + 8, line.height() + 4), 4, 4);
    painter.fillPath(box, CanvasColors::withAlpha(colors_.windowBackground, 0.85));
    // The text starts at p itself; the box was widened by 4 at the sides and 2 above and below it.
    line.draw(painter, p);
}

// Input -----------------------------------------------------------------------------------

ToolEvent CanvasView::toolEvent(QPointF widgetPoint, Qt::KeyboardModifiers modifiers, int clickCount) const {
    const QPointF view = viewPoint(widgetPoint);
    const Vec2 world = toWorld(view);
    // Both the exact and the snapped world point go along, so each tool can choose which one it
    // needs.
    return ToolEvent{world, snap(world), view, KeyModifiers::fromQt(modifiers), clickCount};
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    const QPointF view = viewPoint(event->position());
    if (event->button() == Qt::RightButton) {
        // A right press may become a pan or a context menu. Both starts are recorded: panningFrom_
        // moves along with the pointer, while rightClickStart_ stays for the distance test on
        // release.
        panningFrom_ = view;
        rightClickStart_ = view;
        return;
    }
    if (event->button() != Qt::LeftButton) {
        panningFrom_ = view;
        return;
    }
    if (!alive_) return;
    setFocus(Qt::MouseFocusReason);
    // Alt with the left button pans, unless the active tool claims the press at that point.
    if (event->modifiers().testFlag(Qt::AltModifier) &&
        !(activeTool_ && activeTool_->claimsAltPress(toWorld(view), *this))) {
        panningFrom_ = view;
        return;
    }
    if (activeTool_) activeTool_->mouseDown(toolEvent(event->position(), event->modifiers(), clickCount_), *this);
    // The double-click count has been handed to the tool, so the next press starts at one again.
    clickCount_ = 1;
    redraw();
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
        // With no button down the pointer mark follows the snapped point; during a drag or a pan
        // it follows the exact one.
        hoverWorld_ = e.snapped;
        if (activeTool_) activeTool_->mouseMoved(e, *this);
        redraw();
        return;
    }
    if (!alive_) return;
    hoverWorld_ = toWorld(view);
    if (panningFrom_) {
        offset_ += view - *panningFrom_;
        // The start moves along, so each event adds only the distance since the last one and the
        // content stays under the pointer.
        panningFrom_ = view;
        viewWasMoved();
        return;
    }
    if (event->buttons().testFlag(Qt::LeftButton) && activeTool_)
        activeTool_->mouseDragged(toolEvent(event->position(), event->modifiers(), 1), *this);
    redraw();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF view = viewPoint(event->position());
    if (event->button() == Qt::RightButton) {
        panningFrom_.reset();
        // The start is taken out in the same step, so a right release without its press opens no
        // menu.
        const std::optional<QPointF> start = std::exchange(rightClickStart_, std::nullopt);
        if (start && alive_ && std::hypot(view.x() - start->x(), view.y() - start->y()) < contextClickSlop)
            openContextMenu(view, event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        panningFrom_.reset();
        return;
    }
    if (!alive_) return;
    // A release that ends a pan is not passed to the tool.
    if (panningFrom_) {
        panningFrom_.reset();
    } else if (activeTool_) {
        activeTool_->mouseUp(toolEvent(event->position(), event->modifiers(), 1), *this);
    }
    redraw();
}

void CanvasView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // With no hover point the marks on the rulers go away; prepareFrame sees that one frame has it
    // and the other has not.
    hoverWorld_.reset();
    redraw();
}

void CanvasView::wheelEvent(QWheelEvent* event) {
    const QPointF at = viewPoint(event->position());
    const QPoint pixels = event->pixelDelta();
    // Devices with fine scrolling report pixel deltas, and those pan; plain wheels report none,
    // and they zoom. Control makes a fine scroll zoom too.
    const bool precise = !pixels.isNull();
    if (!precise || event->modifiers().testFlag(Qt::ControlModifier)) {
        // A standard wheel notch is 120 units, so it counts as wheelNotch. Through the power,
        // equal turns forward and back give factors that cancel out, as long as no scale limit is
        // met.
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
            // The gesture reports the change and not the factor: 0.1 means zoom by 1.1. A value of
            // -1 or less gives a factor that zoom ignores.
            zoom(1 + gesture->value(), viewPoint(gesture->position()));
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(toolKey(*event))) QWidget::keyPressEvent(event);
}

// The active tool has the first say. What it leaves is handled here if it is an editing key;
// character keys and enter return false, so that keyPressEvent passes them on to the widget's
// default handling.
bool CanvasView::handleKey(const ToolKey& key) {
    if (!alive_) return false;
    if (activeTool_ && activeTool_->keyDown(key, *this)) {
        redraw();
        return true;
    }
    if (!key.special || *key.special == ToolKey::Special::enter) {
        redraw();
        return false;
    }
    switch (*key.special) {
    case ToolKey::Special::escape:
        model_.editing.setSelection({});
        model_.editing.setActiveToolID(SelectTool::toolID);
        break;
    case ToolKey::Special::deleteBackward:
    case ToolKey::Special::forwardDelete: model_.editing.deleteSelection(std::nullopt, false); break;
    default: {
        // Arrow keys nudge by a quarter of the visible grid step, or a full step with shift: 2.5
        // or 10 when the step is 10. The distance therefore follows the zoom.
        const double step = key.modifiers.contains(KeyModifiers::shift) ? gridStep() : gridStep() / 4;
        Vec2 d{0, 0};
        switch (*key.special) {
        case ToolKey::Special::left: d = {-step, 0}; break;
        case ToolKey::Special::right: d = {step, 0}; break;
        case ToolKey::Special::up: d = {0, step}; break;
        case ToolKey::Special::down: d = {0, -step}; break;
        default: break;
        }
        if (!model_.editing.selection().empty()) model_.editing.transformSelection(Transform2D::translation(d.x, d.y), "Nudge");
        break;
    }
    }
    redraw();
    return true;
}

// Edit actions ----------------------------------------------------------------------------

bool CanvasView::canCopy() const { return alive_ && !model_.editing.selection().empty(); }

bool CanvasView::canPaste() const { return alive_ && model_.editing.canPaste(); }

void CanvasView::cut() {
    if (!alive_ || model_.editing.selection().empty()) return;
    // The copy must come first, since the deletion empties what it would read. The test above
    // keeps a cut with nothing selected from touching the clipboard.
    model_.editing.copySelection();
    model_.editing.deleteSelection(std::string("Cut"), false);
}

void CanvasView::copy() {
    if (alive_) model_.editing.copySelection();
}

void CanvasView::paste() {
    if (alive_) model_.editing.paste(std::nullopt);
}

void CanvasView::deleteSelection() {
    if (alive_) model_.editing.deleteSelection(std::nullopt, false);
}

void CanvasView::selectAll() {
    if (alive_) model_.editing.selectAll();
}

} // namespace quarn
