/*
 * Passes the bytes to SVGImporter and repacks its paths, layers and warnings as ImportedVectors;
 * the filename plays no part.
 */
#include "QuarnCore/Import/SVG/SVGVectorImporter.h"

#include "QuarnCore/Import/SVG/SVGImporter.h"

namespace quarn {

ImportedVectors SVGVectorImporter::importVectors(std::string_view bytes, const std::string&) const {
    SVGImporter::Result r = SVGImporter::importSVG(bytes);
    return ImportedVectors::read(std::move(r.paths), std::move(r.layers), r.warnings);
}

} // namespace quarn
