/*
 * Builds join errors, sorts platform texts into kinds, and formats the log lines. The constructor
 * calls classify only when no kind is given, and one table converts kinds to names and back.
 */
#include "QuarnCore/Wifi/WifiJoinError.h"

#include <array>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

namespace {

// Plain substring search that respects case, so the words must be lower case to match the text
// classify has lowered.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

// Both conversions read this table. A new kind needs a row and a larger array size; without the
// row rawValue gives "other".
constexpr std::array<std::pair<WifiJoinError::Kind, std::string_view>, 5> kindNames{{
    {WifiJoinError::Kind::notFound, "notFound"},
    {WifiJoinError::Kind::passwordRefused, "passwordRefused"},
    {WifiJoinError::Kind::denied, "denied"},
    {WifiJoinError::Kind::locationDenied, "locationDenied"},
    {WifiJoinError::Kind::other, "other"},
}};

} // namespace

WifiJoinError::WifiJoinError(std::string message_, std::optional<std::string> reason_, std::optional<Kind> kind_)
    : message(std::move(message_)), reason(std::move(reason_)) {
    // Set in the body because classify reads the finished members; the parameters have been moved
    // from by now.
    kind = kind_ ? *kind_ : classify(reason.value_or("") + " " + message);
}

// Text without a known phrase gives other. For example, "Could not find network X." is lowered,
// matches "could not find" and gives notFound.
WifiJoinError::Kind WifiJoinError::classify(std::string_view text) {
    const std::string t = characters::lowerCased(text);
    // Password words first: a text naming both is a refused password.
    if (containsAny(t, {"-3905", "password", "passphrase", "authentication", "secrets were required",
                        "802-11-wireless-security"}))
        return Kind::passwordRefused;
    if (containsAny(t, {"could not find", "not found", "no network with ssid", "is not available", "cannot find",
                        "unknown network"}))
        return Kind::notFound;
    return Kind::other;
}

std::string WifiJoinError::joinByHand(std::string_view ssid, std::string_view device) {
    return "Join “" + std::string(ssid) + "” in " + std::string(device) + "'s Wi-Fi settings, then press Connect.";
}

std::string_view rawValue(WifiJoinError::Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind) return name;
    return "other";
}

// An unknown name gives nullopt instead of falling back to other, so the caller can tell the two
// apart.
std::optional<WifiJoinError::Kind> wifiJoinErrorKind(std::string_view raw) {
    for (const auto& [k, name] : kindNames)
        if (name == raw) return k;
    return std::nullopt;
}

namespace WifiJoinLog {

std::string line(std::string_view method, std::string_view ssid, std::string_view outcome) {
    return "Wi-Fi: " + std::string(method) + " “" + std::string(ssid) + "”: " + std::string(outcome);
}

std::string failed(std::string_view detail) { return "failed (" + std::string(detail) + ")"; }

} // namespace WifiJoinLog

} // namespace quarn
