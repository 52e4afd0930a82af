#pragma once

#include <string>

namespace quarn::datetext {

enum class Style { none, shortStyle, medium, longStyle, full };

// A date and time in a locale's own styles. `date` is in seconds since
// 2001-01-01 UTC; an empty `locale` is the user's, an empty `timeZone` the system's.
std::string format(double date, Style dateStyle, Style timeStyle, const std::string& locale,
                   const std::string& timeZone);

} // namespace quarn::datetext
