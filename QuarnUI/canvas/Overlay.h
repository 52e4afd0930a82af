#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QRectF>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"

class QPainter;
class QRegion;

namespace quarn {

class CanvasView;
class Document;
class Editing;
class PluginHost;
class ViewRequests;
struct JobSetup;

// What the canvas draws over its layers on every redraw: the selection box
// and dimensions, plug-in decorations, the tool's overlay, the rulers and the
// cursor readout. Paints into a y-up painter.
class Overlay {
public:
    static constexpr double selectionInset = 4;
    static constexpr double rulerBand = 22;
    static constexpr double rulerInset = 6;
    static constexpr double majorLabelSpacing = 56;
    static constexpr double maxRulerSteps = 4000;
    static constexpr double readoutX = 10;
    static constexpr double readoutY = 8;

    // With a non-empty `dirty` (the widget's pixels, rows from the top), the
    // rulers and the readout are painted only there; the caller clips the rest.
    static void draw(QPainter& painter, const PluginHost& plugins, const Document& document, const Editing& editing,
                     const ViewRequests& requests, CanvasView& view, const QRegion& dirty);

    // Where the overlay but its rulers paints (view points, y up, antialiased
    // edges included), and a record of everything it paints there: two
    // frames with equal records paint the same pixels outside the rulers.
    struct Extent {
        std::vector<QRectF> boxes;
        std::string record;
        bool operator==(const Extent&) const = default;
    };
    static Extent extent(const PluginHost& plugins, const Document& document, const Editing& editing,
                         const ViewRequests& requests, CanvasView& view);
    static void drawSelectionDimensions(QPainter& painter, const Rect2& bounds, Units units, const CanvasView& view);
    // Into a raster painter, the rulers are painted on a pool thread into a
    // picture of their bands and copied over pixel for pixel: Qt's raster
    // engine hands the thousands of short spans of a vertical band, painted
    // on the main thread, to the pool in small batches and waits on each.
    // With a non-empty `dirty` (as for `draw`, and the painter clipped to it),
    // only the rulers' pixels there are painted.
    static void drawRulers(QPainter& painter, const JobSetup& job, const CanvasView& view, const QRegion& dirty);
    // Off, the rulers are painted straight into the painter (the tests' and
    // the benchmark's peer).
    static void setRulersOnPool(bool on);
    // The horizontal and the vertical ruler band in view points (y up).
    static std::pair<QRectF, QRectF> rulerBands(const JobSetup& job, const CanvasView& view);

    // The labelled tick: every `major`-th.
    static int majorEvery(double stepPoints);
    static double tickLength(long long i, int major);
    // "%.3f" with trailing zeros and point removed; "-0" reads "0".
    static std::string rulerLabel(double mm, Units units);
    // "X 1.00  Y 2.00 mm", relative to the job origin.
    static std::string cursorReadout(Vec2 hover, const JobSetup& job);
    // The job origin in world millimetres.
    static Vec2 jobOrigin(const JobSetup& job);

private:
    static void paintRulers(QPainter& painter, const JobSetup& job, const CanvasView& view);
    struct Dimensions;
    static Dimensions dimensions(const Rect2& bounds, Units units, const CanvasView& view);
};

} // namespace quarn
