#pragma once

#include <string>

#include <QString>

#include "QuarnUI/look/ViewStyle.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace quarn::cloudparts {

// A busy bar in the place of a spinning indicator.
QProgressBar* spinner(QWidget* parent, int width = 40);
// Plain text (server names and file names never read as markup) in a text style.
QLabel* text(const QString& text, ViewStyle::TextStyle style, bool secondary, QWidget* parent);
// A symbol drawn in `side` pixels, in the secondary colour unless tinted.
QLabel* symbol(const std::string& name, int side, QWidget* parent, const QColor& tint = {});
// A row of a symbol and a wrapped text.
QWidget* label(const std::string& symbolName, const QString& text, ViewStyle::TextStyle style, QWidget* parent);

} // namespace quarn::cloudparts
