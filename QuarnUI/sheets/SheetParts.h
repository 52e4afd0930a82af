#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <QLocale>
#include <QString>

class QAbstractButton;
class QDialog;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QWidget;

namespace quarn::SheetParts {

// The user's locale for whole numbers typed in forms: no digit grouping.
QLocale integerLocale();
// A titled group holding a form whose fields take the room left by the labels.
QGroupBox* formSection(const QString& title, QFormLayout*& form, QWidget* parent);
// Caption type in the secondary colour, wrapping onto as many lines as needed.
QLabel* caption(const QString& text, QWidget* parent);
// Takes a replaced widget out of its sheet at once; it may be the sender of
// the signal being handled, so it is deleted later.
void retire(QWidget* widget);
// Retires every widget of the layout.
void clear(QLayout* layout);
// Checkable buttons acting as one segmented picker; returns the row.
QWidget* segmented(const std::vector<QString>& titles, std::vector<QAbstractButton*>& buttons,
                   const std::function<void(std::size_t)>& chosen, QWidget* parent);

// A sheet's column: its bold title, then a scrolling body (not yet placed in
// the column) whose layout has the given side inset.
struct TitledBody {
    QVBoxLayout* column;
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* sections;
};
TitledBody titledBody(QWidget* sheet, const QString& title, int inset);

// The bottom row of a sheet: "Cancel" (Escape) rejects it, the commit button
// (Return) runs `commit`. Buttons are named `<name>.cancel` and `<name>.commit`.
QPushButton* cancelAndCommit(QDialog* sheet, QVBoxLayout* column, const QString& commitTitle, const QString& name,
                                   int inset, std::function<void()> commit);

} // namespace quarn::SheetParts
