#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// The account's user record.
struct CloudUser {
    std::string id;
    std::string handle;
    std::string displayName;
    std::optional<std::string> email;
    bool emailVerified = false;
    std::vector<std::string> roles;

    bool operator==(const CloudUser&) const = default;

    // `id` and `handle` required; `displayName` defaults to the handle. Throws DecodingError.
    static CloudUser fromJson(const nlohmann::json& j);
    // Every member, `email` only when present.
    nlohmann::ordered_json toJson() const;
};

// A signed-in session; its JSON is also how the application keeps it between runs.
struct CloudTokens {
    std::string accessToken;
    std::string refreshToken;
    CloudUser user;

    bool operator==(const CloudTokens&) const = default;

    // All three members required. Throws DecodingError.
    static CloudTokens fromJson(const nlohmann::json& j);
    nlohmann::ordered_json toJson() const;
};

// Why a session ended by itself.
enum class CloudSessionEnd { refused, emailUnverified };
const char* wireName(CloudSessionEnd end); // "refused", "email_unverified"

// What the application needs to ask the user to confirm the e-mail address.
struct CloudVerificationNeeded {
    std::string email;
    std::string message;
    bool operator==(const CloudVerificationNeeded&) const = default;
};

// The result of registering: signed in, or asked to confirm the address first.
using CloudSignUp = std::variant<CloudUser, CloudVerificationNeeded>;

// What a token renewal asked for by the live-event channel came to.
enum class LiveTokenRenewal { renewed, signedOut, failed };

} // namespace quarn
