#pragma once

#include <string>

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace quarn {

// The icon for one of the application's symbol names ("xmark", "star", ...),
// drawn in the application palette's button text colour at the moment it is
// painted, so it reads on light and dark schemes alike; disabled buttons get
// the palette's disabled text colour.
QIcon symbolIcon(const std::string& symbol);
// The same glyph in one fixed colour (toasts, notice cards); dimmed when disabled.
QIcon tintedSymbolIcon(const std::string& symbol, const QColor& tint);

// Draws the glyph into `box` (square) in `ink`. A name without a glyph of its
// own gets a plain rounded square; hasSymbolGlyph tells them apart.
void drawSymbol(QPainter& painter, const std::string& symbol, const QRectF& box, const QColor& ink);
bool hasSymbolGlyph(const std::string& symbol);

} // namespace quarn
