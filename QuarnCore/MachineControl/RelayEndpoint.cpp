/*
 * Builds relay endpoints from a service name or from address text, splitting off a port only where
 * a single colon makes that clear.
 */
#include "QuarnCore/MachineControl/RelayEndpoint.h"

#include <algorithm>

namespace quarn {

RelayEndpoint RelayEndpoint::service(const std::string& name) { return {Kind::service, name, 0}; }

std::optional<RelayEndpoint> RelayEndpoint::address(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    RelayEndpoint endpoint{Kind::address, trimmed, defaultPort};
    const auto colons = std::count(trimmed.begin(), trimmed.end(), ':');
    // Several colons or a bracket suggest an IPv6 address, so the text stays whole and keeps
    // defaultPort.
    if (colons == 1 && trimmed.find(']') == std::string::npos) {
        const auto colon = trimmed.find(':');
        const std::string port = trimmed.substr(colon + 1);
        // Five digits at most keep stol from overflowing, and the 65535 limit keeps the cast from
        // wrapping.
        const bool decimal = !port.empty() && port.size() <= 5 &&
                             std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (decimal && std::stol(port) <= 65535) {
            endpoint.host = trimmed.substr(0, colon);
            endpoint.port = static_cast<std::uint16_t>(std::stol(port));
        }
    }
    // Reached by ":80", which has a port but no host.
    if (endpoint.host.empty()) return std::nullopt;
    return endpoint;
}

} // namespace quarn
