#pragma once

#include <QString>

class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QWidget;

namespace quarn::SheetParts {

// A titled group holding a form whose fields take the room left by the labels.
QGroupBox* formSection(const QString& title, QFormLayout*& form, QWidget* parent);
// Caption type in the secondary colour, wrapping onto as many lines as needed.
QLabel* caption(const QString& text, QWidget* parent);
// Takes a replaced widget out of its sheet at once; it may be the sender of
// the signal being handled, so it is deleted later.
void retire(QWidget* widget);
// Retires every widget of the layout.
void clear(QLayout* layout);

} // namespace quarn::SheetParts
