/*
 * Builds tools, specs, jobs and rectangles for the V-carve tests and runs a strategy directly on
 * them. runStrategy wraps them in a project and an input, lets the strategy fill a move builder,
 * and returns the moves with the warnings. The result compares by value, so two runs can be
 * checked for equality.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "ToolpathFixture.h"

namespace quarn::testing {

// The ring is counter-clockwise as long as x0 < x1 and y0 < y1.
inline std::vector<Vec2> box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The default stepdown of 100 is far more than the default 19 mm board, so tests that want several
// passes give a smaller one.
inline Tool vBit(double angle, double diameter, double stepdown = 100) {
    Tool t;
    t.id = Uuid::random();
    t.name = "V-Bit";
    t.type = ToolType::vBit;
    t.angle = angle;
    t.diameter = diameter;
    t.stepdown = stepdown;
    t.stepover = 0.1;
    return t;
}

inline Tool endMill(double diameter, double stepdown = 3, double stepover = 0.4) {
    Tool t;
    t.id = Uuid::random();
    t.name = "End Mill";
    t.type = ToolType::endMill;
    t.diameter = diameter;
    t.stepdown = stepdown;
    t.stepover = stepover;
    return t;
}

inline ToolpathSpec specOf(const std::string& kind, const Tool& tool, double cutDepth = 0) {
    return spec(kind, kind, tool, cutDepth);
}

// The cut depth stays at 0 here; the depth of an inlay travels in the inlayDepth parameter.
inline ToolpathSpec inlaySpec(const std::string& part, const Tool& tool, double depth = 5, double gap = 1) {
    auto s = specOf("vcarve-inlay", tool);
    s.parameters.set("inlayPart", part);
    s.parameters.set("inlayDepth", depth);
    s.parameters.set("glueGap", gap);
    return s;
}

inline JobSetup millimetreJob(double thickness = 19) {
    JobSetup job = Project::defaultJob();
    job.units = Units::millimeters;
    job.thickness = thickness;
    return job;
}

struct Carved {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
    bool operator==(const Carved&) const = default;
};

// A context of its own (fresh field cache) with `workers` parallel workers, 0 for the machine's.
inline std::shared_ptr<GenerationContext> contextWith(int workers) {
    ComputeBudget budget = ComputeBudget::mac();
    // Zero or less leaves the worker count that the budget already has.
    if (workers > 0) budget.parallelWorkers = workers;
    return std::make_shared<GenerationContext>(budget);
}

// The default context is made anew for each call, so runs share one only when the caller passes it
// in. The spec under test goes last in the project, after the others.
inline Carved runStrategy(const ToolpathStrategy& strategy, const ToolpathSpec& spec,
                          std::vector<std::vector<Vec2>> closed, std::vector<std::vector<Vec2>> open = {},
                          std::vector<ToolpathSpec> others = {}, JobSetup job = millimetreJob(),
                          std::shared_ptr<GenerationContext> context = contextWith(0)) {
    others.push_back(spec);
    return GenerationContext::run(context, [&] {
        // The input is built inside the run, so its construction happens under the context as well
        // as the generation.
        const ToolpathInput input(spec, Project(job, {}, others), std::move(closed), std::move(open), 0.05);
        MoveBuilder builder(10, 2);
        Carved c;
        strategy.generate(input, builder, c.warnings);
        // The moves are read only after finish(), so that anything it adds is part of the result.
        builder.finish();
        c.moves = builder.moves;
        return c;
    });
}

} // namespace quarn::testing
