/*
 * Finds the port on which a machine accepts a connection. connect() tries the configured port,
 * then asks the device for its settings through fetchSettings, reads them with telnetSetting() and
 * tries the reported port ahead of the fallback ones. Its Outcome holds a link, the news that
 * Telnet is off, or the first error. The message functions turn such results into text for the
 * user.
 */
#include "QuarnCore/Links/GrblPortFinder.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

GrblPortFinder GrblPortFinder::forHost(std::shared_ptr<NetworkConnector> network, const std::string& host,
                                       std::vector<std::uint16_t> fallbackPorts) {
    GrblPortFinder finder;
    finder.fallbackPorts = std::move(fallbackPorts);
    // The lambda holds its own share of the connector and a copy of the host, so the finder may
    // outlive the caller's. Nothing is fetched until connect() calls it.
    finder.fetchSettings = [network, host]() -> std::optional<std::string> {
        return TinyHTTP::get(*network, host, webPort, settingsPath, settingsTimeout);
    };
    return finder;
}

GrblPortFinder::Outcome GrblPortFinder::connect(std::uint16_t configured, const Open& open) const {
    std::vector<std::uint16_t> tried;
    std::exception_ptr firstError;
    auto attempt = [&](std::uint16_t port) -> std::shared_ptr<MachineLink> {
        // Noted before opening, so a failed port also counts towards maxTries and isn't tried
        // again.
        tried.push_back(port);
        try {
            return open(port);
        } catch (...) {
            // Only the first error is kept: when the configured port threw, its error is the one
            // reported, not that of a later guess.
            if (!firstError) firstError = std::current_exception();
            return nullptr;
        }
    };
    auto connected = [](std::shared_ptr<MachineLink> link, std::uint16_t port) {
        Outcome o;
        o.kind = Outcome::Kind::connected;
        o.link = std::move(link);
        o.port = port;
        return o;
    };
    if (auto link = attempt(configured)) return connected(std::move(link), configured);
    try {
        // Rethrown only to learn its type. Denied local network access ends the search before the
        // settings are fetched or another port is tried; any other error lets the search go on.
        if (firstError) std::rethrow_exception(firstError);
    } catch (const TCPLinkError& e) {
        if (e.isLocalNetworkDenied()) return Outcome{Outcome::Kind::noAnswer, nullptr, 0, firstError};
    } catch (...) {
    }
    std::vector<std::uint16_t> candidates = fallbackPorts;
    if (fetchSettings) {
        if (auto reply = fetchSettings()) {
            if (auto setting = telnetSetting(*reply)) {
                // Holds only when the device plainly says off; an unset `enabled` doesn't equal
                // false, and the search continues.
                if (setting->enabled == false) return Outcome{Outcome::Kind::telnetOff, nullptr, 0, nullptr};
                if (setting->port) candidates.insert(candidates.begin(), *setting->port);
            }
        }
    }
    for (std::uint16_t port : candidates) {
        if (tried.size() >= maxTries) break;
        // With 23 configured, 8080 reported and 23 and 8080 as fallbacks, just 23 and 8080 are
        // opened, each once. Skipped ports use up no try.
        if (std::find(tried.begin(), tried.end(), port) != tried.end()) continue;
        if (auto link = attempt(port)) return connected(std::move(link), port);
    }
    if (!firstError) firstError = std::make_exception_ptr(TCPLinkError::closed());
    return Outcome{Outcome::Kind::noAnswer, nullptr, 0, firstError};
}

// Expects an object whose "EEPROM" array holds objects with a name in "P" and a value in "V".
// Gives none for any other shape, or when neither Telnet setting can be read, and connect() then
// goes on with its fallback ports.
std::optional<GrblPortFinder::TelnetSetting> GrblPortFinder::telnetSetting(const std::string& esp400) {
    const auto json = quarn::json::tryParse(esp400);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto eeprom = json.find("EEPROM");
    if (eeprom == json.end() || !eeprom->is_array()) return std::nullopt;
    for (const auto& element : *eeprom)
        if (!element.is_object()) return std::nullopt;
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        for (const auto& element : *eeprom) {
            const auto p = element.find("P");
            if (p == element.end() || !p->is_string() || !characters::equalIgnoringCase(p->get<std::string>(), name))
                continue;
            const auto v = element.find("V");
            // The first element with the name decides: if it has no usable value, later ones of
            // the same name aren't looked at.
            if (v == element.end()) return std::nullopt;
            if (v->is_string()) return text::trim(v->get<std::string>(), " \t\r\n\v\f");
            // Asked before is_number_integer(), which is true for unsigned numbers too; the
            // largest of them don't fit a signed 64-bit value.
            if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
            if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
            // A float keeps its decimal point, so 1.0 becomes "1.0" and matches neither "1" nor a
            // port's digits.
            if (v->is_number_float()) return v->dump();
            return std::nullopt;
        }
        return std::nullopt;
    };
    TelnetSetting setting;
    if (const auto enable = value("Telnet/Enable")) {
        if (*enable == "1") setting.enabled = true;
        else if (*enable == "0") setting.enabled = false;
    }
    if (const auto port = value("Telnet/Port")) {
        // Digits only, so signs and decimals are refused; five digits are enough for 65535.
        // "70000" passes here but fails the range check, and the port stays unset.
        if (!port->empty() && port->size() <= 5 && port->find_first_not_of("0123456789") == std::string::npos) {
            const auto n = text::parseInt64(*port);
            if (n && *n > 0 && *n <= 65535) setting.port = static_cast<std::uint16_t>(*n);
        }
    }
    if (!setting.enabled && !setting.port) return std::nullopt;
    return setting;
}

std::string GrblPortFinder::telnetOffMessage(const std::string& noun, const std::string& host) {
    return "The " + noun + "'s network connection (Telnet) is turned off. Open http://" + host +
           " in a browser, turn Telnet on in its settings, then try again.";
}

std::string GrblPortFinder::noAnswerMessage(const std::string& noun, const std::string& host,
                                            const std::string& device, const std::string& ssid,
                                            const std::vector<std::uint16_t>& ports) {
    const std::string name = text::trim(ssid, " \t\r\n\v\f");
    // The network is named only when the trimmed name is more than the bare prefix; otherwise the
    // question ends without it.
    return "No answer from " + host + portsTried(ports) + ". Is the " + noun + " switched on, and is this " + device +
           " on its Wi-Fi network" + (LaserNetworkName::isOnlyPrefix(name) ? "?" : " (“" + name + "”)?");
}

// Starts with a space so that it can follow the host directly, and is empty when no port is given.
// Repeats are dropped in order: 23, 8080, 23 gives " on port 23 or 8080", and 23, 8080, 81 gives "
// on port 23, 8080, or 81".
std::string GrblPortFinder::portsTried(const std::vector<std::uint16_t>& ports) {
    std::vector<std::string> distinct;
    for (auto p : ports) {
        const std::string s = std::to_string(p);
        if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    }
    if (distinct.empty()) return {};
    if (distinct.size() == 1) return " on port " + distinct[0];
    if (distinct.size() == 2) return " on port " + distinct[0] + " or " + distinct[1];
    std::string out = " on port ";
    for (std::size_t i = 0; i + 1 < distinct.size(); ++i) out += (i ? ", " : "") + distinct[i];
    return out + ", or " + distinct.back();
}

std::string GrblPortFinder::foundMessage(const std::string& noun, std::uint16_t port) {
    return "Found the " + noun + "'s GRBL port: " + std::to_string(port) + ".";
}

} // namespace quarn
