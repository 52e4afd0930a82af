#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Wifi/WifiJoinError.h"

namespace quarn {

// One request to a hotspot configuration service: a name, or the start of one.
// No Linux joiner uses these; they serve a joiner built on such a service.
struct HotspotAttempt {
    std::string name;
    bool byPrefix = false;

    bool operator==(const HotspotAttempt&) const = default;

    // What to try when no name is saved.
    static const std::vector<std::string> unnamedPrefixes;

    using JoinDone = std::function<void(std::optional<WifiJoinError>)>;
    using Join = std::function<void(const HotspotAttempt&, JoinDone)>;
    using Done = std::function<void(std::variant<std::string, WifiJoinError>)>;

    static std::vector<HotspotAttempt> attempts(const std::string& saved);
    // Tries the attempts in order until one joins or a refusal makes further tries pointless.
    static void joinFirst(const std::string& saved, Join join, std::function<void(const std::string&)> log, Done done);
};

// The hotspot configuration service's error codes.
namespace HotspotJoinCode {

inline constexpr const char* domain = "NEHotspotConfigurationErrorDomain";
inline constexpr int userDenied = 7;
inline constexpr int alreadyAssociated = 13;

struct Joined {
    bool operator==(const Joined&) const = default;
};
using Outcome = std::variant<Joined, WifiJoinError::Kind>;

std::string name(int code);
std::string describe(const std::string& errorDomain, int code);
Outcome outcome(int code);

} // namespace HotspotJoinCode

} // namespace quarn
