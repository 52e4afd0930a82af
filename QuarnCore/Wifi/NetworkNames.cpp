/*
 * Makes raw network names fit to show and turns NetworkManager's answers into WifiJoinError
 * values. A failure comes in by one of two routes: as a numeric device state reason once
 * activation has begun, or as the name and text of a refused D-Bus call. The functions keep no
 * state and need no order of calls.
 */
#include "QuarnCore/Wifi/NetworkNames.h"

#include <cstdio>

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::WifiText {

namespace {

// Device state reasons of NetworkManager that a join can end with.
constexpr unsigned noSecrets = 7;
// Reasons 8 and 11 end as a refused password in activationFailure, whether or not a password was
// given.
constexpr unsigned supplicantDisconnect = 8;
constexpr unsigned supplicantTimeout = 11;
constexpr unsigned ssidNotFound = 53;

} // namespace

std::string displaySSID(std::string_view raw) {
    std::string out;
    for (char32_t c : text::scalars(raw)) {
        if (text::hidesOrReorders(c)) {
            // Sixteen bytes hold the longest result: three characters of prefix, up to eight hex
            // digits, a brace and the terminator make 13.
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
            out += escape;
        } else {
            text::appendUtf8(out, c);
        }
    }
    return out;
}

WifiJoinError activationFailure(unsigned stateReason, bool withPassword) {
    using Kind = WifiJoinError::Kind;
    switch (stateReason) {
    case noSecrets:
        // The kind is passed explicitly because classify would find "password" in this message and
        // report a refused password.
        if (!withPassword) return WifiJoinError(needsPasswordMessage, "no password given", Kind::other);
        return WifiJoinError("The password was refused.", "the password was refused", Kind::passwordRefused);
    case supplicantDisconnect:
    case supplicantTimeout:
        return WifiJoinError("The password was refused.", "the password was refused", Kind::passwordRefused);
    case ssidNotFound: return WifiJoinError("The network isn't nearby.", "network not found", Kind::notFound);
    default:
        return WifiJoinError("The join failed.", "NetworkManager state reason " + std::to_string(stateReason),
                             Kind::other);
    }
}

WifiJoinError callFailure(std::string_view errorName, std::string_view message) {
    constexpr std::string_view denied = ".PermissionDenied";
    // The size check must come first: with a shorter name the unsigned subtraction would wrap and
    // compare would throw.
    const bool isDenied = errorName.size() >= denied.size() &&
                          errorName.compare(errorName.size() - denied.size(), denied.size(), denied) == 0;
    // An empty message falls back to the error name, which is then also what gets classified.
    const std::string text = std::string(message).empty() ? std::string(errorName) : std::string(message);
    if (isDenied)
        return WifiJoinError("This " + std::string(ProductNames::device) + " doesn't allow joining networks.", text,
                             WifiJoinError::Kind::denied);
    return WifiJoinError("The join failed.", text, WifiJoinError::classify(text));
}

} // namespace quarn::WifiText
