/*
 * Puts outside text into Qt widgets without letting it act as markup or dictate their width.
 * Labels and message boxes are switched to plain text, while menu texts, list rows and selector
 * items are elided to a pixel width first. Rows and items share roomWidth and carry the full name
 * as a tool tip when the elided text differs from it.
 */
#include "QuarnUI/look/OutsideTextWidgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItem>

#include "QuarnKit/Widgets/ElidingLabel.h"

namespace quarn::outside {

void setPlainText(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Has to precede the search below: Qt creates the informative label only once there is such a
    // text, and the search skips a label it does not find.
    box.setInformativeText(informative);
    // The informative line is a label of its own; both open links.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
}

void setText(QLabel& label, const OutsideText& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text.text());
}

void setText(ElidingLabel& label, const OutsideText& text) {
    label.setTextFormat(Qt::PlainText);
    label.setFullText(text.text());
    label.setToolTip(text.text());
}

void keepToRoom(QWidget& widget) {
    QSizePolicy policy = widget.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    widget.setSizePolicy(policy);
}

QString menuText(const OutsideText& name, const QFontMetrics& metrics, int width) {
    // Elided before doubling, so the cut cannot split a "&&" pair and the added signs do not count
    // towards the width.
    return name.elided(metrics, width).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int roomWidth(const QFontMetrics& metrics) { return metrics.averageCharWidth() * roomCharacters; }

// The caller owns the new row until a model takes it.
QStandardItem* item(const OutsideText& name, const QFontMetrics& metrics) {
    const QString shown = name.elided(metrics, roomWidth(metrics));
    auto* row = new QStandardItem(shown);
    if (shown != name.text()) row->setToolTip(name.text());
    return row;
}

void holdToRoom(QComboBox& box) {
    box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this size policy the width hint comes from 12 characters, not from the items.
    box.setMinimumContentsLength(12);
    QSizePolicy policy = box.sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    box.setSizePolicy(policy);
}

void addItem(QComboBox& box, const OutsideText& name, const QVariant& data) {
    const QFontMetrics metrics = box.fontMetrics();
    const QString shown = name.elided(metrics, roomWidth(metrics));
    box.addItem(shown, data);
    // addItem appends, so the new row is the last one.
    if (shown != name.text()) box.setItemData(box.count() - 1, name.text(), Qt::ToolTipRole);
}

} // namespace quarn::outside
