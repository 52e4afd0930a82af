/*
 * Pins down two readers of ISO 8601 text and the writer that goes with them. The strict reader
 * wants whole seconds and a zone, while the lenient one also takes fractions, bare times as UTC
 * and offsets without a colon. Both give seconds since the start of 2001 as a double, negative for
 * earlier dates, and both refuse an instant outside the years 0000 to 9999. The writer clamps to
 * that range and drops fractions, so its output can be read again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "QuarnCore/Foundation/IsoDate.h"

using namespace quarn;

namespace {

// Expected values from Python's datetime.fromisoformat, seconds since 2001-01-01 UTC.
TEST(IsoDateFractional, ReadsFractionsOffsetsAndBareTimesAsUtc) {
    // An offset is subtracted to reach UTC: 11:26:53 at +02:00 and 04:56:53 at -0430 are both
    // 09:26:53. A fraction counts forward before 2001 too: 23:59:59.1 lies 0.9 seconds before the
    // year 2000, hence -31622400.9.
    struct Row { const char* text; double seconds; };
    for (const Row& r : {Row{"2025-03-14T09:26:53Z", 763637213.0},
                         Row{"2025-03-14T09:26:53.250Z", 763637213.25},
                         Row{"2025-03-14T11:26:53.5+02:00", 763637213.5},
                         Row{"2025-03-14T04:56:53-0430", 763637213.0},
                         Row{"2024-02-29T23:59:59.999999", 730943999.999999},
                         Row{"1999-12-31T23:59:59.1Z", -31622400.9}}) {
        const auto got = isodate::parseFractional(r.text);
        ASSERT_TRUE(got) << r.text;
        EXPECT_NEAR(*got, r.seconds, 1e-6) << r.text;
    }
}

TEST(IsoDateFractional, RefusesWhatIsNotADate) {
    // Besides broken forms, the list has well-formed text with impossible values: 29 February in a
    // common year, hour 24, and an offset of 24 hours.
    for (const char* bad : {"", "2025-03-14", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53.Z", "2025-03-14T09:26:53.",
                            "2025-03-14T09:26:53.5X", "2025-02-29T00:00:00Z", "2025-03-14T24:00:00Z",
                            "2025-03-14T09:26:53+2:00", "2025-03-14T09:26:53+02:0", "2025-03-14T09:26:53+24:00",
                            "2025-03-14T09:26:53Zjunk", "1741944413"})
        EXPECT_EQ(isodate::parseFractional(bad), std::nullopt) << bad;
}

TEST(IsoDateStrict, KeepsRefusingFractionsBareTimesAndOffsetsWithoutColon) {
    EXPECT_EQ(isodate::parse("2025-03-14T09:26:53Z"), 763637213.0);
    EXPECT_EQ(isodate::parse("2025-03-14T11:26:53+02:00"), 763637213.0);
    // The lenient reader takes all three of these forms, so the two readers must not be swapped
    // for each other.
    for (const char* bad : {"2025-03-14T09:26:53.250Z", "2025-03-14T09:26:53", "2025-03-14T11:26:53+0200"})
        EXPECT_EQ(isodate::parse(bad), std::nullopt) << bad;
}

// Years 0100 to 9923 used to be the only ones that survived a save: parse took
// any four-digit year and format clamped to a narrower range.
TEST(IsoDateRange, EveryDateReadWritesBackAndNothingElseIsRead) {
    // No written text means that both readers must refuse the row. At +00:01 the first minute of
    // year 0 falls into the year before it.
    struct Row { const char* text; std::optional<const char*> written; };
    const Row rows[] = {
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"0000-02-29T12:00:00Z", "0000-02-29T12:00:00Z"}, // year 0 is a leap year
        {"0099-12-31T23:59:59Z", "0099-12-31T23:59:59Z"},
        {"0100-01-01T00:00:00Z", "0100-01-01T00:00:00Z"},
        {"1600-02-29T00:00:00Z", "1600-02-29T00:00:00Z"},
        {"9923-06-01T00:00:00Z", "9923-06-01T00:00:00Z"},
        {"9924-01-01T00:00:00Z", "9924-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:30:00+01:00", "9999-12-31T22:30:00Z"},
        {"0000-01-01T00:30:00-00:30", "0000-01-01T01:00:00Z"},
        // An offset that moves the instant out of four-digit years.
        {"0000-01-01T00:00:00+00:01", std::nullopt},
        {"9999-12-31T23:59:59-00:01", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto strict = isodate::parse(r.text);
        const auto lenient = isodate::parseFractional(r.text);
        ASSERT_EQ(strict.has_value(), r.written.has_value()) << r.text;
        ASSERT_EQ(lenient.has_value(), r.written.has_value()) << r.text;
        if (!r.written) continue;
        EXPECT_EQ(isodate::format(*strict), *r.written) << r.text;
        // Exact equality is right here because the rows hold whole seconds.
        EXPECT_EQ(isodate::parse(isodate::format(*strict)), strict) << r.text;
    }
    EXPECT_EQ(isodate::parse("0000-01-01T00:00:00Z"), isodate::earliest);
    EXPECT_EQ(isodate::parse("9999-12-31T23:59:59Z"), isodate::latest);
    // The last second counts as a whole, so a fraction within it is still read.
    EXPECT_EQ(isodate::parseFractional("9999-12-31T23:59:59.75Z"), isodate::latest + 0.75);
    // Writing clamps to the same range, so whatever is written reads back.
    EXPECT_EQ(isodate::format(isodate::earliest - 1), "0000-01-01T00:00:00Z");
    // A value this large fits no integer type, so the clamp has to come before any conversion to
    // one.
    EXPECT_EQ(isodate::format(-1e300), "0000-01-01T00:00:00Z");
    EXPECT_EQ(isodate::format(isodate::latest + 0.5), "9999-12-31T23:59:59Z");
    EXPECT_EQ(isodate::format(1e300), "9999-12-31T23:59:59Z");
    // Steps of about 313 years, some 32 samples; the odd half second makes every other sample
    // fractional. Floor is the expected rounding before 2001 too: -0.5 is written as the second
    // -1.
    for (double d = isodate::earliest; d <= isodate::latest; d += 9'876'543'210.5)
        EXPECT_EQ(isodate::parse(isodate::format(d)), std::floor(d)) << d;
}

} // namespace
