/*
 * Converts user and token records between JSON and their structs, with CloudTokens nesting the
 * CloudUser form under "user". The writers use the same keys the readers look for, so a saved
 * session can be read back.
 */
#include "QuarnCore/Cloud/CloudTokens.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

CloudUser CloudUser::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "user");
    CloudUser user;
    user.id = json::requireString(j, "id");
    user.handle = json::requireString(j, "handle");
    user.displayName = json::optionalString(j, "displayName").value_or(user.handle);
    user.email = json::optionalString(j, "email");
    // A reply that leaves this out counts as unverified.
    user.emailVerified = json::optionalBool(j, "emailVerified").value_or(false);
    if (const auto* roles = json::optional(j, "roles")) {
        // Roles may be absent, which leaves the list empty. The index goes into the error path, so
        // a bad second entry is named "roles[1]".
        json::requireArray(*roles, "roles");
        for (std::size_t i = 0; i < roles->size(); ++i)
            user.roles.push_back(json::asString((*roles)[i], "roles[" + std::to_string(i) + "]"));
    }
    return user;
}

nlohmann::ordered_json CloudUser::toJson() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["handle"] = handle;
    j["displayName"] = displayName;
    // Left out rather than written as null, matching the optional read.
    if (email) j["email"] = *email;
    j["emailVerified"] = emailVerified;
    j["roles"] = roles;
    return j;
}

CloudTokens CloudTokens::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    CloudTokens tokens;
    tokens.accessToken = json::requireString(j, "accessToken");
    tokens.refreshToken = json::requireString(j, "refreshToken");
    const auto& user = json::require(j, "user");
    // Reports a null user as a missing key, before CloudUser::fromJson would see a non-object.
    if (user.is_null()) throw DecodingError::keyNotFound("user");
    tokens.user = CloudUser::fromJson(user);
    return tokens;
}

nlohmann::ordered_json CloudTokens::toJson() const {
    nlohmann::ordered_json j;
    j["accessToken"] = accessToken;
    j["refreshToken"] = refreshToken;
    j["user"] = user.toJson();
    return j;
}

const char* wireName(CloudSessionEnd end) {
    // Every value but `refused` gets the second name, so a new enumerator needs its own case here.
    return end == CloudSessionEnd::refused ? "refused" : "email_unverified";
}

} // namespace quarn
