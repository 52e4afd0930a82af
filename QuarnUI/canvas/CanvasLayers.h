#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include "QuarnUI/canvas/LayerTiles.h"

class QPainter;

namespace quarn {

// What a cached layer was drawn for; equal keys mean the picture is current.
struct ContentKey {
    std::uint64_t revision = 0;
    QSizeF size;
    double pixelScale = 1;
    double scale = 1;
    QPointF offset;
    bool operator==(const ContentKey&) const = default;
};

struct CanvasLayer {
    ContentKey key;
    QImage image;        // pixels of the bounds × pixelScale, rows from the top
    double drawTime = 0; // seconds
    LayerSteps steps;    // what the image shows, to find the tiles a change touches
    std::size_t tilesPainted = 0; // by the last redraw
    // Names this picture; a redraw that repainted only `repainted` (device
    // pixels) of the picture named `repaintedFrom` says so, else that is 0.
    std::uint64_t generation = 0;
    std::uint64_t repaintedFrom = 0;
    std::vector<QRect> repainted;
    // The pixels of `repaintedFrom` were moved by this (device pixels, rows
    // from the top) before the repaint.
    QPoint shiftedBy;
    // The steps were listed for the view offset `key.offset - stepShift` and
    // are painted moved by it (view points): a pan by whole pixels moves the
    // picture and keeps its steps.
    QPointF stepShift;
    // Where the picture's tile grid lines pass (device pixels, within a tile).
    QPoint tileOrigin;
};

// Draws one cached layer of the canvas, redrawing it only when stale and
// stretching a slow one while the view moves.
class CanvasLayers {
public:
    enum class Outcome { stretched, reused, redrawn, direct };

    // A layer that took longer than this to draw is stretched while moving.
    static constexpr double slowLayerSeconds = 0.004;
    // Stretching lasts this long after each zoom or pan.
    static constexpr double stretchWindowSeconds = 0.1;
    // The sharp redraw follows the last view change after this delay.
    static constexpr double refreshDelaySeconds = 0.12;
    // How long pictures for the next paint ahead outlive the last one.
    static constexpr double sparesKeptSeconds = 2;
    static constexpr double minPixelScale = 1;
    static constexpr double maxPixelScale = 4;

    struct Timing {
        double uptime = 0;        // now, on the view's clock
        double viewChangedAt = 0; // last zoom or pan, same clock
        // Seconds spent drawing; measured by the wall clock unless a test sets it.
        std::function<double(const std::function<void()>&)> measure;
    };

    static double clampPixelScale(double devicePixelRatio);

    // `into` paints in device-independent pixels with y down; `build` lists
    // the steps that paint the layer into a y-up painter in view points, for
    // the view scale of `key` and the view offset it is given. `key` holds
    // the current view. A stale layer is redrawn in line, the caller taking
    // part in the tiles' work (see plan for which tiles). With `deferBlit`, a
    // reused or redrawn layer is not drawn into `into` (the caller composes
    // it), and a layer that would be drawn directly is not drawn at all.
    static Outcome drawLayer(std::optional<CanvasLayer>& layer, const ContentKey& key, QPainter& into,
                             const Timing& timing, const std::function<LayerSteps(QPointF offset)>& build,
                             bool deferBlit = false);

    // What a redraw of a stale layer for `key` paints, and the layer it
    // leaves once painted (its picture and steps are the work's then). A
    // layer of the same view and pixel size repaints only the tiles whose
    // steps changed, over its own pixels; after a pan by whole points and
    // whole pixels its pixels move along and only the uncovered ones and the
    // changed tiles are painted. `inPlace` takes the layer's own picture and
    // steps for the work (a redraw in line); else they stay as they are, and
    // the work reads a shared copy. `fresh` gives a new picture of a size.
    // None when the layer can only be drawn directly (it has no pixels).
    struct Plan {
        LayerTiles::Background::Layer work;
        CanvasLayer layer;
    };
    static std::optional<Plan> plan(std::optional<CanvasLayer>& layer, const ContentKey& key,
                                    const std::function<LayerSteps(QPointF offset)>& build, bool inPlace,
                                    const std::function<QImage(QSize)>& fresh);

    // Whether drawLayer, past the stretch window, would paint every tile of
    // the layer from a fresh listing for `key`: a new scale, or a pan its
    // pixels cannot move along with.
    static bool repaintsWhole(const std::optional<CanvasLayer>& layer, const ContentKey& key);
    // The layer such a redraw leaves, from a picture painted whole elsewhere.
    static CanvasLayer wholeLayer(const ContentKey& key, QImage image, LayerSteps steps, double drawTime);

    // Whether drawLayer would show this layer stretched for `key` now.
    static bool wouldStretch(const std::optional<CanvasLayer>& layer, const ContentKey& key, const Timing& timing);
    // Draws a picture of the layer's pixel size made for `from` where the
    // view `to` shows it, with no interpolation: what drawLayer does while
    // stretching.
    static void drawStretched(QPainter& into, const QImage& image, const ContentKey& from, const ContentKey& to);

    // Off, a pan repaints the whole layer (the benchmark's and tests' peer).
    static void setShiftReuse(bool on);

    // A y-up painter transform for a target of the given height in points.
    static void flipUp(QPainter& painter, double height);

private:
    // Names each new picture of any layer.
    static std::uint64_t nextGeneration();
};

} // namespace quarn
