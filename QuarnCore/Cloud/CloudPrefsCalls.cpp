/*
 * Reads and writes the account's preferences on the server. prefsPull and prefsPush both send to
 * v1/prefs and have the reply read by parsePrefs, which gives a complete RemotePrefs or throws.
 * Values travel as JSON but are held as JSON text: encodePrefsPush parses that text on the way
 * out, and parsePrefs writes it in canonical form on the way in.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"
#include "QuarnCore/Foundation/CanonicalJson.h"
#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

using namespace cloud_detail;
using Json = nlohmann::json;

namespace {

constexpr double unixToReference = 978307200; // seconds from 1970 to 2001, the dates' epoch

// The detail is "revision" for the reply's own number, or the key of the preference that couldn't
// be read.
CloudError prefsUnreadable(const std::string& detail) {
    return CloudError(0, "unreadable",
                      "The Tavren server sent a preferences reply Tavren can't read (" + detail + "). Nothing was changed.");
}

// The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
constexpr double maxUnixSeconds = 9.0e9;

// The range is checked before the cast, because converting a double too large for the clock's
// integer is undefined. At the limit, 9.0e9 seconds are 9.0e18 nanoseconds, just under the 64-bit
// maximum of about 9.22e18.
std::optional<std::chrono::system_clock::time_point> fromUnix(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxUnixSeconds) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// A revision as a whole 64-bit number; none for one past that range.
std::optional<std::int64_t> revisionOf(const Json& value) {
    if (value.is_number_float()) {
        // A fraction is dropped toward zero, so 7.9 gives 7. The bounds are -2^63, which fits and
        // is allowed, and 2^63, which doesn't fit and is refused; the largest 64-bit integer has
        // no exact double to compare with.
        const double number = std::trunc(value.get<double>());
        if (!std::isfinite(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
            return std::nullopt;
        return std::int64_t(number);
    }
    // An unsigned value above the signed maximum would turn negative in the conversion below.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value.get<std::int64_t>();
}

// yyyy-mm-ddThh:mm:ss, a fraction of any length, and the zone an internet
// date-time always names. Walked by hand: std::regex recursed once a digit,
// and a long fraction in a reply overflowed the stack.
bool isInternetDateTime(std::string_view s) {
    // Both helpers test the length first, so a text that ends early fails the match instead of
    // being read past its end.
    const auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > s.size()) return false;
        for (std::size_t k = at; k < at + n; ++k)
            if (s[k] < '0' || s[k] > '9') return false;
        return true;
    };
    const auto is = [&](std::size_t at, char c) { return at < s.size() && s[at] == c; };
    if (!digits(0, 4) || !is(4, '-') || !digits(5, 2) || !is(7, '-') || !digits(8, 2) || !is(10, 'T') ||
        !digits(11, 2) || !is(13, ':') || !digits(14, 2) || !is(16, ':') || !digits(17, 2))
        return false;
    // The fixed part takes characters 0 to 18. In "2025-03-05T10:20:30.5Z" the dot is at 19, the
    // digit at 20 and the Z at 21, which must be the last character.
    std::size_t at = 19;
    if (is(at, '.')) {
        const std::size_t first = ++at;
        while (digits(at, 1)) ++at;
        if (at == first) return false;
    }
    if (is(at, 'Z')) return at + 1 == s.size();
    return (is(at, '+') || is(at, '-')) && digits(at + 1, 2) && is(at + 3, ':') && digits(at + 4, 2) &&
           at + 6 == s.size();
}

} // namespace

// Being signed out is no error here: done gets a success holding no id.
void CloudSession::prefsAccountID(CloudDone<std::optional<std::string>> done, CloudCallOptions options) {
    run<std::optional<std::string>>(options, std::move(done), [this](const CancellationToken&, auto d) {
        d(success(tokens_ ? std::optional(tokens_->user.id) : std::nullopt));
    });
}

// Without since, the request carries no revision and so doesn't ask for changes after a particular
// one.
void CloudSession::prefsPull(std::optional<std::int64_t> since, CloudDone<RemotePrefs> done, CloudCallOptions options) {
    CloudRequest request;
    request.path = "v1/prefs";
    if (since) request.query.push_back({"since", std::to_string(*since)});
    call(std::move(request), parsedReply(std::move(done), &CloudSession::parsePrefs), options);
}

void CloudSession::prefsPush(std::map<std::string, std::string> set, std::optional<std::int64_t> baseRevision,
                             std::optional<std::string> device, CloudDone<RemotePrefs> done,
                             CloudCallOptions options) {
    CloudRequest request;
    request.method = "PUT";
    request.path = "v1/prefs";
    try {
        // Encoding can throw, and the catch-all sends that error to done through failAtOnce
        // instead of letting it escape to the caller.
        request.rawBody = encodePrefsPush(set, baseRevision, device);
    } catch (...) {
        return failAtOnce<RemotePrefs>(options, std::move(done), std::current_exception());
    }
    call(std::move(request), parsedReply(std::move(done), &CloudSession::parsePrefs), options);
}

// Each text in set is itself JSON, so it is parsed before it goes in: the text true becomes a
// boolean, not the string "true". A text that doesn't parse is sent as null. baseRevision and a
// non-empty device are added only when given.
std::string CloudSession::encodePrefsPush(const std::map<std::string, std::string>& set,
                                          std::optional<std::int64_t> baseRevision,
                                          const std::optional<std::string>& device) {
    Json values = Json::object();
    for (const auto& [key, text] : set) {
        Json value = quarn::json::tryParse(text);
        values[key] = value.is_discarded() ? Json(nullptr) : std::move(value);
    }
    Json body = Json::object();
    body["set"] = std::move(values);
    if (baseRevision) body["baseRevision"] = *baseRevision;
    if (device && !device->empty()) body["device"] = *device;
    return CanonicalJson::write(body);
}

// Accepts a number as Unix seconds or an internet date-time as text; a null pointer, another type
// or a time out of range gives none. The shape is checked before parsing, so a text without a zone
// is refused.
std::optional<std::chrono::system_clock::time_point> CloudSession::date(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return fromUnix(value->get<double>());
    if (!value->is_string()) return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    if (!isInternetDateTime(text)) return std::nullopt;
    const auto seconds = isodate::parseFractional(text);
    if (!seconds) return std::nullopt;
    // Parsed texts count from 2001, so the start of 2001 in UTC is 0 here and becomes 978307200.
    return fromUnix(*seconds + unixToReference);
}

// One bad entry rejects the whole reply, so a caller never works from half of it.
// {"revision":7,"prefs":{"a":{"revision":3,"updatedAt":0,"value":true}}} gives revision 7 and one
// preference a with the text true, the time 1970 and revision 3.
RemotePrefs CloudSession::parsePrefs(const std::string& bytes) {
    const Json top = quarn::json::tryParse(bytes);
    if (top.is_discarded() || !top.is_object()) throw prefsUnreadable("revision");
    const auto revision = top.find("revision");
    if (revision == top.end() || !revision->is_number()) throw prefsUnreadable("revision");
    RemotePrefs out;
    const auto whole = revisionOf(*revision);
    if (!whole) throw prefsUnreadable("revision");
    out.revision = *whole;
    // A missing prefs, or one that isn't an object, leaves the map empty and isn't an error.
    if (const auto prefs = top.find("prefs"); prefs != top.end() && prefs->is_object()) {
        for (const auto& [key, pref] : prefs->items()) {
            if (!pref.is_object()) throw prefsUnreadable(key);
            const auto rev = pref.find("revision");
            if (rev == pref.end() || !rev->is_number()) throw prefsUnreadable(key);
            const auto at = pref.find("updatedAt");
            // A missing updatedAt goes in as a null pointer, so it ends in the same error as an
            // unreadable one.
            const auto when = date(at == pref.end() ? nullptr : &*at);
            if (!when) throw prefsUnreadable(key);
            // A missing value and an explicit null both read as the text null.
            std::string text = "null";
            if (const auto value = pref.find("value"); value != pref.end() && !value->is_null()) {
                try {
                    text = CanonicalJson::write(*value);
                } catch (const std::exception&) {
                    text = "null";
                }
            }
            const auto r = revisionOf(*rev);
            if (!r) throw prefsUnreadable(key);
            out.prefs.emplace(key, RemotePref{std::move(text), *when, *r});
        }
    }
    // Anything but a boolean leaves full at the default RemotePrefs gives it.
    if (const auto full = top.find("full"); full != top.end() && full->is_boolean()) out.full = full->get<bool>();
    return out;
}

} // namespace quarn
