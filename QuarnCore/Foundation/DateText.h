#pragma once

#include <string>

namespace quarn::datetext {

enum class Style { none, shortStyle, medium, longStyle, full };

// A date and time in a locale's own styles. `date` is in seconds since
// 2001-01-01 UTC; an empty `locale` is the user's, an empty `timeZone` the system's.
std::string format(double date, Style dateStyle, Style timeStyle, const std::string& locale,
                   const std::string& timeZone);
// With an ICU pattern ("MMM d, yyyy") as it stands.
std::string formatPattern(double date, const std::string& pattern, const std::string& locale,
                          const std::string& timeZone);
// With the locale's best pattern for an ICU skeleton ("MMMd").
std::string formatSkeleton(double date, const std::string& skeleton, const std::string& locale,
                           const std::string& timeZone);

// How far `date` lies from `now`, as ICU's relative formatter writes it in
// the short style with numeric values ("4 min. ago", "in 2 hr.").
std::string relative(double date, double now, const std::string& locale);

} // namespace quarn::datetext
