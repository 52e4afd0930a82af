#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Rules for the Wi-Fi network names of laser boards' access points.
namespace LaserNetworkName {

// The makers' prefixes, in lower case.
inline const std::vector<std::string> prefixes{"mecpow", "mks"};

// Trimmed, lower-cased, without trailing "_", "-", "…" or ".".
std::string stem(std::string_view name);
// True when the name is only a prefix many boards share, so quoting it would not identify the machine.
bool isOnlyPrefix(std::string_view name);

} // namespace LaserNetworkName

} // namespace quarn
