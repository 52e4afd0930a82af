#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// A failure answered by the cloud service, or found before asking it; what()
// is the message. Equality leaves the body out.
class CloudError : public Error {
public:
    CloudError(int status, std::string code, const std::string& message, std::optional<std::string> body = std::nullopt)
        : Error(message), status(status), code(std::move(code)), message(message), body(std::move(body)) {}

    int status;
    std::string code;
    std::string message;
    std::optional<std::string> body;

    std::string description() const { return message; }
    bool isEmailUnverified() const { return code == emailUnverifiedCode; }

    static constexpr const char* emailUnverifiedCode = "email_unverified";
    // 401 "not_signed_in": sign in first.
    static CloudError notSignedIn() {
        return CloudError(401, "not_signed_in", "Sign in to the Tavren Library first (Settings \u2192 Library).");
    }
    bool operator==(const CloudError& o) const { return status == o.status && code == o.code && message == o.message; }
};

} // namespace quarn
