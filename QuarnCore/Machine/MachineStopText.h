#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// The notice shown when a job stopped on its own (an alarm or a reset).
// `noun` is the word the application uses for the machine.
namespace MachineStopText {

inline constexpr const char* ok = "OK";

std::string title(const std::string& noun);
std::string reason(std::optional<int> alarm, std::optional<double> elapsed, std::optional<ControllerFirmware> firmware);
std::string notification(const std::string& noun, std::optional<int> alarm, std::optional<double> elapsed,
                         std::optional<ControllerFirmware> firmware);
std::string advice(std::optional<int> alarm, const std::string& noun);
// The advice while the controller reads nothing but a reset (after a limit
// alarm): the reset comes first, as nothing else reaches it until then.
std::string adviceBeforeReset(int alarm, const std::string& noun);
std::string whileAway(const std::string& noun);

} // namespace MachineStopText

} // namespace quarn
