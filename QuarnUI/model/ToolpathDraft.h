#pragma once

#include <map>
#include <optional>
#include <string>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

// The working copy of one toolpath that the toolpath editor edits; the
// project changes only when the draft is committed. Two drafts of one
// toolpath id are the same sheet item.
struct ToolpathDraft {
    // The recorded depths of an imported-moves toolpath, mm.
    struct ImportedDepths {
        double start = 0; // below the surface: the shallowest recorded cutting move
        double cut = 0;   // the deepest recorded cutting move
        double shift = 0; // vertical shift applied to the recorded moves; 0 when none
        bool operator==(const ImportedDepths&) const = default;
    };

    ToolpathSpec spec;
    bool isNew = false;                 // not yet in the project
    std::optional<Tool> clearanceTool;  // the clearance companion's bit; none: no companion
    std::optional<std::string> layerNote;
    std::optional<ImportedDepths> imported; // kind "imported-moves" only
    std::map<Uuid, double> modelDepths;     // placed model id → carve depth (mm), applied at commit

    const Uuid& id() const { return spec.id; }
    bool operator==(const ToolpathDraft&) const = default;
};

} // namespace quarn
