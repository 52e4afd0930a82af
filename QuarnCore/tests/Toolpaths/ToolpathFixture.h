/*
 * Small builders for the toolpath tests, giving counter-clockwise squares, numbered bits, minimal
 * specs and the names of a list of specs.
 */
#pragma once

#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::testing {

inline std::vector<Vec2> square(double x, double y, double side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Equal n gives an equal id, which tests use to match tools. Keep n to one digit, because it
// completes the fixed-length UUID text.
inline Tool bit(int n) {
    Tool t;
    t.id = Uuid::parse("00000000-0000-0000-0000-00000000000" + std::to_string(n)).value();
    t.name = "Bit " + std::to_string(n);
    t.diameter = 3.175 * n;
    return t;
}

inline ToolpathSpec spec(const std::string& name, const std::string& kind, const Tool& tool, double cutDepth = 3) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.name = name;
    s.kind = kind;
    s.tool = tool;
    s.cutDepth = cutDepth;
    return s;
}

inline std::vector<std::string> names(const std::vector<ToolpathSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.name);
    return out;
}

} // namespace quarn::testing
