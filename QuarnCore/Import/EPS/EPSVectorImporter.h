#pragma once

#include "QuarnCore/Import/ImportedVectors.h"

namespace quarn {

// The built-in importer of EPS files: outlines, placed pictures, notes and a preview.
class EPSVectorImporter final : public VectorImporter {
public:
    std::string id() const override { return "eps"; }
    std::string name() const override { return "EPS"; }
    std::vector<std::string> fileExtensions() const override { return {"eps", "epsf", "epsi"}; }
    ImportedVectors importVectors(std::string_view bytes, const std::string& filename) const override;
    using VectorImporter::importVectors;

    // The file name without its extension; "EPS picture" when that leaves nothing.
    static std::string pictureName(const std::string& filename);
};

} // namespace quarn
