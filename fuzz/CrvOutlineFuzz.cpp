#include "FuzzTarget.h"

#include <cmath>

#include "QuarnCRVPlugin/Core/CRVOutline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto points = quarn::crv::CRVOutline::decode(quarn::fuzz::bytes(data, size), 25.4);
    if (!points) return 0;
    // Every point is finite, on or right of the axis, and no lower than the tip.
    for (const auto& p : *points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0) __builtin_trap();
    return 0;
}
