#pragma once

#include "QuarnCore/Import/ImportedVectors.h"

namespace quarn {

// Brings the vectors, toolpaths and layers of a project file into the open design.
class QuarnProjectImporter final : public VectorImporter {
public:
    std::string id() const override { return "quarn"; }
    std::string name() const override { return "Tavren Project"; }
    std::vector<std::string> fileExtensions() const override { return {"quarn"}; }
    // Layers come with fresh ids (paths and toolpaths follow them), so that
    // importing one file twice never gives two layers one id.
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;
};

} // namespace quarn
