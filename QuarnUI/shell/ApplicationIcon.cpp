/*
 * Renders the SVG mark into one transparent square pixmap per size and gathers them in a single
 * QIcon.
 */
#include "QuarnUI/shell/ApplicationIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quarn {

QIcon applicationIcon() {
    QSvgRenderer renderer(applicationIconSvg());
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // Ends painting before the icon takes the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace quarn
