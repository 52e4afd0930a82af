/*
 * Pins how a CustomPost is written as JSON and what the reader makes of missing, odd or broken
 * input. One hand-built blank post feeds the exact-text, round-trip and encoding tests, while the
 * reading test passes literal JSON to fromJsonText, whose result is empty when the text is
 * refused. The last test leaves JSON aside and checks values derived from the controller,
 * tool-change and dwell settings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Post/CustomPost.h"

namespace quarn {
namespace {

// Only these four fields are set, so the other values in the expected text are the defaults of
// CustomPost itself.
CustomPost blankTemplate() {
    CustomPost p;
    p.id = "ab12cd34";
    p.name = "My post";
    p.plane = false;
    p.basedOn = CustomPost::Origin::blank;
    return p;
}

TEST(CustomPostJson, TheBlankTemplateWritesTheDocumentedText) {
    const std::string expected =
        R"({"absolute":true,"arcs":"ij","basedOn":"blank","commentStyle":"paren","comments":true,"coolant":"off","crlf":false,"decimals":3,"dwellUnits":"s","endPosition":"origin","ext":"nc","feedDecimals":1,"footer":"","header":"","helices":true,"id":"ab12cd34","lineNumbers":false,"lineStart":10,"lineStep":10,"name":"My post","percent":false,"plane":false,"programEnd":"M30","repeatCoords":false,"repeatMotion":false,"spindleOff":"M5","spindleOn":"M3 S{spindleRPM}","startCodes":"","toolChange":"none","toolChangeText":"T{toolNumber} M6","twoDigitG":false,"units":"mm","unitsCode":true,"v":1})";
    EXPECT_EQ(blankTemplate().jsonText(), expected);
    EXPECT_EQ(blankTemplate().byteCount(), 583);
}

TEST(CustomPostJson, RoundTripsAndLeavesOutUnsetKeys) {
    CustomPost p = blankTemplate();
    p.basedOn.reset();
    p.header = "G20/G21";
    const std::string text = p.jsonText();
    // An unset optional must be missing from the text altogether, not written as null.
    for (const char* key : {"startCodesOnePerLine", "spinUpMs", "basedOn", "rapidFeed"})
        EXPECT_EQ(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
    EXPECT_NE(text.find("\"G20/G21\""), std::string::npos);
    // The reader returns an optional, so a refused text fails this comparison too.
    EXPECT_EQ(CustomPost::fromJsonText(text), p);
    p.startCodesOnePerLine = true;
    p.spinUpMs = 2500;
    p.rapidFeed = 2100;
    p.units = Units::inches;
    p.decimals = 4;
    p.dwellUnits = CustomPost::DwellUnits::secondsWithPoint;
    EXPECT_EQ(CustomPost::fromJsonText(p.jsonText()), p);
}

TEST(CustomPostJson, ReadingIsLenientExactlyWhereItShouldBe) {
    auto read = [](const char* text) { return CustomPost::fromJsonText(text); };
    const auto bare = read(R"({"id":"a"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Custom post");
    EXPECT_EQ(bare->decimals, 3);
    // The default precision follows the units: 4 places for "in", 3 when units are missing.
    EXPECT_EQ(read(R"({"id":"a","units":"in"})")->decimals, 4);
    // An unknown string falls back to a default, whereas a value of the wrong JSON type, such as
    // the 4 below, refuses the whole post.
    EXPECT_EQ(read(R"({"id":"a","units":"inches"})")->units, Units::millimeters);
    EXPECT_EQ(read(R"({"id":"a","commentStyle":"parentheses"})")->commentStyle, CustomPost::CommentStyle::parentheses);
    EXPECT_EQ(read(R"({"id":"a","commentStyle":"semicolon"})")->commentStyle, CustomPost::CommentStyle::semicolon);
    EXPECT_EQ(read(R"({"id":"a","arcs":"R"})")->arcs, CustomPost::ArcMode::ij);
    // A badly typed rapidFeed is dropped and the post survives, unlike decimals, where "3" or 2.5
    // loses the post.
    EXPECT_EQ(read(R"({"id":"a","rapidFeed":"fast"})")->rapidFeed, std::nullopt);
    EXPECT_FALSE(read(R"({"id":"a","decimals":"3"})"));
    EXPECT_FALSE(read(R"({"id":"a","decimals":2.5})"));
    EXPECT_FALSE(read(R"({"id":"a","units":4})"));
    EXPECT_FALSE(read(R"({"id":""})"));
    EXPECT_FALSE(read(R"({"name":"x"})"));
    EXPECT_FALSE(read("not json"));
    EXPECT_FALSE(read("[]"));
    // An empty id passes fromJson and is refused only by fromJsonText; an id of the wrong type
    // throws here.
    EXPECT_NO_THROW(CustomPost::fromJson(nlohmann::json::parse(R"({"id":""})")));
    EXPECT_THROW(CustomPost::fromJson(nlohmann::json::parse(R"({"id":7})")), DecodingError);
}

TEST(CustomPostJson, InvalidTextCannotBeEncoded) {
    CustomPost p = blankTemplate();
    // The byte 0xff can't occur in UTF-8, so encoding fails and the text becomes "null", whose 4
    // bytes are what byteCount reports.
    p.name = "bad \xff byte";
    EXPECT_EQ(p.jsonText(), "null");
    EXPECT_EQ(p.byteCount(), 4);
}

TEST(CustomPostFacts, BitChangesAndStreaming) {
    CustomPost p;
    p.id = "x";
    p.basedOn = CustomPost::Origin::grbl;
    p.toolChange = CustomPost::ToolChangeMode::pause;
    EXPECT_FALSE(p.writesBitChanges());
    p.basedOn = CustomPost::Origin::mach3;
    p.toolChange = CustomPost::ToolChangeMode::none;
    EXPECT_TRUE(p.writesBitChanges());
    p.toolChange = CustomPost::ToolChangeMode::m6;
    // Text of nothing but white space counts as no tool change, even in m6 mode.
    p.toolChangeText = " \n\t";
    EXPECT_FALSE(p.writesBitChanges());
    p.basedOn = CustomPost::Origin::linuxcnc;
    p.dwellUnits = CustomPost::DwellUnits::milliseconds;
    // LinuxCNC pauses are in seconds, whatever unit is stored.
    EXPECT_EQ(p.pauseUnits(), CustomPost::DwellUnits::seconds);
    p.toolChange = CustomPost::ToolChangeMode::pause;
    p.absolute = false;
    const CustomPost s = p.forStreaming();
    EXPECT_EQ(s.toolChange, CustomPost::ToolChangeMode::none);
    EXPECT_TRUE(s.toolChangeText.empty());
    EXPECT_TRUE(s.absolute);
    EXPECT_EQ(s.dwellUnits, CustomPost::DwellUnits::seconds);
    EXPECT_EQ(CustomPost::originFromRaw("Grbl"), std::nullopt);
    EXPECT_EQ(CustomPost::dwellUnitsFromRaw("s.0"), CustomPost::DwellUnits::secondsWithPoint);
}

} // namespace
} // namespace quarn
