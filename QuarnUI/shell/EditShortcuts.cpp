#include "QuarnUI/shell/EditShortcuts.h"

#include <QStringList>

namespace quarn {

QKeySequence EditShortcuts::undo() { return QKeySequence(Qt::CTRL | Qt::Key_Z); }

QList<QKeySequence> EditShortcuts::redo() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)};
}

QString EditShortcuts::hint() {
    QStringList redoKeys;
    for (const QKeySequence& k : redo()) redoKeys << k.toString(QKeySequence::NativeText);
    return undo().toString(QKeySequence::NativeText) + QString::fromUtf8(" undo · ") + redoKeys.join(" / ") + " redo";
}

} // namespace quarn
