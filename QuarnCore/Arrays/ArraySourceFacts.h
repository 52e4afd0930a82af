#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Project.h"

namespace quarn::arraysources {

// What an array's sources decide, from the sources found already. Finding
// them walks the whole path list, which with thousands of copies costs more
// than the answer; `Project`'s own versions find them first.
ArrayLayout::Plan plan(const Project& project, const PathArray& array, const std::vector<VectorPath>& sources);
std::vector<std::string> texts(const Project& project, const std::vector<VectorPath>& sources);
std::optional<Project::ArrayValuesLeft> valuesLeft(const Project& project, const std::vector<VectorPath>& sources);
Project::ArrayCopyCounts copies(const Project& project, const PathArray& array, const std::vector<VectorPath>& sources,
                                const std::optional<Project::ArrayValuesLeft>& left);

} // namespace quarn::arraysources
