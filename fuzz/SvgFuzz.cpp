#include "FuzzTarget.h"

#include <cmath>
#include <string_view>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"

// An SVG document as imported: whatever comes back must be storable, so no
// point may be infinite or not a number.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const SVGImporter::Result r =
            SVGImporter::importSVG(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const VectorPath& p : r.paths)
            for (const Vec2 q : p.points())
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) __builtin_trap();
    } catch (const Error&) {
    }
    return 0;
}
