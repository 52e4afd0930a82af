/*
 * Turns times in seconds into the short texts of the cloud views, leaving the wording by locale to
 * datetext.
 */
#include "QuarnUI/cloud/CloudDates.h"

#include <QString>

#include "QuarnCore/Foundation/DateText.h"

namespace quarn::CloudDates {

std::string shortText(double date, double now, const std::string& locale) {
    const double seconds = now - date;
    if (seconds < 60) return "Just now";
    // 518'400 is 6 × 86'400, so a date exactly six days old already gets the calendar form.
    if (seconds < 518'400) return datetext::relative(date, now, locale);
    return datetext::formatSkeleton(date, "yMMMd", locale, {});
}

std::string monthDay(double date, const std::string& locale) {
    return datetext::formatSkeleton(date, "MMMd", locale, {});
}

std::string lowerCased(std::string text) { return QString::fromStdString(text).toLower().toStdString(); }

} // namespace quarn::CloudDates
