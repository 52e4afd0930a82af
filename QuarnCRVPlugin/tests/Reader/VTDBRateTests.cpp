/*
 * Checks how a feed rate and its unit code become millimetres per minute, over a table with known,
 * unknown and absent codes.
 */
#include <gtest/gtest.h>

#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"

using quarn::crv::VTDBToolDatabaseImporter;

namespace {

// Code 3 is inches per second: 1 × 25.4 × 60 = 1524. Codes 6 and -1 and an absent code give the
// same as code 4, inches per minute: 10 × 25.4 = 254.
TEST(VTDBRates, EveryCodeToMillimetresPerMinute) {
    struct Row {
        std::optional<int> code;
        double rate, mmPerMinute;
    };
    // Factors worked out by hand from the unit definitions: 1 in = 25.4 mm, 1 ft = 304.8 mm.
    for (const Row& r : std::vector<Row>{{0, 2, 120},
                                         {1, 1234.5, 1234.5},
                                         {2, 1.5, 1500},
                                         {3, 1, 1524},
                                         {4, 10, 254},
                                         {5, 2, 609.6},
                                         {6, 10, 254},
                                         {-1, 10, 254},
                                         {std::nullopt, 10, 254}}) {
        SCOPED_TRACE(r.code ? std::to_string(*r.code) : "absent");
        EXPECT_NEAR(VTDBToolDatabaseImporter::mmPerMinute(r.rate, r.code), r.mmPerMinute, 1e-9);
    }
}

} // namespace
