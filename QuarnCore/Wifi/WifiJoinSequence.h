#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Wifi/WifiJoinError.h"

namespace quarn {

// One network from a scan; a hidden name is empty.
struct ScannedNetwork {
    std::optional<std::string> ssid;
    int strength = 0; // the radio's own unit; larger is stronger

    bool operator==(const ScannedNetwork&) const = default;

    // The positions in a directed scan's results worth associating with, best first.
    static std::vector<std::size_t> directedCandidates(const std::vector<ScannedNetwork>& results,
                                                       const std::string& name, std::optional<std::size_t> fullScanCount,
                                                       std::size_t maxUnnamed);
};

// The radio the join sequence drives. Calls block; failures are values.
class WifiRadio {
  public:
    using Scan = std::variant<std::vector<ScannedNetwork>, WifiJoinError>;

    virtual ~WifiRadio() = default;

    virtual std::optional<std::string> currentSSID() = 0;
    virtual Scan scanAll() = 0;
    // Remembers its results: `associate` indexes them.
    virtual Scan scanDirected(const std::string& name) = 0;
    virtual std::optional<WifiJoinError> associate(std::size_t index, const std::string& password) = 0;
    // The fallback join of a name, without a chosen access point.
    virtual std::optional<WifiJoinError> joinAny(const std::string& ssid, const std::string& password) = 0;

    // How log lines name the steps.
    virtual std::string directedScanMethod() const = 0;
    virtual std::string associateMethod(const ScannedNetwork& network) const = 0;
    virtual std::string joinAnyMethod() const = 0;
    // What follows "N networks" when a scan hides every name.
    virtual std::string hiddenNamesOutcome() const { return "names hidden"; }
};

namespace WifiJoinSequence {

inline constexpr std::size_t maxAssociations = 3;
inline constexpr std::size_t maxUnnamed = 4;

using Result = std::variant<std::string, WifiJoinError>;

// Joins the saved name in every plausible spelling, first through associations
// with scanned access points, then by name alone. Blocks for as long as the radio does.
Result run(const std::string& name, const std::string& password, WifiRadio& radio, const std::string& device,
           const std::string& noun, const std::function<void(const std::string&)>& log);

} // namespace WifiJoinSequence

} // namespace quarn
