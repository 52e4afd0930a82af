#include "QuarnCore/Foundation/DateText.h"

#include <map>
#include <memory>
#include <tuple>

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

icu::Locale localeOf(const std::string& locale) {
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
}

// Making an ICU formatter loads the locale's data and costs milliseconds (a
// skeleton's pattern generator tens of them), while formatting with one takes
// microseconds; windows format clocks and dates on every refresh. So each
// thread keeps the formatters it made (a formatter is not for two threads),
// keyed by everything that went into making it; the default locale is keyed
// by its name, so a change of it is seen.
enum class Kind { styles, pattern, skeleton };
using Key = std::tuple<Kind, std::string, std::string, std::string>; // kind, what, locale name, time zone

icu::DateFormat* cached(const Key& key, const icu::Locale& where, const std::string& timeZone,
                        std::unique_ptr<icu::DateFormat> (*make)(const std::string& what, const icu::Locale& where)) {
    // A handful are in use at a time; a thread that formats with many kinds is rare.
    constexpr std::size_t keptPerThread = 32;
    thread_local std::map<Key, std::unique_ptr<icu::DateFormat>> formatters;
    if (const auto it = formatters.find(key); it != formatters.end()) return it->second.get();
    std::unique_ptr<icu::DateFormat> formatter = make(std::get<1>(key), where);
    if (!formatter) return nullptr;
    if (!timeZone.empty())
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    if (formatters.size() >= keptPerThread) formatters.clear();
    return formatters.emplace(key, std::move(formatter)).first->second.get();
}

std::string formatWith(icu::DateFormat* formatter, double date) {
    if (!formatter) return {};
    icu::UnicodeString out;
    formatter->format((date + referenceSeconds) * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string stylesKey(Style dateStyle, Style timeStyle) {
    return {static_cast<char>('0' + static_cast<int>(dateStyle)), static_cast<char>('0' + static_cast<int>(timeStyle))};
}

std::unique_ptr<icu::DateFormat> makeStyles(const std::string& styles, const icu::Locale& where) {
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
        icuStyle(static_cast<Style>(styles[0] - '0')), icuStyle(static_cast<Style>(styles[1] - '0')), where));
}

std::unique_ptr<icu::DateFormat> makePattern(const std::string& pattern, const icu::Locale& where) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), where, status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::unique_ptr<icu::DateFormat> makeSkeleton(const std::string& skeleton, const icu::Locale& where) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::string formatCached(double date, Kind kind, const std::string& what, const std::string& locale,
                         const std::string& timeZone,
                         std::unique_ptr<icu::DateFormat> (*make)(const std::string&, const icu::Locale&)) {
    const icu::Locale where = localeOf(locale);
    return formatWith(cached({kind, what, where.getName(), timeZone}, where, timeZone, make), date);
}

} // namespace

std::string formatPattern(double date, const std::string& pattern, const std::string& locale,
                          const std::string& timeZone) {
    return formatCached(date, Kind::pattern, pattern, locale, timeZone, makePattern);
}

std::string formatSkeleton(double date, const std::string& skeleton, const std::string& locale,
                           const std::string& timeZone) {
    return formatCached(date, Kind::skeleton, skeleton, locale, timeZone, makeSkeleton);
}

std::string format(double date, Style dateStyle, Style timeStyle, const std::string& locale,
                   const std::string& timeZone) {
    return formatCached(date, Kind::styles, stylesKey(dateStyle, timeStyle), locale, timeZone, makeStyles);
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
