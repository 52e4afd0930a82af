#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarnCore/Platform/NetworkConnection.h"

namespace quarn {

// Whether a network failure is the system refusing local-network access, and
// the short codes of network errors for the connection log.
namespace LocalNetworkAccess {

// The name-service error of a connection refused by the local-network policy.
inline constexpr std::int32_t policyDeniedCode = -65570;

bool isDenied(const NetworkError& error);
bool isDenied(const std::optional<NetworkError>& error, const std::optional<NetworkPath>& path);
// "NWError posix 111 ECONNREFUSED", "NWError dns -2", …
std::string code(const NetworkError& error);

} // namespace LocalNetworkAccess

} // namespace quarn
