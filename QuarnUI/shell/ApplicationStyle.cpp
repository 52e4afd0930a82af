#include "QuarnUI/shell/ApplicationStyle.h"

#include <QStyleFactory>
#include <QStyleOption>

namespace quarn {

namespace {

// A button with a menu whose arrow Fusion draws where its text can reach: a
// push button, or a tool button with an instant or delayed menu (Fusion puts
// that arrow in the bottom right corner) showing its text.
bool arrowBesideText(const QStyleOption* option) {
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
        return (tool->features & QStyleOptionToolButton::HasMenu) &&
               !(tool->features & QStyleOptionToolButton::MenuButtonPopup) &&
               tool->toolButtonStyle != Qt::ToolButtonIconOnly && !tool->text.isEmpty();
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
        return (button->features & QStyleOptionButton::HasMenu) && !button->text.isEmpty();
    return false;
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
    if ((type == CT_ToolButton || type == CT_PushButton) && arrowBesideText(option))
        s.rwidth() += arrowRoom(option, widget);
    return s;
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element == CE_ToolButtonLabel && arrowBesideText(option)) {
        QStyleOptionToolButton moved = *qstyleoption_cast<const QStyleOptionToolButton*>(option);
        moved.rect = besideArrow(moved.rect, arrowRoom(option, widget), moved.direction);
        QProxyStyle::drawControl(element, &moved, painter, widget);
    } else if (element == CE_PushButtonLabel && arrowBesideText(option)) {
        QStyleOptionButton moved = *qstyleoption_cast<const QStyleOptionButton*>(option);
        moved.rect = besideArrow(moved.rect, arrowRoom(option, widget), moved.direction);
        QProxyStyle::drawControl(element, &moved, painter, widget);
    } else {
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

} // namespace quarn
