#pragma once

#include <string>

#include <QString>

class QLabel;
class QScrollArea;
class QPushButton;
class QWidget;
class QVBoxLayout;

namespace quarn::WifiSheetParts {

// A network or board name as a button label: shown plainly (escapes for
// control and direction characters), with no "&" taken as a shortcut.
QString buttonText(const std::string& raw);
// A borderless row: a symbol and the name, the full width of the list.
QPushButton* row(const std::string& symbol, const std::string& name, QWidget* parent);
// A scrolling list of rows, at least that high; rows go into `rows`.
struct List {
    QScrollArea* scroll;
    QWidget* body;
    QVBoxLayout* rows;
};
List list(const char* objectName, int minimumHeight, QWidget* parent);
// The sheet's bold title.
QLabel* title(const QString& text, QWidget* parent);
// Secondary text at the body size, wrapping, plain.
QLabel* callout(const std::string& text, QWidget* parent);
// A busy indicator with its label, centred in the list's place.
QWidget* spinner(const QString& label, int minimumHeight, QWidget* parent);

} // namespace quarn::WifiSheetParts
