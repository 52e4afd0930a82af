#include "FuzzTarget.h"

#include <cmath>
#include <string_view>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

// A DXF drawing as imported: paths and texts must be storable, so no number
// may be infinite or not a number, and every text has something to show.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    try {
        const DXFImporter::Result r = DXFImporter::importDXF(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const VectorPath& p : r.paths)
            for (const Vec2 q : p.points())
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) __builtin_trap();
        for (const ImportedText& t : r.texts) {
            const Transform2D& m = t.placement;
            for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty, t.capHeight})
                if (!std::isfinite(v)) __builtin_trap();
            if (t.text.empty()) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
