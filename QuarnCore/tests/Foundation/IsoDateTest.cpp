#include <gtest/gtest.h>

#include "QuarnCore/Foundation/IsoDate.h"

using namespace quarn;

namespace {

// Expected values from Python's datetime.fromisoformat, seconds since 2001-01-01 UTC.
TEST(IsoDateFractional, ReadsFractionsOffsetsAndBareTimesAsUtc) {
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
    for (const char* bad : {"", "2025-03-14", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53.Z", "2025-03-14T09:26:53.",
                            "2025-03-14T09:26:53.5X", "2025-02-29T00:00:00Z", "2025-03-14T24:00:00Z",
                            "2025-03-14T09:26:53+2:00", "2025-03-14T09:26:53+02:0", "2025-03-14T09:26:53+24:00",
                            "2025-03-14T09:26:53Zjunk", "1741944413"})
        EXPECT_EQ(isodate::parseFractional(bad), std::nullopt) << bad;
}

TEST(IsoDateStrict, KeepsRefusingFractionsBareTimesAndOffsetsWithoutColon) {
    EXPECT_EQ(isodate::parse("2025-03-14T09:26:53Z"), 763637213.0);
    EXPECT_EQ(isodate::parse("2025-03-14T11:26:53+02:00"), 763637213.0);
    for (const char* bad : {"2025-03-14T09:26:53.250Z", "2025-03-14T09:26:53", "2025-03-14T11:26:53+0200"})
        EXPECT_EQ(isodate::parse(bad), std::nullopt) << bad;
}

} // namespace
