#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnKit/Design/CanvasContext.h"
#include "QuarnKit/Design/ToolEvent.h"
#include "QuarnUI/canvas/CanvasColors.h"
#include "QuarnUI/canvas/CanvasLayers.h"
#include "QuarnUI/canvas/VectorLayer.h"
#include "QuarnUI/model/ModelChanges.h"

class QMenu;
class QMimeData;
class QPainter;

namespace quarn {

class Arrays;
class BaseLayer;
class DesignTool;
class Document;
class Editing;
class Generation;
struct ToolpathResult;
class Imports;
class Layers;
class Messages;
class PluginHost;
class RefreshBatcher;
class SettingsStore;
class TaskQueue;
class Texts;
class Toolpaths;
class ViewRequests;

// The design canvas: the sheet, the design and its toolpaths drawn on cached
// layers, with input routed to the active design tool. All arithmetic is in
// view points with y up (origin at the bottom left); painting flips once.
class CanvasView : public QWidget, public CanvasContext {
    Q_OBJECT
public:
    // One entry of the context menu.
    struct MenuEntry {
        enum class Kind { action, submenu, separator };
        Kind kind = Kind::action;
        std::string title;
        std::string key; // shown beside the title; "" for none
        KeyModifiers modifiers;
        bool enabled = true;
        bool on = false;
        std::function<void()> run;
        std::vector<MenuEntry> entries; // of a submenu

        static MenuEntry separator() { return MenuEntry{Kind::separator, {}, {}, {}, true, false, {}, {}}; }
        static MenuEntry submenu(std::string title, std::vector<MenuEntry> entries) {
            return MenuEntry{Kind::submenu, std::move(title), {}, {}, true, false, {}, std::move(entries)};
        }
    };

    // What a drag carries that the canvas can take.
    struct Drop {
        enum class Kind { pictures, files, imageData };
        Kind kind = Kind::pictures;
        std::vector<std::string> paths;
        std::vector<std::uint8_t> data;
    };

    static constexpr double initialScale = 2;
    static constexpr double minScale = 0.02;
    static constexpr double maxScale = 400;
    static constexpr double fitInset = 40;       // points each side of the tighter axis
    static constexpr double fitFloor = 50;       // points of usable length at least
    static constexpr double rulerMargin = 28;    // points, with rulers shown
    static constexpr double minGridPoints = 24;  // a grid step is at least this long on screen
    static constexpr double contextClickSlop = 4; // a right click moving less opens the menu
    static constexpr double wheelNotch = 40;     // a notch of a plain wheel as a precise delta
    static constexpr double wheelBase = 1.0015;
    static constexpr double pickPoints = 6;
    // Larger clipboard or dropped pictures and SVG are refused unread.
    static constexpr std::int64_t maxDroppedBytes = std::int64_t{256} << 20;

    struct Facets {
        const PluginHost& plugins;
        const SettingsStore& settings;
        TaskQueue& clock;
        Toolpaths& toolpaths;
        const Generation& generation;
        Imports& imports;
        const Document& document;
        Texts& texts;
        Arrays& arrays;
        Editing& editing;
        const Layers& layers;
        Messages& messages;
        ViewRequests& view;
        ModelChanges& changes;
    };

    CanvasView(Facets model, QWidget* parent = nullptr);
    ~CanvasView() override;

    // CanvasContext
    DesignHost& host() override;
    double scale() const override { return scale_; }
    std::optional<Vec2> hoverWorld() const override { return hoverWorld_; }
    QPointF toView(Vec2 world) const override;
    Vec2 toWorld(QPointF view) const override;
    Vec2 snap(Vec2 world) const override;
    double gridStep() const override;
    std::optional<Uuid> hitTest(Vec2 world) const override;
    void requestRedraw() override;
    void drawLabel(const std::string& text, QPointF at) override;
    // Where drawLabel paints (view points, y up).
    QRectF labelBox(const std::string& text, QPointF at) const;
    // While set, drawLabel hands its labels here and paints nothing.
    void setLabelRecorder(std::function<void(const std::string&, QPointF)> recorder) {
        labelRecorder_ = std::move(recorder);
    }

    // The view transform.
    QPointF offset() const { return offset_; }
    void setView(double scale, QPointF offset);
    void zoomToFit();
    void zoom(double factor, QPointF viewPoint);
    void syncActiveTool();
    const std::shared_ptr<DesignTool>& activeTool() const { return activeTool_; }
    bool viewMoved() const { return viewMoved_; }
    // The grid step for a scale in points per millimetre.
    static double gridStep(double scale, bool inches);
    // From the widget's y-down pixels to view points, y up.
    QPointF viewPoint(QPointF widgetPoint) const { return {widgetPoint.x(), height() - widgetPoint.y()}; }
    QPointF widgetPoint(QPointF viewPoint) const { return {viewPoint.x(), height() - viewPoint.y()}; }

    // Drawing.
    std::uint64_t contentRevision() const { return contentRevision_; }
    std::uint64_t baseRevision() const;
    const std::optional<CanvasLayer>& baseLayer() const { return picture_.base; }
    const std::optional<CanvasLayer>& vectorLayer() const { return picture_.vectors; }
    const CanvasColors& colors() const { return colors_; }
    // Paints the canvas into a y-down painter of the widget's size; with a
    // region (the widget's pixels), only there, the rest keeping the last frame.
    void render(QPainter& painter, const QRegion& region = {});
    // Brings the layers up to date and returns the part of the widget whose
    // pixels differ from the frame last prepared: what a redraw asks to
    // repaint, at the given device pixel ratio. The whole widget when that
    // cannot be told.
    QRegion prepareFrame(double deviceRatio);
    // A paint event's work for the region the platform asks for: what that
    // region misses of the frame is asked for again.
    void paintFrame(QPainter& painter, const QRegion& region);
    // A test may replace how layer drawing time is measured.
    std::function<double(const std::function<void()>&)>& layerTimer() { return layerTimer_; }
    bool refreshPending() const { return contentRefresh_.has_value(); }
    // The exact picture of the moving view painted on the pool: none, still
    // painting, or whole (the next frame shows it).
    enum class Ahead { none, painting, ready };
    Ahead paintedAhead() const;
    // Pictures kept for the next paint ahead; given back once the view rests.
    std::size_t sparePictures() const;
    // Placed pictures decoded on the pool so far and handed to the drawing.
    std::uint64_t picturesDecoded() const;
    bool makingToolpathPaths() const;
    // Off, a moving view paints nothing ahead and the settle redraws (the
    // benchmark's peer).
    static void setPaintAhead(bool on);
    // Whether a settled view's layers were painted on the pool and not yet shown.
    bool settling() const { return picture_.settling.has_value(); }
    bool settledOnPool() const { return picture_.settling && picture_.settling->paint->finished(); }
    // Tests: block until those layers, or the picture painted ahead, are
    // whole on the pool and the view has been woken for them (the next turn
    // of the event loop asks for the frame that shows them), or `within`
    // passes; whether they are.
    bool awaitSettledOnPool(std::chrono::milliseconds within) const {
        return picture_.settling && picture_.settling->paint->waitFinished(within);
    }
    bool awaitPaintedAhead(std::chrono::milliseconds within) const {
        return picture_.ahead && picture_.ahead->paint->waitFinished(within);
    }
    // Whether the last redraw copied the kept composition of the layers.
    bool composedLastFrame() const { return !picture_.composite.image.isNull(); }

    // Edit actions for the menus (Cut, Copy, Paste, Delete, Select All).
    bool canCopy() const;
    bool canPaste() const;
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void selectAll();

    // The context menu.
    void selectForContextMenu(QPointF viewPoint, bool extend);
    std::vector<MenuEntry> contextMenuEntries(Vec2 world);
    // Shown at a view point; the last menu stays reachable for tests.
    void openContextMenu(QPointF viewPoint, bool extend);
    QMenu* contextMenu() const;
    // Builds the menu and appends the actions; tags count across submenus.
    QMenu* makeMenu(const std::vector<MenuEntry>& entries, const QString& title, QWidget* parent);
    void runContextAction(int tag);

    // Drops.
    static std::optional<Drop> dropContents(const QMimeData& mime);
    bool performDrop(const QMimeData& mime, QPointF viewPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void modelChanged();
    void syncWithModel();
    ToolEvent toolEvent(QPointF widgetPoint, Qt::KeyboardModifiers modifiers, int clickCount) const;
    bool handleKey(const ToolKey& key);
    void viewWasMoved();
    void scheduleContentRefresh();
    void fitOnLayout();
    double uptime() const;

    void drawOverlay(QPainter& painter);
    // Every change that may show asks for a frame through here: the dirty
    // region is worked out once per event-loop turn.
    void redraw();
    void showChanges();

    Facets model_;
    // Cleared when the model goes first.
    QPointer<ModelChanges> alive_;
    int lastZoomRequest_ = 0;
    double scale_ = initialScale;
    QPointF offset_{40, 40};
    bool didInitialFit_ = false;
    std::optional<QPointF> panningFrom_; // view points
    std::optional<Vec2> hoverWorld_;
    std::shared_ptr<DesignTool> activeTool_;
    std::string activeToolID_;
    std::unique_ptr<BaseLayer> base_;
    std::unique_ptr<VectorLayer::StepCache> vectorSteps_;
    // The backdrop with both layers over it, kept so that a change of a few
    // tiles recomposes only those, and the window gets one opaque copy.
    struct Composite {
        QImage image;
        std::uint64_t base = 0;
        std::uint64_t vectors = 0;
        QRgb backdrop = 0;
        ContentKey view; // the view it shows (the revision aside)
    };
    // What a paint taken in changes of the composite: some tiles (device
    // pixels), or every pixel when the picture moved or was made anew.
    struct Composed {
        bool whole = false;
        std::vector<QRect> tiles;
    };
    // Brings the composite up to date without waiting for the pool: stale
    // layers are painted there, and until they land the last composite (or,
    // without one, the last layers) shows, scaled to the view. False when
    // the layers cannot be composed for this pixel ratio now, or are
    // stretched while moving. What it takes in is owed to the window.
    bool updateComposite(double deviceRatio, const CanvasLayers::Timing& timing);
    // Adds what a paint taken in changed to what the window is owed.
    void owe(const Composed& changed, double deviceRatio);
    // A settled view's stale layers painted and composed on the pool: the
    // layers it leaves (none where the layer stays as it is) and what it
    // changes of the composite.
    struct Settling {
        std::unique_ptr<LayerTiles::Background> paint;
        std::optional<CanvasLayer> base, vectors;
        ContentKey baseKey, vectorKey;
        QRgb backdrop = 0;
        Composed composed;
        double listing = 0; // seconds the main thread spent listing the steps
    };
    bool startSettling(double pixelScale, const ContentKey& base, const ContentKey& vectors, QRgb backdrop,
                       const CanvasLayers::Timing& timing);
    bool adoptSettled(const CanvasLayers::Timing& timing, double deviceRatio);
    // Paints on the pool; the view hears when it is done and gets back its
    // pictures once nothing there reads them.
    std::unique_ptr<LayerTiles::Background> startOnPool(double pixelScale, double height, std::vector<LayerTiles::Background::Layer> layers,
                                                        LayerTiles::Background::Target target);
    // The kept composite, or without one the kept layers, where the view
    // shows them now.
    void drawKept(QPainter& painter, const QRegion& drawing, double deviceRatio);
    // The kept composition stretched over the backdrop for a moving view;
    // false, having drawn nothing, when it does not stand for both layers.
    bool drawStretchedComposite(QPainter& painter, double deviceRatio, const CanvasLayers::Timing& timing);
    // The kept composite where a moving view shows it, when the layers cannot be stretched.
    bool showKeptWhileMoving(QPainter& painter, double deviceRatio, const CanvasLayers::Timing& timing);
    // While the view moves, the exact picture of where it is now is painted
    // and composed on the pool, superseding any paint for an earlier view; a
    // frame after it is whole shows it in place of a redraw.
    struct AheadPaint {
        std::unique_ptr<LayerTiles::Background> paint;
        ContentKey base, vectors;
        QRgb backdrop = 0;
    };
    bool aheadPosted_ = false;
    // How a pool thread reaches the view, cleared when the view goes; it
    // keeps the spare pictures (those an adopted paint replaced, and those of
    // a paint superseded) for the next paint ahead.
    struct Wake;
    std::shared_ptr<Wake> wake_;
    void postPaintAhead(double deviceRatio);
    void paintAhead(double deviceRatio);
    // Takes a finished paint of this view into the layers and composite;
    // drops one of another view, or one the layers already match.
    bool adoptAhead(const ContentKey& base, const ContentKey& vectors, QRgb backdrop);
    bool aheadStandsFor(const ContentKey& base, const ContentKey& vectors, QRgb backdrop) const;
    // A paint ahead of this view, of whatever content.
    bool aheadForView(const ContentKey& base, QRgb backdrop) const;
    bool aheadRunningForView(const ContentKey& base, QRgb backdrop) const;
    QImage takeSpare(QSize size, QImage::Format format);
    // What the last prepared frame showed, to tell what a new one changes.
    struct Frame {
        bool valid = false;
        QSize size;
        double deviceRatio = 0;
        double scale = 0;
        QPointF offset;
        std::uint64_t appearance = 0;
        bool dimensions = false;
        QRectF across, up;    // the ruler bands
        std::string rulerKey; // what the rulers show but the pointer's marks
        std::optional<QPointF> hover; // view point
        std::vector<QRectF> boxes;    // the rest of the overlay
        std::string record;
    };
    Frame frame(double deviceRatio);
    // Everything a frame is made of, in one place: the layers and their
    // composition, the paints on the pool that replace them, the frame last
    // prepared, and the pixels changed since that no frame has asked for.
    // Whatever takes a paint into the composite adds what it changed to
    // `owed`, so the window is asked for it whichever call took it: a paint
    // event's picture may take one that landed after its frame was prepared.
    struct Picture {
        std::optional<CanvasLayer> base, vectors;
        Composite composite;
        std::optional<Settling> settling;
        std::optional<AheadPaint> ahead;
        Frame shown;
        QRegion owed; // the widget's pixels
    };
    Picture picture_;
    RefreshBatcher* frames_ = nullptr;
    std::function<void(const std::string&, QPointF)> labelRecorder_;
    std::uint64_t contentRevision_ = 0;
    std::uint64_t appearanceRevision_ = 0;
    std::optional<std::uint64_t> contentRefresh_;
    std::optional<std::uint64_t> sparesRelease_;
    void releaseSparesAtRest();
    // A placed picture's pixels decoded on the pool, back to the base layer.
    void decodePicture(const Uuid& id, Cow<std::vector<std::uint8_t>> png);
    void makeToolpathPaths(const Uuid& id, std::string key, std::shared_ptr<const ToolpathResult> result, double safeZ);
    double viewChangedAt_ = 0;
    bool viewMoved_ = false;
    QSizeF fittedSize_;
    QPainter* currentPainter_ = nullptr; // y up, while a redraw runs
    std::optional<QPointF> rightClickStart_;
    std::vector<std::function<void()>> contextActions_;
    QPointer<QWidget> menu_;
    CanvasColors colors_;
    RefreshBatcher* batcher_ = nullptr;
    std::function<double(const std::function<void()>&)> layerTimer_;
    int clickCount_ = 1;
};

} // namespace quarn
