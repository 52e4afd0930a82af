#pragma once

#include <functional>
#include <string>

#include <QIcon>

namespace quarn {

class SettingsStore;

// Gives the vector tools their options panels, with icons from the
// application's symbol table and the user's settings, which must outlive
// the panels. Call once before the tools are first shown.
void installVectorToolPanels(std::function<QIcon(const std::string& symbol)> icons, SettingsStore& settings);

} // namespace quarn
