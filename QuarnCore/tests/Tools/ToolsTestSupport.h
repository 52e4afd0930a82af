#pragma once

#include <optional>
#include <string>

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

} // namespace quarn::toolstest
