/*
 * Translates Qt keyboard input into the toolkit's own modifier bits and key record, so tools can
 * test keys without knowing Qt's codes.
 */
#include "QuarnKit/Design/ToolEvent.h"

namespace quarn {

// Flags combine as bits: Ctrl with Shift gives 8 | 1 = 9.
KeyModifiers KeyModifiers::fromQt(Qt::KeyboardModifiers flags) {
    KeyModifiers m;
    if (flags.testFlag(Qt::ShiftModifier)) m.rawValue |= shift;
    if (flags.testFlag(Qt::MetaModifier)) m.rawValue |= control;
    if (flags.testFlag(Qt::AltModifier)) m.rawValue |= option;
    if (flags.testFlag(Qt::ControlModifier)) m.rawValue |= command;
    return m;
}

ToolKey ToolKey::fromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    ToolKey k;
    k.modifiers = KeyModifiers::fromQt(modifiers);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: k.special = Special::enter; break;
    case Qt::Key_Escape: k.special = Special::escape; break;
    case Qt::Key_Backspace: k.special = Special::deleteBackward; break;
    case Qt::Key_Delete: k.special = Special::forwardDelete; break;
    case Qt::Key_Left: k.special = Special::left; break;
    case Qt::Key_Right: k.special = Special::right; break;
    case Qt::Key_Up: k.special = Special::up; break;
    case Qt::Key_Down: k.special = Special::down; break;
    // Other keys leave special empty and are told apart by their characters.
    default: break;
    }
    // With Ctrl held the event's text is a control character, so a printable
    // key is read from its code instead.
    bool printable = !text.isEmpty();
    // One unprintable character rejects the whole text: if Ctrl+A arrives as character 1, its key
    // code 0x41 is used and lower-cased to "a". Return's key code lies above 0x7e, so its
    // characters stay empty.
    for (QChar c : text)
        if (!c.isPrint()) printable = false;
    if (printable)
        k.characters = text.toLower().toStdString();
    else if (key >= 0x20 && key <= 0x7e)
        k.characters = QString(QChar(key)).toLower().toStdString();
    return k;
}

} // namespace quarn
