#include "QuarnUI/shell/ApplicationStyle.h"

#include <QStyleFactory>
#include <QStyleOption>

namespace quarn {

namespace {

// A tool button whose arrow Fusion draws in its bottom right corner, over the
// text unless the text is moved aside: an instant or delayed menu, with text.
bool arrowInCorner(const QStyleOptionToolButton& tool) {
    return (tool.features & QStyleOptionToolButton::HasMenu) && !(tool.features & QStyleOptionToolButton::MenuButtonPopup) &&
           tool.toolButtonStyle != Qt::ToolButtonIconOnly && !tool.text.isEmpty();
}

bool pushWithMenu(const QStyleOptionButton& button) {
    return (button.features & QStyleOptionButton::HasMenu) && !button.text.isEmpty();
}

// The label's rectangle with the arrow's room taken off its trailing side.
QRect besideArrow(QRect rect, int room, Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft ? rect.adjusted(room, 0, 0, 0) : rect.adjusted(0, 0, -room, 0);
}

} // namespace

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int ApplicationStyle::arrowRoom(const QStyleOption* option, const QWidget* widget) const {
    // Half the indicator's metric: the arrow is drawn about that wide, and the
    // text keeps as much again clear of it.
    return pixelMetric(PM_MenuButtonIndicator, option, widget) / 2;
}

QSize ApplicationStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_ToolButton)
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); tool && arrowInCorner(*tool))
            s.rwidth() += arrowRoom(option, widget);
    if (type == CT_PushButton)
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && pushWithMenu(*button))
            s.rwidth() += arrowRoom(option, widget);
    return s;
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_ToolButtonLabel)
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); tool && arrowInCorner(*tool)) {
            QStyleOptionToolButton moved = *tool;
            moved.rect = besideArrow(tool->rect, arrowRoom(option, widget), tool->direction);
            QProxyStyle::drawControl(element, &moved, painter, widget);
            return;
        }
    if (element == CE_PushButtonLabel)
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && pushWithMenu(*button)) {
            QStyleOptionButton moved = *button;
            moved.rect = besideArrow(button->rect, arrowRoom(option, widget), button->direction);
            QProxyStyle::drawControl(element, &moved, painter, widget);
            return;
        }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace quarn
