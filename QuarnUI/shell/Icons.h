#pragma once

#include <string>

#include <QIcon>

namespace quarn {

// The icon for one of the application's symbol names ("xmark", "star", ...):
// the desktop theme's icon when it has one, else a drawn fallback.
QIcon symbolIcon(const std::string& symbol);

} // namespace quarn
