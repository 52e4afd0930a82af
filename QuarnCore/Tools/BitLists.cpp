/*
 * Filters a tool library into the lists offered to the user and picks the finishing bit with the
 * smallest ball, returning copies throughout.
 */
#include "QuarnCore/Tools/BitLists.h"

#include <algorithm>

#include "QuarnCore/Relief/ReliefDetail.h"

namespace quarn {

std::vector<Tool> BitLists::toolsForMaterial(const std::vector<Tool>& library, WoodSpecies species) {
    std::vector<Tool> out;
    std::copy_if(library.begin(), library.end(), std::back_inserter(out),
                 [species](const Tool& t) { return t.suits(species); });
    return out;
}

// Laser settings don't count as a match: if they are all that suits the material, the whole
// library comes back, so the caller isn't left without a router bit.
std::vector<Tool> BitLists::toolsForMaterialOrAll(const std::vector<Tool>& library, WoodSpecies species) {
    std::vector<Tool> suited = toolsForMaterial(library, species);
    if (std::any_of(suited.begin(), suited.end(), [](const Tool& t) { return !t.isLaser(); })) return suited;
    return library;
}

std::vector<Tool> BitLists::bitChoices(const std::vector<Tool>& library, WoodSpecies species, bool allMaterials) {
    std::vector<Tool> out = allMaterials ? library : toolsForMaterial(library, species);
    std::erase_if(out, [](const Tool& t) { return t.isLaser(); });
    return out;
}

std::optional<Tool> BitLists::smallestBallNose(const std::vector<Tool>& tools) {
    const Tool* best = nullptr;
    // The strict comparison keeps the earlier bit on a tie. best points into tools and is copied
    // only on return; with no candidate the result is nullopt.
    for (const Tool& t : tools)
        if (ReliefDetail::isFinishingCandidate(t) && (!best || t.ballRadius() < best->ballRadius())) best = &t;
    if (!best) return std::nullopt;
    return *best;
}

} // namespace quarn
