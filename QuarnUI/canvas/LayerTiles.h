#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

class QColor;
class QPainter;

namespace quarn {

// One step of a cached layer's drawing: the view rectangle it can touch (y up,
// points, stroke width included) and how it paints into a y-up painter in view
// points. A step must not touch pixels outside its bounds: tiles that its
// bounds miss never run it. Steps paint in list order.
// How a step paints, shared by the copies of the step: a drag keeps most
// steps of the last list, and copying a shared painter costs a count.
class StepPaint {
public:
    StepPaint() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, StepPaint>>>
    StepPaint(F&& f) : f_(std::make_shared<const Holder<std::decay_t<F>>>(std::forward<F>(f))) {}
    void operator()(QPainter& painter) const {
        if (f_) f_->run(painter);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run(QPainter& painter) const = 0;
    };
    template <class F> struct Holder final : Base {
        F f;
        template <class G> explicit Holder(G&& g) : f(std::forward<G>(g)) {}
        void run(QPainter& painter) const override { f(painter); }
    };
    std::shared_ptr<const Base> f_;
};

struct LayerStep {
    QRectF bounds;
    StepPaint paint;
    // Equal non-zero keys with equal bounds paint the same pixels, so a tile
    // whose steps all kept their keys keeps its pixels. 0 never matches.
    std::uint64_t key = 0;
};
using LayerSteps = std::vector<LayerStep>;

// Paints a layer's steps into its image in square tiles on the canvas pool
// (BackgroundPool.h): in the background, for a frame that shows the last
// whole picture until the new one lands, or in line, the caller taking part.
class LayerTiles {
public:
    static constexpr int tileSize = 256; // device pixels
    // Pixels beyond a step's bounds that antialiasing may still touch.
    static constexpr int antialiasMargin = 2;

    // Tiles are laid on a grid whose lines pass through `origin` (device
    // pixels, rows from the top, within one tile), cut at the image's edges.
    // A layer's grid follows the view offset, so that a picture moved along
    // with a pan has its tile edges where a fresh one would.
    static QPoint gridOrigin(QPointF offset, double pixelScale, double height);

    // The image's tiles (device pixels, rows from the top) that a view
    // rectangle of a `height`-point view at `pixelScale` can touch.
    static std::vector<QRect> tilesMeeting(const QImage& image, double pixelScale, double height, const QRectF& bounds,
                                           QPoint origin = {});
    static std::vector<QRect> allTiles(const QImage& image, QPoint origin = {});
    // The tiles whose steps differ between two lists drawn for the same view;
    // every tile when the lists differ in length. Both lists are drawn moved
    // by `shift` (view points, y up).
    static std::vector<QRect> changedTiles(const QImage& image, double pixelScale, double height,
                                           const LayerSteps& before, const LayerSteps& after, QPointF shift = {},
                                           QPoint origin = {});

    // Clears each given rectangle and paints the steps that meet it, in order,
    // moved by `shift` (view points, y up). Each rectangle lies inside one
    // tile, and no two inside the same one.
    static void paint(QImage& image, double pixelScale, double height, const LayerSteps& steps,
                      const std::vector<QRect>& tiles, QPointF shift = {}, QPoint origin = {});

    // Layers painted and composed over a backdrop wholly on the pool's
    // threads, for a caller that must never wait for it: the picture of a
    // view still moving, made ready before the view settles, or the changed
    // tiles of a settled one. It owns every picture and step it reads or
    // writes, so dropping the handle is safe at any moment; a cancelled paint
    // stops at its next tile and never finishes.
    class Background {
    public:
        struct Layer {
            // Of the target's size. A picture still shared (the one on show)
            // is copied on the pool before it is written.
            QImage image = {};
            LayerSteps steps = {};
            QPoint origin = {};  // where its tile grid lines pass
            double seconds = 0; // from the start to its last tile, once finished
            // The steps are painted moved by this (view points, y up).
            QPointF stepShift = {};
            // The kept pixels move by this first (device pixels, rows from
            // the top); with `copies`, those tiles of `copyFrom` moved so are
            // copied into `image` instead, and without, all of `copyFrom`.
            QPoint moved = {};
            QImage copyFrom = {};
            std::vector<QRect> copies = {};
            // The tiles painted; every tile when none are given, nothing
            // (the picture only read) when the list is empty.
            std::optional<std::vector<QRect>> tiles = {};
        };
        // The composite: its kept pixels moved, then the given tiles (or all)
        // composed again.
        struct Target {
            QImage image = {};
            QPoint moved = {};
            std::optional<std::vector<QRect>> tiles = {};
            // With a picture here, `image` starts as it moved by `moved`.
            QImage copyFrom = {};
        };
        ~Background();
        void cancel();
        // Whether every layer and the composite are whole: then the pictures
        // may be taken, and nothing on the pool touches them any more.
        bool finished() const;
        // Blocks until finished() holds and the paint's `finished` callback
        // has returned, or `within` passes; whether both happened. A
        // cancelled paint never finishes.
        bool waitFinished(std::chrono::milliseconds within) const;
        std::vector<Layer>& layers();
        QImage& composite();

    private:
        friend class LayerTiles;
        struct State;
        explicit Background(std::shared_ptr<State> state);
        std::shared_ptr<State> state_;
    };
    // Starts painting each layer's steps into its image (in list order, all
    // tiles) and then composing `target` from the backdrop and the layers
    // over it. `finished` is called on a pool thread once the composite is
    // whole, unless the paint was cancelled first. Pictures nobody took are
    // handed to `unused` once nothing on the pool touches them any more, on
    // whichever thread lets the paint go last, so their memory serves again.
    static std::unique_ptr<Background>
    paintInBackground(double pixelScale, double height, std::vector<Background::Layer> layers, Background::Target target,
                      const QColor& backdrop, std::function<void()> finished,
                      std::function<void(std::vector<QImage>)> unused = {});
    // A layer's part of such a paint done at once, the caller taking part.
    static void paintNow(Background::Layer& work, double pixelScale, double height);
    // Tests: paints started after this run `hook` on their pool thread before
    // each tile (the layer's index, the tile), to hold one in the middle.
    static void setBackgroundTileHook(std::function<void(std::size_t layer, const QRect& tile)> hook);

    // Moves the image's pixels by `by` (device pixels, rows from the top);
    // the pixels nothing moves into keep whatever they held.
    static void shift(QImage& image, QPoint by);
    // The tiles meeting the pixels a shift by `by` leaves uncovered.
    static std::vector<QRect> uncoveredByShift(const QImage& image, QPoint by, QPoint origin = {});
    // The tiles of `to` whose pixels, moved back by `by` (device pixels,
    // rows from the top), were one whole tile of `from`, and the rest.
    struct WholeTiles {
        std::vector<QRect> copied, rest;
    };
    static WholeTiles wholeTiles(const QImage& from, QPoint fromOrigin, const QImage& to, QPoint toOrigin, QPoint by);
    // Copies those tiles' pixels from `from`, moved by `by`.
    static void copyTiles(const QImage& from, QImage& to, QPoint by, const std::vector<QRect>& tiles);
    // Copies `from` (of the same size and format) into `to` moved by `by`;
    // the pixels nothing moves into keep whatever they held.
    static void copyShifted(const QImage& from, QImage& to, QPoint by);
    // One rectangle per tile covering every given rectangle's part in it.
    static std::vector<QRect> mergedByTile(const QImage& image, const std::vector<QRect>& rects, QPoint origin = {});
    // Fills each given tile of `target` with `backdrop` and draws the same
    // pixels of each layer over it, in order; all images of one size.
    static void compose(QImage& target, const QColor& backdrop, const std::vector<const QImage*>& layers,
                        const std::vector<QRect>& tiles);
    // Runs work(0 … count - 1) and returns when all are done: the caller
    // runs the pieces itself while free threads of the canvas pool help, and
    // waits at most for the pieces a helper already holds.
    static void runOnPool(std::size_t count, const std::function<void(std::size_t)>& work);
    // Straight into a y-up painter, one step after another.
    static void paintDirect(QPainter& painter, const LayerSteps& steps);
};

} // namespace quarn
