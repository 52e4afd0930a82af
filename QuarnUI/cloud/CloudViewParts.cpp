/*
 * Builds small label, symbol and busy-bar widgets from Qt parts under the given parent, with label
 * composing the results of text and symbol into one row.
 */
#include "QuarnUI/cloud/CloudViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn::cloudparts {

QProgressBar* spinner(QWidget* parent, int width) {
    auto* spin = new QProgressBar(parent);
    // A range of 0 to 0 makes Qt show a running animation instead of a percentage.
    spin->setRange(0, 0);
    spin->setMaximumWidth(width);
    spin->setMaximumHeight(10);
    spin->setTextVisible(false);
    return spin;
}

QLabel* text(const QString& content, ViewStyle::TextStyle style, bool secondary, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ViewStyle::font(style, label->font()));
    if (secondary) {
        ViewStyle::tint(label, [](QPalette& palette) {
            palette.setColor(QPalette::WindowText, ViewStyle::secondary(palette));
        });
    }
    return label;
}

QLabel* symbol(const std::string& name, int side, QWidget* parent, const QColor& tint) {
    // The default tint is an invalid colour and picks the secondary symbol. A valid one starts
    // from an empty label that gets its pixmap below.
    QLabel* label = tint.isValid() ? new QLabel(parent)
                                   : ViewStyle::secondarySymbol(QString::fromStdString(name), side, parent);
    if (tint.isValid()) label->setPixmap(tintedSymbolIcon(name, tint).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

QWidget* label(const std::string& symbolName, const QString& content, ViewStyle::TextStyle style, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* words = text(content, style, true, box);
    words->setWordWrap(true);
    // The symbol is as tall as one line of the text, so a 16 pixel line gets a 16 by 16 symbol.
    // Aligned to the top, it stays beside the first line when the text wraps.
    const int side = QFontMetrics(words->font()).height();
    row->addWidget(symbol(symbolName, side, box), 0, Qt::AlignTop);
    row->addWidget(words, 1);
    return box;
}

} // namespace quarn::cloudparts
