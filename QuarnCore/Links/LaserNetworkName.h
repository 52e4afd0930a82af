#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

// Rules for the Wi-Fi network names of laser boards' access points. Every
// part of Wi-Fi joining uses these, so a name one part accepts no other refuses.
namespace LaserNetworkName {

// The makers' prefixes, in lower case.
inline const std::vector<std::string> prefixes{"mecpow", "mks"};
// How Mecpow access-point names begin.
inline const std::vector<std::string> mecpowPrefixes{"MECPOW_", "mecpow_", "Mecpow_"};

struct Listing {
    std::vector<std::string> laser; // machine-like, best first
    std::vector<std::string> other; // A to Z

    std::vector<std::string> all() const;
    bool isEmpty() const { return laser.empty() && other.empty(); }
    bool operator==(const Listing&) const = default;
};

// What to join for a saved name, given the nearby networks.
struct Saved { // a complete saved name: join it unchanged
    std::string name;
    bool operator==(const Saved&) const = default;
};
struct Join { // exactly one nearby network matches
    std::string name;
    bool operator==(const Join&) const = default;
};
struct Ask { // several match: laser networks first
    std::vector<std::string> names;
    bool operator==(const Ask&) const = default;
};
struct NoMatch {
    bool operator==(const NoMatch&) const = default;
};
using Choice = std::variant<Saved, Join, Ask, NoMatch>;

// Contains "mecpow" or starts with "mks", ignoring case.
bool isLaserNetwork(std::string_view name);
// Trimmed, lower-cased, without trailing "_", "-", "…" or ".".
std::string stem(std::string_view name);
// True when the name is only a prefix many boards share, so quoting it would not identify the machine.
bool isOnlyPrefix(std::string_view name);
// Without blank names and exact repeats, in order; names are not trimmed.
std::vector<std::string> clean(const std::vector<std::string>& names);
// The trimmed name, its upper- and lower-case forms, each once; none for a blank name.
std::vector<std::string> caseVariants(std::string_view name);
// Sorted ignoring case, ties by exact text; stable.
std::vector<std::string> aToZ(std::vector<std::string> names);
// The broadcast spellings of a name among the networks: the exact one first, the rest A to Z.
std::vector<std::string> spellings(std::string_view name, const std::vector<std::string>& in);
std::optional<std::string> resolve(std::string_view saved, const std::vector<std::string>& nearby);
Listing listing(std::string_view saved, const std::vector<std::string>& nearby);
// The networks a saved name (possibly only a prefix) could mean, in list order.
std::vector<std::string> matches(std::string_view saved, const std::vector<std::string>& nearby);
std::vector<std::string> laserFirst(const std::vector<std::string>& names);
Choice choose(std::string_view saved, const std::vector<std::string>& nearby);

} // namespace LaserNetworkName

} // namespace quarn
