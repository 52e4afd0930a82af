#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Tool.h"

namespace quarn::toolstest {

// A bit with a fresh id and only the fields the tool tests look at.
inline Tool ownBit(std::string name, ToolType type, double diameter, std::optional<std::string> group = std::nullopt) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.group = std::move(group);
    return t;
}

// The tools' names, in order.
inline std::vector<std::string> namesOf(const std::vector<Tool>& tools) {
    std::vector<std::string> names;
    for (const Tool& t : tools) names.push_back(t.name);
    return names;
}

} // namespace quarn::toolstest
