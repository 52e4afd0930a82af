/*
 * Unpacks a Qt key event into the tools' own key type.
 */
#include "QuarnKit/Widgets/QtToolInput.h"

#include <QKeyEvent>

namespace quarn {

ToolKey toolKey(const QKeyEvent& event) { return ToolKey::fromQt(event.key(), event.modifiers(), event.text()); }

} // namespace quarn
