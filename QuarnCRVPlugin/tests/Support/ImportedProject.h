#pragma once

#include "QuarnCore/Import/ImportedVectors.h"
#include "QuarnCore/Project/Project.h"

namespace quarn::crv::testing {

// The import placed as it came: a project on its suggested job (the default
// job without one) with its paths, toolpaths, models and replayed moves.
inline Project projectOf(const ImportedVectors& v) {
    JobSetup job = Project::defaultJob();
    if (v.suggestedJob) {
        job.units = v.suggestedJob->units;
        job.width = v.suggestedJob->width;
        job.height = v.suggestedJob->height;
        job.thickness = v.suggestedJob->thickness;
    }
    Project project(job, v.paths, v.toolpaths);
    project.models = v.models;
    project.importedMoves = v.importedMoves;
    return project;
}

} // namespace quarn::crv::testing
