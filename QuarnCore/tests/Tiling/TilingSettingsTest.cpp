/*
 * Checks how tiling settings and their registration pins are read from JSON, written back and
 * limited. Reading fills in defaults and throws DecodingError on bad input, while writing leaves
 * out optional keys that hold their default. Limits are applied by sanitized(), not by reading.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/TilingSettings.h"

using namespace quarn;
using nlohmann::json;

namespace {

TEST(TilingSettingsJson, DefaultsAndWrittenKeys) {
    // Unknown keys are ignored and are not written back.
    const auto t = TilingSettings::fromJson(json::parse(R"({"enabled":true,"tileWidth":500,"tileHeight":400,
                                                             "overlap":10,"unknown":1})"));
    EXPECT_EQ(t.offsetX, 0);
    EXPECT_EQ(t.offsetY, 0);
    EXPECT_EQ(t.tileMargin, 10);
    EXPECT_FALSE(t.registration);
    EXPECT_EQ(t.toJson(), json::parse(R"({"enabled":true,"tileWidth":500,"tileHeight":400,"overlap":10})"));

    TilingSettings u = t;
    u.offsetY = -5;
    // Zero is not the default margin, which is 10, so it has to be written or it would read back
    // as 10.
    u.tileMargin = 0;
    u.registration = RegistrationSettings{};
    const json out = u.toJson();
    EXPECT_FALSE(out.contains("offsetX"));
    EXPECT_EQ(out["offsetY"], -5);
    EXPECT_EQ(out["tileMargin"], 0);
    // Once present, registration writes its defaults too; only the unset pin bit is left out.
    EXPECT_EQ(out["registration"], json::parse(R"({"pinDiameter":6.35,"inset":12.7,"holeDepth":10,"pinsPerSeam":2})"));
    EXPECT_EQ(TilingSettings::fromJson(out), u);
    EXPECT_NE(std::hash<TilingSettings>{}(u), std::hash<TilingSettings>{}(t));
}

TEST(TilingSettingsJson, Failures) {
    // In turn: a missing required key, a number for a flag, text for a number, a malformed id and
    // a fractional count.
    for (const char* text : {R"({"enabled":true,"tileWidth":500,"tileHeight":400})",
                             R"({"enabled":1,"tileWidth":500,"tileHeight":400,"overlap":1})",
                             R"({"enabled":true,"tileWidth":500,"tileHeight":400,"overlap":1,"offsetX":"2"})",
                             R"({"enabled":true,"tileWidth":500,"tileHeight":400,"overlap":1,
                                 "registration":{"pinBitID":"nope"}})",
                             R"({"enabled":true,"tileWidth":500,"tileHeight":400,"overlap":1,
                                 "registration":{"pinsPerSeam":2.5}})"})
        EXPECT_THROW(TilingSettings::fromJson(json::parse(text)), DecodingError) << text;
}

TEST(RegistrationSettings, EmptyObjectReadsDefaultsAndSanitizedClamps) {
    const auto r = RegistrationSettings::fromJson(json::object());
    EXPECT_EQ(r, RegistrationSettings{});
    // Every number is out of range: 40 drops to 25, 1 rises to 5, 80 drops to 50 and 7 drops to 2.
    // The id passes through unchanged.
    RegistrationSettings big{40, 1, 80, 7, Uuid::random()};
    const auto s = big.sanitized();
    EXPECT_EQ(s.pinDiameter, 25);
    EXPECT_EQ(s.inset, 5);
    EXPECT_EQ(s.holeDepth, 50);
    EXPECT_EQ(s.pinsPerSeam, 2);
    EXPECT_EQ(s.pinBitID, big.pinBitID);
    // The out-of-range values survive the round trip, so code that needs them in range must call
    // sanitized() itself.
    const auto withBit = RegistrationSettings::fromJson(big.toJson());
    EXPECT_EQ(withBit, big);
}

} // namespace
