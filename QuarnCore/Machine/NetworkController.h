#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// The saved address and login of a network controller. The password is a secret
// kept in the key chain, never written to JSON.
struct NetworkController {
    std::string address;
    std::string user;
    std::string password;

    // The name Onefinity controllers announce by multicast DNS.
    static constexpr const char* onefinityHost = "onefinity.local";

    bool operator==(const NetworkController&) const = default;

    nlohmann::json toJson() const;
    static NetworkController fromJson(const nlohmann::json& j);
};

} // namespace quarn
