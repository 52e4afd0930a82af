/*
 * Checks that a TextBlock keeps all its fields through JSON, and which keys it insists on. The
 * tests start from one straight text and change only what they examine: curve fields, odd values,
 * missing keys or nulls. Optional fields are left out when unset, while the other keys are written
 * even at their defaults and must be there on reading.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/TextBlock.h"

using namespace quarn;
using nlohmann::json;

namespace {

TextBlock straightText() {
    TextBlock t;
    t.id = Uuid::random();
    t.text = "Hello\n{name}";
    t.family = "DejaVu Sans";
    t.bold = true;
    t.capHeight = 12.5;
    t.alignment = "center";
    t.origin = {10, -4};
    return t;
}

TEST(TextBlock, StraightTextWritesOnlyTheAlwaysKeys) {
    const TextBlock t = straightText();
    json j = t.toJson();
    for (const char* key : {"curveID", "curvePoints", "curvePosition", "renderedText"})
        EXPECT_FALSE(j.contains(key)) << key;
    for (const char* key : {"curveClosed", "reverse", "letterSpacing", "origin", "alignment"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(TextBlock::fromJson(j), t);
}

TEST(TextBlock, TextOnACurveRoundTripsWithEveryField) {
    TextBlock t = straightText();
    t.curveID = Uuid::random();
    t.curvePoints = std::vector<Vec2>{{0, 0}, {5, 1}, {10, 0}};
    t.curveClosed = true;
    t.curvePosition = "below";
    t.reverse = true;
    t.letterSpacing = 0.1;
    t.renderedText = "Hello\nAda";
    // Goes through printed text and not just the json object, so 0.1 has to survive being written
    // as decimals.
    TextBlock back = TextBlock::fromJson(json::parse(t.toJson().dump()));
    EXPECT_EQ(back, t);
    // Equal blocks must hash alike, or hashed containers could not find them.
    EXPECT_EQ(std::hash<TextBlock>{}(back), std::hash<TextBlock>{}(t));
    EXPECT_EQ(back.displayText(), "Hello\nAda");
}

// Reading checks types, not meaning: an unknown alignment or a negative height comes back
// unchanged.
TEST(TextBlock, ValuesOutsideTheLayoutsRangeAreKept) {
    TextBlock t = straightText();
    t.alignment = "justified";
    t.letterSpacing = -2;
    t.capHeight = -1;
    t.curvePosition = "sideways";
    EXPECT_EQ(TextBlock::fromJson(t.toJson()), t);
}

TEST(TextBlock, RequiredKeysAndTypesAreChecked) {
    const json good = straightText().toJson();
    for (const char* key : {"id", "text", "family", "bold", "italic", "capHeight", "alignment", "origin",
                            "curveClosed", "reverse", "letterSpacing"}) {
        // A fresh copy each time, so exactly one key is missing.
        json j = good;
        j.erase(key);
        EXPECT_THROW(TextBlock::fromJson(j), DecodingError) << "missing " << key;
    }
    struct Case {
        const char* key;
        json value;
    };
    // The curvePoints case holds a point with x but no y; the origin case is a two-number array.
    for (const Case& c : {Case{"bold", 1}, Case{"capHeight", "12"}, Case{"curveID", "not-a-uuid"},
                          Case{"curvePoints", json{{{"x", 1}}}}, Case{"curvePosition", 2}, Case{"renderedText", false},
                          Case{"origin", json::array({1, 2})}}) {
        json j = good;
        j[c.key] = c.value;
        EXPECT_THROW(TextBlock::fromJson(j), DecodingError) << c.key << " = " << c.value.dump();
    }
}

TEST(TextBlock, NullOptionalsAreAbsentAndEmptyRenderedTextIsShown) {
    json j = straightText().toJson();
    j["curveID"] = nullptr;
    j["renderedText"] = nullptr;
    TextBlock t = TextBlock::fromJson(j);
    EXPECT_FALSE(t.curveID.has_value());
    EXPECT_EQ(t.displayText(), t.text);
    // Set but empty differs from unset: it replaces the text instead of falling back to it.
    t.renderedText = "";
    EXPECT_EQ(t.displayText(), "");
}

TEST(TextBlock, NonFiniteSizesCannotBeWritten) {
    TextBlock t = straightText();
    // JSON has no notation for infinity, so writing has to throw instead of losing the value.
    t.capHeight = std::numeric_limits<double>::infinity();
    EXPECT_THROW(t.toJson(), EncodingError);
}

} // namespace
