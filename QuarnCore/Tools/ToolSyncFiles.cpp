#include "QuarnCore/Tools/ToolSyncFiles.h"

#include <memory>

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace quarn::ToolSyncFiles {

std::string stamp(std::chrono::system_clock::time_point moment, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size()))));
    icu::GregorianCalendar calendar(zone, status); // takes the zone
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    calendar.setGregorianChange(U_DATE_MIN, status);
    calendar.setTime(static_cast<UDate>(ms), status);
    auto field = [&](UCalendarDateFields f) { return calendar.get(f, status); };
    const int year = field(UCAL_EXTENDED_YEAR), month = field(UCAL_MONTH) + 1, day = field(UCAL_DATE);
    const int hour = field(UCAL_HOUR_OF_DAY), minute = field(UCAL_MINUTE), second = field(UCAL_SECOND);
    if (U_FAILURE(status)) return "00000000-000000";
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", year, month, day, hour, minute, second);
}

} // namespace quarn::ToolSyncFiles
