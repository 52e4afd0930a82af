#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolChange.h"

using namespace quarn;
using nlohmann::json;

namespace {

JobSetup job600() {
    JobSetup j;
    j.width = 600;
    j.height = 400;
    j.thickness = 18;
    j.safeZ = 5;
    return j;
}

TEST(ParkPosition, Position) {
    const ToolChangeSettings def;
    EXPECT_EQ(def.position(job600(), 80), Vec3(300, 0, 31));
    EXPECT_EQ(def.position(job600(), 20), Vec3(300, 0, 5));
    ToolChangeSettings low;
    low.z = 0.2;
    low.x = -20;
    low.y = 15;
    EXPECT_EQ(low.position(job600(), 80), Vec3(-20, 15, 1));
    EXPECT_EQ(ToolChange::forTile(3, {1, 2, 3}, "Bit"), ToolChange({1, 2, 3}, "Bit", std::nullopt, false, 3));
}

TEST(ParkPosition, TravelWarning) {
    const std::string beyond =
        "The bit change spot is beyond the machine's travel. Check the across and in-from-the-front values.";
    struct Case {
        std::optional<double> x, y;
        bool enabled;
        bool warns;
    };
    for (const Case& c : std::vector<Case>{{-150, std::nullopt, true, false},
                                           {-250, std::nullopt, true, true},
                                           {801, std::nullopt, true, true},
                                           {std::nullopt, -150, true, false},
                                           {std::nullopt, -200.1, true, true},
                                           {801, -200.1, false, false}}) {
        ToolChangeSettings s;
        s.enabled = c.enabled;
        s.x = c.x;
        s.y = c.y;
        const auto w = s.travelWarning(job600(), 800, 600);
        EXPECT_EQ(w.has_value(), c.warns) << c.x.value_or(0) << " " << c.y.value_or(0);
        if (w) {
            EXPECT_EQ(*w, beyond);
        }
    }
    EXPECT_FALSE(ToolChangeSettings{}.travelWarning(job600(), 0, 600));
}

TEST(ParkPosition, HeightBeyondZTravel) {
    ToolChangeSettings s;
    s.z = 70;
    // 80 mm of travel less an 18 mm board leaves 62 above the material top
    EXPECT_TRUE(s.travelWarning(job600(), 800, 600, 80));
    s.z = 62;
    EXPECT_FALSE(s.travelWarning(job600(), 800, 600, 80));
    // measured from the bed, the board's own thickness counts
    JobSetup bed = job600();
    bed.zOrigin = ZOrigin::machineBed;
    s.z = 70;
    EXPECT_FALSE(s.travelWarning(bed, 800, 600, 80));
    EXPECT_FALSE(ToolChangeSettings{}.travelWarning(job600(), 800, 600, 80));
}

TEST(ParkPosition, Json) {
    const auto s = ToolChangeSettings::fromJson(json::parse(R"({"enabled": false, "x": 10})"));
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.x, 10);
    EXPECT_FALSE(s.y);
    EXPECT_FALSE(s.z);
    EXPECT_EQ(s.toJson(), json::parse(R"({"enabled": false, "x": 10})"));
    EXPECT_THROW(ToolChangeSettings::fromJson(json::parse(R"({"x": 10})")), Error);
    EXPECT_THROW(ToolChangeSettings::fromJson(json::parse(R"({"enabled": true, "z": "1"})")), Error);
}

} // namespace
