#pragma once

#include <string>

namespace quarn::CloudDates {

// The cloud views' short date: "Just now" under a minute (and for any time
// ahead), the relative text under six days, else "Nov 10, 2026". Times are
// seconds since 2001; an empty locale is the user's.
std::string shortText(double date, double now, const std::string& locale = {});
// The month and day without the year ("Dec 19").
std::string monthDay(double date, const std::string& locale = {});

// The short text as a sentence's middle writes it ("4 min. ago").
std::string lowerCased(std::string text);

} // namespace quarn::CloudDates
