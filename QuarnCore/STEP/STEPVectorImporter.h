#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Import/ImportedVectors.h"
#include "QuarnCore/STEP/STEPOutlines.h"

namespace quarn {

// Lays the flat faces of one view of a solid model out as closed paths, one
// layer per depth, with toolpaths suggested for them.
class STEPVectorImporter : public VectorImporter {
public:
    explicit STEPVectorImporter(STEPOutlines::View view = STEPOutlines::View::top, bool suggestToolpaths = true)
        : view(view), suggestToolpaths(suggestToolpaths) {}

    STEPOutlines::View view;
    bool suggestToolpaths;

    std::string id() const override { return "step"; }
    std::string name() const override { return "STEP"; }
    std::vector<std::string> fileExtensions() const override { return {"step", "stp"}; }
    // Throws STEPError when the bytes are not a readable exchange file.
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;

    static ImportedVectors vectors(const STEPOutlines::Result& result, bool suggestToolpaths);
    // "Top", or "Depth 6.0 mm" / "Depth 0.250 in".
    static std::string levelName(double depthMM, Units units);
    // Whether two closed outlines trace the same loop.
    static bool sameLoop(const std::optional<PathCurve>& a, const PathCurve& b);
    // For each outline, the first of the loops that traces the same loop, or
    // none. Each loop is measured once and looked up by its bounds.
    static std::vector<std::optional<std::size_t>> firstSameLoops(const std::vector<const PathCurve*>& loops,
                                                                  const std::vector<PathCurve>& outlines);
};

} // namespace quarn
