/*
 * Looks up the fixed facts about each stock material and each saw cut in two constant tables whose
 * row number is the enum value. The accessors index these tables directly, so the rows must stand
 * in the order of the enum cases. Reading goes the other way: fromRawValue walks allCases and
 * compares each case's rawValue with the text. The returned views point at string literals and
 * stay valid for the whole run.
 */
#include "QuarnCore/Project/WoodSpecies.h"
#include "QuarnCore/Foundation/Text.h"

#include "QuarnCore/Project/detail/EnumJson.h"

namespace quarn {

namespace {

// One material's facts. In the table every row that supports a cut is also wood, but not the
// reverse: generic, plywood and MDF are wood with no cut to choose.
struct SpeciesRow {
    // The text fromRawValue matches. It must be unique, as the search returns the first match, and
    // changing it makes text stored under the old name unreadable.
    std::string_view raw;
    std::string_view label;
    WoodSpecies::Color color;
    bool supportsCut;
    bool isWood;
    // One or two materials; `second` repeats `first` when there is one.
    ToolMaterial first, second;
};

using M = ToolMaterial;
// In case order. "generic" names all woods; its materials are filled in below.
constexpr std::array<SpeciesRow, 25> speciesRows{{
    {"generic", "Unspecified wood", {0.92, 0.78, 0.56}, false, true, M::softwood, M::softwood},
    {"pine", "Pine", {0.89, 0.74, 0.5}, true, true, M::softwood, M::softwood},
    {"poplar", "Poplar", {0.84, 0.8, 0.62}, true, true, M::hardwood, M::hardwood},
    {"hardMaple", "Hard maple", {0.93, 0.84, 0.68}, true, true, M::hardwood, M::hardwood},
    {"cherry", "Cherry", {0.72, 0.42, 0.27}, true, true, M::hardwood, M::hardwood},
    {"blackWalnut", "Black walnut", {0.42, 0.29, 0.2}, true, true, M::hardwood, M::hardwood},
    {"redOak", "Red oak", {0.78, 0.57, 0.42}, true, true, M::hardwood, M::hardwood},
    {"whiteOak", "White oak", {0.78, 0.65, 0.47}, true, true, M::hardwood, M::hardwood},
    {"hickory", "Hickory", {0.82, 0.66, 0.48}, true, true, M::hardwood, M::hardwood},
    {"ash", "Ash", {0.88, 0.79, 0.63}, true, true, M::hardwood, M::hardwood},
    {"birch", "Birch", {0.91, 0.82, 0.66}, true, true, M::hardwood, M::hardwood},
    {"westernRedCedar", "Western red cedar", {0.73, 0.45, 0.3}, true, true, M::softwood, M::softwood},
    {"aromaticCedar", "Aromatic red cedar", {0.74, 0.42, 0.36}, true, true, M::softwood, M::softwood},
    {"mahogany", "Mahogany", {0.62, 0.33, 0.22}, true, true, M::hardwood, M::hardwood},
    {"teak", "Teak", {0.7, 0.52, 0.31}, true, true, M::hardwood, M::hardwood},
    {"zebrawood", "Zebrawood", {0.8, 0.68, 0.48}, true, true, M::hardwood, M::hardwood},
    {"padauk", "Padauk", {0.75, 0.29, 0.18}, true, true, M::hardwood, M::hardwood},
    {"purpleheart", "Purpleheart", {0.48, 0.24, 0.34}, true, true, M::hardwood, M::hardwood},
    {"balticBirchPlywood", "Baltic birch plywood", {0.9, 0.8, 0.63}, false, true, M::plywood, M::hardwood},
    {"mdf", "MDF", {0.68, 0.53, 0.38}, false, true, M::mdf, M::mdf},
    {"acrylic", "Acrylic / plastic", {0.86, 0.9, 0.93}, false, false, M::plastic, M::plastic},
    {"aluminum", "Aluminum", {0.78, 0.8, 0.82}, false, false, M::aluminum, M::aluminum},
    {"brassCopper", "Brass / copper", {0.8, 0.62, 0.32}, false, false, M::brassCopper, M::brassCopper},
    {"steel", "Steel", {0.6, 0.62, 0.64}, false, false, M::steel, M::steel},
    {"foam", "Foam / sign foam", {0.93, 0.93, 0.9}, false, false, M::foam, M::foam},
}};

struct SawCutRow {
    std::string_view raw, label, shortLabel, help;
};
// Indexed by SawCut::Value: flat is 0, quarter 1, rift 2.
constexpr std::array<SawCutRow, 3> sawCutRows{{
    {"flat", "Flat-sawn (plain)", "Flat",
     "Cut straight through the log: wide grain with cathedral arches. The most common and cheapest."},
    {"quarter", "Quarter-sawn", "Quarter",
     "Cut across the growth rings: straight, tight grain, with ray fleck in oak. Stable and striking."},
    {"rift", "Rift-sawn", "Rift", "Cut at an angle to the rings: the straightest, most even grain, with no fleck."},
}};

} // namespace

// Built by casting 0 to 24 to Value, which works because the enum numbers its cases from 0 without
// gaps. A new case needs a larger size here, in the header and in speciesRows, plus its own row;
// with the row forgotten, the last one would have empty texts.
const std::array<WoodSpecies, 25> WoodSpecies::allCases = [] {
    std::array<WoodSpecies, 25> cases;
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<Value>(i);
    return cases;
}();

// Exact and case-sensitive: "redOak" gives redOak, while "RedOak" or the label "Red oak" gives
// nothing.
std::optional<WoodSpecies> WoodSpecies::fromRawValue(std::string_view text) {
    return detail::findRawValue<WoodSpecies>(text);
}
std::string_view WoodSpecies::rawValue() const { return speciesRows[value].raw; }
std::string_view WoodSpecies::label() const { return speciesRows[value].label; }
WoodSpecies::Color WoodSpecies::baseColor() const { return speciesRows[value].color; }
bool WoodSpecies::supportsCut() const { return speciesRows[value].supportsCut; }
bool WoodSpecies::isWood() const { return speciesRows[value].isWood; }

std::string WoodSpecies::shortLabel() const {
    // Lower-casing would turn the abbreviation into "mdf"; other labels are ordinary words, so
    // "Hard maple" becomes "hard maple".
    if (value == mdf) return "MDF";
    // Labels are plain ASCII.
    return text::asciiLower(label());
}

ToolMaterialSet WoodSpecies::toolMaterials() const {
    // Answered before the table is read, because the generic row names softwood alone and not all
    // the woods.
    if (value == generic) return ToolMaterial::woods();
    const SpeciesRow& row = speciesRows[value];
    return {row.first, row.second};
}

std::optional<SawCut> SawCut::fromRawValue(std::string_view text) { return detail::findRawValue<SawCut>(text); }
std::string_view SawCut::rawValue() const { return sawCutRows[value].raw; }
std::string_view SawCut::label() const { return sawCutRows[value].label; }
std::string_view SawCut::shortLabel() const { return sawCutRows[value].shortLabel; }
std::string_view SawCut::help() const { return sawCutRows[value].help; }

// Needs no table here: the search compares with the two raw values the header spells out, "x" and
// "y".
std::optional<GrainDirection> GrainDirection::fromRawValue(std::string_view text) {
    return detail::findRawValue<GrainDirection>(text);
}

} // namespace quarn
