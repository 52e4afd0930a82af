/*
 * Checks the text rules that turn a tool's name, folder, size and angle into a short label, and
 * those that read sizes, tapers, cutting lengths and part numbers out of a name. shortName keeps a
 * usable name, adding brand or size where they help, and otherwise builds a label from the tool's
 * dimensions. The parsing tests list accepted spellings beside near misses that must give no
 * value.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolNaming.h"

using namespace quarn;

namespace {

Tool bit(std::string name, ToolType type, double diameter, std::optional<std::string> group = std::nullopt) {
    Tool t;
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.group = std::move(group);
    return t;
}

TEST(ToolNaming, ShortNames) {
    Tool tapered = bit("", ToolType::taperedBallNose, 3);
    tapered.angle = 10;
    tapered.tipRadius = 0.25;
    Tool vbit = bit("", ToolType::vBit, 12.7);
    vbit.angle = 60;
    // This tool has no folder, so the brand in its label can only come from the origin it was
    // copied from.
    Tool copied = bit("Flat", ToolType::endMill, 6.35);
    copied.copiedFrom = ToolOrigin{Uuid::random(), std::string("Acme Tools")};
    struct Case {
        Tool tool;
        std::string expected;
    };
    // Folder brands are matched without regard to case, so "acme flat 2 flute" under "ACME / x"
    // does not get the brand twice. A plain name of 41 characters is already too long and gives
    // way to a built label. The tapered tool's angle of 10 is the full angle, hence 5° for one
    // side.
    const std::vector<Case> cases = {
        {bit(" Blue 10 W\t", ToolType::laser, 0.1, "Acme"), "Blue 10 W"},
        {bit("", ToolType::endMill, 6, "Acme Tools / Metric / Wood"), "Acme 6 mm end mill"},
        {bit("Flat", ToolType::endMill, 6.35), "Flat (1/4 in)"},
        {bit("Flat 2 flute", ToolType::endMill, 6.35), "Flat 2 flute"},
        {bit("acme flat 2 flute", ToolType::endMill, 6.35, "ACME / x"), "acme flat 2 flute"},
        {bit("Flat 2 flute", ToolType::endMill, 6.35, "Acme"), "Acme Flat 2 flute"},
        {copied, "Acme Flat (1/4 in)"},
        // "Brandname " + 38 characters = 49: the branded name is too long.
        {bit("Spiral 2 flute upcut for hardwood 12345", ToolType::endMill, 6, "Brandname"),
         "Spiral 2 flute upcut for hardwood 12345"},
        {bit("Spiral 2 flute upcut for hardwood 1234", ToolType::endMill, 6, "Brandnam"),
         "Brandnam Spiral 2 flute upcut for hardwood 1234"},
        {bit("An extremely long catalogue name: 41 chrs", ToolType::endMill, 6, "Acme"), "Acme 6 mm end mill"},
        {bit("Downcut ()", ToolType::endMill, 6), "6 mm downcut end mill"},
        {bit("V °° 60", ToolType::vBit, 12.7), "1/2 in 90° V-bit"},
        {vbit, "1/2 in 60° V-bit"},
        {tapered, "5° tapered ball nose, 0.25 mm radius tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool.name);
        EXPECT_EQ(ToolNaming::shortName(c.tool), c.expected);
    }
}

TEST(ToolNaming, BrandsFromFolders) {
    // Generic words such as these name no maker, so there is no brand.
    EXPECT_EQ(ToolNaming::brand(std::string_view("CNC Router Bits / Imperial")), std::nullopt);
    EXPECT_EQ(ToolNaming::brand(std::string_view("Acme_2024 / Metric")), "Acme");
    // Underscores and repeated spaces become single spaces, and the trailing numbers are dropped.
    EXPECT_EQ(ToolNaming::brand(std::string_view("Big  Blue_Tools 1.5-2")), "Big Blue");
}

TEST(ToolNaming, SizesDegreesNumbers) {
    // A fraction of an inch is used only when it lies close enough: 0.8 mm is 0.006 mm from 1/32
    // in and takes it, while 1.6 mm is 0.0125 mm from 1/16 in and stays metric.
    const std::vector<std::pair<double, std::string>> sizes = {
        {6.35, "1/4 in"}, {38.1, "1-1/2 in"}, {25.4, "1 in"}, {31.75, "1-1/4 in"},
        {6, "6 mm"},      {0.8, "1/32 in"},   {1.6, "1.6 mm"}, {0, "0 mm"}};
    for (const auto& [mm, text] : sizes) EXPECT_EQ(ToolNaming::size(mm), text) << mm;
    EXPECT_EQ(ToolNaming::degrees(90), "90°");
    EXPECT_EQ(ToolNaming::degrees(89.95), "90°");
    EXPECT_EQ(ToolNaming::degrees(7.5), "7.5°");
    EXPECT_EQ(ToolNaming::number(6), "6");
    EXPECT_EQ(ToolNaming::number(1.5), "1.5");
    EXPECT_EQ(ToolNaming::number(10), "10");
    // The number has to belong to the degree mark; the 0.25 of the radius is not taken.
    EXPECT_EQ(ToolNaming::taperFromName("Taper 3.5 deg 0.25R"), 3.5);
    EXPECT_EQ(ToolNaming::taperFromName("Taper 15°"), 15);
    EXPECT_EQ(ToolNaming::taperFromName("Tapered ball"), std::nullopt);
}

} // namespace

namespace {

TEST(ToolNaming, CuttingLengthsInNames) {
    struct Row { std::string name; std::optional<double> mm; };
    // A number without a unit counts as inches, so "1/2 Flute Length" gives 0.5 × 25.4 = 12.7. A
    // length of zero is treated as no length.
    const Row rows[] = {
        {"1/2 in Cutting Length", 12.7},
        {"22mm CEL", 22},
        {"22 CL", std::nullopt},          // 22 inches is 200 mm or more
        {"1/2 Flute Length", 12.7},
        {"Spiral 1-1/4\" cut length", 31.75},
        {"8 MM Cutting Edge Length", 8},
        {"3/4 CLX", std::nullopt},        // no word boundary after the keyword
        {"Down cut 1/4", std::nullopt},
        {"0 mm CL", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = ToolNaming::cuttingLength(r.name);
        // Stops the test on a mismatch, so that neither optional below is read while empty.
        ASSERT_EQ(got.has_value(), r.mm.has_value());
        if (got) { EXPECT_NEAR(*got, *r.mm, 1e-9); }
    }
    Tool t = bit("1/2 in CL", ToolType::endMill, 6.35);
    EXPECT_NEAR(*ToolNaming::knownFluteLength(t), 12.7, 1e-9);
    // A flute length set on the tool wins over the 12.7 its name suggests.
    t.fluteLength = 19;
    EXPECT_EQ(ToolNaming::knownFluteLength(t), 19);
    EXPECT_EQ(ToolNaming::knownFluteLength(bit("Flat", ToolType::endMill, 6)), std::nullopt);
}

TEST(ToolNaming, ParsesNumbers) {
    struct Row { std::string text; std::optional<double> value; };
    // The whole text has to be a number: a leading space, a sign or a dangling slash rejects it. A
    // mixed number needs the hyphen, so "1-1/2" is 1.5 but "1 1/2" is nothing.
    const Row rows[] = {
        {"1-1/2", 1.5}, {"3/8", 0.375}, {"1/0", std::nullopt}, {"-5", std::nullopt}, {"1 1/2", std::nullopt},
        {"2.25", 2.25}, {"", std::nullopt}, {" 3", std::nullopt}, {"1/", std::nullopt}, {"2-", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(ToolNaming::parseNumber(r.text), r.value) << r.text;
}

TEST(ToolNaming, PartNumbers) {
    struct Row { std::string name; std::optional<std::string> part; };
    // A number after "PN:" is taken even when it is all digits; without that label, the word must
    // look like a code of capitals and digits and stand early in the name.
    const Row rows[] = {
        {"Downcut PN: 12-345 1/4", "12-345"},
        {"EM250 1/4 flat", "EM250"},
        {"Flat end mill AB1234", std::nullopt}, // fourth word
        {"1/4 flat AB1234-X", "AB1234-X"},
        {"Flat ABCD1234 end", std::nullopt},    // four capitals
        {"PN:46200", "46200"},
    };
    for (const Row& r : rows) EXPECT_EQ(ToolNaming::partNumber(bit(r.name, ToolType::endMill, 6)), r.part) << r.name;
}

TEST(ToolNaming, NameLengthCountsWhatPeopleSee) {
    // 40 visible characters, one of them an e with a combining accent: still a plain name.
    std::string name = "Cafe\u0301 spiral 2 flute for soft maple 12";
    while (characters::count(name) < 40) name += "x";
    // Guards the test itself: the accent adds two bytes, so a limit counted in bytes would reject
    // this name.
    ASSERT_GT(name.size(), 40u);
    EXPECT_EQ(ToolNaming::shortName(bit(name, ToolType::endMill, 6)), name);
    // One more visible character makes 41, and the label is built from the size instead.
    EXPECT_EQ(ToolNaming::shortName(bit(name + "y", ToolType::endMill, 6)), "6 mm end mill");
}

} // namespace
