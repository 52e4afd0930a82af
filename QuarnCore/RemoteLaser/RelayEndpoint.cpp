#include "QuarnCore/RemoteLaser/RelayEndpoint.h"

#include "QuarnCore/RemoteLaser/RemoteLaser.h"

namespace quarn {

static_assert(RelayEndpoint::defaultPort == RemoteLaser::defaultPort);

RelayEndpoint RelayEndpoint::service(const std::string& name) { return {Kind::service, name, 0}; }

std::optional<RelayEndpoint> RelayEndpoint::address(const std::string& text) {
    const auto typed = RemoteLaser::address(text);
    if (!typed) return std::nullopt;
    return RelayEndpoint{Kind::address, typed->host, typed->port};
}

} // namespace quarn
