#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/ProductNames.h"

namespace quarn {

// The identity of the running build, written by the build at configure time.
struct BuildInfo {
    std::string version;
    std::int64_t build = 0;
    std::string sha;
    bool dirty = false;
    bool ci = false;
    bool release = false;
    std::optional<std::string> runID;
    std::optional<std::string> date;

    BuildInfo() = default;
    BuildInfo(std::string version, std::int64_t build, std::string sha, bool dirty, bool ci, bool release,
              std::optional<std::string> runID = std::nullopt, std::optional<std::string> date = std::nullopt);

    static constexpr const char* appName = ProductNames::app;
    static constexpr const char* plistKey = "TavrenBuild";
    static constexpr const char* overrideKey = "QUARN_VERSION_OVERRIDE";
    static constexpr const char* platformToken = "linux";
    static const BuildInfo& unknown();

    // The identity to use everywhere; take it each time it is needed.
    static BuildInfo current();
    // Never overrides: the environment variable is recognised but changes nothing.
    static std::optional<BuildInfo> override(const std::map<std::string, std::string>& environment);
    // The identity the build wrote, read once.
    static const BuildInfo& bundled();
    // `info` is the information dictionary (a JSON object of any values); nullptr counts as absent.
    static std::optional<BuildInfo> fromInfoDictionary(const nlohmann::json* info);
    static std::optional<BuildInfo> parseScript(const std::string& script);
    static std::optional<BuildInfo> parseDisplay(const std::string& display);

    std::string display() const;
    std::string nameAndDisplay() const;
    std::optional<std::string> runLabel() const;

    bool operator==(const BuildInfo&) const = default;

private:
    std::optional<std::string> fixedDisplay;
};

} // namespace quarn
