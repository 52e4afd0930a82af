/*
 * Pins the short display name of a tool and the helpers it is made from: the brand taken from a
 * folder, sizes in inches or millimetres, angles, and the taper read from a name. A usable name is
 * kept and may gain a brand or a size, while an empty, overlong or garbled one is replaced by a
 * description built from the tool's measurements.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolNaming.h"

using namespace quarn;

namespace {

// Sets four fields and leaves the rest as Tool starts them. The "V °° 60" row relies on this: its
// 90° comes from the untouched angle, not from the 60 in the name.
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
    // The full angle of the cone. The name gives the angle per side, so 10 is shown as 5°.
    tapered.angle = 10;
    tapered.tipRadius = 0.25;
    Tool vbit = bit("", ToolType::vBit, 12.7);
    vbit.angle = 60;
    Tool copied = bit("Flat", ToolType::endMill, 6.35);
    // This tool has no folder, so its brand can only come from the origin recorded here.
    copied.copiedFrom = ToolOrigin{Uuid::random(), std::string("Acme Tools")};
    struct Case {
        Tool tool;
        std::string expected;
    };
    // A brand is put in front unless the name already holds it in any case, and a laser's name
    // gets none. Length decides the rest: "Brandnam " and 38 characters make 47 and are kept, 10 +
    // 39 = 49 loses the brand, and a name of 41 characters by itself gives way to a built one.
    // "Downcut" survives from a name that is otherwise replaced.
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
    // A first tier made of general words is not a brand. In the others, underscores count as
    // blanks, runs of blanks shrink to one, and "Tools" and numbers are dropped.
    EXPECT_EQ(ToolNaming::brand(std::string_view("CNC Router Bits / Imperial")), std::nullopt);
    EXPECT_EQ(ToolNaming::brand(std::string_view("Acme_2024 / Metric")), "Acme");
    EXPECT_EQ(ToolNaming::brand(std::string_view("Big  Blue_Tools 1.5-2")), "Big Blue");
}

TEST(ToolNaming, SizesDegreesNumbers) {
    // Inches are used when the size lies close to a common fraction. 0.8 mm is 0.006 from 1/32 in
    // (0.794) and takes it, while 1.6 mm is 0.0125 from 1/16 in (1.5875) and stays metric.
    const std::vector<std::pair<double, std::string>> sizes = {
        {6.35, "1/4 in"}, {38.1, "1-1/2 in"}, {25.4, "1 in"}, {31.75, "1-1/4 in"},
        {6, "6 mm"},      {0.8, "1/32 in"},   {1.6, "1.6 mm"}, {0, "0 mm"}};
    for (const auto& [mm, text] : sizes) EXPECT_EQ(ToolNaming::size(mm), text) << mm;
    EXPECT_EQ(ToolNaming::degrees(90), "90°");
    EXPECT_EQ(ToolNaming::degrees(89.95), "90°");
    EXPECT_EQ(ToolNaming::degrees(7.5), "7.5°");
    // Zeros are trimmed only after a decimal point: 6 has no ".0", but 10 keeps its zero.
    EXPECT_EQ(ToolNaming::number(6), "6");
    EXPECT_EQ(ToolNaming::number(1.5), "1.5");
    EXPECT_EQ(ToolNaming::number(10), "10");
    // The number must carry a degree mark or "deg", so the 0.25 of the tip radius is not mistaken
    // for the taper.
    EXPECT_EQ(ToolNaming::taperFromName("Taper 3.5 deg 0.25R"), 3.5);
    EXPECT_EQ(ToolNaming::taperFromName("Taper 15°"), 15);
    EXPECT_EQ(ToolNaming::taperFromName("Tapered ball"), std::nullopt);
}

} // namespace
