#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// Every failure on the road to a machine's Wi-Fi: a sentence for the user,
// the platform's own text when there is one, and a kind for the help states.
struct WifiJoinError {
    enum class Kind { notFound, passwordRefused, denied, locationDenied, other };

    std::string message;
    std::optional<std::string> reason;
    Kind kind = Kind::other;

    // Without a kind, the kind is classified from the reason and the message.
    explicit WifiJoinError(std::string message, std::optional<std::string> reason = std::nullopt,
                           std::optional<Kind> kind = std::nullopt);

    // The reason, or the message when there is none: what logs show.
    const std::string& detail() const { return reason ? *reason : message; }

    static Kind classify(std::string_view text);
    static std::string joinByHand(std::string_view ssid, std::string_view device);

    bool operator==(const WifiJoinError&) const = default;
};

std::string_view rawValue(WifiJoinError::Kind kind);
std::optional<WifiJoinError::Kind> wifiJoinErrorKind(std::string_view raw);

// The one format of Wi-Fi log lines.
namespace WifiJoinLog {
std::string line(std::string_view method, std::string_view ssid, std::string_view outcome);
std::string failed(std::string_view detail);
} // namespace WifiJoinLog

} // namespace quarn
