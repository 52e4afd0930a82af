#include "QuarnCore/Foundation/DateText.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace quarn::datetext {

namespace {

icu::DateFormat::EStyle icuStyle(Style style) {
    switch (style) {
    case Style::none: return icu::DateFormat::kNone;
    case Style::shortStyle: return icu::DateFormat::kShort;
    case Style::medium: return icu::DateFormat::kMedium;
    case Style::longStyle: return icu::DateFormat::kLong;
    case Style::full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// Seconds from 1970 to the 2001 reference date.
constexpr double referenceSeconds = 978307200.0;

std::string formatWith(icu::DateFormat& formatter, double date, const std::string& timeZone) {
    if (!timeZone.empty())
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString out;
    formatter.format((date + referenceSeconds) * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

icu::Locale localeOf(const std::string& locale) {
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
}

} // namespace

std::string formatPattern(double date, const std::string& pattern, const std::string& locale,
                          const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), localeOf(locale), status);
    if (U_FAILURE(status)) return {};
    return formatWith(formatter, date, timeZone);
}

std::string formatSkeleton(double date, const std::string& skeleton, const std::string& locale,
                           const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = localeOf(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status)) return {};
    return formatWith(formatter, date, timeZone);
}

std::string format(double date, Style dateStyle, Style timeStyle, const std::string& locale,
                   const std::string& timeZone) {
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), where));
    if (!formatter) return {};
    if (!timeZone.empty())
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString out;
    formatter->format((date + referenceSeconds) * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string relative(double date, double now, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(localeOf(locale), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    // The largest unit that gives at least one whole step, as the platform's
    // formatter picks it.
    const double seconds = date - now, away = seconds < 0 ? -seconds : seconds;
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    constexpr Step steps[] = {{31536000, UDAT_REL_UNIT_YEAR}, {2592000, UDAT_REL_UNIT_MONTH},
                              {604800, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                              {3600, UDAT_REL_UNIT_HOUR},     {60, UDAT_REL_UNIT_MINUTE}};
    Step chosen{1, UDAT_REL_UNIT_SECOND};
    for (const Step& step : steps)
        if (away >= step.seconds) {
            chosen = step;
            break;
        }
    const double count = static_cast<double>(static_cast<long long>(away / chosen.seconds));
    icu::UnicodeString out;
    formatter.formatNumeric(seconds < 0 ? -count : count, chosen.unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace quarn::datetext
