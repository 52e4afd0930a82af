#pragma once

#include <QPointF>

#include "QuarnUI/canvas/LayerTiles.h"

class QPainter;
class QPainterPath;

namespace quarn {

class AppModel;
class CanvasContext;
class CanvasView;
class VectorPath;

// The design's vectors, stroked afresh on every content change: selected
// paths dashed pink, array copies half-transparent, open ends dotted, and
// the array being set up dashed teal in place of the paths it replaces.
class VectorLayer {
public:
    static constexpr double selectedWidth = 1.6;
    static constexpr double endDotDiameter = 5;
    static constexpr double previewWidth = 1.2;

    // The layer's steps for the view's scale at view offset `offset`, with
    // pens for `pixelScale` device pixels a point.
    static LayerSteps steps(const AppModel& model, const CanvasView& view, double pixelScale, QPointF offset);
    // The path's outline in view points, curves kept.
    static QPainterPath outline(const VectorPath& path, const CanvasContext& canvas);
};

} // namespace quarn
