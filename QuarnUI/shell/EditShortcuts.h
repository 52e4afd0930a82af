#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QObject;
class QWidget;

namespace quarn {

// The text field that clipboard keys and items act on while `focus` has the
// focus: a line or text edit, or the line edit inside a spin box or an
// editable combo box; null for anything else.
QWidget* textFieldFor(QWidget* focus);
// Whether `o` is a text field that keeps its own editing keys (undo, the
// clipboard): one that can be typed into.
bool isEditableText(QObject* o);
// The clipboard steps a text field answers; false when it answers none.
bool runTextEdit(QWidget* field, const char* slot);

// The keys of undo and redo, shared by the menu, the application-wide key
// filter and the hints that name them.
struct EditShortcuts {
    static QKeySequence undo();
    // The menu's own first, then the other desktops' habit.
    static QList<QKeySequence> redo();
    // "<undo> undo · <redo> / <redo> redo" in this desktop's key names.
    static QString hint();
};

} // namespace quarn
