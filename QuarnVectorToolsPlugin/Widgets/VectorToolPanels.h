#pragma once

#include <functional>
#include <string>

#include <QIcon>

namespace quarn {

// Gives the vector tools their options panels, with icons from the
// application's symbol table. Call once before the tools are first shown.
void installVectorToolPanels(std::function<QIcon(const std::string& symbol)> icons);

} // namespace quarn
