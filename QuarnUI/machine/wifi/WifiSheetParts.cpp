/*
 * Builds the widgets that the Wi-Fi sheets share: title, explaining text, busy indicator and a
 * scrolling list with its rows. The functions keep no state; they return widgets parented to what
 * the caller passes, and the caller puts them into its own layout. Names from the network go
 * through the same display conversion before they reach a button.
 */
#include "QuarnUI/machine/wifi/WifiSheetParts.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Wifi/NetworkNames.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn::WifiSheetParts {

QString buttonText(const std::string& raw) {
    // The qualifier is needed: within this namespace the plain name finds this function and hides
    // the outer one.
    return quarn::buttonText(OutsideText::name(WifiText::displaySSID(raw)).text());
}

QPushButton* row(const std::string& symbol, const std::string& name, QWidget* parent) {
    // A network's or a board's name is what it announces: held to a row's room.
    auto* button = new QPushButton(symbolIcon(symbol), QString(), parent);
    const OutsideText shown = OutsideText::name(WifiText::displaySSID(name));
    // Set only now because the room for the name is worked out from the button's own font.
    button->setText(outside::menuText(shown, button->fontMetrics(), outside::roomWidth(button->fontMetrics())));
    // The texts differ when the name did not go onto the button in full; the tooltip then has the
    // whole of it.
    if (button->text() != quarn::buttonText(shown.text())) button->setToolTip(shown.text());
    button->setFlat(true);
    // Keeps the symbol's name readable on the button, next to the icon drawn from it.
    button->setProperty("symbol", QString::fromStdString(symbol));
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 6px; }"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

List list(const char* objectName, int minimumHeight, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setMinimumHeight(minimumHeight);
    // Lets the body follow the viewport's width, so rows fill the list; with the horizontal bar
    // off there is no scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(0);
    scroll->setWidget(body);
    return {scroll, body, rows};
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    // Relative to the label's font: 10 points become 12.5.
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    return label;
}

QLabel* callout(const std::string& text, QWidget* parent) {
    QLabel* label = InspectorStyle::secondaryText(QString::fromStdString(text), false, parent);
    // Plain text, so that nothing in a message is taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget* spinner(const QString& label, int minimumHeight, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("spinner");
    box->setMinimumHeight(minimumHeight);
    auto* column = new QVBoxLayout(box);
    // This stretch and the equal one at the end keep bar and label in the middle of a box that may
    // be taller than both.
    column->addStretch(1);
    auto* busy = new QProgressBar(box);
    busy->setRange(0, 0); // turning, no amount
    busy->setTextVisible(false);
    busy->setFixedSize(120, 6);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    auto* text = new QLabel(label, box);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace quarn::WifiSheetParts
