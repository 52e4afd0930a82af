#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace quarn {

// Whether a palette is the dark scheme's, by its window colour.
bool isDarkPalette(const QPalette& palette);

// Coloured text that reads at 4.5:1 on the window, fields and buttons of
// either scheme; symbols and fills keep the system colours.
QColor warningTextColour(const QPalette& palette);
QColor problemTextColour(const QPalette& palette);
QColor successTextColour(const QPalette& palette);

// Sets `colours` on `widget`'s palette and again after every palette change
// (a switch of scheme), until someone else colours the widget. Tinting a
// widget again replaces its colours.
void tintPalette(QWidget* widget, std::function<void(QPalette&)> colours);

} // namespace quarn
