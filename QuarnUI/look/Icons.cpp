// Most of this file is the symbol table, one drawing per symbol name; it stays
// whole so every symbol is found in one place.
#include "QuarnUI/look/Icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace quarn {

namespace {

using std::numbers::pi;

// A glyph is drawn in a 32 x 32 box with the pen and brush already set.
struct GlyphPainter {
    // Borrowed from drawSymbol() for one drawing. What a glyph changes on it stays in force for
    // the rest of that glyph, so helpers that change the pen or brush put them back.
    QPainter& p;
    // The colour for filled parts. drawSymbol() gives the pen the same colour, so fills and
    // strokes match.
    QColor ink;
    double penWidth;

    void line(double x0, double y0, double x1, double y1) { p.drawLine(QPointF(x0, y0), QPointF(x1, y1)); }
    // A closed shape is a polygon and is filled with the current brush, so a caller can get a
    // solid shape by setting the brush first. An open one is a polyline and stays unfilled
    // whatever the brush is.
    void poly(std::initializer_list<QPointF> points, bool closed) {
        const QPolygonF polygon(points);
        if (closed) p.drawPolygon(polygon);
        else p.drawPolyline(polygon);
    }
    // Filled without a pen, so r is the true radius. With the usual pen of 2.2 an outline would
    // make the dot 1.1 larger all round.
    void dot(double x, double y, double r) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(x, y), r, r);
        p.restore();
    }
    // Runs draw() at once, before returning, so the callers' lambdas may capture their painter by
    // reference. Anything stroked inside is dashed, and the solid pen is back afterwards.
    void dashed(const std::function<void()>& draw) {
        p.save();
        QPen pen = p.pen();
        // Qt counts dash lengths in pen widths: with a pen of 2.2 a dash is 3.52 and a gap 3.08 in
        // box units.
        pen.setDashPattern({1.6, 1.4});
        // A round cap would add half a pen width to both ends of a dash and shrink the gap from
        // 1.4 to 0.4 pen widths, so the dashes would nearly run together.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        draw();
        p.restore();
    }
    // A gear of n teeth about (cx, cy).
    void gear(double cx, double cy, double outer, double inner, int n) {
        QPolygonF g;
        for (int i = 0; i < 4 * n; ++i) {
            // Four points make a tooth: two on the outer radius, then two on the inner one. With n
            // = 8 that is 32 points, 11.25 degrees apart, and the 0.5 below starts them half a
            // step in, at 5.625 degrees.
            const double r = (i % 4 < 2) ? outer : inner;
            const double a = 2 * pi * (i + 0.5) / (4 * n);
            g << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        p.drawPolygon(g);
        // The hole in the hub scales with the gear: an inner radius of 9 gives 3.78.
        p.drawEllipse(QPointF(cx, cy), inner * 0.42, inner * 0.42);
    }
    // A pointed star of n tips.
    void star(double cx, double cy, double outer, double inner, int n, double turn = -pi / 2) {
        QPolygonF s;
        for (int i = 0; i < 2 * n; ++i) {
            // Even points are tips and odd ones the notches between them, pi / n apart, so a star
            // of 5 has 10 points at 36 degrees. The default turn puts the first tip at the top,
            // because y grows downwards; a turn of 0 puts it at the right.
            const double r = i % 2 ? inner : outer, a = turn + i * pi / n;
            s << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        p.drawPolygon(s);
    }
    // One shape for both directions. For back the path goes up from (25, 25) to (25, 17), turns a
    // quarter circle to (17, 9) and runs left to the tip at (7, 9); forward is its mirror image
    // about x = 16.
    void uturn(bool back) {
        QPainterPath hook;
        hook.moveTo(back ? 25 : 7, 25);
        hook.lineTo(back ? 25 : 7, 17);
        // Qt measures path angles in degrees, counterclockwise from the right. The arc starts
        // exactly where the line above ends, at 0 degrees for back and 180 for forward, so arcTo()
        // adds no joining line.
        hook.arcTo(QRectF(back ? 9 : 7, 9, 16, 16), back ? 0 : 180, back ? 90 : -90);
        hook.lineTo(back ? 7 : 25, 9);
        p.drawPath(hook);
        // dir leads from the tip back along the shaft, so the head opens to the right for back and
        // to the left for forward.
        const double tip = back ? 7 : 25, dir = back ? 1 : -1;
        poly({QPointF(tip + dir * 5.5, 3.5), QPointF(tip, 9), QPointF(tip + dir * 5.5, 14.5)}, false);
    }
    void eye() {
        QPainterPath almond;
        almond.moveTo(3, 16);
        // The curve does not reach its control point: at the middle it is halfway to it, at y =
        // 9.5. The almond thus spans 9.5 to 22.5, which leaves room around the pupil's 11.5 to
        // 20.5.
        almond.quadTo(16, 3, 29, 16);
        almond.quadTo(16, 29, 3, 16);
        p.drawPath(almond);
        p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    }
    // The sheet covers x 8 to 25 and y 4 to 28, with the top right corner cut and folded. Several
    // glyphs draw on top of it, so moving its edges moves the ground under their details too.
    void page(bool lines) {
        poly({QPointF(8, 4), QPointF(19, 4), QPointF(25, 10), QPointF(25, 28), QPointF(8, 28)}, true);
        poly({QPointF(19, 4), QPointF(19, 10), QPointF(25, 10)}, false);
        if (lines)
            for (double y : {15.0, 19.5, 24.0}) line(12, y, 21, y);
    }
    // Lays out n by n squares with a step of size + gap, starting at the same offset on both axes.
    // With (3, 7, 5, 2) they start at 7, 14 and 21 and end at 26.
    void squares(int n, double from, double size, double gap) {
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) p.drawRect(QRectF(from + c * (size + gap), from + r * (size + gap), size, size));
    }
};

using Glyph = std::function<void(GlyphPainter&)>;

// The machine windows', run cards' and sheets' symbols.
void addStatusGlyphs(std::map<std::string, Glyph>& g) {
    // Fills a path with the ink and no outline, so the shape keeps its exact size and a hole cut
    // in it is not narrowed by a stroke. It leaves pen and brush as they were.
    const auto fill = [](GlyphPainter& d, const QPainterPath& shape) {
        d.p.save();
        d.p.setPen(Qt::NoPen);
        d.p.setBrush(d.ink);
        d.p.drawPath(shape);
        d.p.restore();
    };
    // Arrows along a line through the centre, pointing at angle `a` (0 = right, y down).
    const auto arrow = [](GlyphPainter& d, double a) {
        // u points along the arrow and n is u turned a quarter, so the head is built from the same
        // numbers at any angle. At a = 0 the shaft runs from (5, 16) to (27, 16) and the head's
        // ends are (20, 22.5) and (20, 9.5).
        const QPointF c(16, 16), u(std::cos(a), std::sin(a)), n(-u.y(), u.x());
        const QPointF tip = c + 11 * u, tail = c - 11 * u;
        d.line(tail.x(), tail.y(), tip.x(), tip.y());
        d.poly({tip - 7 * u + 6.5 * n, tip, tip - 7 * u - 6.5 * n}, false);
    };
    // Up is the negative angle because y grows downwards: at -pi / 2 the tip is at (16, 5).
    g["arrow.up"] = [arrow](GlyphPainter& d) { arrow(d, -pi / 2); };
    g["arrow.down"] = [arrow](GlyphPainter& d) { arrow(d, pi / 2); };
    g["arrow.left"] = [arrow](GlyphPainter& d) { arrow(d, pi); };
    g["arrow.right"] = [arrow](GlyphPainter& d) { arrow(d, 0); };
    g["arrow.left.and.right"] = [](GlyphPainter& d) {
        d.line(4, 16, 28, 16);
        d.poly({QPointF(10, 10), QPointF(4, 16), QPointF(10, 22)}, false);
        d.poly({QPointF(22, 10), QPointF(28, 16), QPointF(22, 22)}, false);
    };
    g["arrow.left.and.right.square"] = [](GlyphPainter& d) {
        d.p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
        d.line(9, 16, 23, 16);
        d.poly({QPointF(12.5, 12), QPointF(8.5, 16), QPointF(12.5, 20)}, false);
        d.poly({QPointF(19.5, 12), QPointF(23.5, 16), QPointF(19.5, 20)}, false);
    };
    // The two heads overlap in x, 5.5 to 16.5 against 15.5 to 26.5, but lie at opposite ends of
    // the shafts, so they stay apart.
    g["arrow.up.arrow.down"] = [](GlyphPainter& d) {
        d.line(11, 5, 11, 27);
        d.poly({QPointF(5.5, 10.5), QPointF(11, 5), QPointF(16.5, 10.5)}, false);
        d.line(21, 5, 21, 27);
        d.poly({QPointF(15.5, 21.5), QPointF(21, 27), QPointF(26.5, 21.5)}, false);
    };
    g["arrow.down.to.line"] = [](GlyphPainter& d) {
        d.line(6, 27, 26, 27);
        d.line(16, 4, 16, 21);
        d.poly({QPointF(9.5, 14.5), QPointF(16, 21), QPointF(22.5, 14.5)}, false);
    };
    g["arrow.up.left.and.arrow.down.right"] = [](GlyphPainter& d) {
        d.line(5, 5, 27, 27);
        d.poly({QPointF(5, 13), QPointF(5, 5), QPointF(13, 5)}, false);
        d.poly({QPointF(19, 27), QPointF(27, 27), QPointF(27, 19)}, false);
    };
    g["arrow.uturn.forward.circle"] = [](GlyphPainter& d) {
        d.p.drawEllipse(QPointF(16, 16), 13, 13);
        QPainterPath hook;
        hook.moveTo(10, 22);
        hook.lineTo(10, 17);
        // The arc begins at (10, 16), one above the current point, and arcTo() bridges that with a
        // straight line, so the hook is unbroken. It ends at (15, 11), level with the arrow's
        // shaft.
        hook.arcTo(QRectF(10, 11, 10, 10), 180, -90);
        hook.lineTo(22, 11);
        d.p.drawPath(hook);
        d.poly({QPointF(18.5, 7.5), QPointF(22, 11), QPointF(18.5, 14.5)}, false);
    };
    g["arrow.triangle.turn.up.right.diamond"] = [](GlyphPainter& d) {
        d.poly({QPointF(16, 2.5), QPointF(29.5, 16), QPointF(16, 29.5), QPointF(2.5, 16)}, true);
        d.poly({QPointF(11, 21), QPointF(11, 15), QPointF(20, 15)}, false);
        d.poly({QPointF(17, 11.5), QPointF(20.5, 15), QPointF(17, 18.5)}, false);
    };
    // The same radius as the outlined circle, but without a pen it ends at 11, where the outline's
    // stroke reaches 12.1.
    g["circle.fill"] = [fill](GlyphPainter& d) {
        QPainterPath disc;
        disc.addEllipse(QPointF(16, 16), 11, 11);
        fill(d, disc);
    };
    // The library's like button.
    const auto heart = [] {
        // Starts at the lower tip, climbs the left side to the notch at (16, 10) and comes back
        // down the right. The right half mirrors the left point for point, x against 32 - x, so an
        // edit to one side needs its partner: 5.5 goes with 26.5.
        QPainterPath h;
        h.moveTo(16, 27);
        h.cubicTo(4, 19, 3, 13, 5.5, 9);
        h.cubicTo(8.5, 4.5, 14, 5.5, 16, 10);
        h.cubicTo(18, 5.5, 23.5, 4.5, 26.5, 9);
        h.cubicTo(29, 13, 28, 19, 16, 27);
        h.closeSubpath();
        return h;
    };
    // Stays hollow because drawSymbol() sets no brush; the filled heart uses the same path.
    g["heart"] = [heart](GlyphPainter& d) { d.p.drawPath(heart()); };
    g["heart.fill"] = [fill, heart](GlyphPainter& d) { fill(d, heart()); };
    g["circle.grid.2x1"] = [](GlyphPainter& d) {
        d.p.drawEllipse(QPointF(9.5, 16), 6, 6);
        d.p.drawEllipse(QPointF(22.5, 16), 6, 6);
    };
    g["pause.circle"] = [](GlyphPainter& d) {
        d.p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
        d.line(13, 11, 13, 21);
        d.line(19, 11, 19, 21);
    };
    g["play.circle.fill"] = [fill](GlyphPainter& d) {
        QPainterPath disc, play;
        disc.addEllipse(QPointF(16, 16), 13, 13);
        // The first point is repeated to close the triangle, since addPolygon() does not close it
        // by itself.
        play.addPolygon(QPolygonF({QPointF(12.5, 9.5), QPointF(22.5, 16), QPointF(12.5, 22.5), QPointF(12.5, 9.5)}));
        // The triangle is cut out rather than painted over, so whatever lies behind the icon shows
        // through and no background colour has to be known.
        fill(d, disc.subtracted(play));
    };
    g["questionmark.circle"] = [](GlyphPainter& d) {
        d.p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
        QPainterPath hook;
        hook.moveTo(12, 13);
        // From the left of a circle about (16, 12.5) the arc runs 240 degrees clockwise over the
        // top and stops near (18, 16). The line then brings the stroke in to the middle, above the
        // dot.
        hook.arcTo(QRectF(12, 8.5, 8, 8), 180, -240);
        hook.lineTo(16, 19);
        d.p.drawPath(hook);
        d.dot(16, 23, 1.6);
    };
    // Both names come from one body. The flag is captured by value, because each stored glyph is
    // called long after this loop variable is gone.
    for (const bool filled : {false, true})
        g[filled ? "exclamationmark.octagon.fill" : "exclamationmark.octagon"] = [filled, fill](GlyphPainter& d) {
            QPolygonF poly;
            for (int i = 0; i < 8; ++i) {
                // The offset of pi / 8 turns the octagon so that it has flat sides at the top,
                // bottom, left and right. The first corner is at about (28.5, 21.2).
                const double a = pi / 8 + i * pi / 4;
                poly << QPointF(16 + 13.5 * std::cos(a), 16 + 13.5 * std::sin(a));
            }
            if (!filled) {
                d.p.drawPolygon(poly);
                d.line(16, 9.5, 16, 18);
                d.dot(16, 22.5, 1.7);
                return;
            }
            QPainterPath oct, mark;
            oct.addPolygon(poly);
            oct.closeSubpath();
            // A radius of half the width makes the bar a capsule, centred on 14.6 + 1.4 = 16. It
            // ends at y = 19 and the dot begins at 21, so they are cut as two separate holes.
            mark.addRoundedRect(QRectF(14.6, 8.5, 2.8, 10.5), 1.4, 1.4);
            mark.addEllipse(QPointF(16, 22.8), 1.8, 1.8);
            fill(d, oct.subtracted(mark));
        };
    g["hourglass"] = [](GlyphPainter& d) {
        d.line(8, 4, 24, 4);
        d.line(8, 28, 24, 28);
        // Both sides pass through (16, 16), which makes the waist; the lines at 4 and 28 close the
        // top and bottom.
        d.poly({QPointF(10, 4), QPointF(10, 9), QPointF(16, 16), QPointF(10, 23), QPointF(10, 28)}, false);
        d.poly({QPointF(22, 4), QPointF(22, 9), QPointF(16, 16), QPointF(22, 23), QPointF(22, 28)}, false);
    };
    g["sdcard"] = [](GlyphPainter& d) {
        d.poly({QPointF(8, 3), QPointF(20, 3), QPointF(25, 8), QPointF(25, 29), QPointF(8, 29)}, true);
        for (double x : {12.0, 15.5, 19.0}) d.line(x, 7, x, 11);
    };
    g["cable.connector"] = [](GlyphPainter& d) {
        d.p.drawRoundedRect(QRectF(9, 9, 14, 11), 2, 2);
        d.line(12.5, 9, 12.5, 4);
        d.line(19.5, 9, 19.5, 4);
        d.poly({QPointF(13, 20), QPointF(13, 23), QPointF(19, 23), QPointF(19, 20)}, false);
        d.line(16, 23, 16, 29);
    };
    g["square.stack.3d.down.right"] = [](GlyphPainter& d) {
        d.p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        // The two sheets behind are open lines that show just the edges sticking out from under
        // the one in front. Nothing is filled here, so full squares would show through each other.
        d.poly({QPointF(23, 8), QPointF(24, 8), QPointF(24, 24), QPointF(8, 24), QPointF(8, 23)}, false);
        d.poly({QPointF(27, 12), QPointF(28, 12), QPointF(28, 28), QPointF(12, 28), QPointF(12, 27)}, false);
    };
    g["gauge.with.dots.needle.100percent"] = [](GlyphPainter& d) {
        QPainterPath arc;
        // The dial's centre is (16, 18). It goes clockwise from 200 degrees to -20, leaving the
        // bottom open. arcMoveTo() places the start first; without it the path would begin with a
        // line from the origin.
        arc.arcMoveTo(QRectF(3, 5, 26, 26), 200);
        arc.arcTo(QRectF(3, 5, 26, 26), 200, -220);
        d.p.drawPath(arc);
        for (int i = 0; i < 5; ++i) {
            // Spreads five dots over the dial at 198, 144, 90, 36 and -18 degrees. The angle is
            // counted upwards here, which is why the sine is subtracted from y in the next line.
            const double a = pi * (1.1 - 1.2 * i / 4.0);
            d.dot(16 + 8.5 * std::cos(a), 18 - 8.5 * std::sin(a), 1.1);
        }
        d.line(16, 18, 23.5, 12);
        d.dot(16, 18, 2.2);
    };
    g["light.beacon.max"] = [](GlyphPainter& d) {
        d.poly({QPointF(11, 27), QPointF(12, 15), QPointF(20, 15), QPointF(21, 27)}, false);
        d.line(8, 27, 24, 27);
        QPainterPath dome;
        dome.moveTo(12, 15);
        // Half a turn clockwise from (12, 15) over the top at (16, 10) to (20, 15), so the dome
        // sits exactly on the two upper corners of the body.
        dome.arcTo(QRectF(12, 10, 8, 10), 180, -180);
        d.p.drawPath(dome);
        d.line(16, 3, 16, 6);
        d.line(5, 8, 7.5, 10);
        d.line(27, 8, 24.5, 10);
        d.line(3, 16, 6.5, 16);
        d.line(29, 16, 25.5, 16);
    };
    g["lock.doc"] = [](GlyphPainter& d) {
        d.page(false);
        d.p.drawRoundedRect(QRectF(11, 18, 10, 7), 1.5, 1.5);
        QPainterPath shackle;
        shackle.moveTo(13, 18);
        shackle.arcTo(QRectF(13, 12.5, 6, 8), 180, -180);
        d.p.drawPath(shackle);
    };
    g["slider.horizontal.3"] = [](GlyphPainter& d) {
        // The knob positions for the rails at y = 8, 16 and 24, in that order.
        const double knobs[] = {20, 10, 17};
        for (int i = 0; i < 3; ++i) {
            const double y = 8 + i * 8;
            d.line(4, y, 28, y);
            d.p.save();
            d.p.setBrush(d.ink);
            // The pen is still on, so a knob is 3.9 in radius as seen: 2.8 of fill and half the
            // stroke of 2.2.
            d.p.drawEllipse(QPointF(knobs[i], y), 2.8, 2.8);
            d.p.restore();
        }
    };
    g["square.bottomhalf.filled"] = [fill](GlyphPainter& d) {
        d.p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
        QPainterPath half;
        // Begins at 16, halfway between the frame's 5 and 27.
        half.addRect(QRectF(5, 16, 22, 11));
        fill(d, half);
    };
    g["square.grid.3x1.below.line.grid.1x2"] = [](GlyphPainter& d) {
        // The step is 8.5 for squares of 6.5, so they start at 4, 12.5 and 21.
        for (int c = 0; c < 3; ++c) d.p.drawRect(QRectF(4 + c * 8.5, 4, 6.5, 6.5));
        d.line(4, 15, 28, 15);
        d.p.drawRect(QRectF(4, 19, 10, 9));
        d.p.drawRect(QRectF(18, 19, 10, 9));
    };
}

// Maps each symbol name to its drawing. The table is built on the first call and kept until the
// program ends, so the reference stays valid and later calls only look things up. C++ makes that
// first build happen once even if two threads arrive together.
const std::map<std::string, Glyph>& glyphs() {
    static const std::map<std::string, Glyph> table = [] {
        // Entries are set with operator[], so where a name is set more than once the last drawing
        // counts. The order of the entries therefore matters, and so does the call to
        // addStatusGlyphs() at the end.
        std::map<std::string, Glyph> g;
        // Strokes are centred on the given outline: with a pen of 2.2 the edges at 5 and 27 cover
        // 3.9 to 28.1. Coordinates closer than half a pen width to 0 or 32 would paint beyond the
        // box.
        g["rectangle"] = [](GlyphPainter& d) { d.p.drawRect(QRectF(5, 9, 22, 14)); };
        g["rectangle.dashed"] = [](GlyphPainter& d) { d.dashed([&d] { d.p.drawRect(QRectF(5, 8, 22, 16)); }); };
        g["circle"] = [](GlyphPainter& d) { d.p.drawEllipse(QPointF(16, 16), 11, 11); };
        g["oval"] = [](GlyphPainter& d) { d.p.drawEllipse(QPointF(16, 16), 13, 8); };
        // Very nearly regular: the half height is 12, for which the exact half width would be
        // 10.39, and 10.5 is used.
        g["hexagon"] = [](GlyphPainter& d) {
            d.poly({QPointF(16, 4), QPointF(26.5, 10), QPointF(26.5, 22), QPointF(16, 28), QPointF(5.5, 22),
                    QPointF(5.5, 10)},
                   true);
        };
        // Centred at 17 instead of 16, since a five-pointed star reaches 12 up but only about 9.7
        // down. It spans about 5 to 26.7 and so looks centred.
        g["star"] = [](GlyphPainter& d) { d.star(16, 17, 12, 5, 5); };
        g["textformat"] = [](GlyphPainter& d) {
            d.poly({QPointF(3, 25), QPointF(10, 6), QPointF(17, 25)}, false);
            // At y = 18 the legs are at about 5.6 and 14.4, so the crossbar ends just inside them;
            // its ends must follow if the legs move.
            d.line(5.8, 18, 14.2, 18);
            d.p.drawEllipse(QPointF(24, 20.5), 4.5, 4.5);
            d.line(28.5, 15.5, 28.5, 25.5);
        };
        g["cursorarrow"] = [](GlyphPainter& d) {
            d.poly({QPointF(9, 4), QPointF(9, 25), QPointF(14, 20), QPointF(18, 28), QPointF(21.5, 26.5), QPointF(17.5, 19),
                    QPointF(24, 18.5)},
                   true);
        };
        for (bool left : {true, false})
            g[left ? "sidebar.left" : "sidebar.right"] = [left](GlyphPainter& d) {
                d.p.drawRoundedRect(QRectF(4, 7, 24, 18), 3, 3);
                // The divider sits 8 from the outer edge on either side: 12 on the left is the
                // mirror of 20 on the right.
                const double x = left ? 12 : 20;
                d.line(x, 7, x, 25);
            };
        g["trash"] = [](GlyphPainter& d) {
            d.poly({QPointF(8, 10), QPointF(10, 28), QPointF(22, 28), QPointF(24, 10)}, false);
            d.line(5, 10, 27, 10);
            d.poly({QPointF(12, 10), QPointF(13, 5), QPointF(19, 5), QPointF(20, 10)}, false);
            d.line(14, 15, 14.5, 23);
            d.line(18, 15, 17.5, 23);
        };
        // One drawing stored under two names. The rear page is an open line from the front page's
        // top edge, at (11, 10), to its right edge, at (20, 21), so nothing of it shows inside the
        // front page.
        const Glyph twoPages = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(5, 10, 15, 17), 2, 2);
            d.poly({QPointF(11, 10), QPointF(11, 5), QPointF(27, 5), QPointF(27, 21), QPointF(20, 21)}, false);
        };
        g["plus.square.on.square"] = twoPages;
        g["doc.on.doc"] = twoPages;
        // Nothing is filled, so the lines of both squares stay visible where they overlap, from 12
        // to 20 on each axis.
        g["square.on.square"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(12, 4, 16, 16));
            d.p.drawRect(QRectF(4, 12, 16, 16));
        };
        g["square.on.square.dashed"] = [](GlyphPainter& d) {
            // dashed() restores the pen, so the square drawn after it is solid again.
            d.dashed([&d] { d.p.drawRect(QRectF(12, 4, 16, 16)); });
            d.p.drawRect(QRectF(4, 12, 16, 16));
        };
        g["qrcode"] = [](GlyphPainter& d) {
            // Each point is the top left corner of a square 9 wide, and the dot goes in its
            // middle, 4.5 in. The fourth corner is left for the loose dots.
            for (QPointF c : {QPointF(4, 4), QPointF(19, 4), QPointF(4, 19)}) {
                d.p.drawRect(QRectF(c, QSizeF(9, 9)));
                d.dot(c.x() + 4.5, c.y() + 4.5, 1.6);
            }
            for (QPointF c : {QPointF(20, 20), QPointF(26, 20), QPointF(23, 24), QPointF(20, 27), QPointF(27, 27)})
                d.dot(c.x(), c.y(), 1.7);
        };
        g["flame"] = [](GlyphPainter& d) {
            QPainterPath outer(QPointF(16, 29));
            outer.cubicTo(QPointF(9, 29), QPointF(6, 24), QPointF(7, 19));
            outer.cubicTo(QPointF(8, 14), QPointF(13, 11), QPointF(14, 3));
            outer.cubicTo(QPointF(20, 7), QPointF(26, 13), QPointF(25, 20));
            // Ends where the outline began, at (16, 29), so the flame is closed without
            // closeSubpath(). The inner flame does the same at (16, 26).
            outer.cubicTo(QPointF(24.5, 25.5), QPointF(21, 29), QPointF(16, 29));
            d.p.drawPath(outer);
            QPainterPath inner(QPointF(16, 26));
            inner.cubicTo(QPointF(13, 26), QPointF(11.5, 23.5), QPointF(12.5, 21));
            inner.cubicTo(QPointF(13.5, 19), QPointF(16, 18), QPointF(16.5, 15));
            inner.cubicTo(QPointF(19, 17), QPointF(20.5, 20), QPointF(19.8, 22.5));
            inner.cubicTo(QPointF(19.2, 24.8), QPointF(17.8, 26), QPointF(16, 26));
            d.p.drawPath(inner);
        };
        g["wifi"] = [](GlyphPainter& d) {
            // Three arcs about (16, 25), each a quarter turn from 45 to 135 degrees. The largest
            // rises to y = 7 and is about 25 wide, which fits the box although its full circle
            // would not.
            for (double r : {6.0, 12.0, 18.0}) {
                QPainterPath arc;
                arc.arcMoveTo(QRectF(16 - r, 25 - r, 2 * r, 2 * r), 45);
                arc.arcTo(QRectF(16 - r, 25 - r, 2 * r, 2 * r), 45, 90);
                d.p.drawPath(arc);
            }
            d.dot(16, 25, 2.2);
        };
        g["terminal"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
            d.poly({QPointF(8, 12), QPointF(12, 16), QPointF(8, 20)}, false);
            d.line(15, 20, 22, 20);
        };
        g["globe"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QRectF(4, 4, 24, 24));
            d.p.drawEllipse(QRectF(10.5, 4, 11, 24));
            d.line(4, 16, 28, 16);
            d.line(16, 4, 16, 28);
            // At six above or below the centre the circle's edge is at about 5.6 and 26.4. The
            // lines stop just inside and their round caps meet the outline.
            d.line(6.5, 10, 25.5, 10);
            d.line(6.5, 22, 25.5, 22);
        };
        g["arrow.uturn.backward"] = [](GlyphPainter& d) { d.uturn(true); };
        g["arrow.uturn.forward"] = [](GlyphPainter& d) { d.uturn(false); };
        g["arrow.counterclockwise"] = [](GlyphPainter& d) {
            QPainterPath arc;
            arc.arcMoveTo(QRectF(6, 6, 20, 20), 120);
            // Positive sweeps go counterclockwise: from 120 degrees on through 300, ending at 60.
            // The gap of 60 degrees is centred at the top, with the head at the arc's starting
            // end.
            arc.arcTo(QRectF(6, 6, 20, 20), 120, 300);
            d.p.drawPath(arc);
            d.poly({QPointF(5.5, 6), QPointF(10.8, 7.6), QPointF(10, 13.5)}, false);
        };
        g["checkerboard.rectangle"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 7, 24, 18), 3, 3);
            d.p.save();
            d.p.setPen(Qt::NoPen);
            d.p.setBrush(d.ink);
            // Four columns and three rows of 6 fill the frame of 24 by 18 exactly. Starting a row
            // at row % 2 shifts its pattern: row 0 fills columns 0 and 2, row 1 columns 1 and 3.
            for (int row = 0; row < 3; ++row)
                for (int col = row % 2; col < 4; col += 2) d.p.drawRect(QRectF(4 + col * 6, 7 + row * 6, 6, 6));
            d.p.restore();
        };
        g["gauge"] = [](GlyphPainter& d) {
            QPainterPath dial;
            dial.arcMoveTo(QRectF(4, 6, 24, 24), 200);
            // The circle's centre is (16, 18), the same point as the needle's pivot below. The arc
            // runs clockwise from 200 to -20 degrees, 20 below the horizontal on both sides.
            dial.arcTo(QRectF(4, 6, 24, 24), 200, -220);
            d.p.drawPath(dial);
            d.line(16, 18, 22, 11);
            d.dot(16, 18, 2);
        };
        g["tablecells"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 6, 24, 20), 3, 3);
            d.line(4, 12.5, 28, 12.5);
            d.line(4, 19, 28, 19);
            d.line(12, 6, 12, 26);
            d.line(20, 6, 20, 26);
        };
        g["grid"] = [](GlyphPainter& d) {
            for (double v : {9.0, 16.0, 23.0}) {
                d.line(v, 4, v, 28);
                d.line(4, v, 28, v);
            }
        };
        g["ruler"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(3, 11, 26, 10));
            // Every second mark is longer, 6 against 4. Comparing doubles with == holds here
            // because the values are the very literals listed in the loop.
            for (double x : {8.0, 13.0, 18.0, 23.0}) d.line(x, 11, x, x == 13.0 || x == 23.0 ? 17 : 15);
        };
        g["point.topleft.down.to.point.bottomright.curvepath"] = [](GlyphPainter& d) {
            QPainterPath path;
            path.moveTo(7, 7);
            // The control points pull the curve first far right and then far left, which gives the
            // S between the two end dots.
            path.cubicTo(28, 8, 4, 24, 25, 25);
            d.p.drawPath(path);
            d.dot(7, 7, 3);
            d.dot(25, 25, 3);
        };
        g["arrow.up.left.and.down.right.magnifyingglass"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(13.5, 13.5), 9, 9);
            // The circle's rim on the diagonal is at 13.5 + 9 * 0.707, about 19.9, so the handle
            // begins on the rim. A change of radius has to move this point.
            d.line(20, 20, 28, 28);
            d.line(10, 10, 17, 17);
            d.poly({QPointF(10, 14), QPointF(10, 10), QPointF(14, 10)}, false);
            d.poly({QPointF(13, 17), QPointF(17, 17), QPointF(17, 13)}, false);
        };
        g["square.and.arrow.down"] = [](GlyphPainter& d) {
            // The tray is left open at the top between 11 and 21, where the arrow comes down
            // through it.
            d.poly({QPointF(11, 13), QPointF(6, 13), QPointF(6, 28), QPointF(26, 28), QPointF(26, 13), QPointF(21, 13)},
                   false);
            d.line(16, 3, 16, 21);
            d.poly({QPointF(10.5, 15.5), QPointF(16, 21), QPointF(21.5, 15.5)}, false);
        };
        g["cnc"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(11, 3, 10, 7));
            d.poly({QPointF(13, 10), QPointF(19, 10), QPointF(19, 18), QPointF(16, 23), QPointF(13, 18)}, true);
            d.line(3, 28, 29, 28);
        };
        g["laser"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(9, 3, 14, 9));
            d.line(3, 28, 29, 28);
            d.p.save();
            // Copied from the current pen so that the beam keeps its width and round caps; only
            // the colour differs.
            QPen beam = d.p.pen();
            // A fixed red, the one colour in the table that is not the ink. A tint, the palette
            // and the dimming of a disabled icon do not reach the beam.
            beam.setColor(QColor(230, 70, 50));
            d.p.setPen(beam);
            d.line(16, 12, 16, 24);
            d.p.restore();
        };
        g["sparkles"] = [](GlyphPainter& d) {
            // With four tips and a turn of 0 they point right, down, left and up. The small inner
            // radius makes the arms thin: 3 against 11 here, 1.5 against 5 in the small star.
            d.star(13, 17, 11, 3, 4, 0);
            d.star(25, 7, 5, 1.5, 4, 0);
        };
        g["wand.and.stars"] = [](GlyphPainter& d) {
            d.line(4, 28, 19, 13);
            d.star(23, 9, 7, 2.2, 4, 0);
            d.dot(9, 7, 1.6);
            d.dot(27, 22, 1.6);
        };
        g["books.vertical"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(4, 5, 7, 23));
            d.p.drawRect(QRectF(11, 8, 7, 20));
            // The leaning book is a parallelogram: its short sides are both (5, -1.5) and its long
            // ones both (5, 18.5), so it looks tilted and not bent.
            d.poly({QPointF(19, 9.5), QPointF(24, 8), QPointF(29, 26.5), QPointF(24, 28)}, true);
        };
        g["cube"] = [](GlyphPainter& d) {
            d.poly({QPointF(16, 4), QPointF(27, 9.5), QPointF(27, 22.5), QPointF(16, 28), QPointF(5, 22.5), QPointF(5, 9.5)},
                   true);
            // The three visible inner edges meet at (16, 15), the front corner, and run to corners
            // of the outline.
            d.poly({QPointF(5, 9.5), QPointF(16, 15), QPointF(27, 9.5)}, false);
            d.line(16, 15, 16, 28);
        };
        g["cube.transparent"] = [](GlyphPainter& d) {
            d.poly({QPointF(16, 4), QPointF(27, 9.5), QPointF(27, 22.5), QPointF(16, 28), QPointF(5, 22.5), QPointF(5, 9.5)},
                   true);
            d.poly({QPointF(5, 9.5), QPointF(16, 15), QPointF(27, 9.5)}, false);
            d.line(16, 15, 16, 28);
            // The hidden edges, seen through.
            d.dashed([&] {
                // These mirror the solid inner edges about y = 16: they meet at (16, 17) where the
                // others meet at (16, 15), so the two corners stay apart.
                d.poly({QPointF(5, 22.5), QPointF(16, 17), QPointF(27, 22.5)}, false);
                d.line(16, 4, 16, 17);
            });
        };
        g["bubble.left.and.bubble.right"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 4, 17, 11), 3, 3);
            // The tail is open at the top, with both ends on the bubble's lower edge at y = 15.
            d.poly({QPointF(6, 15), QPointF(5, 19.5), QPointF(10.5, 15)}, false);
            d.p.drawRoundedRect(QRectF(12, 14, 17, 11), 3, 3);
            d.poly({QPointF(26, 25), QPointF(27, 29.5), QPointF(21.5, 25)}, false);
        };
        g["dock.rectangle"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 6, 24, 20), 2.5, 2.5);
            d.line(4, 20, 28, 20);
            for (double x : {10.0, 16.0, 22.0}) d.dot(x, 23, 1.3);
        };
        g["lock.shield"] = [](GlyphPainter& d) {
            QPainterPath shield;
            shield.moveTo(16, 3);
            shield.lineTo(27, 7);
            shield.cubicTo(27, 18, 23, 25, 16, 29);
            shield.cubicTo(9, 25, 5, 18, 5, 7);
            shield.closeSubpath();
            d.p.drawPath(shield);
            d.p.drawRect(QRectF(12, 15, 8, 7));
            // QPainter::drawArc() takes sixteenths of a degree, so 180 * 16 is half a turn.
            // QPainterPath::arcTo() elsewhere in this table takes whole degrees; mixing them up
            // gives an arc 16 times too long or too short.
            d.p.drawArc(QRectF(13, 10.5, 6, 8), 0, 180 * 16);
        };
        g["stop.fill"] = [](GlyphPainter& d) {
            d.p.save();
            d.p.setBrush(d.ink);
            // The outline is drawn as well, so the square looks 16.2 wide rather than 14, with
            // rounder corners.
            d.p.drawRoundedRect(QRectF(9, 9, 14, 14), 3.5, 3.5);
            d.p.restore();
        };
        g["doc.badge.plus"] = [](GlyphPainter& d) {
            // The page's outline is drawn in two open pieces that stop at (22, 16) and (16, 28),
            // short of the badge's circle around (23, 23). With no fill to hide them, lines going
            // on would run through the badge.
            d.poly({QPointF(6, 4), QPointF(16, 4), QPointF(22, 10), QPointF(22, 16)}, false);
            d.poly({QPointF(16, 28), QPointF(6, 28), QPointF(6, 4)}, false);
            d.poly({QPointF(16, 4), QPointF(16, 10), QPointF(22, 10)}, false);
            d.p.drawEllipse(QPointF(23, 23), 6, 6);
            d.line(23, 19.5, 23, 26.5);
            d.line(19.5, 23, 26.5, 23);
        };
        g["icloud.and.arrow.down"] = [](GlyphPainter& d) {
            QPainterPath cloud;
            cloud.moveTo(9, 22);
            cloud.cubicTo(4, 22, 3, 15, 8, 14);
            cloud.cubicTo(8, 8, 15, 6, 18, 10);
            cloud.cubicTo(21, 7, 27, 9, 26, 14);
            // The path is left open, so there is no base line between x = 9 and 24 at y = 22 and
            // the arrow can pass through. The plain cloud closes its path instead.
            cloud.cubicTo(31, 15, 30, 22, 24, 22);
            d.p.drawPath(cloud);
            d.line(16.5, 15, 16.5, 28);
            d.poly({QPointF(12.5, 24), QPointF(16.5, 28), QPointF(20.5, 24)}, false);
        };
        // A person in a circle, with a badge at the lower right where asked.
        auto person = [](GlyphPainter& d, bool badge) {
            if (badge) {
                d.p.drawArc(QRectF(3, 3, 24, 24), 300 * 16, 270 * 16);
            } else {
                d.p.drawEllipse(QRectF(3, 3, 26, 26));
            }
            d.p.drawEllipse(QPointF(badge ? 15 : 16, badge ? 12 : 12.5), 4, 4);
            QPainterPath shoulders;
            shoulders.moveTo(badge ? 7.5 : 8, badge ? 23 : 25);
            // With a badge the right shoulder stops at (20, 19.5), about 6 from the badge's centre
            // at (24, 24), and so stays outside its radius of 5.5.
            shoulders.cubicTo(9, 17, badge ? 21 : 24, 17, badge ? 20 : 24, badge ? 19.5 : 25);
            d.p.drawPath(shoulders);
        };
        // The helper is captured by copy. The glyphs outlive the function that builds the table,
        // so a reference to this local would dangle at the first drawing; the other helpers are
        // captured by value for the same reason.
        g["person.crop.circle"] = [person](GlyphPainter& d) { person(d, false); };
        g["person.crop.circle.badge.xmark"] = [person](GlyphPainter& d) {
            person(d, true);
            d.p.drawEllipse(QPointF(24, 24), 5.5, 5.5);
            // The arms go 2.2 each way from the badge's centre, about 3.1 along the diagonal, and
            // stay clear of its rim at 5.5.
            d.line(21.8, 21.8, 26.2, 26.2);
            d.line(26.2, 21.8, 21.8, 26.2);
        };
        g["person.crop.circle.badge.clock"] = [person](GlyphPainter& d) {
            person(d, true);
            d.p.drawEllipse(QPointF(24, 24), 5.5, 5.5);
            d.line(24, 24, 24, 20.5);
            d.line(24, 24, 26.5, 25.5);
        };
        g["scribble"] = [](GlyphPainter& d) {
            d.poly({QPointF(4, 25), QPointF(10, 7), QPointF(17, 23), QPointF(23, 8), QPointF(28, 18)}, false);
        };
        g["scribble.variable"] = [](GlyphPainter& d) {
            QPainterPath s;
            s.moveTo(4, 22);
            s.cubicTo(8, 4, 14, 4, 15, 16);
            // Both control points around (15, 16) lie on one line through it, (14, 4) and (16,
            // 28), so the two curves join without a kink under the dot.
            s.cubicTo(16, 28, 24, 28, 28, 10);
            d.p.drawPath(s);
            d.dot(15, 16, 2.4);
        };
        g["xmark"] = [](GlyphPainter& d) {
            d.line(8, 8, 24, 24);
            d.line(24, 8, 8, 24);
        };
        g["plus"] = [](GlyphPainter& d) {
            d.line(16, 6, 16, 26);
            d.line(6, 16, 26, 16);
        };
        g["minus"] = [](GlyphPainter& d) { d.line(6, 16, 26, 16); };
        // An arrow meeting a bar: raised above the surface, or sunk into it.
        g["arrow.up.to.line.compact"] = [](GlyphPainter& d) {
            d.line(8, 6, 24, 6);
            d.line(16, 11, 16, 27);
            d.poly({QPointF(10, 17), QPointF(16, 11), QPointF(22, 17)}, false);
        };
        // The same shape flipped about y = 16: the bar moves from 6 to 26 and the arrow's tip from
        // 11 to 21, five short of the bar in both.
        g["arrow.down.to.line.compact"] = [](GlyphPainter& d) {
            d.line(8, 26, 24, 26);
            d.line(16, 5, 16, 21);
            d.poly({QPointF(10, 15), QPointF(16, 21), QPointF(22, 15)}, false);
        };
        g["line.3.horizontal"] = [](GlyphPainter& d) {
            for (double y : {9.0, 16.0, 23.0}) d.line(6, y, 26, y);
        };
        g["circle.dashed"] = [](GlyphPainter& d) { d.dashed([&] { d.p.drawEllipse(QPointF(16, 16), 12, 12); }); };
        g["circle.lefthalf.filled"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.p.save();
            d.p.setBrush(d.ink);
            // In sixteenths of a degree again: half a turn counterclockwise from the top, which
            // covers the left side. The full outline is drawn first, so the right half stays an
            // empty ring.
            d.p.drawPie(QRectF(4, 4, 24, 24), 90 * 16, 180 * 16);
            d.p.restore();
        };
        g["magnifyingglass"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(13.5, 13.5), 8.5, 8.5);
            // Starts on the circle's rim, which on the diagonal is at 13.5 + 8.5 * 0.707, about
            // 19.5.
            d.line(19.5, 19.5, 27, 27);
        };
        g["xmark.circle.fill"] = [](GlyphPainter& d) {
            d.p.save();
            d.p.setPen(Qt::NoPen);
            d.p.setBrush(d.ink);
            QPainterPath disc;
            disc.addEllipse(QPointF(16, 16), 13, 13);
            // Two crossing lines have no area to subtract, so the stroker first turns them into
            // shapes 2.6 wide. The cross is then a real hole that shows what lies behind the icon.
            QPainterPathStroker stroker;
            stroker.setWidth(2.6);
            QPainterPath lines;
            lines.moveTo(11, 11);
            lines.lineTo(21, 21);
            lines.moveTo(21, 11);
            lines.lineTo(11, 21);
            d.p.drawPath(disc.subtracted(stroker.createStroke(lines)));
            d.p.restore();
        };
        g["exclamationmark.triangle"] = [](GlyphPainter& d) {
            d.poly({QPointF(16, 4), QPointF(29, 27), QPointF(3, 27)}, true);
            d.line(16, 12, 16, 19);
            d.dot(16, 23, 1.7);
        };
        g["info.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.line(16, 14, 16, 23);
            d.dot(16, 9.5, 1.7);
        };
        g["checkmark"] = [](GlyphPainter& d) { d.poly({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}, false); };
        g["checkmark.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.poly({QPointF(10, 16.5), QPointF(14.5, 21), QPointF(22, 11.5)}, false);
        };
        g["clock.arrow.circlepath"] = [](GlyphPainter& d) {
            QPainterPath arc;
            arc.arcMoveTo(QRectF(5, 5, 22, 22), 160);
            // Clockwise from 160 degrees through 320, ending at 200. That leaves a gap of 40
            // degrees centred on the left, with the arrowhead at its upper edge.
            arc.arcTo(QRectF(5, 5, 22, 22), 160, -320);
            d.p.drawPath(arc);
            d.poly({QPointF(2.5, 10.5), QPointF(5.5, 14.5), QPointF(9.5, 11.5)}, false);
            d.poly({QPointF(16, 10), QPointF(16, 16), QPointF(20.5, 19)}, false);
        };
        g["doc"] = [](GlyphPainter& d) { d.page(false); };
        g["doc.text"] = [](GlyphPainter& d) { d.page(true); };
        // Attachment kinds: plain text lines, or a page with a picture block.
        g["doc.plaintext"] = [](GlyphPainter& d) {
            d.page(false);
            // The last line is cut short at 17.5, like the end of a paragraph.
            for (double y : {13.0, 16.5, 20.0, 23.5}) d.line(11.5, y, y == 23.5 ? 17.5 : 21.5, y);
        };
        g["doc.richtext"] = [](GlyphPainter& d) {
            d.page(false);
            d.p.drawRect(QRectF(11, 12, 10, 6));
            d.line(11, 22, 21, 22);
        };
        g["paperclip"] = [](GlyphPainter& d) {
            QPainterPath clip;
            clip.moveTo(20, 9);
            clip.lineTo(20, 22);
            // Each arc starts where the line before it ends, here (20, 22), and goes half a turn
            // to (12, 22). The clip is thus one unbroken stroke, and moving one line means moving
            // its arc too.
            clip.arcTo(QRectF(12, 18, 8, 8), 0, -180);
            clip.lineTo(12, 7);
            // Half a turn over the top from (12, 7) to (23, 7). It is 11 wide against 8 for the
            // lower bend, so the outer leg passes 3 to the right of the inner one.
            clip.arcTo(QRectF(12, 3, 11, 8), 180, -180);
            clip.lineTo(23, 22);
            d.p.drawPath(clip);
        };
        g["arrow.down.doc"] = [](GlyphPainter& d) {
            d.page(false);
            d.line(16.5, 12, 16.5, 23);
            d.poly({QPointF(12.5, 19), QPointF(16.5, 23), QPointF(20.5, 19)}, false);
        };
        g["folder"] = [](GlyphPainter& d) {
            d.poly({QPointF(4, 8), QPointF(12, 8), QPointF(15, 11), QPointF(28, 11), QPointF(28, 26), QPointF(4, 26)}, true);
        };
        // Up and down are the same angle flipped about y = 16, so swapping one for the other does
        // not shift the icon.
        g["chevron.up"] = [](GlyphPainter& d) { d.poly({QPointF(7, 20), QPointF(16, 11), QPointF(25, 20)}, false); };
        g["chevron.down"] = [](GlyphPainter& d) { d.poly({QPointF(7, 12), QPointF(16, 21), QPointF(25, 12)}, false); };
        g["chevron.right"] = [](GlyphPainter& d) { d.poly({QPointF(12, 7), QPointF(21, 16), QPointF(12, 25)}, false); };
        auto padlock = [](GlyphPainter& d, bool open, bool filled) {
            QPainterPath shackle;
            shackle.moveTo(10, 15);
            shackle.lineTo(10, 10);
            shackle.arcTo(QRectF(10, 4, 12, 12), 180, -180);
            // An open lock leaves out the right leg, so the shackle ends in the air after its
            // bend.
            if (!open) shackle.lineTo(22, 15);
            d.p.save();
            // Moves only the shackle: its left leg goes from x = 10 to 16 and its foot from y = 15
            // to 13. The restore() below undoes the shift before the body is drawn.
            if (open) d.p.translate(6, -2);
            d.p.setBrush(Qt::NoBrush);
            d.p.drawPath(shackle);
            d.p.restore();
            d.p.save();
            if (filled) d.p.setBrush(d.ink);
            d.p.drawRoundedRect(QRectF(7, 15, 18, 13), 2.5, 2.5);
            d.p.restore();
        };
        g["lock.fill"] = [padlock](GlyphPainter& d) { padlock(d, false, true); };
        g["lock.open"] = [padlock](GlyphPainter& d) { padlock(d, true, false); };
        auto bolt = [](GlyphPainter& d, bool filled) {
            d.p.save();
            if (filled) d.p.setBrush(d.ink);
            // The polygon is closed, so the brush alone decides between a solid bolt and an
            // outline.
            d.poly({QPointF(18, 3), QPointF(8, 18), QPointF(15, 18), QPointF(13, 29), QPointF(24, 13), QPointF(17, 13)}, true);
            d.p.restore();
        };
        g["bolt.fill"] = [bolt](GlyphPainter& d) { bolt(d, true); };
        g["bolt.slash"] = [bolt](GlyphPainter& d) {
            bolt(d, false);
            d.line(5, 5, 27, 27);
        };
        g["ellipsis"] = [](GlyphPainter& d) {
            for (double x : {8.0, 16.0, 24.0}) d.dot(x, 16, 2.2);
        };
        g["square.3.layers.3d"] = [](GlyphPainter& d) {
            for (double y : {6.0, 12.0, 18.0}) d.poly({QPointF(16, y), QPointF(28, y + 4), QPointF(16, y + 8), QPointF(4, y + 4)}, true);
        };
        g["macwindow.on.rectangle"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 11, 20, 17), 2.5, 2.5);
            // Both windows are drawn whole and unfilled, so their lines cross where they overlap.
            d.p.drawRoundedRect(QRectF(10, 4, 19, 15), 2.5, 2.5);
            d.line(10, 9, 29, 9);
        };
        g["arrow.right.square"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
            d.line(10, 16, 22, 16);
            d.poly({QPointF(17, 11), QPointF(22, 16), QPointF(17, 21)}, false);
        };
        g["rays"] = [](GlyphPainter& d) {
            d.dot(16, 16, 3);
            for (int i = 0; i < 8; ++i) {
                const double a = i * pi / 4;
                d.line(16 + 7 * std::cos(a), 16 + 7 * std::sin(a), 16 + 13 * std::cos(a), 16 + 13 * std::sin(a));
            }
        };
        g["eye"] = [](GlyphPainter& d) { d.eye(); };
        g["eye.slash"] = [](GlyphPainter& d) {
            d.eye();
            d.line(5, 27, 27, 5);
        };
        g["photo"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 6, 24, 20), 2.5, 2.5);
            // The ridge starts and ends on the frame's sides, x = 4 and 28, so it needs no line of
            // its own along the bottom.
            d.poly({QPointF(4, 23), QPointF(12, 14), QPointF(18, 20), QPointF(22, 16), QPointF(28, 22)}, false);
            d.dot(21, 11.5, 2.2);
        };
        // A picture in front of a tilted one.
        g["photo.on.rectangle.angled"] = [](GlyphPainter& d) {
            // Only the top and part of the right side of the rear picture are drawn, as open
            // lines, because nothing would hide the rest behind the front one.
            d.poly({QPointF(7, 9), QPointF(25, 4), QPointF(27, 10)}, false);
            d.p.drawRoundedRect(QRectF(4, 11, 22, 17), 2.5, 2.5);
            d.poly({QPointF(4, 25), QPointF(11, 18), QPointF(16, 23), QPointF(20, 19), QPointF(26, 24)}, false);
            d.dot(19.5, 15.5, 1.8);
        };
        g["arrow.up.and.down"] = [](GlyphPainter& d) {
            d.line(16, 5, 16, 27);
            d.poly({QPointF(10, 11), QPointF(16, 5), QPointF(22, 11)}, false);
            d.poly({QPointF(10, 21), QPointF(16, 27), QPointF(22, 21)}, false);
        };
        g["square.on.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(19, 19), 9, 9);
            d.p.drawRect(QRectF(4, 4, 14, 14));
        };
        g["scissors"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(9, 23), 4.5, 4.5);
            d.p.drawEllipse(QPointF(23, 23), 4.5, 4.5);
            // The blades cross: the one from the left ring goes to the upper right and the other
            // to the upper left. They meet at x = 16, at about y = 14.3.
            d.line(12, 19.5, 24, 4);
            d.line(20, 19.5, 8, 4);
        };
        g["plus.viewfinder"] = [](GlyphPainter& d) {
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    // The signs choose the corner: (-1, -1) gives (4, 4), and the arms run 6
                    // towards the middle, to (4, 10) and (10, 4). The same line then serves all
                    // four corners.
                    const double cx = 16 + sx * 12, cy = 16 + sy * 12;
                    d.poly({QPointF(cx, cy - sy * 6), QPointF(cx, cy), QPointF(cx - sx * 6, cy)}, false);
                }
            d.line(16, 10, 16, 22);
            d.line(10, 16, 22, 16);
        };
        g["arrow.left.and.right.righttriangle.left.righttriangle.right"] = [](GlyphPainter& d) {
            // The triangles mirror each other about the dashed axis at x = 16: 3 pairs with 29 and
            // 13 with 19.
            d.poly({QPointF(3, 25), QPointF(13, 25), QPointF(13, 8)}, true);
            d.poly({QPointF(29, 25), QPointF(19, 25), QPointF(19, 8)}, true);
            d.dashed([&d] { d.line(16, 3, 16, 29); });
        };
        g["arrow.up.and.down.righttriangle.up.righttriangle.down"] = [](GlyphPainter& d) {
            // Here the axis is y = 16, with 3 paired with 29 and 13 with 19 in height.
            d.poly({QPointF(7, 3), QPointF(7, 13), QPointF(24, 13)}, true);
            d.poly({QPointF(7, 29), QPointF(7, 19), QPointF(24, 19)}, true);
            d.dashed([&d] { d.line(3, 16, 29, 16); });
        };
        g["list.bullet"] = [](GlyphPainter& d) {
            for (double y : {8.0, 16.0, 24.0}) {
                d.dot(6, y, 2);
                d.line(12, y, 28, y);
            }
        };
        g["list.number"] = [](GlyphPainter& d) {
            for (double y : {8.0, 16.0, 24.0}) d.line(12, y, 28, y);
            // The digits 1, 2 and 3 are drawn as strokes beside the three lines rather than as
            // text, so no font is needed and they scale with the box.
            d.line(5, 5, 6.5, 4);
            d.line(6.5, 4, 6.5, 11);
            d.poly({QPointF(4.5, 14), QPointF(6, 12.8), QPointF(8, 14), QPointF(4.5, 19), QPointF(8.5, 19)}, false);
            d.poly({QPointF(4.5, 21.5), QPointF(8, 21.5), QPointF(6, 24), QPointF(8, 25.5), QPointF(6, 27.5),
                    QPointF(4.5, 26.5)},
                   false);
        };
        g["wrench.and.screwdriver"] = [](GlyphPainter& d) {
            // The wrench from top left to bottom right, its jaw open at the top.
            d.line(11, 11, 25, 25);
            d.poly({QPointF(6, 4), QPointF(4, 6), QPointF(4, 10), QPointF(8, 13), QPointF(13, 8), QPointF(10, 4)},
                   false);
            // The screwdriver from top right to bottom left.
            d.line(26, 6, 19, 13);
            d.poly({QPointF(17, 13), QPointF(19, 15), QPointF(10, 24), QPointF(8, 22)}, true);
            d.line(9, 23, 6, 26);
        };
        g["printer"] = [](GlyphPainter& d) {
            d.poly({QPointF(9, 11), QPointF(9, 4), QPointF(23, 4), QPointF(23, 11)}, false);
            d.p.drawRoundedRect(QRectF(4, 11, 24, 11), 2.5, 2.5);
            d.p.drawRect(QRectF(9, 18, 14, 10));
            d.dot(24, 14.5, 1.1);
        };
        g["curlybraces"] = [](GlyphPainter& d) {
            // The right brace is this one mirrored about x = 16, so x values go in pairs that add
            // up to 32: 11 with 21, 8 with 24, 5 with 27.
            d.poly({QPointF(11, 5), QPointF(8, 6.5), QPointF(8, 14), QPointF(5, 16), QPointF(8, 18), QPointF(8, 25.5),
                    QPointF(11, 27)},
                   false);
            d.poly({QPointF(21, 5), QPointF(24, 6.5), QPointF(24, 14), QPointF(27, 16), QPointF(24, 18),
                    QPointF(24, 25.5), QPointF(21, 27)},
                   false);
        };
        g["number"] = [](GlyphPainter& d) {
            // The uprights lean 3 to the left on their way down, and the lower bar sits 1 further
            // left than the upper one to follow the slant.
            d.line(12, 4, 9, 28);
            d.line(23, 4, 20, 28);
            d.line(5, 11, 28, 11);
            d.line(4, 21, 27, 21);
        };
        g["checklist"] = [](GlyphPainter& d) {
            for (double y : {9.0, 23.0}) {
                // The tick is placed from the row's y, 3 down to its corner and 3 up to its end,
                // so it stays level with the line beside it.
                d.poly({QPointF(3, y), QPointF(6, y + 3), QPointF(11, y - 3)}, false);
                d.line(15, y, 29, y);
            }
        };
        g["calendar"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(4, 6, 24, 22), 3, 3);
            d.line(4, 12, 28, 12);
            d.line(10, 3, 10, 8);
            d.line(22, 3, 22, 8);
        };
        g["exclamationmark.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.line(16, 9, 16, 18);
            d.dot(16, 22.5, 1.4);
        };
        // An envelope with a filled badge at its upper right.
        g["envelope.badge"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 9, 22, 16), 2, 2);
            d.poly({QPointF(3.5, 10), QPointF(14, 18), QPointF(24.5, 10)}, false);
            d.dot(26, 8, 4);
        };
        g["paperplane"] = [](GlyphPainter& d) {
            d.poly({QPointF(4, 15), QPointF(28, 5), QPointF(20, 27), QPointF(15, 18)}, true);
            // The fold runs from the notch at (15, 18) to the nose at (28, 5), both corners of the
            // outline.
            d.line(15, 18, 28, 5);
        };
        g["plus.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.line(16, 10, 16, 22);
            d.line(10, 16, 22, 16);
        };
        g["minus.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.line(10, 16, 22, 16);
        };
        // The vector tools: three points joined, a curve through two, a dimension line.
        g["point.3.connected.trianglepath.dotted"] = [](GlyphPainter& d) {
            d.dashed([&d] { d.poly({QPointF(6, 25), QPointF(16, 7), QPointF(26, 25)}, true); });
            for (const QPointF& c : {QPointF(6, 25), QPointF(16, 7), QPointF(26, 25)}) {
                d.p.save();
                // The pen's colour is the ink. The handles keep their outline, and so look 8.2
                // wide instead of 6; drawn last, they cover the dashed corners.
                d.p.setBrush(d.p.pen().color());
                d.p.drawRect(QRectF(c - QPointF(3, 3), QSizeF(6, 6)));
                d.p.restore();
            }
        };
        g["point.bottomleft.forward.to.point.topright.scurvepath"] = [](GlyphPainter& d) {
            QPainterPath s;
            s.moveTo(6, 26);
            // The control points match under a half turn about (16, 16): (20, 26) goes with (12,
            // 6). The S therefore has the same shape at both ends.
            s.cubicTo(20, 26, 12, 6, 26, 6);
            d.p.drawPath(s);
            d.dot(6, 26, 2.6);
            d.dot(26, 6, 2.6);
        };
        g["point.forward.to.point.capsulepath"] = [](GlyphPainter& d) {
            // A radius of 6 is half the height, so the ends are half circles, and the dots at x =
            // 10 and 22 are their centres.
            d.p.drawRoundedRect(QRectF(4, 10, 24, 12), 6, 6);
            d.dot(10, 16, 2.4);
            d.dot(22, 16, 2.4);
        };
        g["lines.measurement.horizontal"] = [](GlyphPainter& d) {
            d.line(4, 8, 4, 24);
            d.line(28, 8, 28, 24);
            d.line(5, 16, 27, 16);
            // The tips at 5 and 27 stop one short of the end bars at 4 and 28.
            d.poly({QPointF(9, 12.5), QPointF(5, 16), QPointF(9, 19.5)}, false);
            d.poly({QPointF(23, 12.5), QPointF(27, 16), QPointF(23, 19.5)}, false);
        };
        g["line.diagonal"] = [](GlyphPainter& d) { d.line(7, 25, 25, 7); };
        g["line.diagonal.arrow"] = [](GlyphPainter& d) {
            d.line(7, 25, 25, 7);
            d.poly({QPointF(15, 7), QPointF(25, 7), QPointF(25, 17)}, false);
        };
        g["questionmark.bubble"] = [](GlyphPainter& d) {
            // The tail belongs to the outline itself, so no line separates it from the bubble.
            d.poly({QPointF(4, 5), QPointF(28, 5), QPointF(28, 22), QPointF(14, 22), QPointF(8, 28), QPointF(8, 22),
                    QPointF(4, 22)},
                   true);
            d.poly({QPointF(12.5, 10.5), QPointF(16, 8.5), QPointF(19.5, 10.5), QPointF(16, 14), QPointF(16, 16)}, false);
            d.dot(16, 19, 1.2);
        };
        g["curlybraces.square"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
            d.poly({QPointF(13, 9), QPointF(11, 10), QPointF(11, 15), QPointF(9, 16), QPointF(11, 17), QPointF(11, 22),
                    QPointF(13, 23)},
                   false);
            d.poly({QPointF(19, 9), QPointF(21, 10), QPointF(21, 15), QPointF(23, 16), QPointF(21, 17), QPointF(21, 22),
                    QPointF(19, 23)},
                   false);
        };
        g["square.grid.3x3"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(4, 4, 24, 24));
            for (double v : {12.0, 20.0}) {
                d.line(v, 4, v, 28);
                d.line(4, v, 28, v);
            }
        };
        g["square.grid.3x3.square.badge.ellipsis"] = [](GlyphPainter& d) {
            d.squares(2, 4, 8, 3);
            for (double x : {19.0, 23.5, 28.0}) d.dot(x, 25, 1.8);
        };
        g["square.on.square.squareshape.controlhandles"] = [](GlyphPainter& d) {
            // The outline of two overlapping squares taken as one shape, without the lines inside.
            // Of its eight corners the six outer ones get a handle; the two inward ones, (12, 12)
            // and (20, 20), do not.
            d.poly({QPointF(4, 12), QPointF(12, 12), QPointF(12, 4), QPointF(28, 4), QPointF(28, 20), QPointF(20, 20),
                    QPointF(20, 28), QPointF(4, 28)},
                   true);
            for (QPointF c : {QPointF(4, 12), QPointF(12, 4), QPointF(28, 4), QPointF(28, 20), QPointF(20, 28), QPointF(4, 28)})
                d.dot(c.x(), c.y(), 2.2);
        };
        g["square.on.square.intersection.dashed"] = [](GlyphPainter& d) {
            d.dashed([&d] {
                d.p.drawRect(QRectF(12, 4, 16, 16));
                d.p.drawRect(QRectF(4, 12, 16, 16));
            });
            d.p.save();
            d.p.setBrush(d.ink);
            // Exactly the overlap of the two dashed squares, 12 to 20 on both axes. Moving either
            // square means working this out again.
            d.p.drawRect(QRectF(12, 12, 8, 8));
            d.p.restore();
        };
        g["square.dashed.inset.filled"] = [](GlyphPainter& d) {
            d.dashed([&d] { d.p.drawRect(QRectF(4, 4, 24, 24)); });
            d.p.save();
            d.p.setBrush(d.ink);
            d.p.drawRect(QRectF(10, 10, 12, 12));
            d.p.restore();
        };
        g["square.grid.3x2"] = [](GlyphPainter& d) {
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c) d.p.drawRect(QRectF(3 + c * 9.5, 8 + r * 9.5, 7, 7));
        };
        g["circle.dotted"] = [](GlyphPainter& d) {
            for (int i = 0; i < 12; ++i) {
                // A dot every 30 degrees. On a radius of 11 their centres are about 5.7 apart, and
                // with a diameter of 3.6 a gap of about 2.1 remains.
                const double a = 2 * pi * i / 12;
                d.dot(16 + 11 * std::cos(a), 16 + 11 * std::sin(a), 1.8);
            }
        };
        g["square.grid.3x3.square"] = [](GlyphPainter& d) {
            d.p.drawRect(QRectF(3, 3, 26, 26));
            d.squares(3, 7, 5, 2);
        };
        g["wand.and.rays"] = [](GlyphPainter& d) {
            d.line(5, 27, 19, 13);
            // The rays stand around (22, 13): the straight ones from 5 to 9 away, the three
            // slanted ones at the corners. The lower left corner has no ray because the wand comes
            // in there.
            d.line(22, 4, 22, 8);
            d.line(22, 18, 22, 22);
            d.line(13, 13, 17, 13);
            d.line(27, 13, 31, 13);
            d.line(16, 7, 18.5, 9.5);
            d.line(28, 7, 25.5, 9.5);
            d.line(28, 19, 25.5, 16.5);
        };
        g["character.cursor.ibeam"] = [](GlyphPainter& d) {
            d.poly({QPointF(3, 26), QPointF(10, 6), QPointF(17, 26)}, false);
            d.line(5.8, 19, 14.2, 19);
            d.line(25, 6, 25, 26);
            d.line(21.5, 5, 28.5, 5);
            d.line(21.5, 27, 28.5, 27);
        };
        g["pencil.and.scribble"] = [](GlyphPainter& d) {
            d.poly({QPointF(21, 3), QPointF(27, 9), QPointF(13, 23), QPointF(6, 24), QPointF(7, 17)}, true);
            d.line(17.5, 6.5, 23.5, 12.5);
            QPainterPath s;
            s.moveTo(4, 29);
            s.cubicTo(10, 25, 14, 31, 19, 28);
            s.cubicTo(22, 26, 25, 27, 28, 29);
            d.p.drawPath(s);
        };
        g["bubble.left.and.text.bubble.right"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 4, 17, 11), 3, 3);
            d.poly({QPointF(6, 15), QPointF(5, 19.5), QPointF(10.5, 15)}, false);
            d.p.drawRoundedRect(QRectF(12, 14, 17, 11), 3, 3);
            d.poly({QPointF(26, 25), QPointF(27, 29.5), QPointF(21.5, 25)}, false);
            d.line(16, 18, 25, 18);
            d.line(16, 21.5, 22, 21.5);
        };
        // Transport symbols of the cut animation, filled in the ink.
        auto filled = [](GlyphPainter& d, const QPolygonF& shape) {
            // Takes the ink from the pen and sets the brush back to none by hand instead of saving
            // the painter. That suits this table, where glyphs start with no brush, and lets
            // outlines drawn afterwards stay hollow. The pen stays on and rounds the corners.
            d.p.setBrush(d.p.pen().color());
            d.p.drawPolygon(shape);
            d.p.setBrush(Qt::NoBrush);
        };
        g["play.fill"] = [filled](GlyphPainter& d) { filled(d, QPolygonF({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)})); };
        g["pause.fill"] = [filled](GlyphPainter& d) {
            // QPolygonF turns the rectangle into a closed polygon, so the bars go through the same
            // helper as the triangle.
            filled(d, QPolygonF(QRectF(8, 6, 5.5, 20)));
            filled(d, QPolygonF(QRectF(18.5, 6, 5.5, 20)));
        };
        for (bool back : {true, false}) {
            const double s = back ? -1 : 1; // mirrored about x = 16
            // Reflects x for the backward symbols, x to 32 - x: 6 becomes 26 and 21 becomes 11.
            // The lambda holds its own copy of s, so it can be stored in the glyphs beyond this
            // loop.
            auto at = [s](double x, double y) { return QPointF(16 + s * (x - 16), y); };
            g[back ? "backward.end.fill" : "forward.end.fill"] = [filled, at](GlyphPainter& d) {
                filled(d, QPolygonF({at(6, 7), at(21, 16), at(6, 25)}));
                filled(d, QPolygonF({at(22, 7), at(26, 7), at(26, 25), at(22, 25)}));
            };
            g[back ? "backward.frame.fill" : "forward.frame.fill"] = [filled, at](GlyphPainter& d) {
                // The first triangle's tip at 17 reaches 2 past the second one's base at 15, so
                // the pair joins into one shape.
                filled(d, QPolygonF({at(4, 8), at(17, 16), at(4, 24)}));
                filled(d, QPolygonF({at(15, 8), at(28, 16), at(15, 24)}));
            };
        }
        g["play.circle"] = [filled](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
            filled(d, QPolygonF({QPointF(12.5, 10), QPointF(22, 16), QPointF(12.5, 22)}));
        };
        g["scope"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 10, 10);
            d.dot(16, 16, 2);
            // Each row is one tick as x0, y0, x1, y1. The ticks run from 14 to 7 away from the
            // centre and so cross the ring at 10. Naming the array type once lets the other rows
            // be plain lists.
            for (const auto& [x0, y0, x1, y1] : {std::array<double, 4>{16, 2, 16, 9}, {16, 23, 16, 30}, {2, 16, 9, 16},
                                                 {23, 16, 30, 16}})
                d.line(x0, y0, x1, y1);
        };
        g["square.stack.3d.up"] = [](GlyphPainter& d) {
            // The two lower sheets show only their front edges, 6 and 12 below those of the top
            // one, whose full outline is drawn last.
            for (double y : {18.0, 12.0}) {
                d.poly({QPointF(4, y + 6), QPointF(16, y + 12), QPointF(28, y + 6)}, false);
            }
            d.poly({QPointF(4, 12), QPointF(16, 6), QPointF(28, 12), QPointF(16, 18)}, true);
        };
        // The design library's status row and filter bar.
        g["gearshape"] = [](GlyphPainter& d) {
            d.gear(16, 16, 12, 9, 8);
            // Lies 0.28 inside the hub ring that gear() has drawn at 3.78. The strokes merge, so
            // the hub looks like one slightly thicker ring.
            d.p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
        };
        g["line.3.horizontal.decrease.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 13, 13);
            // The lines are 14, 9 and 4 long, each centred on x = 16.
            d.line(9, 11, 23, 11);
            d.line(11.5, 16, 20.5, 16);
            d.line(14, 21, 18, 21);
        };
        g["gearshape.2"] = [](GlyphPainter& d) {
            d.gear(12.5, 12.5, 10, 7.5, 8);
            // The centres are about 17 apart and the outer radii add up to 16.2, so the outlines
            // of the two gears do not cross.
            d.gear(24.5, 24.5, 6.2, 4.6, 6);
        };
        // The toolpath views' symbols: status marks, strategy faces and bar controls.
        const auto knockout = [](GlyphPainter& d, const QPainterPath& shape, const QPainterPath& cut) {
            d.p.save();
            d.p.setPen(Qt::NoPen);
            d.p.setBrush(d.ink);
            QPainterPathStroker stroker;
            stroker.setWidth(2.8);
            stroker.setCapStyle(Qt::RoundCap);
            // The mark is given as bare lines, widened to 2.8 by the stroker and cut out of the
            // filled shape. It is a hole, so it works on any background and needs no second
            // colour.
            d.p.drawPath(shape.subtracted(stroker.createStroke(cut)));
            d.p.restore();
        };
        g["checkmark.circle.fill"] = [knockout](GlyphPainter& d) {
            QPainterPath disc, mark;
            disc.addEllipse(QPointF(16, 16), 13, 13);
            mark.moveTo(10, 16.5);
            mark.lineTo(14.5, 21);
            mark.lineTo(22, 11.5);
            knockout(d, disc, mark);
        };
        g["xmark.octagon.fill"] = [knockout](GlyphPainter& d) {
            QPainterPath oct, mark;
            QPolygonF poly;
            for (int i = 0; i < 8; ++i) {
                const double a = pi / 8 + i * pi / 4;
                // The same octagon as in the status symbols, with radius 13.5 and flat sides at
                // the top and bottom; the two are written out separately, so keep them in step.
                poly << QPointF(16 + 13.5 * std::cos(a), 16 + 13.5 * std::sin(a));
            }
            oct.addPolygon(poly);
            oct.closeSubpath();
            mark.moveTo(11, 11);
            mark.lineTo(21, 21);
            mark.moveTo(21, 11);
            mark.lineTo(11, 21);
            knockout(d, oct, mark);
        };
        g["exclamationmark.triangle.fill"] = [knockout](GlyphPainter& d) {
            QPainterPath tri, mark;
            tri.addPolygon(QPolygonF({QPointF(16, 3), QPointF(30, 28), QPointF(2, 28), QPointF(16, 3)}));
            mark.moveTo(16, 12);
            mark.lineTo(16, 19);
            mark.moveTo(16, 23.5);
            // A line of only 0.1 becomes the dot of the mark: with round caps and a width of 2.8
            // it is all but a circle. It has some length so that the stroker has a segment to
            // widen.
            mark.lineTo(16, 23.6);
            knockout(d, tri, mark);
        };
        g["arrow.clockwise"] = [](GlyphPainter& d) {
            QPainterPath arc;
            arc.arcMoveTo(QRectF(5, 5, 22, 22), 70);
            // A negative sweep goes clockwise: from 70 degrees round to 130, leaving a gap of 60
            // at the top. The head sits at the starting end, near (19.8, 5.7).
            arc.arcTo(QRectF(5, 5, 22, 22), 70, -300);
            d.p.drawPath(arc);
            d.poly({QPointF(14, 2.5), QPointF(19, 5.8), QPointF(15, 10)}, false);
        };
        g["arrow.clockwise.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 13, 13);
            QPainterPath arc;
            arc.arcMoveTo(QRectF(10, 10, 12, 12), 70);
            // A smaller arc of radius 6 inside the ring, with a gap of 70 degrees from 70 to 140.
            arc.arcTo(QRectF(10, 10, 12, 12), 70, -290);
            d.p.drawPath(arc);
            d.poly({QPointF(15, 7.5), QPointF(18.5, 10), QPointF(15.5, 13)}, false);
        };
        g["arrow.triangle.2.circlepath"] = [](GlyphPainter& d) {
            QPainterPath a, b;
            a.arcMoveTo(QRectF(5, 5, 22, 22), 20);
            // Two arcs of 140 degrees, from 20 to 160 and from 200 to 340, leave gaps of 40 at the
            // left and right for the heads. The whole glyph looks the same after half a turn,
            // heads included.
            a.arcTo(QRectF(5, 5, 22, 22), 20, 140);
            b.arcMoveTo(QRectF(5, 5, 22, 22), 200);
            b.arcTo(QRectF(5, 5, 22, 22), 200, 140);
            d.p.drawPath(a);
            d.p.drawPath(b);
            d.poly({QPointF(1.5, 12), QPointF(5.5, 17), QPointF(9.5, 12)}, false);
            d.poly({QPointF(22.5, 20), QPointF(26.5, 15), QPointF(30.5, 20)}, false);
        };
        g["lightbulb.fill"] = [](GlyphPainter& d) {
            d.p.save();
            d.p.setBrush(d.ink);
            d.p.drawEllipse(QPointF(16, 12), 8.5, 8.5);
            // The base overlaps the bulb, which reaches down to 20.5, so the two fills join into
            // one shape.
            d.p.drawRect(QRectF(12, 18, 8, 5));
            d.p.restore();
            d.line(12.5, 26, 19.5, 26);
            d.line(13.5, 29, 18.5, 29);
        };
        g["lock.fill"] = [](GlyphPainter& d) {
            QPainterPath shackle;
            shackle.moveTo(10.5, 15);
            shackle.lineTo(10.5, 10);
            shackle.arcTo(QRectF(10.5, 4.5, 11, 11), 180, -180);
            shackle.lineTo(21.5, 15);
            // Drawn before the brush is set. A brush would fill the inside of the shackle, because
            // a fill closes an open path.
            d.p.drawPath(shackle);
            d.p.save();
            d.p.setBrush(d.ink);
            d.p.drawRoundedRect(QRectF(7, 14.5, 18, 14), 2.5, 2.5);
            d.p.restore();
        };
        g["nosign"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            // The ends are 8.5 from the centre on both axes, about 12 along the diagonal, and so
            // lie on the ring.
            d.line(7.5, 24.5, 24.5, 7.5);
        };
        g["ellipsis.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 13, 13);
            d.dot(10, 16, 1.8);
            d.dot(16, 16, 1.8);
            d.dot(22, 16, 1.8);
        };
        g["rays"] = [](GlyphPainter& d) {
            d.dot(16, 16, 3);
            for (int i = 0; i < 8; ++i) {
                const double a = i * pi / 4;
                // Spokes every 45 degrees, from 7 to 13 away from the centre. The first goes from
                // (23, 16) to (29, 16), and the dot of radius 3 stays clear of them.
                d.line(16 + 7 * std::cos(a), 16 + 7 * std::sin(a), 16 + 13 * std::cos(a), 16 + 13 * std::sin(a));
            }
        };
        g["list.bullet.rectangle"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
            for (double y : {11.5, 16.0, 20.5}) {
                d.dot(8.5, y, 1.4);
                d.line(12, y, 24, y);
            }
        };
        g["square.3.layers.3d"] = [](GlyphPainter& d) {
            // Each sheet is 10 high and 7 below the one before, so they overlap by 3 and the last
            // ends at y = 28. All are drawn whole, one seen through the next.
            for (double y : {4.0, 11.0, 18.0})
                d.poly({QPointF(16, y), QPointF(28, y + 5), QPointF(16, y + 10), QPointF(4, y + 5)}, true);
        };
        g["circle.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 12, 12);
            d.p.drawEllipse(QPointF(16, 16), 5, 5);
        };
        g["square.dashed"] = [](GlyphPainter& d) { d.dashed([&] { d.p.drawRect(QRectF(6, 6, 20, 20)); }); };
        g["square.fill"] = [](GlyphPainter& d) {
            d.p.save();
            d.p.setBrush(d.ink);
            d.p.drawRoundedRect(QRectF(6, 6, 20, 20), 2, 2);
            d.p.restore();
        };
        g["mountain.2"] = [](GlyphPainter& d) {
            d.poly({QPointF(2, 26), QPointF(11, 10), QPointF(17, 20), QPointF(21, 14), QPointF(30, 26)}, true);
        };
        g["mountain.2.fill"] = [](GlyphPainter& d) {
            d.p.save();
            d.p.setBrush(d.ink);
            // The same corners as the outlined mountains; the closed polygon takes the brush, so
            // an edit belongs in both.
            d.poly({QPointF(2, 26), QPointF(11, 10), QPointF(17, 20), QPointF(21, 14), QPointF(30, 26)}, true);
            d.p.restore();
        };
        // The cloud files views' symbols.
        g["cloud"] = [](GlyphPainter& d) {
            QPainterPath cloud;
            cloud.moveTo(9, 25);
            cloud.cubicTo(3, 25, 1.5, 16.5, 7.5, 15.5);
            cloud.cubicTo(7.5, 8, 16, 5, 19.5, 10.5);
            cloud.cubicTo(23, 7.5, 28.5, 10.5, 27.5, 15.5);
            cloud.cubicTo(32, 17, 31, 25, 25, 25);
            // Adds the straight base from (25, 25) back to (9, 25).
            cloud.closeSubpath();
            d.p.drawPath(cloud);
        };
        g["exclamationmark.circle.fill"] = [knockout](GlyphPainter& d) {
            QPainterPath disc, mark;
            disc.addEllipse(QPointF(16, 16), 13, 13);
            mark.moveTo(16, 9);
            mark.lineTo(16, 18);
            mark.moveTo(16, 22.5);
            // The same short line as in the warning triangle, widened into a round dot.
            mark.lineTo(16, 22.6);
            knockout(d, disc, mark);
        };
        g["externaldrive"] = [](GlyphPainter& d) {
            d.p.drawRoundedRect(QRectF(3, 10, 26, 13), 3, 3);
            d.line(3.5, 17, 28.5, 17);
            d.dot(24, 20, 1.3);
        };
        g["externaldrive.badge.exclamationmark"] = [](GlyphPainter& d) {
            // Narrower than the plain drive, ending at x = 22, to leave the right side free for
            // the mark at 27.
            d.p.drawRoundedRect(QRectF(2, 12, 20, 11), 3, 3);
            d.dot(17.5, 19.5, 1.2);
            d.line(27, 6, 27, 17);
            d.dot(27, 22, 1.5);
        };
        // Copies the finished wifi drawing into this glyph, so it must come after that entry; at()
        // throws if the name is not in the table yet.
        g["wifi.slash"] = [wifi = g.at("wifi")](GlyphPainter& d) {
            wifi(d);
            d.line(5, 4, 27, 28);
        };
        g["dot.radiowaves.left.and.right"] = [](GlyphPainter& d) {
            d.dot(16, 16, 2.6);
            for (double r : {6.5, 11.5})
                for (double start : {135.0, -45.0}) {
                    QPainterPath arc;
                    // A quarter turn from 135 degrees faces left and one from -45 faces right.
                    // Each arc is its own path, so no line joins the two sides.
                    arc.arcMoveTo(QRectF(16 - r, 16 - r, 2 * r, 2 * r), start);
                    arc.arcTo(QRectF(16 - r, 16 - r, 2 * r, 2 * r), start, 90);
                    d.p.drawPath(arc);
                }
        };
        g["arrow.up.circle"] = [](GlyphPainter& d) {
            d.p.drawEllipse(QPointF(16, 16), 13, 13);
            d.line(16, 23, 16, 9.5);
            d.poly({QPointF(10.5, 15), QPointF(16, 9.5), QPointF(21.5, 15)}, false);
        };
        g["chevron.left.forwardslash.chevron.right"] = [](GlyphPainter& d) {
            d.poly({QPointF(9, 9), QPointF(2.5, 16), QPointF(9, 23)}, false);
            d.poly({QPointF(23, 9), QPointF(29.5, 16), QPointF(23, 23)}, false);
            d.line(18.5, 7, 13.5, 25);
        };
        // Runs last, so a name it sets replaces an entry of the same name from above.
        addStatusGlyphs(g);
        return g;
    }();
    return table;
}

// Stands in for a name without a drawing, so an unknown symbol shows as a rounded square instead
// of an empty spot.
void drawPlaceholder(GlyphPainter& d) { d.p.drawRoundedRect(QRectF(7, 7, 18, 18), 4, 4); }

// The ink of an icon painted now: the fixed tint, or the application
// palette's button text, in its disabled form for a disabled button.
QColor inkFor(const std::optional<QColor>& tint, QIcon::Mode mode) {
    // Read at every painting and not kept, so an icon without a tint takes on a changed
    // application palette at its next repaint.
    const QPalette palette = QGuiApplication::palette();
    if (tint) {
        if (mode != QIcon::Disabled) return *tint;
        QColor dim = *tint;
        // Dims by the tint's own alpha: an opaque tint goes to 0.4 and one at 0.5 to 0.2. A tinted
        // icon has no separate look when selected.
        dim.setAlphaF(dim.alphaF() * 0.4f);
        return dim;
    }
    if (mode == QIcon::Disabled) return palette.color(QPalette::Disabled, QPalette::ButtonText);
    // A selected item is painted on the highlight colour, where the ordinary button text could be
    // hard to see.
    if (mode == QIcon::Selected) return palette.color(QPalette::Active, QPalette::HighlightedText);
    return palette.color(QPalette::Active, QPalette::ButtonText);
}

// Lets a QIcon draw its symbol afresh at the size and in the state asked for, instead of holding
// bitmaps. It stores the name and the tint; the colour is settled by inkFor() at the time of
// painting, and all drawing ends up in drawSymbol().
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(std::string symbol, std::optional<QColor> tint) : symbol_(std::move(symbol)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const double side = std::min(rect.width(), rect.height());
        // Takes the largest square that fits and centres it: a rectangle of 40 by 24 at the origin
        // gives a box of 24 at (8, 0). side is a double, so an odd remainder is halved exactly.
        const QRectF box(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        drawSymbol(*painter, symbol_, box, inkFor(tint_, mode));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new QPixmap has undefined contents, so it is cleared before the strokes are drawn over
        // it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Renders with more pixels and then labels them: 16 by 16 at a scale of 2 gives 32 by 32
        // pixels that still measure 16 by 16 on screen.
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    // Any size can be drawn, so the one asked for is the one given.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // QIcon calls this when it needs an engine of its own; the new one belongs to the caller and
    // shares nothing with this one.
    QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, tint_); }
    QString key() const override { return QStringLiteral("QuarnSymbol"); }
    QString iconName() override { return QString::fromStdString(symbol_); }

private:
    std::string symbol_;
    // Empty means that the colour follows the application palette.
    std::optional<QColor> tint_;
};

} // namespace

// Tells a caller beforehand whether drawSymbol() would draw the symbol or fall back to the
// placeholder.
bool hasSymbolGlyph(const std::string& symbol) { return glyphs().contains(symbol); }

void drawSymbol(QPainter& painter, const std::string& symbol, const QRectF& box, const QColor& ink) {
    // An empty box would make the scale 0 and the pen width below a division by zero. Only the
    // width sets the scale, so the glyph comes out square whatever the box's height.
    if (box.width() <= 0) return;
    const double scale = box.width() / 32.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves first and scales second, so that the glyph's (0, 0) lands on the box's corner and its
    // 32 units span the width.
    painter.translate(box.topLeft());
    painter.scale(scale, scale);
    // At least about one device pixel, so that small icons keep their ink.
    const double width = std::max(2.2, 1.1 / scale);
    // The width is in box units and is scaled with the drawing. From 16 up it stays 2.2, which is
    // 1.1 at size 16 and 2.2 at 32. Below that the second value takes over: at size 10 the scale
    // is 0.3125 and the pen 3.52, again 1.1 as drawn.
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    GlyphPainter d{painter, ink, width};
    // find() leaves the shared table untouched when the name is missing, and the placeholder is
    // drawn instead.
    if (const auto it = glyphs().find(symbol); it != glyphs().end()) it->second(d);
    else drawPlaceholder(d);
    // Undoes the move, the scaling, the pen and the brush, along with anything a glyph left
    // changed, so the caller's painter is as it was.
    painter.restore();
}

// The QIcon takes over the engine and deletes it.
QIcon symbolIcon(const std::string& symbol) { return QIcon(new SymbolIconEngine(symbol, std::nullopt)); }

// The tint is fixed in the icon and does not follow the palette; only the disabled state changes
// it.
QIcon tintedSymbolIcon(const std::string& symbol, const QColor& tint) {
    return QIcon(new SymbolIconEngine(symbol, tint));
}

} // namespace quarn
