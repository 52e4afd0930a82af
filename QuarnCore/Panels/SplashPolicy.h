#pragma once

#include <map>
#include <string>
#include <string_view>

// Whether the launch splash is shown, held for screenshots, or skipped in
// automated runs.
namespace quarn::SplashPolicy {

inline constexpr std::string_view key = "QUARN_SPLASH";
inline constexpr double minimumSeconds = 1.2;
inline constexpr double fadeSeconds = 0.35;

enum class Mode { skip, show, hold };

Mode mode(const std::map<std::string, std::string>& environment);
// The mode for the process's own environment.
Mode current();
std::map<std::string, std::string> processEnvironment();

} // namespace quarn::SplashPolicy
