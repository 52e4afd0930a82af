#pragma once

#include <array>
#include <string_view>

#include "QuarnCore/Machine/Controller.h"

namespace quarn {

// The two machine groups toolpath lists are split into, router first.
struct ToolpathMachineGroup {
    MachineKind kind;
    std::string_view title;
    std::string_view symbol;
};

inline constexpr std::array<ToolpathMachineGroup, 2> toolpathMachineGroups{{
    {MachineKind::router, "CNC Router", "gearshape.2"},
    {MachineKind::laser, "Laser", "rays"},
}};

} // namespace quarn
