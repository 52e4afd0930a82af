#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Tools/ToolMaterialFamily.h"

namespace quarn {

// What the tool library views decide, kept apart from the widgets that show it.
// A "bit" is any tool that is not a laser setting.
namespace ToolLibraryRules {

using Filter = std::function<bool(const Tool&)>;

bool isBit(const Tool& tool);
int bitCount(const std::vector<Tool>& tools);

// The bit to show: the current one while it exists (unless `keepCurrent` is
// off), else the first match of a search, else the topmost bit of the first
// folder, else the first bit of the library whatever the filter says.
std::optional<Uuid> openOnABit(const std::vector<Tool>& tools, std::optional<Uuid> selected, const std::string& search,
                               const Filter& only, bool keepCurrent = true);

// The bit a search leaves in the editor: the current one while the matches
// include it, else the first match, else none; a blank search keeps it.
std::optional<Uuid> followSearch(const std::vector<Tool>& tools, std::optional<Uuid> selected,
                                 const std::string& search, const Filter& only);

// The bits a list shows: no laser settings, the host's filter, the chosen shank.
std::vector<Tool> listed(const std::vector<Tool>& tools, const Filter& only, std::optional<double> shank);

// One-line descriptions of a bit: for suggestions and for tree rows.
std::string detail(const Tool& tool, Units units);
std::string rowDetail(const Tool& tool, Units units);

Tool newTool();
// In "My Tools", named with " copy"; everything else is kept.
Tool duplicateOf(const Tool& tool);

// Tools in the folder or below it, laser settings included.
int folderToolCount(const std::vector<Tool>& tools, const std::string& path);
std::string removeFolderTitle(int count, const std::string& path);
std::string importMessage(std::size_t added, std::size_t read, const std::vector<std::string>& warnings);
std::string footerText(int bits, bool saved);

// Number entries of the editor: what a typed value stores.
double stepoverFromPercent(double entered);
std::int64_t rpmFromEntry(double entered);
double powerFromPercent(double entered, double old);
double angleFromEntry(double entered, double old);
std::optional<double> shankFromEntry(double entered);
double diameterFromEntry(double entered, double old);

// The closed outline of the bit's side view in a W × H box, y down.
std::vector<Vec2> profileOutline(const Tool& tool, double width, double height);

// The rows the editor shows for a tool, by their titles.
std::vector<std::string> editorRows(const Tool& tool);

// Bits marked for no material at all (laser settings not counted).
int unmarkedCount(const std::vector<Tool>& tools);
// The bit browser's caption while it shows only the job material's bits.
std::string browserCaption(const std::string& materialName, int unmarked);

// Material scopes, by tool id so that a change of the list in between cannot
// point an action at another bit.
struct MaterialScopes {
    std::vector<Uuid> folder;
    std::optional<std::string> collection;
    std::vector<Uuid> collectionIds;
};
MaterialScopes materialScopes(const std::vector<Tool>& tools, const Tool& tool);
std::string materialsSummary(const Tool& tool);
// Whether every listed bit is marked for each family's materials, in the
// families' order.
std::array<bool, 4> familiesTicked(const std::vector<Tool>& tools, const std::vector<Uuid>& ids);
// Bits of the scope without their own list whose folder names materials.
int folderSortedCount(const std::vector<Tool>& tools, const std::vector<Uuid>& ids);
std::string familyQuestion(bool on, int count, const std::optional<std::string>& collection, ToolMaterialFamily family);
std::string familyInformative(int folderSorted);
// Every listed id that still exists gets `materials` (written in the fixed order).
std::vector<Tool> marked(std::vector<Tool> tools, const std::vector<Uuid>& ids, const ToolMaterialSet& materials);
std::vector<Tool> withFamily(std::vector<Tool> tools, const std::vector<Uuid>& ids, ToolMaterialFamily family, bool on);

} // namespace ToolLibraryRules

} // namespace quarn
