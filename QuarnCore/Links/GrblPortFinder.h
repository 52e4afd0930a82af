#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class MachineLink;
class NetworkConnector;

// Finds a Wi-Fi Grbl board's Telnet port: the configured one, then the one
// its web settings name, then common ports, at most `maxTries` in all.
struct GrblPortFinder {
    static inline const std::vector<std::uint16_t> commonPorts{23, 8080};
    static constexpr std::size_t maxTries = 3;
    static constexpr const char* settingsPath = "/command?commandText=%5BESP400%5D";
    static constexpr double settingsTimeout = 4.0;
    static constexpr std::uint16_t webPort = 80;

    struct TelnetSetting {
        std::optional<bool> enabled;
        std::optional<std::uint16_t> port;
        bool operator==(const TelnetSetting&) const = default;
    };

    struct Outcome {
        enum class Kind { connected, noAnswer, telnetOff };
        Kind kind = Kind::noAnswer;
        std::shared_ptr<MachineLink> link; // connected
        std::uint16_t port = 0;            // connected
        std::exception_ptr error;          // noAnswer: the first error met
    };

    // Opens a link on a port or throws.
    using Open = std::function<std::shared_ptr<MachineLink>(std::uint16_t port)>;

    std::function<std::optional<std::string>()> fetchSettings;
    std::vector<std::uint16_t> fallbackPorts;

    static GrblPortFinder forHost(std::shared_ptr<NetworkConnector> network, const std::string& host,
                                  std::vector<std::uint16_t> fallbackPorts);

    Outcome connect(std::uint16_t configured, const Open& open) const;

    static std::optional<TelnetSetting> telnetSetting(const std::string& esp400);
    static std::string telnetOffMessage(const std::string& noun, const std::string& host);
    static std::string noAnswerMessage(const std::string& noun, const std::string& host, const std::string& device,
                                       const std::string& ssid, const std::vector<std::uint16_t>& ports);
    static std::string portsTried(const std::vector<std::uint16_t>& ports);
    static std::string foundMessage(const std::string& noun, std::uint16_t port);
};

} // namespace quarn
