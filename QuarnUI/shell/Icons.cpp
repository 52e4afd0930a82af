#include "QuarnUI/shell/Icons.h"

#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quarn {

namespace {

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
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 96), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
        for (QPointF c : {QPointF(6, 6), QPointF(18, 6), QPointF(6, 18)}) p.drawRect(QRectF(c, QSizeF(8, 8)));
        p.drawPoint(QPointF(22, 22));
    } else if (symbol == "arrow.uturn.backward" || symbol == "arrow.uturn.forward") {
        QPainterPath path;
        const bool back = symbol == "arrow.uturn.backward";
        path.moveTo(back ? 22 : 10, 24);
        path.cubicTo(back ? 30 : 2, 18, back ? 24 : 8, 10, 16, 10);
        path.lineTo(back ? 8 : 24, 10);
        p.drawPath(path);
        p.drawLine(QPointF(back ? 8 : 24, 10), QPointF(back ? 13 : 19, 5));
        p.drawLine(QPointF(back ? 8 : 24, 10), QPointF(back ? 13 : 19, 15));
    } else {
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 4, 4);
    }
    return QIcon(pm);
}

} // namespace

QIcon symbolIcon(const std::string& symbol) {
    auto it = themeNames().find(symbol);
    if (it != themeNames().end() && QIcon::hasThemeIcon(it->second)) return QIcon::fromTheme(it->second);
    return drawnIcon(symbol);
}

} // namespace quarn
