#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unicode/locid.h>

#include "QuarnCore/Foundation/DateText.h"

namespace quarn {
namespace {

using datetext::Style;

// 2025-03-14 14:05:00 UTC, in seconds since 2001.
constexpr double date = 1741961100.0 - 978307200.0;

struct Call {
    const char* what; // how it is asked
    std::string (*run)();
    const char* expected;
};

// Asked in turn, each with what differs from the one before, so that a kept
// formatter answering for another's locale, zone, styles or pattern shows.
const std::vector<Call> calls = {
    {"short time, en_US, UTC", [] { return datetext::format(date, Style::none, Style::shortStyle, "en_US", "UTC"); },
     "2:05\u202FPM"},
    {"short time, en_US, Berlin",
     [] { return datetext::format(date, Style::none, Style::shortStyle, "en_US", "Europe/Berlin"); }, "3:05\u202FPM"},
    {"short time, de_DE, Berlin",
     [] { return datetext::format(date, Style::none, Style::shortStyle, "de_DE", "Europe/Berlin"); }, "15:05"},
    {"medium date, en_US, UTC", [] { return datetext::format(date, Style::medium, Style::none, "en_US", "UTC"); },
     "Mar 14, 2025"},
    {"pattern, en_US_POSIX, UTC", [] { return datetext::formatPattern(date, "yyyy-MM-dd", "en_US_POSIX", "UTC"); },
     "2025-03-14"},
    {"another pattern, en_US_POSIX, UTC",
     [] { return datetext::formatPattern(date, "MMM d, yyyy", "en_US_POSIX", "UTC"); }, "Mar 14, 2025"},
    {"skeleton, en_US, UTC", [] { return datetext::formatSkeleton(date, "MMMd", "en_US", "UTC"); }, "Mar 14"},
    {"skeleton, de_DE, UTC", [] { return datetext::formatSkeleton(date, "MMMd", "de_DE", "UTC"); }, "14. M\u00E4rz"},
    {"skeleton, de_DE, Tokyo", [] { return datetext::formatSkeleton(date, "Hm", "de_DE", "Asia/Tokyo"); }, "23:05"},
};

TEST(DateText, AskedAgainInAnyOrderAnswersAsTheFirstTime) {
    for (int round = 0; round < 2; ++round) {
        for (const Call& c : calls) EXPECT_EQ(c.run(), c.expected) << c.what << ", round " << round;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            EXPECT_EQ(it->run(), it->expected) << it->what << " (backwards), round " << round;
    }
}

TEST(DateText, TheUsersLocaleIsReadAtEachCall) {
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::string american = datetext::format(date, Style::none, Style::shortStyle, "", "UTC");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string german = datetext::format(date, Style::none, Style::shortStyle, "", "UTC");
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(american, "2:05\u202FPM");
    EXPECT_EQ(german, "14:05");
}

} // namespace
} // namespace quarn
