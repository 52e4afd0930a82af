/*
 * Converts between ISO 8601 text and seconds since 2001 by integer calendar arithmetic, without
 * the system's time zone or locale. format goes from seconds to days to civil fields through
 * civilFromDays. Both parsers read the fixed 19-character date and time with readDateTime, then
 * the zone with readZone, and subtract the offset to reach UTC. They check the range only after
 * that subtraction.
 */
#include "QuarnCore/Foundation/IsoDate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace quarn::isodate {

namespace {

constexpr std::int64_t referenceOffset = 978307200; // 1970 to 2001, seconds

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down. January
    // of year 0 arrives here as -1 and must give era -1 with yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: 11323 gives back 2001-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly `n` ASCII digits, refusing signs and spaces. `out` may hold a partial number when
// this returns false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

std::string format(double date) {
    // Whole seconds; dates beyond four-digit years clamp.
    const double clamped = std::isfinite(date) ? std::clamp(date, earliest, latest) : 0.0;
    const auto unix = static_cast<std::int64_t>(std::floor(clamped)) + referenceOffset;
    std::int64_t days = unix / 86400;
    std::int64_t secs = unix % 86400;
    // One second before 1970 is unix -1, which divides to day 0 and second -1; this turns it into
    // day -1, second 86399.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, secs / 3600, (secs / 60) % 60, secs % 60);
}

namespace {

// Seconds since the reference of the fields "YYYY-MM-DDTHH:MM:SS" at the start of `s`.
std::optional<std::int64_t> readDateTime(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    // The length test must come before the separators are indexed; success therefore promises
    // callers at least 19 characters.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
        s[16] != ':' || !digits(s, 17, 2, se)) {
        return std::nullopt;
    }
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes monthDays. A seconds field of 60 is refused, so leap
    // seconds do not parse.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] + (mo == 2 && leapYear(y) ? 1 : 0) || h > 23 ||
        mi > 59 || se > 59) {
        return std::nullopt;
    }
    return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 +
           se - referenceOffset;
}

// "Z" or a signed offset "hh:mm" (or "hhmm" when `colonOptional`), in seconds east of UTC.
std::optional<std::int64_t> readZone(std::string_view zone, bool colonOptional) {
    if (zone == "Z") return 0;
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    const bool colon = zone.size() == 6 && zone[3] == ':';
    if (!colon && !(colonOptional && zone.size() == 5)) return std::nullopt;
    int oh = 0, om = 0;
    if (!digits(zone, 1, 2, oh) || !digits(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // "+05:30" gives 19800 and "-05:30" gives -19800.
    return (oh * 3600 + om * 60) * (zone[0] == '+' ? 1 : -1);
}

} // namespace

std::optional<double> parse(std::string_view s) {
    const auto local = readDateTime(s);
    const auto offset = local ? readZone(s.substr(19), false) : std::nullopt;
    if (!offset) return std::nullopt;
    const auto date = static_cast<double>(*local - *offset);
    if (date < earliest || date > latest) return std::nullopt;
    return date;
}

std::optional<double> parseFractional(std::string_view s) {
    const auto local = readDateTime(s);
    if (!local) return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < s.size() && s[at] == '.') {
        // Whole digits over a power of ten, so ".1" is the nearest double to a tenth.
        std::int64_t numerator = 0, denominator = 1;
        const std::size_t first = ++at;
        for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
            // Digits after the fifteenth are skipped but still consumed. Up to 10^15 both integers
            // are exact as doubles, so the division rounds only once.
            if (denominator < 1'000'000'000'000'000) {
                numerator = numerator * 10 + (s[at] - '0');
                denominator *= 10;
            }
        }
        if (at == first) return std::nullopt;
        fraction = static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    std::int64_t offset = 0;
    if (at < s.size()) {
        const auto zone = readZone(s.substr(at), true);
        if (!zone) return std::nullopt;
        offset = *zone;
    }
    const double date = static_cast<double>(*local - offset) + fraction;
    // The fraction is cut when written, so a date within the last second still writes back.
    if (static_cast<double>(*local - offset) < earliest || static_cast<double>(*local - offset) > latest)
        return std::nullopt;
    return date;
}

} // namespace quarn::isodate
