#pragma once

#include <optional>
#include <string>
#include <string_view>

// ISO 8601 internet date and time, for files that keep dates as text.
// Dates are seconds since 2001-01-01 00:00:00 UTC.
namespace quarn::isodate {

// The dates both directions accept, 0000-01-01T00:00:00Z to
// 9999-12-31T23:59:59Z: every text read writes back the same, and every date
// written reads back.
inline constexpr double earliest = -63'145'526'400.0;
inline constexpr double latest = 252'423'993'599.0;

// "2025-03-14T09:26:53Z": UTC, whole seconds (fractions are cut toward the
// past); dates outside [earliest, latest] are written as the nearest of the two.
std::string format(double date);
// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm"/"-hh:mm";
// none for anything else, out-of-range fields and instants outside
// [earliest, latest] included.
std::optional<double> parse(std::string_view text);
// The lenient form servers send: "YYYY-MM-DDTHH:MM:SS", optional fractional
// seconds (".5", ".123456"), then "Z", "+hh:mm", "+hhmm" (or "-") or nothing,
// which reads as UTC. Keeps the fraction; the same range holds.
std::optional<double> parseFractional(std::string_view text);

} // namespace quarn::isodate
