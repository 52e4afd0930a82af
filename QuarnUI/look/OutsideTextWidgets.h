#pragma once

#include <QString>
#include <QVariant>

#include "QuarnUI/look/OutsideText.h"

class QComboBox;
class QFontMetrics;
class QLabel;
class QMessageBox;
class QStandardItem;
class QWidget;

namespace quarn {
class ElidingLabel;
}

namespace quarn::outside {

// A message box's words as plain text: a name of elsewhere in its title or
// its message never reaches it as markup.
void setPlainText(QMessageBox& box, const QString& text, const QString& informative);

// As plain text: outside text never reaches a label as markup.
void setText(QLabel& label, const OutsideText& text);
// Cut with an ellipsis to the label's width, the whole as its tool tip.
void setText(ElidingLabel& label, const OutsideText& text);

// Takes the width its layout gives and asks for none: a long name or a run
// of outside text with nowhere to wrap is cut there, never widening the window.
void keepToRoom(QWidget& widget);

// For a menu's row or a button: within `width` pixels, its "&" shown as itself.
QString menuText(const OutsideText& name, const QFontMetrics& metrics, int width);

// The most a row of a selector or a menu gives a name, in average characters:
// more would push the fields beside it out of the window.
inline constexpr int roomCharacters = 32;
int roomWidth(const QFontMetrics& metrics);

// A row of a list or a selector: the name within the room of a row, the
// whole of it as the row's tool tip when it had to be cut.
QStandardItem* item(const OutsideText& name, const QFontMetrics& metrics);

// A selector of outside names is as wide as its room, never as its longest
// name: its items are cut to a row's room, and it asks for no more width.
void holdToRoom(QComboBox& box);
void addItem(QComboBox& box, const OutsideText& name, const QVariant& data = {});

} // namespace quarn::outside
