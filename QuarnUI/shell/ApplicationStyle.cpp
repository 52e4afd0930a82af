#include "QuarnUI/shell/ApplicationStyle.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include "QuarnKit/Forms/SRGBColor.h"
#include "QuarnKit/Widgets/FormStyling.h"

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

// Fusion keeps the highlight rim of keyboard focus; a disabled control keeps
// its faint one.
bool ownRim(const QStyleOption* option) {
    const QStyle::State state = option->state;
    if (!(state & QStyle::State_Enabled)) return false;
    return !((state & QStyle::State_HasFocus) && (state & QStyle::State_KeyboardFocusChange));
}

// The chosen segment of a segmented control, enabled: drawn filled. A
// disabled one keeps Fusion's look, as inactive controls are exempt.
bool chosenSegment(const QStyleOption* option, const QWidget* widget) {
    const QStyle::State state = option->state;
    return (state & QStyle::State_On) && (state & QStyle::State_Enabled) && isSegment(widget);
}

SRGBColor srgb(const QColor& c) { return {c.redF(), c.greenF(), c.blueF()}; }

} // namespace

QColor ApplicationStyle::chosenSegmentFill(const QPalette& palette) {
    // The accent where it stands 3:1 from the button (the light scheme);
    // on a dark button the link blue, which is lighter. Fusion draws the
    // others a little lighter than the button colour: a margin for that.
    constexpr double goal = 3.4;
    const SRGBColor button = srgb(palette.color(QPalette::Button));
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link})
        if (srgb(palette.color(role)).contrast(button) >= goal) return palette.color(role);
    return palette.color(QPalette::ButtonText);
}

QColor ApplicationStyle::chosenSegmentText(const QPalette& palette) {
    const SRGBColor fill = srgb(chosenSegmentFill(palette));
    if (fill.contrast(SRGBColor::white()) >= fill.contrast(SRGBColor::black())) return Qt::white;
    // The scheme's darker ink: the window of a dark scheme, the text of a light one.
    const QColor window = palette.color(QPalette::Window), text = palette.color(QPalette::WindowText);
    return srgb(window).relativeLuminance() < srgb(text).relativeLuminance() ? window : text;
}

QColor ApplicationStyle::indicatorRim(const QPalette& palette) {
    // 55 % of the text colour: about 3.6:1 on the light window and 4.8:1 on the dark one.
    constexpr double share = 0.55;
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const auto mix = [&](int a, int b) { return int(std::lround(a * share + b * (1 - share))); };
    return QColor(mix(text.red(), window.red()), mix(text.green(), window.green()), mix(text.blue(), window.blue()));
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if ((element == PE_PanelButtonTool || element == PE_PanelButtonCommand) && chosenSegment(option, widget)) {
        const QColor fill = chosenSegmentFill(option->palette);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(fill.darker(115), 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || !ownRim(option)) return;
    // The rim again over Fusion's, on the same outline Fusion draws it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(indicatorRim(option->palette), 1));
    const QRect rect = option->rect;
    if (element == PE_IndicatorCheckBox) {
        painter->translate(0.5, 0.5);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    } else {
        const QPointF centre = rect.center() + QPoint(1, 1);
        const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        painter->drawPath(circle);
    }
    painter->restore();
}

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
    if (element == CE_ToolButtonLabel && chosenSegment(option, widget)) {
        QStyleOptionToolButton inked = *qstyleoption_cast<const QStyleOptionToolButton*>(option);
        inked.palette.setColor(QPalette::ButtonText, chosenSegmentText(option->palette));
        QProxyStyle::drawControl(element, &inked, painter, widget);
    } else if (element == CE_PushButtonLabel && chosenSegment(option, widget)) {
        QStyleOptionButton inked = *qstyleoption_cast<const QStyleOptionButton*>(option);
        inked.palette.setColor(QPalette::ButtonText, chosenSegmentText(option->palette));
        QProxyStyle::drawControl(element, &inked, painter, widget);
    } else if (element == CE_ToolButtonLabel && arrowBesideText(option)) {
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
