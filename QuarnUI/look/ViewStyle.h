#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QPalette>

class QIcon;
class QLabel;
class QPushButton;
class QScrollArea;
class QString;
class QWidget;

namespace quarn {

// The text styles, colours and icons the application's views share, so that
// a caption or a secondary label looks the same in every panel.
struct ViewStyle {
    enum class TextStyle { caption, caption2, callout, body, headline };

    // Off in tests, so that cards and panels reach their end state at once.
    static inline bool animationsEnabled = true;

    // 70 % of the label colour reads at 4.5:1 or more on the window, fields and
    // the tinted cards of either scheme (4.6:1 on the dark settings panel).
    static constexpr double secondaryAlpha = 0.7;

    static QFont font(TextStyle style, const QFont& base, bool semibold = false);
    // The label colour dimmed, as secondary text and thin borders use it.
    static QColor secondary(const QPalette& palette, double opacity = 1.0);
    static QColor accent(const QPalette& palette);
    // Warnings, problems and success as text. The system orange, red and green
    // are for symbols and fills: as text they read at 4.5:1 only darkened on
    // the light window (the orange is 1.9:1 there) and, the red, lightened on
    // the dark one, far enough for a dark button's fill as Fusion draws it.
    static QColor warningText(const QPalette& palette);
    static QColor problemText(const QPalette& palette);
    static QColor successText(const QPalette& palette);
    // Gives the widget the colours `colours` works out from the palette it
    // inherits, and works them out again each time that palette changes (a
    // switch between light and dark), so a dimmed caption stays dimmed in the
    // new scheme. Only the roles `colours` changes are the widget's own.
    static void tint(QWidget* widget, std::function<void(QPalette&)> colours);
    // An icon for a symbol name ("xmark", "exclamationmark.triangle", ...) in
    // one fixed colour; a null icon for an empty name.
    static QIcon symbol(const QString& name, const QColor& tint);
    // A label showing a symbol `side` pixels square in the colour `ink` works
    // out from its palette (by default the secondary grey), drawn again when
    // the scheme changes.
    static QLabel* secondarySymbol(const QString& name, int side, QWidget* parent,
                                   std::function<QColor(const QPalette&)> ink = {});
    // A frameless scroll area that scrolls only up and down and resizes its
    // content to its width, as the side panels' columns do.
    static QScrollArea* columnScroll(QWidget* parent);
    // A button of the small control size: caption type, without the style's
    // 80-point minimum, so several fit beside each other in a side panel.
    static QPushButton* smallButton(const QString& title, QWidget* parent);
};

} // namespace quarn
