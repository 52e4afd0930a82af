#pragma once

#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

// A secondary line of plain text that wraps, in the given text style.
inline QLabel* secondaryCaption(const QString& text, ViewStyle::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ViewStyle::font(style, label->font()));
    ViewStyle::tint(label, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    return label;
}

// The small busy bar beside a line that is still being worked out.
inline QProgressBar* smallSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 10);
    return spinner;
}

} // namespace quarn
