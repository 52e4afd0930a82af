#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Services announced on the local network (DNS-SD), found by type and
// resolved by instance. Everything is delivered on the main queue, never
// inside the call that asked for it.
class ServiceBrowser {
  public:
    // What a browse of one type shows now.
    struct Browse {
        std::vector<std::string> names; // instance names, each once however many interfaces carry it; byte order
        bool unavailable = false;       // no discovery service answers: nothing will ever be listed
    };
    struct Endpoint {
        // An IPv4 address when the service has one; a link-local IPv6 address keeps its "%zone".
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const Endpoint&) const = default;
    };
    // Destroying a handle stops its browse or resolve: nothing more is delivered.
    class Handle {
      public:
        virtual ~Handle() = default;
    };
    using BrowseHandler = std::function<void(const Browse&)>;
    using ResolveHandler = std::function<void(std::optional<Endpoint>)>;

    virtual ~ServiceBrowser() = default;

    // Reports the whole list after every change, type such as "_telnet._tcp".
    virtual std::unique_ptr<Handle> browse(const std::string& type, BrowseHandler onChange) = 0;
    // Reports once: the endpoint, or nothing when the instance does not resolve.
    virtual std::unique_ptr<Handle> resolve(const std::string& name, const std::string& type,
                                            ResolveHandler done) = 0;

    // fe80::/10, whose addresses mean nothing without the interface they were seen on.
    static bool isLinkLocalIPv6(std::string_view address) {
        if (address.size() < 5 || address[4] != ':') return false;
        const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        return lower(address[0]) == 'f' && lower(address[1]) == 'e' && lower(address[2]) >= '8' &&
               lower(address[2]) <= 'b';
    }
};

} // namespace quarn
