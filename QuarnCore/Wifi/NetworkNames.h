#pragma once

#include <string>
#include <string_view>

#include "QuarnCore/Wifi/WifiJoinError.h"

namespace quarn::WifiText {

// How every view shows a network name: broken bytes as U+FFFD, control and
// direction-changing characters as visible \u{…} escapes, so a name can
// neither hide text nor reorder the sentence around it. Joining keeps the raw bytes.
std::string displaySSID(std::string_view raw);

// Why NetworkManager gave up activating a connection, from its device state
// reason: the reason decides the kind, not the wording.
WifiJoinError activationFailure(unsigned stateReason, bool withPassword);
// A refused D-Bus call: a permission refusal is `denied`, other texts are classified.
WifiJoinError callFailure(std::string_view errorName, std::string_view message);

inline constexpr const char* needsPasswordMessage = "The network needs a password: add it in Edit…";

} // namespace quarn::WifiText
