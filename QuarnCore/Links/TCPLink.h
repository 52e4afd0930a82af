#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

struct TCPTarget {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const TCPTarget&) const = default;
};

// The link over one TCP connection to a networked controller.
struct TCPLink {
    // A host entry with an optional ":port"; none for an unusable entry.
    static std::optional<TCPTarget> parse(const std::string& entry, std::uint16_t defaultPort);
};

} // namespace quarn
