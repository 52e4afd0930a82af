/*
 * Checks the Tool record from three sides: its JSON form, the shape of the cutter it describes,
 * and the built-in lists. Reading is strict about the keys a tool cannot do without but forgiving
 * about materials, copiedFrom and shank, where a bad value reads as absent. profileHeight gives
 * the height of the cutting surface above the tip at a distance from the axis, or nothing outside
 * the bit. Most tests walk a table of cases, starting each from a fresh record.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <numbers>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Tool.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Holds just the seven required keys; removing any one of them makes the read fail, as the strict
// test shows.
json minimalTool() {
    return json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Quarter","type":"endMill",
                           "diameter":6.35,"stepdown":2,"feedRate":1000,"plungeRate":300})");
}

// Sets only the fields that shape the cutter. The angle is the full angle between the two sides,
// so the default of 90 means 45° from the axis.
Tool bit(ToolType type, double diameter, double angle = 90, double tip = 0, double flat = 0) {
    Tool t;
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.tipRadius = tip;
    t.flatDiameter = flat;
    return t;
}

TEST(ToolJson, MinimalObjectTakesDefaults) {
    const Tool t = Tool::fromJson(minimalTool());
    EXPECT_EQ(t.id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(t.angle, 90);
    EXPECT_EQ(t.stepover, 0.4);
    EXPECT_EQ(t.spindleRPM, 18000);
    EXPECT_EQ(t.tipRadius, 0);
    EXPECT_EQ(t.flatDiameter, 0);
    EXPECT_EQ(t.neckDiameter, 0);
    EXPECT_TRUE(t.profile.empty());
    EXPECT_EQ(t.laserPower, 0);
    EXPECT_EQ(t.fluteLength, 0);
    EXPECT_EQ(t.group, std::nullopt);
    EXPECT_EQ(t.materials, std::nullopt);
    EXPECT_EQ(t.copiedFrom, std::nullopt);
    EXPECT_EQ(t.shank, std::nullopt);

    // Written back: defaults are written, absent optionals are not.
    const json out = t.toJson();
    for (const char* key : {"angle", "stepover", "spindleRPM", "tipRadius", "flatDiameter", "neckDiameter", "profile",
                            "laserPower", "fluteLength"})
        EXPECT_TRUE(out.contains(key)) << key;
    for (const char* key : {"group", "materials", "copiedFrom", "shank"}) EXPECT_FALSE(out.contains(key)) << key;
    EXPECT_EQ(out["profile"], json::array());
    // Writing the defaults out must not change the tool, so a second read gives an equal one.
    EXPECT_EQ(Tool::fromJson(out), t);
}

TEST(ToolJson, LenientKeys) {
    // One key to overwrite in the minimal tool, with the values expected afterwards for all three
    // forgiving fields, so a bad value in one must not disturb the others.
    struct Row {
        const char* what;
        const char* key;
        json value;
        std::optional<std::vector<ToolMaterial>> materials;
        bool hasOrigin;
        std::optional<double> shank;
    };
    // Unknown material words are skipped one by one, and a list of nothing else stays present but
    // empty. A list holding something other than text is dropped as a whole. That difference
    // matters because an empty list overrides the folder, while an absent one lets the folder
    // decide.
    const Row rows[] = {
        {"unknown words dropped", "materials", json{"mdf", "oak", "foam"},
         std::vector<ToolMaterial>{ToolMaterial::mdf, ToolMaterial::foam}, false, {}},
        {"only unknown words: present and empty", "materials", json{"oak"}, std::vector<ToolMaterial>{}, false, {}},
        {"materials a number", "materials", 3, std::nullopt, false, {}},
        {"materials not all text", "materials", json{"mdf", 1}, std::nullopt, false, {}},
        {"origin without id", "copiedFrom", json::parse(R"({"group":"A"})"), std::nullopt, false, {}},
        {"origin with bad id", "copiedFrom", json::parse(R"({"id":"x"})"), std::nullopt, false, {}},
        {"origin readable", "copiedFrom", json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"),
         std::nullopt, true, {}},
        {"shank 0", "shank", 0, std::nullopt, false, std::nullopt},
        {"shank negative", "shank", -1, std::nullopt, false, std::nullopt},
        {"shank text", "shank", "1/4", std::nullopt, false, std::nullopt},
        {"shank positive", "shank", 6.35, std::nullopt, false, 6.35},
    };
    for (const Row& r : rows) {
        json j = minimalTool();
        j[r.key] = r.value;
        // No row may throw: a bad value here costs the field, not the tool.
        const Tool t = Tool::fromJson(j);
        EXPECT_EQ(t.materials, r.materials) << r.what;
        EXPECT_EQ(t.copiedFrom.has_value(), r.hasOrigin) << r.what;
        EXPECT_EQ(t.shank, r.shank) << r.what;
    }
}

TEST(ToolJson, StrictKeysFailTheRead) {
    // With erase set the key is removed and value is unused; otherwise value replaces what the
    // minimal tool holds.
    struct Row { const char* key; json value; bool erase; };
    // Type names are matched by exact case, so "EndMill" fails where "endMill" reads. The spindle
    // speed must be a whole number, and true does not pass for one. Optional keys are strict too
    // once present: a group of 3 fails, though a missing group is fine.
    const Row rows[] = {
        {"id", nullptr, true},        {"name", nullptr, true},          {"type", nullptr, true},
        {"diameter", nullptr, true},  {"stepdown", nullptr, true},      {"feedRate", nullptr, true},
        {"plungeRate", nullptr, true}, {"type", "EndMill", false},      {"type", "router", false},
        {"id", "not-a-uuid", false},  {"angle", "90", false},           {"spindleRPM", 18000.5, false},
        {"spindleRPM", true, false},  {"group", 3, false},              {"profile", json{{{"x", 1}}}, false},
        {"profile", "none", false},   {"fluteLength", json::array(), false},
    };
    for (const Row& r : rows) {
        json j = minimalTool();
        if (r.erase)
            j.erase(r.key);
        else
            j[r.key] = r.value;
        EXPECT_THROW(Tool::fromJson(j), DecodingError) << j.dump();
    }
}

TEST(ToolJson, NegativeFluteLengthOrSpindleSpeedRefusesTheRecord) {
    struct Row {
        const char* key;
        json value;
        const char* error; // none: the record reads
    };
    // The limit is exactly zero with no tolerance, so even -1e-9 is refused, while 0 itself reads.
    const Row rows[] = {
        {"fluteLength", -0.5, "The data couldn't be read because the value for \"fluteLength\" is not a number of 0 or more."},
        {"fluteLength", -1e-9, "The data couldn't be read because the value for \"fluteLength\" is not a number of 0 or more."},
        {"spindleRPM", -18000, "The data couldn't be read because the value for \"spindleRPM\" is not a number of 0 or more."},
        {"fluteLength", 0, nullptr},
        {"fluteLength", 22.5, nullptr},
        {"spindleRPM", 0, nullptr},
        // An impossible diameter reads; the library drops such tools by name.
        {"diameter", -3, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " " + r.value.dump());
        json j = minimalTool();
        j[r.key] = r.value;
        if (!r.error) {
            EXPECT_NO_THROW(Tool::fromJson(j));
            continue;
        }
        try {
            Tool::fromJson(j);
            // Reached only if the read did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const DecodingError& e) {
            // Compares the whole message, so its wording and the key it names are part of what
            // callers can rely on.
            EXPECT_STREQ(e.what(), r.error);
        }
    }
}

TEST(ToolJson, FullToolRoundTripsAndLibraryDataIsSortedArray) {
    Tool t = Tool::fromJson(minimalTool());
    t.type = ToolType::form;
    t.group = "Acme / Metric / Wood / Form";
    t.profile = {{0, 0}, {1, 0.5}, {3, 2}};
    // An empty list, unlike an unset one, has to be written as [] and come back as empty.
    t.materials = std::vector<ToolMaterial>{};
    t.copiedFrom = ToolOrigin{Uuid::random(), "Acme / Metric"};
    t.shank = 6.35;
    t.fluteLength = 22;
    const json out = t.toJson();
    EXPECT_EQ(out["materials"], json::array());
    EXPECT_EQ(Tool::fromJson(out), t);
    EXPECT_EQ(std::hash<Tool>{}(Tool::fromJson(out)), std::hash<Tool>{}(t));

    const std::string data = Tool::libraryData({t, Tool::defaults().front()});
    const json parsed = json::parse(data);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(Tool::fromJson(parsed[0]), t);
    EXPECT_NE(data.find("\n  "), std::string::npos); // indented
    // Keys come out in alphabetical order, which keeps the written library stable from one save to
    // the next.
    EXPECT_LT(data.find("\"angle\""), data.find("\"diameter\""));

    t.shank = -2; // a stored non-positive shank reads back absent
    EXPECT_EQ(Tool::fromJson(t.toJson()).shank, std::nullopt);
    // One number that JSON cannot express makes the whole library fail to write, so no partial
    // text is returned.
    t.feedRate = std::numeric_limits<double>::infinity();
    EXPECT_THROW(Tool::libraryData({t}), EncodingError);
}

// The library is written a tool at a time; it must be byte for byte the
// indented array the JSON library writes of the whole list.
TEST(Tool, LibraryDataIsTheIndentedArray) {
    // Gathers what could make hand-joined output differ: a line break, quotes and a non-ASCII
    // letter in the name, an empty array, and nested objects and arrays that need deeper
    // indentation.
    Tool odd = Tool::defaults().front();
    odd.name = "Line\nbreak \"quoted\" \u00d8 6 mm";
    odd.group = "Shop / Drawer";
    odd.materials = std::vector<ToolMaterial>{};
    odd.copiedFrom = ToolOrigin{Uuid::random(), std::string("Vendor")};
    odd.profile = {{0, 0}, {2.5, 1.25}};
    odd.shank = 6.35;
    std::vector<Tool> tools = Tool::defaults();
    tools.push_back(odd);
    // No tools, one tool and many tools cover the empty brackets, a list without commas and the
    // commas between entries.
    for (const std::vector<Tool>& list : {std::vector<Tool>{}, std::vector<Tool>{odd}, tools}) {
        json whole = json::array();
        for (const Tool& t : list) whole.push_back(t.toJson());
        EXPECT_EQ(Tool::libraryData(list), whole.dump(2)) << list.size();
    }
}

TEST(Tool, EqualityTakesEveryField) {
    const Tool a = Tool::fromJson(minimalTool());
    Tool b = a;
    b.name = "Other";
    EXPECT_NE(a, b);
    // Starting again from a leaves just one field different in each comparison.
    b = a;
    b.copiedFrom = ToolOrigin{a.id, std::nullopt};
    EXPECT_NE(a, b);
    b = a;
    // Unset and empty materials count as different, in line with their different meaning for
    // suits.
    b.materials = std::vector<ToolMaterial>{};
    EXPECT_NE(a, b);
}

TEST(Tool, ProfileHeightByType) {
    // No real height is negative, so -1 cannot be mistaken for an expected result.
    const double nothing = -1; // stands for "outside the bit"
    struct Row { const char* what; Tool tool; double r; double expected; };
    // Flat out to radius 2, then an arc of radius 6.35 up to 8.35; the bit itself reaches 10.
    Tool roundover = bit(ToolType::roundover, 20, 90, 6.35, 4);
    Tool form = bit(ToolType::form, 4);
    // The outline runs out to 2 and folds back to 1, so a distance between those crosses it twice.
    form.profile = {{0, 0}, {2, 1}, {1, 3}};
    Tool keyhole = bit(ToolType::keyhole, 10);
    // Height where the ball meets the cone: with 5° per side, 0.5 - 0.5 × sin 5° is about 0.456.
    const double tapered = 0.5 - 0.5 * std::sin(5 * std::numbers::pi / 180);
    // Distances just past the radius are accepted within a tiny tolerance and give the height at
    // the edge. V angles are held within limits so the tangent stays usable: 0 counts as 1°, or
    // 0.5° per side, and 180 as 89.5° per side. The chamfer is flat to radius 1, so at 4 it has
    // risen (4 - 1) / tan 45° = 3. The bowl's tip radius of 9 is cut down to the bit's radius of
    // 5. For the form bit, 1.5 meets the outline at 0.75 and at 2, and the lower one cuts.
    const Row rows[] = {
        {"ball at axis", bit(ToolType::ballNose, 6.35), 0, 0},
        {"ball at radius", bit(ToolType::ballNose, 6.35), 3.175, 3.175},
        {"ball just past radius, within tolerance", bit(ToolType::ballNose, 6.35), 3.175 + 5e-10, 3.175},
        {"ball past tolerance", bit(ToolType::ballNose, 6.35), 3.175 + 2e-9, nothing},
        {"ball well outside", bit(ToolType::ballNose, 6.35), 3.18, nothing},
        {"negative distance is the axis", bit(ToolType::ballNose, 6.35), -1, 0},
        {"NaN distance is outside", bit(ToolType::ballNose, 6.35), std::numeric_limits<double>::quiet_NaN(),
         nothing},
        {"90 V", bit(ToolType::vBit, 12.7, 90), 6.35, 6.35},
        {"60 V", bit(ToolType::vBit, 12.7, 60), 6.35, 6.35 / std::tan(std::numbers::pi / 6)},
        {"180 V uses 89.5", bit(ToolType::vBit, 12.7, 180), 6, 6 / std::tan(89.5 * std::numbers::pi / 180)},
        {"0 V uses 1", bit(ToolType::vBit, 12.7, 0), 1, 1 / std::tan(0.5 * std::numbers::pi / 180)},
        {"flat drill", bit(ToolType::drill, 6.35, 180), 3, 0},
        {"bowl without tip radius is flat", bit(ToolType::radiusedEndMill, 10, 90, 0), 4.9, 0},
        {"bowl flat middle", bit(ToolType::radiusedEndMill, 10, 90, 2), 3, 0},
        {"bowl corner", bit(ToolType::radiusedEndMill, 10, 90, 2), 5, 2},
        {"bowl larger tip is a ball", bit(ToolType::radiusedEndMill, 10, 90, 9), 5, 5},
        {"chamfer flat tip", bit(ToolType::chamfer, 12, 90, 0, 2), 1, 0},
        {"chamfer wall", bit(ToolType::chamfer, 12, 90, 0, 2), 4, 3},
        {"tapered ball on the ball", bit(ToolType::taperedBallNose, 6, 10, 0.5), 0.3,
         0.5 - std::sqrt(0.25 - 0.09)},
        {"tapered ball at the tangent", bit(ToolType::taperedBallNose, 6, 10, 0.5),
         0.5 * std::cos(5 * std::numbers::pi / 180), tapered},
        {"roundover flat bottom", roundover, 2, 0},
        {"roundover quarter circle", roundover, 2 + 6.35, 6.35},
        {"roundover mid arc", roundover, 2 + 6.35 - 6.35 * std::cos(std::numbers::pi / 3),
         6.35 * std::sin(std::numbers::pi / 3)},
        {"roundover past the arc", roundover, 10, 6.35},
        {"roundover outside", roundover, 10.1, nothing},
        {"form: the lower crossing", form, 1.5, 0.75},
        {"keyhole flat", keyhole, 4, 0},
        {"laser flat", bit(ToolType::laser, 0.1), 0.05, 0},
    };
    for (const Row& r : rows) {
        const auto h = r.tool.profileHeight(r.r);
        if (r.expected == nothing) {
            EXPECT_EQ(h, std::nullopt) << r.what;
        } else {
            // Must stop here when there is no height, since the next line reads the optional.
            ASSERT_TRUE(h) << r.what;
            EXPECT_NEAR(*h, r.expected, 1e-12) << r.what;
        }
    }
}

TEST(Tool, FormProfileHeight) {
    // Calls the static version, which knows only the outline and not the diameter, so distances
    // past the last point still give a height.
    struct Row { std::vector<Vec2> profile; double r, expected; };
    // An empty outline counts as flat. Beyond either end the nearest end's height is held; between
    // points the height is interpolated.
    const Row rows[] = {
        {{}, 3, 0},
        {{{1, 2}, {3, 4}}, 0.5, 2},              // before the first point
        {{{1, 2}, {3, 4}}, 5, 4},                // past the last point
        {{{0, 0}, {2, 1}, {1, 3}}, 2.5, 3},      // past the last x, but it folds back: no pair spans, last y
        {{{0, 0}, {1, 1}, {1, 5}, {2, 6}}, 1, 1}, // vertical step takes its lower end
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(Tool::profileHeight(r.profile, r.r), r.expected) << r.r;
}

TEST(Tool, DerivedShapeValues) {
    Tool t = bit(ToolType::taperedBallNose, 6, 10, 5);
    // The tip radius of 5 is limited to half the diameter, 6 / 2 = 3.
    EXPECT_EQ(t.ballRadius(), 3);
    t.tipRadius = 0.25;
    EXPECT_EQ(t.ballRadius(), 0.25);
    Tool k = bit(ToolType::keyhole, 10);
    // Without a neck diameter the sweep uses the full radius, 10 / 2; once a neck is given, half
    // of that counts, 4 / 2.
    EXPECT_EQ(k.sweepRadius(), 5);
    k.neckDiameter = 4;
    EXPECT_EQ(k.sweepRadius(), 2);
    EXPECT_DOUBLE_EQ(bit(ToolType::vBit, 6, 90).vTan(), 1);
    // An angle that is not a number ends up at the upper limit instead of spreading NaN into later
    // heights.
    EXPECT_DOUBLE_EQ(bit(ToolType::vBit, 6, std::numeric_limits<double>::quiet_NaN()).vTan(),
                     std::tan(89.5 * std::numbers::pi / 180));

    struct Size { ToolType type; double diameter; bool plausible; };
    // For a cutter the limit of 101.6 is itself allowed and zero is not. Lasers are exempt at both
    // ends.
    for (const Size& s : {Size{ToolType::endMill, 0, false}, Size{ToolType::endMill, 101.6, true},
                          Size{ToolType::endMill, 101.61, false}, Size{ToolType::laser, 0, true},
                          Size{ToolType::laser, 500, true}})
        EXPECT_EQ(bit(s.type, s.diameter).hasPlausibleSize(), s.plausible) << s.diameter;

    Tool a = bit(ToolType::chamfer, 12, 60, 0, 2);
    a.name = "A";
    a.feedRate = 100;
    Tool b = bit(ToolType::vBit, 6, 90);
    b.name = "B";
    EXPECT_FALSE(a.sameGeometry(b));
    // Takes over the shape from a but leaves b its own name and diameter, so the diameter has to
    // be set separately before the two match.
    b.adoptGeometry(a);
    EXPECT_EQ(b.diameter, 6);
    EXPECT_EQ(b.name, "B");
    b.diameter = 12;
    EXPECT_TRUE(a.sameGeometry(b));
    // Geometry can agree while the tools differ, here in name and feed rate.
    EXPECT_NE(a, b);
}

TEST(Tool, MaterialsAndFolder) {
    Tool t = bit(ToolType::endMill, 6);
    EXPECT_FALSE(t.suits(WoodSpecies::pine)); // no materials, no folder: names nothing
    // With no materials of its own, the tool takes them from the folder, whose four parts are read
    // as provider, standard, material and bit type.
    t.group = "Acme / Metric / Hardwood / End Mills";
    EXPECT_TRUE(t.suits(WoodSpecies::redOak));
    EXPECT_FALSE(t.suits(WoodSpecies::pine));
    // The generic species is satisfied by a hardwood folder even though pine is not.
    EXPECT_TRUE(t.suits(WoodSpecies::generic));
    EXPECT_EQ(t.provider(), "Acme");
    EXPECT_EQ(t.standard(), ToolHierarchy::Standard::metric);
    EXPECT_EQ(t.material(), "Hardwood");
    EXPECT_EQ(t.bitType(), "End Mills");
    t.materials = std::vector<ToolMaterial>{}; // an explicit empty list overrides the folder
    EXPECT_TRUE(t.materialSet().empty());
    for (WoodSpecies s : WoodSpecies::allCases) EXPECT_FALSE(t.suits(s)) << s.rawValue();
    // A laser suits every species, whatever its list says; the list is still empty here.
    t.type = ToolType::laser;
    for (WoodSpecies s : WoodSpecies::allCases) EXPECT_TRUE(t.suits(s)) << s.rawValue();
    // Provider is read from the folder path, so it disappears along with the group.
    t.group.reset();
    EXPECT_EQ(t.folder(), std::nullopt);
    EXPECT_EQ(t.provider(), std::nullopt);
}

TEST(Tool, BuiltInLists) {
    const auto& all = Tool::defaults();
    const auto& lasers = Tool::laserDefaults();
    // Stops on a wrong count, because the checks below index into both lists.
    ASSERT_EQ(all.size(), 18u);
    ASSERT_EQ(lasers.size(), 12u);
    // Compares addresses: each call must hand out the same list, which also keeps references to it
    // usable.
    EXPECT_EQ(&Tool::defaults(), &all); // built once
    // The six cutters come first and the lasers follow in their own order, so all[6] equals
    // lasers[0] and all[17] equals lasers[11].
    for (std::size_t i = 0; i < lasers.size(); ++i) EXPECT_EQ(all[6 + i], lasers[i]);
    EXPECT_EQ(all[0].name, "End Mill 1/4\"");
    EXPECT_EQ(all[0].diameter, 6.35);
    EXPECT_EQ(all[0].feedRate, 1524);
    EXPECT_EQ(all[1].stepdown, 1.5875);
    EXPECT_EQ(all[1].plungeRate, 381);
    EXPECT_EQ(all[3].name, "V-Bit 60° 1/2\"");
    EXPECT_EQ(all[3].angle, 60);
    EXPECT_EQ(all[5].type, ToolType::drill);
    EXPECT_EQ(all[5].angle, 118);
    EXPECT_EQ(lasers[2].name, "Laser Cut 3 mm Plywood");
    EXPECT_EQ(lasers[2].group, "Laser / Wood");
    EXPECT_EQ(lasers[2].diameter, 0.15);
    EXPECT_EQ(lasers[11].name, "Anodized aluminum mark");
    EXPECT_EQ(lasers[11].group, "Laser / Stone & Metal");
    // A laser has no spindle and does not plunge, so its speed is 0 and its plunge rate simply
    // repeats the feed rate.
    for (const Tool& l : lasers) {
        EXPECT_EQ(l.plungeRate, l.feedRate);
        EXPECT_EQ(l.spindleRPM, 0);
        EXPECT_EQ(l.stepdown, 0.1);
        EXPECT_EQ(l.stepover, 1.0);
    }
    // A set drops duplicates, so equal sizes mean that no two built-in tools share an id.
    std::set<Uuid> ids;
    for (const Tool& t : all) ids.insert(t.id);
    EXPECT_EQ(ids.size(), all.size());
}

TEST(ToolType, RawTextsAndFlags) {
    // Each type's text has to lead back to the same type, or a saved tool would change type or
    // fail to read.
    for (ToolType t : ToolType::allCases) EXPECT_EQ(ToolType::fromRawValue(t.rawValue()), t);
    EXPECT_EQ(ToolType::fromRawValue("VBit"), std::nullopt);
    EXPECT_EQ(ToolType(ToolType::radiusedEndMill).label(), "Bowl / Radiused End Mill");
    // The flags tell which shape fields a type uses: a roundover has a tip radius and a flat but
    // no angle, while a tapered ball nose does have one.
    EXPECT_TRUE(ToolType(ToolType::roundover).hasTipRadius());
    EXPECT_TRUE(ToolType(ToolType::roundover).hasFlatDiameter());
    EXPECT_FALSE(ToolType(ToolType::roundover).hasAngle());
    EXPECT_TRUE(ToolType(ToolType::taperedBallNose).hasAngle());
}

} // namespace
