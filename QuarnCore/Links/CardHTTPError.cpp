/*
 * Builds the wording of a CardHTTPError. word() serves both the constructor, which fixes the base
 * class's message with the noun "board", and reason(), which words the same failure again for the
 * caller's noun.
 */
#include "QuarnCore/Links/CardHTTPError.h"

namespace quarn {

// The base class is initialized before the members, so word() reads `host` before it is moved into
// host_.
CardHTTPError::CardHTTPError(Kind kind, std::string host, int status)
    : Error(word(kind, host, status, "board")), kind_(kind), host_(std::move(host)), status_(status) {}

std::string CardHTTPError::reason(const std::string& noun) const { return word(kind_, host_, status_, noun); }

std::string CardHTTPError::word(Kind kind, const std::string& host, int status, const std::string& noun) {
    switch (kind) {
    case Kind::unreachable: return "no answer from " + host;
    case Kind::status:
        // A login page would otherwise read as a bare number.
        if (status == 401 || status == 403)
            return "the " + noun + " asks for a web login, which Tavren doesn't use; switch it off in the " + noun +
                   "'s settings or stream the job instead";
        return "the " + noun + " answered " + std::to_string(status);
    case Kind::timedOut: return "it timed out";
    case Kind::connectionLost: return "the Wi-Fi connection dropped";
    case Kind::cancelled: return "canceled";
    case Kind::badReply: return "the " + noun + "'s reply wasn't understood";
    }
    // Reached only for a value outside the enumeration.
    return {};
}

} // namespace quarn
