#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnKit/CutSection/CutSectionModel.h"
#include "QuarnKit/Forms/FormCategory.h"

namespace quarn {

// One frame of the cut-section diagram as a list of drawing operations, in
// points with y down; a QPainter (or a test) replays it.
struct CutSectionDrawing {
    struct Colour {
        SRGBColor rgb;
        double alpha = 1;
        bool operator==(const Colour&) const = default;
    };
    struct Shape {
        std::vector<QPointF> points;
        bool closed = false;
    };
    struct Op {
        enum class Kind { save, restore, clip, clipOut, fill, stroke, text };
        Kind kind = Kind::save;
        std::vector<Shape> shapes = {}; // clip, clipOut, fill, stroke
        Colour colour = {};
        double width = 1;
        std::vector<double> dash = {};
        QRectF rect = {};              // text
        std::string text = {};         // text
        bool secondaryText = false;
    };
    struct Label {
        std::string text;
        QRectF rect;
        bool secondary = false;
    };

    std::vector<Op> ops;
    std::vector<QRectF> marks;   // areas labels keep clear of, in the order made
    std::vector<Label> labels;   // placed labels, in placing order
    std::vector<double> passLineYs;
    std::vector<QPointF> slabBottomEdge;
};

// Places labels so they stay inside the bounds and clear of every taken
// rectangle grown by 3 points sideways and 1 point up and down.
class CutSectionLabels {
public:
    enum class Anchor { leftMiddle, rightMiddle, centre };
    struct Candidate {
        QPointF point;
        Anchor anchor;
    };

    CutSectionLabels(std::vector<QRectF> taken, QRectF bounds) : taken_(std::move(taken)), bounds_(bounds) {}
    std::optional<QRectF> place(QSizeF size, const std::vector<Candidate>& candidates);
    const std::vector<QRectF>& placed() const { return placed_; }

private:
    std::vector<QRectF> taken_;
    std::vector<QRectF> placed_;
    QRectF bounds_;
};

namespace CutSectionPainter {

// Measures a label in the caption style.
using MeasureText = std::function<QSizeF(const std::string&)>;

CutSectionDrawing draw(const CutSectionModel& model, QSizeF size, Appearance scheme, const MeasureText& measure);
CutSectionDrawing::Colour ink(FormCategory category, Appearance scheme);
SRGBColor woodTone(Appearance scheme);

} // namespace CutSectionPainter
} // namespace quarn
