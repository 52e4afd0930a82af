#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QRect>
#include <QRectF>

class QColor;
class QImage;
class QPainter;

namespace quarn {

// One step of a cached layer's drawing: the view rectangle it can touch (y up,
// points, stroke width included) and how it paints into a y-up painter in view
// points. A step must not touch pixels outside its bounds: tiles that its
// bounds miss never run it. Steps paint in list order.
struct LayerStep {
    QRectF bounds;
    std::function<void(QPainter&)> paint;
    // Equal non-zero keys with equal bounds paint the same pixels, so a tile
    // whose steps all kept their keys keeps its pixels. 0 never matches.
    std::uint64_t key = 0;
};
using LayerSteps = std::vector<LayerStep>;

// Paints a layer's steps into its image in square tiles on the global thread
// pool. Qt's raster engine hands large span batches of a painter on any other
// thread to that same pool and waits for them; from inside the pool it paints
// them itself, so thousands of small strokes cost no thread hand-offs.
class LayerTiles {
public:
    static constexpr int tileSize = 256; // device pixels
    // Pixels beyond a step's bounds that antialiasing may still touch.
    static constexpr int antialiasMargin = 2;

    // The image's tiles (device pixels, rows from the top) that a view
    // rectangle of a `height`-point view at `pixelScale` can touch.
    static std::vector<QRect> tilesMeeting(const QImage& image, double pixelScale, double height, const QRectF& bounds);
    static std::vector<QRect> allTiles(const QImage& image);
    // The tiles whose steps differ between two lists drawn for the same view;
    // every tile when the lists differ in length.
    static std::vector<QRect> changedTiles(const QImage& image, double pixelScale, double height,
                                           const LayerSteps& before, const LayerSteps& after);

    // Clears each given tile and paints the steps that meet it, in order.
    static void paint(QImage& image, double pixelScale, double height, const LayerSteps& steps,
                      const std::vector<QRect>& tiles);
    // Fills each given tile of `target` with `backdrop` and draws the same
    // pixels of each layer over it, in order; all images of one size.
    static void compose(QImage& target, const QColor& backdrop, const std::vector<const QImage*>& layers,
                        const std::vector<QRect>& tiles);
    // Straight into a y-up painter, one step after another.
    static void paintDirect(QPainter& painter, const LayerSteps& steps);
};

} // namespace quarn
