/*
 * Builds the sign as a project and, beside it, the same letter loops and toolpath specs as plain
 * values, so a benchmark can run whole generations or time single steps on the same input. The
 * V-carve spec is finished first, because the clearance spec and the project's toolpath list are
 * both made from it.
 */
#pragma once

// The benchmark sign: 300 letters (10 rows of 30, 20 mm tall) on a 600 x 400
// mm board, V-carved, with an end mill clearing first when asked.

#include <algorithm>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"

namespace quarn::bench {

using Loop = std::vector<Vec2>;

struct Sign {
    Project project;
    std::vector<Loop> loops;
    ToolpathSpec vcarve;
    std::optional<ToolpathSpec> clearance;
};

inline Sign sign(double flat, bool clear, const std::string& kind = "vcarve") {
    Sign s;
    s.project.job.units = Units::millimeters;
    s.project.job.width = 600;
    s.project.job.height = 400;
    s.project.job.thickness = 19;
    Tool bit;
    bit.id = Uuid::random();
    bit.name = "V-Bit 60°";
    bit.type = ToolType::vBit;
    bit.angle = 60;
    bit.diameter = 12.7;
    bit.stepdown = 3;
    s.vcarve.id = Uuid::random();
    s.vcarve.name = "Sign";
    s.vcarve.kind = kind;
    s.vcarve.tool = bit;
    s.vcarve.cutDepth = flat;
    s.vcarve.vStepover = 0.2;
    if (kind != "vcarve") s.vcarve.parameters.set("inlayPart", "plug");
    // Letter indices run from 0 to 299; the last one (row 9, column 29) starts at x = 581, y =
    // 370, so its 20 mm height ends at 390, inside the 400 mm board.
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 30; ++col)
            for (auto& loop : BenchmarkFixtures::letter(row * 30 + col, {col * 20.0 + 1, row * 40.0 + 10}, 20)) {
                // One id ties the project's path to the spec's selection.
                const Uuid id = Uuid::random();
                s.project.paths.push_back(VectorPath(id, PathCurve::polyline(loop, true), true));
                s.vcarve.pathIDs.push_back(id);
                // Moved last, since the polyline above still reads the loop.
                s.loops.push_back(std::move(loop));
            }
    std::vector<ToolpathSpec> list{s.vcarve};
    if (clear) {
        Tool mill;
        mill.id = Uuid::random();
        mill.name = "End Mill 6";
        mill.diameter = 6;
        mill.stepdown = 3;
        mill.stepover = 0.4;
        s.clearance = AreaClearanceStrategy::make(s.vcarve, mill, std::nullopt);
        // Clearing goes ahead of the V-carve in the list.
        list.insert(list.begin(), *s.clearance);
    }
    s.project.toolpaths.mutate() = list;
    return s;
}

} // namespace quarn::bench
