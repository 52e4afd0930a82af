#pragma once

#include <string_view>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

// Replays the moves another CAM program calculated for an imported toolpath,
// moved up or down by the start depth the user set; nothing is recalculated.
class ImportedMovesStrategy : public ToolpathStrategy {
public:
    static constexpr std::string_view kindID = "imported-moves";
    static constexpr std::string_view travelRaisedWarning =
        "The imported program's travel height was raised to clear the material.";
    static constexpr std::string_view missingMovesError =
        "This toolpath's imported moves are missing. Import it from the CRV project again.";
    // Moves replayed between two looks at the cancel flag.
    static constexpr std::size_t cancelCheckInterval = 4096;

    ToolpathKind kind() const override { return ToolpathKind(std::string(kindID)); }
    std::string label() const override { return "Imported Moves"; }
    std::string symbol() const override { return "arrow.down.doc"; }
    std::string summary() const override {
        return "Imported from a CRV project: Tavren replays the file's moves. Start depth moves the whole program "
               "up or down; change the bit or the depths below the start in the program that made the file.";
    }
    SpecFeatures features() const override { return {}; }
    bool isCompanion() const override { return true; }
    bool usesBitStepover() const override { return false; }
    void generate(const ToolpathInput& input, MoveBuilder& builder,
                  std::vector<std::string>& warnings) const override;
};

} // namespace quarn
