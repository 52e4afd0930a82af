#pragma once

#include <QPalette>

namespace quarn {

// Our own light and dark schemes on the Fusion style.
QPalette lightPalette();
QPalette darkPalette();

// Puts a scheme in force for the whole application while it runs. Widgets
// styled by a style sheet are styled again over the new palette: Qt keeps
// the palette a sheet was first applied over.
void applyScheme(const QPalette& palette);

} // namespace quarn
