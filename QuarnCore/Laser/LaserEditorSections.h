#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

// How the laser pane of the toolpath editor groups and orders its rows.
namespace LaserEditorSections {

struct Group {
    std::optional<std::string> title;
    std::vector<ParameterDescriptor> rows;
    bool operator==(const Group&) const = default;
};

// "Cut style" first, then "Engrave", "Fill", "Scanning", "Outline", "Image";
// everything else after them.
int rank(const std::optional<std::string>& title);
// Rows grouped by section in the order each title first occurs (rows without
// one together), rows in declared order, groups ordered stably by rank.
std::vector<Group> grouped(const std::vector<ParameterDescriptor>& descriptors);

} // namespace LaserEditorSections

} // namespace quarn
