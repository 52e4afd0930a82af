/*
 * Finds the text field behind a focused widget, runs edit slots on it by name, and defines the
 * undo and redo keys from which the hint text is built.
 */
#include "QuarnUI/shell/EditShortcuts.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>

namespace quarn {

QWidget* textFieldFor(QWidget* focus) {
    if (!focus) return nullptr;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    if (auto* cb = qobject_cast<QComboBox*>(focus)) return cb->isEditable() ? cb->lineEdit() : nullptr;
    // A spin box doesn't expose its line edit publicly, so it is looked up among the children.
    if (qobject_cast<QAbstractSpinBox*>(focus)) return focus->findChild<QLineEdit*>();
    return nullptr;
}

bool isEditableText(QObject* o) {
    // Stricter than textFieldFor(), which also returns a read-only field, where copying still
    // makes sense.
    if (auto* le = qobject_cast<QLineEdit*>(o)) return !le->isReadOnly();
    if (auto* te = qobject_cast<QTextEdit*>(o)) return !te->isReadOnly();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(o)) return !pe->isReadOnly();
    if (qobject_cast<QAbstractSpinBox*>(o)) return true;
    if (auto* cb = qobject_cast<QComboBox*>(o)) return cb->isEditable();
    return false;
}

bool runTextEdit(QWidget* field, const char* slot) {
    // The slot is found by name at run time, so a null field or a class without that slot gives
    // false.
    return field && QMetaObject::invokeMethod(field, slot);
}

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
