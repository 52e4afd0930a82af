#pragma once

#include <QProxyStyle>

namespace quarn {

// Fusion, with room for a menu button's arrow: a tool button or push button
// with a menu draws its text clear of the arrow instead of under it.
class ApplicationStyle : public QProxyStyle {
public:
    ApplicationStyle();
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    // The width kept free beside the text for the arrow.
    int arrowRoom(const QStyleOption* option, const QWidget* widget) const;
};

} // namespace quarn
