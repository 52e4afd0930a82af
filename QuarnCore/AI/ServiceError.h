#pragma once

#include <string>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

namespace detail {
enum class AIService { chat, images };
}

// A failure of a chat provider or an image generator; what() is the sentence
// shown to the user, naming the fix. Compared by case and payload.
template <detail::AIService Service> class AIServiceError : public Error {
public:
    enum class Case { missingAPIKey, missingEndpoint, badEndpoint, http, badResponse, timedOut };

    static AIServiceError missingAPIKey(std::string provider) { return {Case::missingAPIKey, std::move(provider)}; }
    static AIServiceError missingEndpoint(std::string provider) { return {Case::missingEndpoint, std::move(provider)}; }
    // The server address as typed.
    static AIServiceError badEndpoint(std::string address) { return {Case::badEndpoint, std::move(address)}; }
    static AIServiceError http(int status, std::string message) { return {Case::http, std::move(message), status}; }
    // A short description of what arrived.
    static AIServiceError badResponse(std::string description) { return {Case::badResponse, std::move(description)}; }
    static AIServiceError timedOut() { return {Case::timedOut, {}}; }

    Case errorCase() const { return case_; }
    // The provider's name, the address, the message or the description; "" for timedOut.
    const std::string& payload() const { return payload_; }
    // The HTTP status; 0 for the other cases.
    int status() const { return status_; }

    bool operator==(const AIServiceError& o) const {
        return case_ == o.case_ && payload_ == o.payload_ && status_ == o.status_;
    }

private:
    AIServiceError(Case c, std::string payload, int status = 0);
    static std::string describe(Case c, const std::string& payload, int status);

    Case case_;
    std::string payload_;
    int status_;
};

extern template class AIServiceError<detail::AIService::chat>;
extern template class AIServiceError<detail::AIService::images>;

// Thrown by chat providers, or the failure of their reply streams.
using ChatError = AIServiceError<detail::AIService::chat>;
// Thrown by image generators.
using ImageGenerationError = AIServiceError<detail::AIService::images>;

} // namespace quarn
