#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn {

// The bit lists new toolpaths, suggestions, advice and the toolpath editor
// draw from, made from a tool library and the job's material. Every list
// keeps library order.
namespace BitLists {

// The bits that suit the material; laser settings always do.
std::vector<Tool> toolsForMaterial(const std::vector<Tool>& library, WoodSpecies species);
// toolsForMaterial, or the whole library when that holds no router bit.
std::vector<Tool> toolsForMaterialOrAll(const std::vector<Tool>& library, WoodSpecies species);
// The router bits the toolpath editor offers: of the whole library, or of the
// bits that suit the material.
std::vector<Tool> bitChoices(const std::vector<Tool>& library, WoodSpecies species, bool allMaterials);
// The finishing candidate with the smallest ball radius, the earlier on a tie.
std::optional<Tool> smallestBallNose(const std::vector<Tool>& tools);

} // namespace BitLists

} // namespace quarn
