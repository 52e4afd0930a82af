// Every toolpath kind the program brings: router, relief and laser. Kept apart
// from the registry, which then needs none of the strategies' folders.
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

#include "QuarnCore/Laser/LaserCutStrategy.h"
#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Relief/Relief3DDetailStrategy.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/ImportedMovesStrategy.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

namespace quarn {

std::vector<ToolpathRegistry::StrategyPtr> BuiltinToolpaths::all() {
    // Made once: the strategies are immutable and shared by every registry.
    static const std::vector<ToolpathRegistry::StrategyPtr> list{
        std::make_shared<ProfileStrategy>(),
        std::make_shared<PocketStrategy>(),
        std::make_shared<DrillStrategy>(),
        std::make_shared<VCarveStrategy>(),
        std::make_shared<Relief3DRoughingStrategy>(),
        std::make_shared<Relief3DFinishingStrategy>(),
        std::make_shared<VCarveInlayStrategy>(),
        std::make_shared<AreaClearanceStrategy>(),
        std::make_shared<LaserCutStrategy>(),
        std::make_shared<LaserEngraveStrategy>(),
        std::make_shared<LaserImageStrategy>(),
        std::make_shared<Relief3DDetailStrategy>(),
        std::make_shared<ImportedMovesStrategy>(),
    };
    return list;
}

} // namespace quarn
