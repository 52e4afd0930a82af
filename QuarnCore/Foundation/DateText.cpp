#include "QuarnCore/Foundation/DateText.h"

#include <memory>

#include <unicode/datefmt.h>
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

} // namespace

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

} // namespace quarn::datetext
