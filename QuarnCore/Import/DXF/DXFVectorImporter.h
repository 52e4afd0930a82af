#pragma once

#include "QuarnCore/Import/ImportedVectors.h"

namespace quarn {

// The built-in importer of text DXF files: paths, layers, and one plain note per warning.
class DXFVectorImporter final : public VectorImporter {
public:
    std::string id() const override { return "dxf"; }
    std::string name() const override { return "DXF"; }
    std::vector<std::string> fileExtensions() const override { return {"dxf"}; }
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;
};

} // namespace quarn
