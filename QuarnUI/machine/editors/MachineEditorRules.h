#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/Units.h"

namespace quarn::MachineEditorRules {

// Picker lists, each in the shared display order of its labels.
const std::vector<ControllerChoice>& routerChoices();
const std::vector<ControllerChoice>& laserChoices();
const std::vector<RouterMachine::Spindle>& spindleChoices();
const std::vector<LaserModule::Codes>& codesChoices();
const std::vector<LaserMachine::AirAssist>& airAssistChoices();
const std::vector<MachineConnection::Kind>& connectionKinds();
// The general connection section's rates, in this order.
const std::vector<std::int64_t>& usbBaudRates();
// A Marlin board's rates, in display order.
const std::vector<std::int64_t>& marlinBaudRates();

ControllerFamily family(std::optional<ControllerModel> model);

// The note under the controller picker.
std::string routerControllerNote(const RouterMachine& machine);
std::string laserControllerNote(const LaserMachine& machine);

// What the editors show for the controller's settings.
struct SettingsRow {
    enum class Kind { nothing, note, connected };
    Kind kind = Kind::nothing;
    std::string text; // the note, or the summary of the connected section
};
SettingsRow routerSettingsRow(const RouterMachine& machine, const std::optional<GrblSettings>& settings, Units units);
SettingsRow laserSettingsRow(const LaserMachine& machine, const std::optional<GrblSettings>& settings);
std::string routerSummary(const GrblSettings& settings, Units units);
std::string laserSummary(const GrblSettings& settings);

// An optional feed in mm/min as the field shows it, and what a typed value stores.
std::optional<double> shownFeed(std::optional<double> mmPerMin, Units units);
std::optional<double> committedFeed(std::optional<double> typed, Units units);

// What Save makes of the laser editor's copy.
LaserMachine normalizedForSave(LaserMachine machine);

// The router's spindle rows after a controller pick (Marlin switches the spindle to manual).
void chooseController(RouterMachine& machine, ControllerChoice choice);

// The laser module section: reading and writing through a router without a module.
bool moduleFitted(const RouterMachine& machine);
void setModuleFitted(RouterMachine& machine, bool fitted);
// The module the rows read: the router's, or the defaults when it has none.
LaserModule moduleShown(const RouterMachine& machine);

// The network controller after one of its fields changed; none when all are empty.
std::optional<NetworkController> networkControllerWith(std::optional<NetworkController> controller,
                                                       std::string NetworkController::*field, std::string value);

} // namespace quarn::MachineEditorRules
