#pragma once

#include "QuarnCore/Import/ImportedVectors.h"

namespace quarn {

// The built-in importer of .svg files: paths, layers, and one plain note per warning.
class SVGVectorImporter final : public VectorImporter {
public:
    std::string id() const override { return "svg"; }
    std::string name() const override { return "SVG"; }
    std::vector<std::string> fileExtensions() const override { return {"svg"}; }
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;
};

} // namespace quarn
