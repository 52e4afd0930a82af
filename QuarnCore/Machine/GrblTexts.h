#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Machine/Controller.h"

namespace quarn::Grbl {

// Worded refusals of old controllers and the codes they stand for; first match wins.
const std::vector<std::pair<std::string, int>>& legacyErrorCodes();

// One plain sentence for an error or alarm code, in the firmware's own numbering.
std::string errorText(int code);
std::string errorText(int code, std::optional<ControllerFirmware> firmware);
// The sentence for a whole "error:" reply, numbered or worded.
std::string errorText(const std::string& reply, std::optional<ControllerFirmware> firmware = std::nullopt);
// The line was refused because of the machine's state, so it may succeed later.
bool isStateError(const std::string& reply);
bool isArcGeometryError(const std::string& reply);
std::string alarmText(int code);
std::string alarmText(int code, std::optional<ControllerFirmware> firmware);
// A hard or soft limit alarm: Grbl then reads nothing but a soft reset.
bool alarmNeedsReset(int code);
// "[MSG:Reset to continue]", or Grbl 0.9's "[Reset to continue]".
bool saysResetToContinue(const std::string& message);

} // namespace quarn::Grbl
