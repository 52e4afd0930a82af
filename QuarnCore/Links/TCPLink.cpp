#include "QuarnCore/Links/TCPLink.h"

#include <algorithm>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

std::optional<TCPTarget> TCPLink::parse(const std::string& entry, std::uint16_t defaultPort) {
    const std::string trimmed = text::trim(entry, " \t\r\n\v\f");
    std::string host = trimmed;
    std::uint16_t port = defaultPort;
    const auto colons = std::count(trimmed.begin(), trimmed.end(), ':');
    if (colons == 1 && trimmed.find(']') == std::string::npos) {
        const auto colon = trimmed.find(':');
        const std::string portText = trimmed.substr(colon + 1);
        if (portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        const auto value = text::parseInt64(portText);
        if (!value || *value < 1 || *value > 65535) return std::nullopt;
        host = trimmed.substr(0, colon);
        port = static_cast<std::uint16_t>(*value);
    }
    if (host.empty() || host.find_first_of(" \t") != std::string::npos) return std::nullopt;
    return TCPTarget{host, port};
}

} // namespace quarn
