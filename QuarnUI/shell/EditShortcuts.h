#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace quarn {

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
