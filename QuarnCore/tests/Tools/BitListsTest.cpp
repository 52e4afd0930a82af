/*
 * Runs a table of small tool libraries through the BitLists filters and the search for the
 * smallest ball nose. Each BitListCase holds a library, a wood species and the expected results;
 * bitListCases builds the rows and the instantiation at the end runs EachList once per row.
 * Results are compared as lists of names, so both the content and the library order count.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/BitLists.h"
#include "ToolsTestSupport.h"

using namespace quarn;

namespace {

// The materials decide which species the bit suits. The tip radius matters for tapered ball noses,
// the only rows that pass one.
Tool listBit(std::string name, ToolType type, double diameter, std::vector<ToolMaterial> materials,
             double tipRadius = 0) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.tipRadius = tipRadius;
    t.materials = std::move(materials);
    return t;
}

Tool laserSetting(std::string name) { return Tool::laser(std::move(name), "Wood", 0.8, 1200, 0.2); }

using quarn::toolstest::namesOf;

using Names = std::vector<std::string>;

// Adding a case means filling in every expected list, since EachList checks them all for each row.
struct BitListCase {
    std::string label;
    std::vector<Tool> library;
    WoodSpecies species;
    Names forMaterial;
    Names forMaterialOrAll;
    Names choicesForMaterial; // bitChoices(allMaterials: false)
    Names choicesAll;         // bitChoices(allMaterials: true)
    // Takes no account of the species: in the second row the aluminum-only "Ball" is still the
    // answer for red oak. Stays nullopt when the library has no ball nose.
    std::optional<std::string> smallestBall;
};

// The fallback in toolsForMaterialOrAll looks at router bits, not at whether the filtered list is
// empty. In the second row "Cut" suits red oak, yet no router bit does, so the whole library comes
// back. In the first row there are no router bits at all and the list stays as filtered.
// bitChoices has no such fallback and returns an empty list.
std::vector<BitListCase> bitListCases() {
    const auto hard = std::vector<ToolMaterial>{ToolMaterial::hardwood};
    const auto soft = std::vector<ToolMaterial>{ToolMaterial::softwood};
    const auto metal = std::vector<ToolMaterial>{ToolMaterial::aluminum};
    // Ball noses compete by radius, tapered ones by tip radius. In the taper row "Ball" has 6.35 /
    // 2 = 3.175 mm and "Taper" 0.5 mm, so "Taper" wins; "Huge taper" has a 0.25 mm tip but is
    // ruled out by its 101.7 mm diameter.
    return {
        {"laser settings only: they always suit, so the fallback is not needed",
         {laserSetting("Cut"), laserSetting("Engrave")}, WoodSpecies::redOak,
         {"Cut", "Engrave"}, {"Cut", "Engrave"}, {}, {}, std::nullopt},
        {"router bits all for other materials: only the laser setting suits, so the whole library",
         {listBit("Flat", ToolType::endMill, 6.35, metal), laserSetting("Cut"),
          listBit("Ball", ToolType::ballNose, 3.175, metal)},
         WoodSpecies::redOak,
         {"Cut"}, {"Flat", "Cut", "Ball"}, {}, {"Flat", "Ball"}, "Ball"},
        {"empty library", {}, WoodSpecies::pine, {}, {}, {}, {}, std::nullopt},
        {"equal ball radius: the first wins; a bigger ball comes earlier and loses",
         {listBit("Big ball", ToolType::ballNose, 12.7, hard), listBit("Ball A", ToolType::ballNose, 6.35, hard),
          listBit("Ball B", ToolType::ballNose, 6.35, hard)},
         WoodSpecies::redOak,
         {"Big ball", "Ball A", "Ball B"}, {"Big ball", "Ball A", "Ball B"}, {"Big ball", "Ball A", "Ball B"},
         {"Big ball", "Ball A", "Ball B"}, "Ball A"},
        {"a 101.7 mm tapered ball nose is no finishing candidate, whatever its tip",
         {listBit("Huge taper", ToolType::taperedBallNose, 101.7, hard, 0.25),
          listBit("Ball", ToolType::ballNose, 6.35, hard), listBit("Taper", ToolType::taperedBallNose, 3, hard, 0.5)},
         WoodSpecies::redOak,
         {"Huge taper", "Ball", "Taper"}, {"Huge taper", "Ball", "Taper"}, {"Huge taper", "Ball", "Taper"},
         {"Huge taper", "Ball", "Taper"}, "Taper"},
        {"material filter keeps library order and drops lasers from the editor's choices",
         {listBit("Oak flat", ToolType::endMill, 6.35, hard), laserSetting("Cut"),
          listBit("Pine flat", ToolType::endMill, 3.175, soft), listBit("Pine ball", ToolType::ballNose, 1, soft),
          listBit("Oak ball", ToolType::ballNose, 3, hard)},
         WoodSpecies::pine,
         {"Cut", "Pine flat", "Pine ball"}, {"Cut", "Pine flat", "Pine ball"}, {"Pine flat", "Pine ball"},
         {"Oak flat", "Pine flat", "Pine ball", "Oak ball"}, "Pine ball"},
    };
}

class BitListTable : public testing::TestWithParam<BitListCase> {};

TEST_P(BitListTable, EachList) {
    const BitListCase& c = GetParam();
    SCOPED_TRACE(c.label);
    EXPECT_EQ(namesOf(BitLists::toolsForMaterial(c.library, c.species)), c.forMaterial);
    EXPECT_EQ(namesOf(BitLists::toolsForMaterialOrAll(c.library, c.species)), c.forMaterialOrAll);
    EXPECT_EQ(namesOf(BitLists::bitChoices(c.library, c.species, false)), c.choicesForMaterial);
    EXPECT_EQ(namesOf(BitLists::bitChoices(c.library, c.species, true)), c.choicesAll);
    const std::optional<Tool> ball = BitLists::smallestBallNose(c.library);
    // Compares names because the bits get random ids. An absent ball nose becomes nullopt and so
    // can be matched as well.
    EXPECT_EQ(ball ? std::optional<std::string>(ball->name) : std::nullopt, c.smallestBall);
}

INSTANTIATE_TEST_SUITE_P(Libraries, BitListTable, testing::ValuesIn(bitListCases()));

} // namespace
