#pragma once

#include <QColor>

class QPalette;

namespace quarn {

// The canvas's semantic colours for the light or dark appearance, read from
// the widget's palette where it has a counterpart.
struct CanvasColors {
    bool dark = false;
    QColor windowBackground;
    QColor gray;
    QColor label;
    QColor secondaryLabel;
    QColor separator;
    QColor controlAccent;
    QColor systemBlue;
    QColor systemPink;
    QColor systemOrange;
    QColor systemTeal;
    QColor systemRed;
    QColor systemGreen;
    QColor systemPurple;

    static CanvasColors fromPalette(const QPalette& palette);
    // The canvas's backdrop: the window colour blended with 35 % grey.
    QColor backdrop() const;
    static QColor withAlpha(QColor color, double alpha);
};

} // namespace quarn
