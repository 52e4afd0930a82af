#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct Tool;
struct ToolpathSpec;

// Where a roughing pass that lowers the whole board leaves the bits that come after it.
namespace ClearedFloor {

// The router toolpaths, ticked or not, in the order they run.
std::vector<ToolpathSpec> runOrder(const Project& project, const ToolpathRegistry& registry);
// How deep a board-clearing roughing lowers the board, mm; none for any other
// toolpath. Values the toolpath does not store are the registry's roughing defaults.
std::optional<double> clearDepth(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
// Toolpath id to the depth of the floor it meets, for the toolpaths from the
// first bit change after a clearing onwards.
std::unordered_map<Uuid, double> floors(const std::vector<ToolpathSpec>& order, const Project& project,
                                        const ToolpathRegistry& registry);
std::unordered_map<Uuid, double> floors(const Project& project, const ToolpathRegistry& registry);
std::optional<double> floor(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
// The same id and every field equal.
bool sameBit(const Tool& a, const Tool& b);

} // namespace ClearedFloor

} // namespace quarn
