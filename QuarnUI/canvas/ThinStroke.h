#pragma once

#include <cstddef>
#include <cstdint>

#include <QPointF>
#include <QRgb>

class QImage;
class QPainter;
class QPen;
class QPolygonF;
class QTransform;

namespace quarn {

// Strokes thin solid polylines of constant width straight into a premultiplied
// ARGB32 image: the outline of segments, joins and caps is rasterised with
// exact area coverage (winding summed over each pixel and capped at full), as
// Qt's antialiased fill of its own stroke outline does, but without building
// that outline as a path. Several times faster than QPainter for the canvas's
// outlines and toolpath lines, which are two device pixels wide.
class ThinStroke {
public:
    // Round joins are left to QPainter: its arcs bulge past the true circle
    // on corners that turn one way, by up to a sixth of a pixel's coverage.
    enum class Join { miter, bevel };
    enum class Cap { flat, square, round };

    struct Pen {
        QRgb premultiplied = 0; // colour with alpha, premultiplied
        double width = 2;       // device pixels
        Join join = Join::bevel;
        Cap cap = Cap::square;
        double miterLimit = 2; // in widths, as QPen counts it
    };

    // Widths this rasteriser takes: Qt draws lines of one pixel and less with
    // its own cosmetic line drawer, whose coverage differs from exact area.
    static constexpr double minWidth = 1.01;
    static constexpr double maxWidth = 8;
    // Pixels a stroke's box may cover; larger strokes are left to QPainter.
    static constexpr std::int64_t maxCells = 1 << 20;

    // Strokes `count` points (device pixels, rows from the top) into `image`,
    // which must be Format_ARGB32_Premultiplied; pixels outside the image are
    // clipped. Fewer than two distinct points, or a box over maxCells, draw
    // nothing and return false.
    static bool stroke(QImage& image, const QPointF* points, std::size_t count, bool closed, const Pen& pen);

    // Strokes through the painter's device when it is such an image with no
    // clip, opacity 1, source-over, antialiasing on and an affine transform,
    // and the pen is cosmetic, solid, without round joins and between the widths
    // above. Returns
    // false, having drawn nothing, when any of that does not hold: the caller
    // then draws with the painter.
    static bool stroke(QPainter& painter, const QPolygonF& points, bool closed, const QPen& pen);
    static bool stroke(QPainter& painter, const QPointF* points, std::size_t count, bool closed, const QPen& pen);

    // Off, every stroke is left to QPainter: the benchmark's peer.
    static void setEnabled(bool on);
};

} // namespace quarn
