#pragma once

#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

namespace quarn::crv::testing {

// The path id an imported object of identifier keyOf(first) gets.
inline Uuid pathFor(std::uint8_t first) {
    Uuid u;
    u.bytes = keyOf(first);
    return u;
}

// Identifiers 1…last came in as paths.
inline CrvToolpathReader::PathIDs pathsUpTo(std::uint8_t last) {
    CrvToolpathReader::PathIDs ids;
    for (std::uint8_t f = 1; f <= last; ++f)
        ids[keyOf(f)] = pathFor(f);
    return ids;
}

} // namespace quarn::crv::testing
