#include "QuarnCore/Import/SVG/SVGVectorImporter.h"

#include "QuarnCore/Import/SVG/SVGImporter.h"

namespace quarn {

ImportedVectors SVGVectorImporter::importVectors(std::string_view bytes, const std::string&) const {
    SVGImporter::Result r = SVGImporter::importSVG(bytes);
    ImportedVectors out;
    out.paths = std::move(r.paths);
    out.layers = std::move(r.layers);
    out.addWarnings(r.warnings);
    return out;
}

} // namespace quarn
