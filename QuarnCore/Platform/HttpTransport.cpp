/*
 * Finds header values by name and words failed transfers for the user. The TransportError
 * constructor builds the sentence once and passes it to Error; afterwards the detail survives only
 * inside that sentence, for the kinds that quote it.
 */
#include "QuarnCore/Platform/HttpTransport.h"

#include <algorithm>

namespace quarn {

namespace {

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    // Only A to Z are folded, whatever the locale, and lengths must agree: "ETag" matches "etag"
    // but not "etags".
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string transportSentence(TransportError::Kind kind, const std::string& host, const std::string& detail) {
    using Kind = TransportError::Kind;
    switch (kind) {
    case Kind::cannotConnect:
    case Kind::hostNotFound:
        return "Couldn't reach " + host + ". Check the internet connection and try again.";
    case Kind::tls:
        // The detail says why, when the transport knows: "its certificate has expired".
        return "The secure connection to " + host + " couldn't be verified" + (detail.empty() ? "" : " (" + detail + ")") +
               ", so nothing was sent.";
    case Kind::timedOut:
        return host + " took too long to answer. Try again.";
    case Kind::tooLarge:
        return "The reply from " + host + " was too large.";
    case Kind::connectionLost:
        return "The connection to " + host + " was lost before the reply was complete. Try again.";
    case Kind::cancelled:
        return "The request to " + host + " was cancelled.";
    case Kind::other:
        // Goes on to the general sentence below the switch.
        break;
    }
    if (detail.empty())
        return "The request to " + host + " failed.";
    // A detail that brings its own full stop gets no second one: "reset" and "reset." both end as
    // "failed: reset."
    return "The request to " + host + " failed: " + detail + (detail.ends_with('.') ? "" : ".");
}

} // namespace

std::optional<std::string> httpHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (sameTextIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

// The base is initialised first, so the sentence has read host before host_ takes it by move.
TransportError::TransportError(Kind kind, std::string host, std::string detail)
    : Error(transportSentence(kind, host, detail)), kind_(kind), host_(std::move(host)) {}

} // namespace quarn
