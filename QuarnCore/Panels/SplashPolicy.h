#pragma once

#include <map>
#include <string>
#include <string_view>

// Whether the launch splash is shown, held for screenshots, or skipped in
// automated runs.
namespace quarn::SplashPolicy {

inline constexpr std::string_view key = "QUARN_SPLASH";

// Whether a variable is one of the launch hooks scripts and tests drive the
// program with, which make a start independent (no splash, no hand-over to a
// running window). QUARN_APPEARANCE is a user's setting, not a hook.
inline bool isLaunchHook(std::string_view name) {
    return name.starts_with("QUARN_") && name != "QUARN_APPEARANCE";
}
inline constexpr double minimumSeconds = 1.2;
inline constexpr double fadeSeconds = 0.35;

enum class Mode { skip, show, hold };

Mode mode(const std::map<std::string, std::string>& environment);
// The mode for the process's own environment.
Mode current();
std::map<std::string, std::string> processEnvironment();

} // namespace quarn::SplashPolicy
