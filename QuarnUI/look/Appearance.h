#pragma once

#include <QPalette>

namespace quarn {

// Our own light and dark schemes on the Fusion style.
QPalette lightPalette();
QPalette darkPalette();

} // namespace quarn
