#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

struct RunSheetStep;

// Every time and progress figure the user reads about a job, worded alike.
// Durations are whole minutes; parts of a line are joined by " · ".
namespace JobTimeText {

std::string duration(double seconds);
// "about " before a duration of a minute or more.
std::string about(double seconds);
// Whole percent, cut down: 0.999 is "99%".
std::string percent(double fraction);
// Comma groups of three digits whatever the user's locale.
std::string grouped(std::int64_t n);
std::string estimated(double seconds);
std::string finished(double actual, std::optional<double> estimated);
std::string sentLines(std::int64_t sent, std::int64_t total);
std::string paused(double fraction, std::optional<double> remaining);
std::string running(double fraction, double elapsed, std::optional<double> remaining,
                    const std::optional<std::string>& finish);
// A clock time (no date, short style); `date` in seconds since 2001, `locale`
// and `timeZone` ICU ids.
std::string clock(double date, const std::string& locale, const std::string& timeZone);
std::string wholeJob(std::int64_t step, std::int64_t of, const std::string& title, double left, bool bitChanges,
                     bool laserSwitch);

} // namespace JobTimeText

// Where a run sheet of several steps stands, in one line.
namespace WholeJobProgress {
std::optional<std::string> line(const std::vector<RunSheetStep>& steps, const std::set<std::string>& done,
                                const std::optional<std::string>& runningID,
                                std::optional<double> runningRemaining);
} // namespace WholeJobProgress

} // namespace quarn
