#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace quarn {

// Fusion, with room for a menu button's arrow: a tool button or push button
// with a menu draws its text clear of the arrow instead of under it; and with
// check box and radio button rims that stand out from the window in either
// scheme (Fusion's are a shade of the window itself); and a segmented
// control's chosen segment filled in the accent.
class ApplicationStyle : public QProxyStyle {
public:
    ApplicationStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    // The rim of an enabled check box or radio button: the text colour mixed
    // into the window's, far enough for a 3:1 contrast against the window.
    static QColor indicatorRim(const QPalette& palette);
    // The fill of a segmented control's chosen segment, 3:1 or more from the
    // button fill of the others, and the text drawn on it.
    static QColor chosenSegmentFill(const QPalette& palette);
    static QColor chosenSegmentText(const QPalette& palette);

private:
    // The width kept free beside the text for the arrow.
    int arrowRoom(const QStyleOption* option, const QWidget* widget) const;
};

} // namespace quarn
