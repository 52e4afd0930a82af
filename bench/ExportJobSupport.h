/*
 * Builds a synthetic export job in memory, sized by a move count. The Job constructor sets the
 * material first, then makes two toolpaths, rasters each with half the moves and stores each
 * result under its toolpath's id. context() joins the project, those results and the registry into
 * the planner's input.
 */
#pragma once

// A large job for the export benchmarks: two pocket bits rastering the whole
// material, untiled or 3 x 3 tiles with registration.

#include <algorithm>
#include <map>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolChange.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::bench {

// Each call draws a new id, so the job's two bits differ in id although their sizes and rates are
// equal.
inline Tool bit(const char* name) {
    Tool t;
    t.id = Uuid::random();
    t.name = name;
    t.diameter = 6.35;
    t.stepdown = 2;
    t.feedRate = 1500;
    t.plungeRate = 400;
    return t;
}

// A raster of feeds over the whole material at one depth.
inline ToolpathResult raster(const ToolpathSpec& spec, double width, double height, std::size_t moves) {
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    r.moves.edit().reserve(moves);
    const std::size_t rows = std::max<std::size_t>(moves / 200, 1);
    r.moves.emplace_back(MoveKind::rapid, Vec3(0, 0, 5));
    r.moves.emplace_back(MoveKind::plunge, Vec3(0, 0, -2));
    for (std::size_t i = 2; i < moves; ++i) {
        // Rows of 200 moves run back and forth: move 200 opens row 1 at x = width, where row 0
        // ended. The modulo sends a leftover part row back to row 0, as for moves 400 to 499 of
        // 500.
        const std::size_t row = (i / 200) % rows, col = i % 200;
        const double x = (row % 2 ? 199 - col : col) * width / 199.0;
        r.moves.emplace_back(MoveKind::feed, Vec3(x, height * double(row) / double(rows), -2));
    }
    return r;
}

struct Job {
    Project project = Project::newJob();
    ResultTable results;
    ToolpathRegistry registry{true};
    MemorySettingsStore settings;

    Job(bool tiled, std::size_t moves) {
        project.job.width = tiled ? 1500 : 600;
        project.job.height = tiled ? 1500 : 400;
        project.job.thickness = 18;
        project.job.safeZ = 5;
        if (tiled) {
            project.job.tiling.enabled = true;
            // A 520 tile less the 20 overlap advances 500, so three span the 1500 material.
            project.job.tiling.tileWidth = 520;
            project.job.tiling.tileHeight = 520;
            project.job.tiling.overlap = 20;
            project.job.tiling.registration = RegistrationSettings{};
        }
        for (const char* name : {"A", "B"}) {
            ToolpathSpec s;
            s.id = Uuid::random();
            s.name = name;
            s.kind = ToolpathKind::pocket;
            // The id and the bit must be set before raster(), which copies both into the result.
            s.tool = bit(name);
            results.set(s.id, raster(s, project.job.width, project.job.height, moves / 2));
            project.toolpaths.mutate().push_back(s);
        }
    }
    ExportContext context() const {
        return ExportContext{project, results, registry, settings, {}, std::nullopt, {}, std::nullopt,
                             ToolChangeSettings{}, {}, PostProcessorRegistry::shared().all()};
    }
};

} // namespace quarn::bench
