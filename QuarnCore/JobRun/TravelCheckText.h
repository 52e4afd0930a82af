#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/TravelCheck.h"

namespace quarn {

// The prompt before a job that may leave the travel. `noun` names the
// machine ("machine", "laser"); lengths arrive in millimetres.
namespace TravelCheckText {

inline constexpr const char* startAnyway = "Start Anyway";
inline constexpr const char* dismiss = "OK";

std::string blockedTitle(const std::string& noun);
std::string warningTitle(const std::string& noun);
std::optional<std::string> message(const TravelVerdict& verdict, const std::string& noun, Units units);
std::string overrun(const TravelOverrun& o, Units units);
std::string advice(const std::vector<TravelOverrun>& overruns, Units units);
std::string length(double mm, Units units);
std::string size(Vec2 mm, Units units);
std::string grouped(std::int64_t n);
std::string number(double v);
std::string list(const std::vector<std::string>& items);
std::string minutes(double seconds);

} // namespace TravelCheckText

} // namespace quarn
