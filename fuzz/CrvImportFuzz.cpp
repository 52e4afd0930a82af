/*
 * Imports the input as a CRV project, then checks what came out. The paths go first, because the
 * ids gathered from them are what each toolpath's references are looked up in. Toolpaths and
 * imported moves follow, with their counts held to CrvToolpathLimits.
 */
#include "FuzzTarget.h"

#include <cmath>
#include <set>
#include <string_view>

#include "QuarnCRVPlugin/Core/CRVProjectImporter.h"
#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Toolpaths/ImportedMovesStrategy.h"

// The whole CRV project import: only its two errors may leave it, and what it
// gives must be a design a project can hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Declared outside the try so the checks below run outside it too: an error thrown by them
    // isn't taken for a refused import.
    ImportedVectors v;
    try {
        v = crv::CRVProjectImporter().importVectors(bytes, "fuzz.crv");
    } catch (const crv::CompoundFileError&) {
        return 0;
    } catch (const ImportError&) {
        return 0;
    }
    std::set<Uuid> paths;
    for (const auto& p : v.paths) {
        const Rect2 box = p.bounds();
        // A NaN compares false with the limit, so finiteness needs its own test.
        for (double c : {box.minX, box.minY, box.maxX, box.maxY})
            if (!std::isfinite(c) || std::abs(c) > PathCurve::maxCoordinate)
                __builtin_trap();
        paths.insert(p.id);
    }
    std::size_t replayed = 0, moves = 0;
    for (const auto& t : v.toolpaths) {
        for (const auto& id : t.pathIDs)
            if (!paths.contains(id))
                __builtin_trap();
        if (!std::isfinite(t.startDepth) || !std::isfinite(t.cutDepth) || t.cutDepth < t.startDepth)
            __builtin_trap();
        replayed += t.kind.rawValue == ImportedMovesStrategy::kindID;
    }
    // Two toolpaths of the replayed kind among five call for exactly two records; this compares
    // counts, not which record belongs to which toolpath.
    if (v.toolpaths.size() > crv::CrvToolpathLimits{}.toolpaths || v.importedMoves.size() != replayed)
        __builtin_trap();
    for (const auto& record : v.importedMoves) {
        if (!record.vectorsFingerprint)
            __builtin_trap();
        for (const auto& m : record.moves()) {
            moves += 1;
            if (std::abs(m.to.x) > PathCurve::maxCoordinate || std::abs(m.to.y) > PathCurve::maxCoordinate ||
                std::abs(m.to.z) > PathCurve::maxCoordinate)
                __builtin_trap();
        }
    }
    // The limit holds for the sum over all records, not for each one.
    if (moves > crv::CrvToolpathLimits{}.importedMoves)
        __builtin_trap();
    return 0;
}
