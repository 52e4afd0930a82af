#include "QuarnUI/shell/ViewStyle.h"

#include <algorithm>
#include <map>

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QScrollArea>
#include <QString>

namespace quarn {

namespace {

// Point sizes relative to the body text, as the desktop's text styles scale.
double textStyleScale(ViewStyle::TextStyle style) {
    switch (style) {
    case ViewStyle::TextStyle::caption: return 10.0 / 13.0;
    case ViewStyle::TextStyle::caption2: return 10.0 / 13.0;
    case ViewStyle::TextStyle::callout: return 12.0 / 13.0;
    case ViewStyle::TextStyle::body: return 1.0;
    case ViewStyle::TextStyle::headline: return 1.0;
    }
    return 1.0;
}

// Freedesktop names for the symbols the views use.
const std::map<QString, QString>& themeNames() {
    static const std::map<QString, QString> names = {
        {"xmark", "window-close"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"info.circle", "dialog-information"},
        {"checkmark.circle", "emblem-ok"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.uturn.forward", "edit-redo"},
        {"doc", "text-x-generic"},
        {"folder", "folder"},
        {"square.and.arrow.down", "document-save"},
    };
    return names;
}

// A plain mark for symbols the theme lacks, so a symbol never renders empty.
QIcon drawnSymbol(const QString& name, const QColor& tint) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(tint, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (name == "xmark") {
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
    } else if (name.startsWith("exclamationmark")) {
        QPainterPath triangle;
        triangle.moveTo(16, 4);
        triangle.lineTo(29, 28);
        triangle.lineTo(3, 28);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(16, 12), QPointF(16, 19));
        p.drawPoint(QPointF(16, 24));
    } else if (name.startsWith("arrow.uturn")) {
        // A hook bending back, its head on the side the arrow points to.
        const bool back = name.endsWith("backward");
        QPainterPath hook;
        hook.moveTo(back ? 26 : 6, 26);
        hook.lineTo(back ? 26 : 6, 16);
        hook.arcTo(QRectF(back ? 10 : 6, 8, 16, 16), back ? 0 : 180, back ? 90 : -90);
        hook.lineTo(back ? 6 : 26, 8);
        p.drawPath(hook);
        const double tip = back ? 6 : 26;
        const double dir = back ? 1 : -1;
        p.drawLine(QPointF(tip, 8), QPointF(tip + dir * 6, 2));
        p.drawLine(QPointF(tip, 8), QPointF(tip + dir * 6, 14));
    } else {
        p.drawEllipse(QRectF(5, 5, 22, 22));
    }
    return QIcon(pixmap);
}

} // namespace

QFont ViewStyle::font(TextStyle style, const QFont& base, bool semibold) {
    QFont f = base;
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    f.setPointSizeF(std::max(6.0, size * textStyleScale(style)));
    if (semibold || style == TextStyle::headline) f.setWeight(QFont::DemiBold);
    return f;
}

QColor ViewStyle::secondary(const QPalette& palette, double opacity) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(static_cast<float>(std::clamp(secondaryAlpha * opacity, 0.0, 1.0)));
    return c;
}

QColor ViewStyle::accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QIcon ViewStyle::symbol(const QString& name, const QColor& tint) {
    if (name.isEmpty()) return {};
    const auto found = themeNames().find(name);
    if (found != themeNames().end() && QIcon::hasThemeIcon(found->second)) return QIcon::fromTheme(found->second);
    return drawnSymbol(name, tint);
}

QScrollArea* ViewStyle::columnScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace quarn
