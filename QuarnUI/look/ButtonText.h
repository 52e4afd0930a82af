#pragma once

#include <QString>

namespace quarn {

// A text for a button, check box, menu item or tab, whose "&" Qt would
// otherwise hide and turn the next letter into a shortcut.
inline QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace quarn
