/*
 * Turns a symbol name into an icon, preferring the desktop's icon theme and falling back to a
 * small line drawing. symbolIcon() looks the name up in a fixed table of theme names and uses the
 * theme only if it really has that icon. Otherwise drawnIcon() paints the symbol, and a name it
 * doesn't know becomes a rounded square. No icon is cached here, so each drawn one is painted anew
 * per call.
 */
#include "QuarnUI/shell/Icons.h"

#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quarn {

namespace {

// Built once, on the first call. Several symbols may share a theme name, as "sparkles" and
// "wand.and.stars" do. A symbol missing from the table, such as "cnc" or "laser", is always drawn.
// An entry here doesn't imply a drawing below: "photo" has none and ends as the rounded square
// without a theme icon.
const std::map<std::string, const char*>& themeNames() {
    static const std::map<std::string, const char*> names{
        {"sidebar.left", "view-left-pane"},       {"sidebar.right", "view-right-pane"},
        {"arrow.uturn.backward", "edit-undo"},    {"arrow.uturn.forward", "edit-redo"},
        {"grid", "view-grid"},                    {"ruler", "measure"},
        {"square.and.arrow.down", "document-save"}, {"trash", "edit-delete"},
        {"plus.square.on.square", "edit-copy"},   {"qrcode", "view-barcode-qr"},
        {"sparkles", "tools-wizard"},             {"books.vertical", "folder-documents"},
        {"cube", "cube"},                         {"photo", "image-x-generic"},
        {"cursorarrow", "edit-select"},           {"rectangle", "draw-rectangle"},
        {"circle", "draw-circle"},                {"oval", "draw-ellipse"},
        {"hexagon", "draw-polygon"},              {"scribble", "draw-polyline"},
        {"textformat", "draw-text"},              {"star", "draw-star"},
        {"wand.and.stars", "tools-wizard"},       {"doc.on.doc", "edit-copy"},
        {"checkmark", "object-select"},           {"eye", "view-visible"},
        {"eye.slash", "view-hidden"},
    };
    return names;
}

// A simple drawn glyph so that every button shows something on a bare desktop.
QIcon drawnIcon(const std::string& symbol) {
    // All coordinates below are in this 32 by 32 square, with its centre at (16, 16) and y growing
    // downwards.
    QPixmap pm(32, 32);
    // A new pixmap has undefined content, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 96), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Shapes stay outlines unless a branch sets a brush itself.
    p.setBrush(Qt::NoBrush);
    if (symbol == "rectangle") {
        p.drawRect(QRectF(6, 9, 20, 14));
    } else if (symbol == "circle") {
        p.drawEllipse(QPointF(16, 16), 10, 10);
    } else if (symbol == "oval") {
        p.drawEllipse(QPointF(16, 16), 12, 8);
    } else if (symbol == "hexagon") {
        p.drawPolygon(QPolygonF({QPointF(16, 5), QPointF(26, 10.5), QPointF(26, 21.5), QPointF(16, 27),
                                 QPointF(6, 21.5), QPointF(6, 10.5)}));
    } else if (symbol == "star") {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between radius 11 for the tips and 5 for the
            // notches. Starting at minus 90 degrees puts the first tip straight up: i = 0 gives
            // (16, 5), and i = 5 gives the notch at the bottom, (16, 21).
            const double r = i % 2 ? 5 : 11, a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(16 + r * std::cos(a), 16 + r * std::sin(a));
        }
        p.drawPolygon(star);
    } else if (symbol == "textformat") {
        QFont f("DejaVu Sans", 15, QFont::Bold);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "Aa");
    } else if (symbol == "cursorarrow") {
        p.drawPolygon(QPolygonF({QPointF(10, 5), QPointF(10, 25), QPointF(15, 20), QPointF(19, 27), QPointF(22, 25),
                                 QPointF(18, 19), QPointF(25, 19)}));
    } else if (symbol == "sidebar.left" || symbol == "sidebar.right") {
        p.drawRoundedRect(QRectF(5, 7, 22, 18), 3, 3);
        // The divider stands 7 units in from the near edge of the frame, which spans 5 to 27: 12
        // for the left side, 20 for the right.
        const double x = symbol == "sidebar.left" ? 12 : 20;
        p.drawLine(QPointF(x, 7), QPointF(x, 25));
    } else if (symbol == "trash") {
        p.drawRect(QRectF(9, 10, 14, 16));
        p.drawLine(QPointF(6, 10), QPointF(26, 10));
        p.drawLine(QPointF(13, 6), QPointF(19, 6));
    } else if (symbol == "plus.square.on.square") {
        p.drawRect(QRectF(6, 10, 14, 14));
        p.drawRect(QRectF(12, 6, 14, 14));
    } else if (symbol == "qrcode") {
        // Three corners get a square; the fourth gets only a dot, in the middle of the space a
        // square would take there.
        for (QPointF c : {QPointF(6, 6), QPointF(18, 6), QPointF(6, 18)}) p.drawRect(QRectF(c, QSizeF(8, 8)));
        p.drawPoint(QPointF(22, 22));
    } else if (symbol == "arrow.uturn.backward" || symbol == "arrow.uturn.forward") {
        QPainterPath path;
        // One drawing serves both directions. Each pair of x values adds up to 32, as 22 and 10 or
        // 8 and 24 do, which mirrors the arrow about the centre line; change both halves of a pair
        // together.
        const bool back = symbol == "arrow.uturn.backward";
        path.moveTo(back ? 22 : 10, 24);
        path.cubicTo(back ? 30 : 2, 18, back ? 24 : 8, 10, 16, 10);
        path.lineTo(back ? 8 : 24, 10);
        p.drawPath(path);
        p.drawLine(QPointF(back ? 8 : 24, 10), QPointF(back ? 13 : 19, 5));
        p.drawLine(QPointF(back ? 8 : 24, 10), QPointF(back ? 13 : 19, 15));
    } else if (symbol == "grid") {
        for (double v : {8.0, 16.0, 24.0}) {
            p.drawLine(QPointF(v, 5), QPointF(v, 27));
            p.drawLine(QPointF(5, v), QPointF(27, v));
        }
    } else if (symbol == "ruler") {
        p.drawRect(QRectF(4, 11, 24, 10));
        // The ticks at 14 and 24 reach 6 units down, the others 4. Comparing doubles for equality
        // works because the values are the same exact literals.
        for (double x : {9.0, 14.0, 19.0, 24.0}) p.drawLine(QPointF(x, 11), QPointF(x, x == 14.0 || x == 24.0 ? 17 : 15));
    } else if (symbol == "point.topleft.down.to.point.bottomright.curvepath") {
        QPainterPath path;
        path.moveTo(7, 7);
        path.cubicTo(28, 8, 4, 24, 25, 25);
        p.drawPath(path);
        // Fills the two end dots; set after the curve, which would otherwise be filled as well.
        p.setBrush(QColor(90, 90, 96));
        p.drawEllipse(QPointF(7, 7), 2.5, 2.5);
        p.drawEllipse(QPointF(25, 25), 2.5, 2.5);
    } else if (symbol == "arrow.up.left.and.down.right.magnifyingglass") {
        p.drawEllipse(QPointF(14, 14), 8, 8);
        p.drawLine(QPointF(20, 20), QPointF(27, 27));
        p.drawLine(QPointF(11, 11), QPointF(17, 17));
    } else if (symbol == "square.and.arrow.down") {
        p.drawPolyline(QPolygonF({QPointF(10, 14), QPointF(6, 14), QPointF(6, 27), QPointF(26, 27), QPointF(26, 14),
                                  QPointF(22, 14)}));
        p.drawLine(QPointF(16, 4), QPointF(16, 21));
        p.drawPolyline(QPolygonF({QPointF(11, 16), QPointF(16, 21), QPointF(21, 16)}));
    } else if (symbol == "cnc") {
        p.drawRect(QRectF(12, 4, 8, 6));
        p.drawPolygon(QPolygonF({QPointF(13, 10), QPointF(19, 10), QPointF(19, 18), QPointF(16, 23), QPointF(13, 18)}));
        p.drawLine(QPointF(4, 27), QPointF(28, 27));
    } else if (symbol == "laser") {
        p.drawRect(QRectF(10, 4, 12, 8));
        // Only the beam is red, so the pen goes back to grey before the base line is drawn.
        p.setPen(QPen(QColor(220, 60, 40), 2.2));
        p.drawLine(QPointF(16, 12), QPointF(16, 24));
        p.setPen(QPen(QColor(90, 90, 96), 2.2));
        p.drawLine(QPointF(4, 27), QPointF(28, 27));
    } else if (symbol == "sparkles" || symbol == "wand.and.stars") {
        QPolygonF star;
        for (int i = 0; i < 8; ++i) {
            // Eight points, 45 degrees apart, alternate between radius 10 and 3, which makes a
            // star with four tips. The first tip points right, at (26, 16).
            const double r = i % 2 ? 3 : 10, a = i * M_PI / 4;
            star << QPointF(16 + r * std::cos(a), 16 + r * std::sin(a));
        }
        p.drawPolygon(star);
    } else if (symbol == "books.vertical") {
        p.drawRect(QRectF(6, 6, 6, 21));
        p.drawRect(QRectF(13, 6, 6, 21));
        p.drawLine(QPointF(21, 8), QPointF(27, 26));
    } else if (symbol == "cube") {
        p.drawPolygon(QPolygonF({QPointF(16, 5), QPointF(27, 10), QPointF(27, 22), QPointF(16, 27), QPointF(5, 22),
                                 QPointF(5, 10)}));
        // These edges meet at (16, 15) inside the six-sided outline and turn it into a cube seen
        // from above.
        p.drawPolyline(QPolygonF({QPointF(5, 10), QPointF(16, 15), QPointF(27, 10)}));
        p.drawLine(QPointF(16, 15), QPointF(16, 27));
    } else if (symbol == "scribble") {
        p.drawPolyline(QPolygonF({QPointF(5, 24), QPointF(11, 8), QPointF(18, 22), QPointF(27, 7)}));
    } else {
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 4, 4);
    }
    return QIcon(pm);
}

} // namespace

QIcon symbolIcon(const std::string& symbol) {
    auto it = themeNames().find(symbol);
    // The theme is asked first because fromTheme() gives an empty icon for a name it lacks, which
    // would leave a button blank.
    if (it != themeNames().end() && QIcon::hasThemeIcon(it->second)) return QIcon::fromTheme(it->second);
    return drawnIcon(symbol);
}

} // namespace quarn
