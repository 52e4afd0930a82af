#pragma once

#include <string>

#include <QIcon>

namespace quarn {

// The icon for one of the spec's symbol names: the desktop theme's icon when
// it has one, else a drawn fallback.
QIcon symbolIcon(const std::string& symbol);

} // namespace quarn
