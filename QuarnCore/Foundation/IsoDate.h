#pragma once

#include <optional>
#include <string>
#include <string_view>

// ISO 8601 internet date and time, for files that keep dates as text.
// Dates are seconds since 2001-01-01 00:00:00 UTC.
namespace quarn::isodate {

// "2025-03-14T09:26:53Z": UTC, whole seconds (fractions are cut toward the past).
std::string format(double date);
// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+hh:mm"/"-hh:mm";
// none for anything else, out-of-range fields included.
std::optional<double> parse(std::string_view text);
// The lenient form servers send: "YYYY-MM-DDTHH:MM:SS", optional fractional
// seconds (".5", ".123456"), then "Z", "+hh:mm", "+hhmm" (or "-") or nothing,
// which reads as UTC. Keeps the fraction.
std::optional<double> parseFractional(std::string_view text);

} // namespace quarn::isodate
