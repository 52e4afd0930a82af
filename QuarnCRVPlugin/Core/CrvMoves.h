#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Move.h"
#include "QuarnCRVPlugin/Core/CrvBudget.h"

namespace quarn::crv {

struct ByteRange {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

// The moves another CAM program calculated for a toolpath: blocks of 32-byte
// (or longer) motion records in single-precision floats.
struct CrvMoveReader {
    struct Record {
        std::uint32_t type = 0;
        Vec3 start, end;  // file units
        bool operator==(const Record&) const = default;
    };

    // File units to millimetres: ((x − originX) × scale, (y − originY) × scale, (z − top) × scale).
    struct Placement {
        double scale = 1, originX = 0, originY = 0, top = 0;
    };

    struct ScanStats {
        double totalLength = 0, alongLength = 0, reversedLength = 0;  // file units
    };

    // The records of the block whose length field is at `at`; absent unless
    // every record is whole and finite and the block runs from type 9 to type 10.
    static std::optional<std::vector<Record>> block(std::span<const std::uint8_t> bytes, std::size_t at);

    struct FirstBlock {
        std::optional<std::vector<Record>> records;
        // Candidates stopped once the bytes examined passed the budget
        // (64 × the stream + 1 MiB when none is given): crafted streams of many
        // long would-be blocks would otherwise cost their size squared.
        bool workBudgetSpent = false;
    };
    // The first block whose opening record starts in [lo, hi).
    static FirstBlock firstBlock(std::span<const std::uint8_t> bytes, ByteRange in, CrvBudget* budget = nullptr);

    static std::vector<Move> moves(const std::vector<Record>& records, const Placement& placement);

    // How much of the type-3 feed motion of the first block of each range runs
    // along the scan angle (or across it with cross-hatching), reading at most
    // `limit` records per block (the toolpath reader passes maxScanRecords).
    static constexpr int maxScanRecords = 200'000;
    // With a budget every record read is work, and a spent budget ends the
    // measure with what it had: many toolpaths whose blocks all claim to run to
    // the stream's end would otherwise cost the stream's records each.
    static std::optional<ScanStats> scanStats(std::span<const std::uint8_t> bytes, const std::vector<ByteRange>& objects,
                                              double angle, bool crossHatch, int limit, CrvBudget* budget = nullptr);
};

} // namespace quarn::crv
