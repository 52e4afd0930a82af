#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class NetworkConnector;

// The smallest HTTP/1.1 client that reading a board's web settings needs: one
// GET over plain TCP with a bounded wait, giving the body of a 2xx reply.
struct TinyHTTP {
    // A settings page is a few kilobytes; a reply larger than this is refused.
    static constexpr std::size_t replyLimit = 1 << 20;

    // Whatever arrived by the time-out is parsed, so a stalled body gives its first part.
    static std::optional<std::string> get(NetworkConnector& network, const std::string& host, std::uint16_t port,
                                          const std::string& path, double timeout);
    static std::optional<std::string> body(const std::string& response);
    static std::string dechunk(const std::string& chunked);
    static std::string request(const std::string& host, const std::string& path);
};

} // namespace quarn
