#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

// Where the relay session connects: a discovered service or a typed address.
struct RelayEndpoint {
    enum class Kind { service, address };
    static constexpr std::uint16_t defaultPort = 23230;
    static constexpr const char* serviceType = "_quarnlaser._tcp";

    Kind kind = Kind::address;
    std::string host; // the instance name of a discovered service
    std::uint16_t port = defaultPort;
    bool operator==(const RelayEndpoint&) const = default;

    static RelayEndpoint service(const std::string& name);
    // A host with an optional ":port"; a bracketed or bare IPv6 literal is never split. None for an empty host.
    static std::optional<RelayEndpoint> address(const std::string& text);
};

} // namespace quarn
