#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Project/MachineKind.h"

namespace quarn {

// The protocol family of a controller and of the session that drives it.
enum class ControllerFamily { grbl, marlin, buildbotics };
// The firmware of an identified controller.
enum class ControllerFirmware { grbl, grblHAL, fluidNC, nextWave, marlin, buildbotics, onefinity };
// The controller the user named for a machine.
enum class ControllerModel { grbl, shapeoko, grblHAL, fluidNC, marlin, buildbotics };
// The controller picked in a machine's settings, overriding detection.
enum class ControllerChoice { automatic, grbl, shapeoko, grblHAL, fluidNC, nextWave, marlin, buildbotics };

namespace controller {

std::string rawValue(ControllerFamily v);
std::string label(ControllerFamily v);
std::optional<ControllerFamily> familyFromRaw(const std::string& raw);

std::string rawValue(ControllerFirmware v);
std::string label(ControllerFirmware v);
ControllerFamily family(ControllerFirmware v);
std::optional<ControllerFirmware> firmwareFromRaw(const std::string& raw);

std::string rawValue(ControllerModel v);
ControllerFamily family(ControllerModel v);
ControllerFirmware firmware(ControllerModel v);
// Exact, case-sensitive.
std::optional<ControllerModel> modelFromRaw(const std::string& raw);
inline constexpr ControllerModel allModels[] = {ControllerModel::grbl,    ControllerModel::shapeoko,
                                                ControllerModel::grblHAL, ControllerModel::fluidNC,
                                                ControllerModel::marlin,  ControllerModel::buildbotics};

std::string rawValue(ControllerChoice v);
std::optional<ControllerChoice> choiceFromRaw(const std::string& raw);
std::string label(ControllerChoice v);
std::string shortName(ControllerChoice v);
std::string note(ControllerChoice v);
ControllerFamily family(ControllerChoice v);
std::optional<ControllerModel> model(ControllerChoice v);
GrblFlavor flavor(ControllerChoice v);
// Rebuilds the choice from what a machine stores.
ControllerChoice choice(GrblFlavor flavor, std::optional<ControllerModel> model);
inline constexpr ControllerChoice allChoices[] = {
    ControllerChoice::automatic, ControllerChoice::grbl,     ControllerChoice::shapeoko, ControllerChoice::grblHAL,
    ControllerChoice::fluidNC,   ControllerChoice::nextWave, ControllerChoice::marlin,   ControllerChoice::buildbotics};
// Every choice offered for lasers, in menu order.
const std::vector<ControllerChoice>& choicesForLasers();

std::string rawValue(MachineKind v);
std::optional<MachineKind> kindFromRaw(const std::string& raw);

} // namespace controller
} // namespace quarn
