/*
 * Turns a notification's JSON payload into a typed tap: where it leads and the text it showed.
 * PushTap::from asks PushRoute::from for the route first and reads the alert only when there is
 * one, so an unknown or incomplete payload gives no tap. The kind under "tavren" picks the route's
 * shape, and an announcement's address must pass isWebLink. PushDesignTap::outcome works on a
 * finished design lookup and weighs its result with the kind and the alert.
 */
#include "QuarnCore/Cloud/PushTap.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn {

using Json = nlohmann::json;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A text member of the "tavren" object, trimmed; blank counts as missing.
std::optional<std::string> textOf(const Json& own, const char* key) {
    const auto it = own.find(key);
    if (it == own.end() || !it->is_string()) return std::nullopt;
    auto text = trimmed(it->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

// Points into payload, so the result is valid only while payload lives. Null covers a payload that
// is no object, a missing key and a member of another type.
const Json* objectMember(const Json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    const auto it = payload.find(key);
    return it != payload.end() && it->is_object() ? &*it : nullptr;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Nothing, or ":" and digits.
bool portOrNothing(std::string_view s) {
    // A lone ":" passes too, as all_of holds for an empty range.
    return s.empty() || (s.front() == ':' && std::all_of(s.begin() + 1, s.end(), isAsciiDigit));
}

// A host (no ":", or an address in brackets) and an optional port.
bool hostAndPort(std::string_view s) {
    const auto colon = s.find(':');
    // Without a colon, min turns npos into the full length, so the port part is empty and passes.
    // "a.org:80" splits into "a.org" and ":80"; "[::1]:80" fails here at its first colon and goes
    // on to the bracket branch.
    if (colon != 0 && !s.empty() && portOrNothing(s.substr(std::min(colon, s.size())))) return true;
    if (!s.starts_with('[')) return false;
    const auto close = s.find(']');
    // At least one character must stand between the brackets: "[]" closes at 1 and is refused.
    if (close == std::string_view::npos || close < 2) return false;
    const auto inside = s.substr(1, close - 1);
    return std::all_of(inside.begin(), inside.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }) &&
           portOrNothing(s.substr(close + 1));
}

// An absolute web address with a host: scheme "://" [user "@"] host [":" port]
// [path, query or fragment], read in one pass, so a long address costs no more
// than its length (a regular expression recursed once a character).
bool isWebLink(const std::string& url) {
    const std::string_view text(url);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !text.substr(colon).starts_with("://")) return false;
    const auto scheme = text.substr(0, colon);
    if (!isAsciiLetter(scheme.front()) ||
        !std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '.' || c == '-'; }))
        return false;
    const auto rest = text.substr(colon + 3);
    // Cutting at the first "/", "?" or "#" keeps a later "@" or ":" from being taken for the user
    // or port.
    const auto authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    const auto at = authority.find('@');
    const bool withHost =
        hostAndPort(authority) || (at != std::string_view::npos && hostAndPort(authority.substr(at + 1)));
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Where char is signed, UTF-8 bytes above 0x7f would compare as negative and be refused;
    // unsigned char lets them pass.
    return withHost && (lower == "https" || lower == "http") &&
           std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

} // namespace

std::string_view rawValue(PushKind kind) {
    switch (kind) {
    case PushKind::designLiked:
        return "design_liked";
    case PushKind::designCollected:
        return "design_collected";
    case PushKind::designModerated:
        return "design_moderated";
    case PushKind::designUpdated:
        return "design_updated";
    case PushKind::conversionFinished:
        return "conversion_finished";
    case PushKind::conversionFailed:
        return "conversion_failed";
    case PushKind::announcement:
        return "announcement";
    }
    return "";
}

// Searches through rawValue, so both directions share one spelling.
std::optional<PushKind> pushKind(std::string_view raw) {
    for (const auto kind : allPushKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

bool isDesign(PushKind kind) {
    return kind == PushKind::designLiked || kind == PushKind::designCollected || kind == PushKind::designModerated ||
           kind == PushKind::designUpdated;
}

bool isConversion(PushKind kind) { return kind == PushKind::conversionFinished || kind == PushKind::conversionFailed; }

std::optional<PushRoute> PushRoute::from(const Json& payload) {
    const Json* own = objectMember(payload, "tavren");
    if (!own) return std::nullopt;
    const auto kindText = own->find("kind");
    if (kindText == own->end() || !kindText->is_string()) return std::nullopt;
    const auto kind = pushKind(kindText->get_ref<const std::string&>());
    if (!kind) return std::nullopt;
    // A design route needs its id, so a blank one drops the tap; a conversion may go without.
    if (isDesign(*kind)) {
        auto id = textOf(*own, "designId");
        if (!id) return std::nullopt;
        return PushRoute{Design{std::move(*id), *kind}};
    }
    if (isConversion(*kind)) return PushRoute{Conversion{textOf(*own, "conversionId"), *kind == PushKind::conversionFailed}};
    // Whatever is neither design nor conversion ends here, which today is announcement alone. A
    // new kind needs its own branch unless it carries a url.
    auto url = textOf(*own, "url");
    if (!url || !isWebLink(*url)) return std::nullopt;
    return PushRoute{Link{std::move(*url)}};
}

PushAlert::PushAlert(std::string_view title, std::string_view body) : title(trimmed(title)), body(trimmed(body)) {}

PushAlert PushAlert::from(const Json& payload) {
    const Json* aps = objectMember(payload, "aps");
    if (!aps) return {};
    const auto alert = aps->find("alert");
    if (alert == aps->end()) return {};
    // A plain string is the body alone. In an object, a title or body that is missing or not text
    // becomes empty.
    if (alert->is_string()) return PushAlert("", alert->get_ref<const std::string&>());
    if (!alert->is_object()) return {};
    const auto text = [&](const char* key) -> std::string {
        const auto it = alert->find(key);
        return it != alert->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return PushAlert(text("title"), text("body"));
}

std::optional<PushTap> PushTap::from(const Json& payload) {
    auto route = PushRoute::from(payload);
    if (!route) return std::nullopt;
    return PushTap{std::move(*route), PushAlert::from(payload)};
}

// A found design is shown whatever the kind. The alert takes its place only for a moderated design
// that was not found; with a blank alert, another kind or another lookup result the answer is
// CouldNotOpen.
PushDesignTap PushDesignTap::outcome(const DesignLookup& lookup, PushKind kind, const PushAlert& alert) {
    if (std::holds_alternative<DesignLookup::Found>(lookup.result)) return {Show{}};
    if (std::holds_alternative<DesignLookup::NotFound>(lookup.result) && kind == PushKind::designModerated &&
        !alert.isEmpty())
        return {Notice{alert}};
    return {CouldNotOpen{}};
}

} // namespace quarn
