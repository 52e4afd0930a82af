#pragma once

#include <QColor>
#include <QString>

class QFormLayout;
class QLabel;
class QPalette;
class QToolButton;
class QWidget;

namespace quarn {

// The inspector's texts and buttons: headings, captions in their tones, and
// small buttons of a title and a symbol.
namespace InspectorStyle {

enum class Tone { secondary, caution, problem };

inline constexpr int spacing = 12;
inline constexpr int gridSpacing = 6;

QColor toneColor(Tone tone, const QPalette& palette);
QWidget* heading(const QString& title, QWidget* parent = nullptr);
// Wrapping text in the secondary colour; `caption` false: the body size.
QLabel* secondaryText(const QString& text, bool caption, QWidget* parent = nullptr);
// A sheet's bold title, larger than the body text.
QLabel* sheetTitle(const QString& text, QWidget* parent = nullptr);
// Caption type, wrapping onto as many lines as it needs.
QLabel* caption(const QString& text, Tone tone, QWidget* parent = nullptr, bool captionSize = true);
// Callout type on one line, shortened in the middle when too long.
QLabel* calloutName(const QString& text, QWidget* parent = nullptr);
// A box of labelled rows, labels right-aligned, fields at their own width.
QWidget* twoColumnForm(QWidget* parent, QFormLayout*& form);
QToolButton* button(const QString& title, const QString& symbol, const QString& help = {}, bool small = true,
                    QWidget* parent = nullptr);

} // namespace InspectorStyle
} // namespace quarn
