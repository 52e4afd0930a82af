#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QPointF>
#include <QRgb>

#include "QuarnCore/Foundation/ChunkMemo.h"
#include "QuarnCore/Project/Layer.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnUI/canvas/LayerTiles.h"

class QPainter;
class QPainterPath;

namespace quarn {

class Arrays;
class Document;
class Editing;
class Layers;
class CanvasContext;
class CanvasView;

// The design's vectors, stroked afresh on every content change: selected
// paths dashed pink, array copies half-transparent, open ends dotted, and
// the array being set up dashed teal in place of the paths it replaces.
class VectorLayer {
public:
    static constexpr double selectedWidth = 1.6;
    static constexpr double endDotDiameter = 5;
    static constexpr double previewWidth = 1.2;

    // Straight outlines' steps from the last listing, by the path's place in
    // the project: a path whose points are the same storage (a copy of the
    // project not written there), drawn in the same pen for the same view,
    // keeps its step, so a drag lists one outline anew rather than all.
    struct StepCache {
        struct Entry {
            std::optional<VectorPath> path; // holds the storage, so it is never reused or written
            QRgb colour = 0;
            std::uint64_t style = 0;
            double scale = 0, pixelScale = 0;
            QPointF offset;
            LayerStep step;
        };
        std::vector<Entry> entries;
        // Whole chunks of paths, their strokes and end dots, kept while the
        // chunk is the same storage and nothing else the listing reads changed.
        struct Chunk {
            LayerSteps strokes;
            LayerSteps dots;
        };
        struct Reads {
            double scale = 0, pixelScale = 0;
            QPointF offset, viewOffset;
            QRgb pink = 0, orange = 0;
            bool byLayer = false;
            std::vector<Layer> layers;
            std::set<Uuid> selection, copies;
        };
        Reads reads;
        ChunkMemo<VectorPath, Chunk> chunks;
    };

    // The layer's steps for the view's scale at view offset `offset`, with
    // pens for `pixelScale` device pixels a point.
    static LayerSteps steps(const Document& document, const Arrays& arrays, const Editing& editing, const Layers& layers,
                            const CanvasView& view, double pixelScale, QPointF offset, StepCache* cache = nullptr);
    // The path's outline in view points, curves kept.
    static QPainterPath outline(const VectorPath& path, const CanvasContext& canvas);
};

} // namespace quarn
