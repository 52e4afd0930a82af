#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarn::crv {

// One per import: every reader draws on it, so the whole import stays bounded
// by its input however many records a hostile file repeats.
struct CrvBudget {
    // Decoded 3D model bytes in all (1 GiB).
    static constexpr std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;
    // Height-map cells in all (64 M).
    static constexpr std::uint64_t maxHeightCells = std::uint64_t{64} << 20;
    // Decoded relief bytes each packed byte pays for. Carved reliefs pack a few
    // times over, a sign (a flat field, flat-topped letters) about a hundredfold
    // and a plain grid some thousandfold.
    static constexpr std::uint64_t unpackedPerPackedByte = 64;
    // Decoded relief bytes past that rate, in all: one block of the most cells
    // a project holds whole (9 M), so every relief kept at its own size reads
    // however well it packs, and a small file of plain grids decodes at most this.
    static constexpr std::uint64_t maxUnpackedPastRate = 64 + 4 * std::uint64_t{9'000'000};

    std::uint64_t examinedBytes = 0;  // scan work spent so far
    std::uint64_t workLimit = 0;      // 64 × the streams' sizes + 1 MiB, see forStreams
    std::uint64_t decodedBytes = 0;
    std::uint64_t heightCells = 0;
    std::uint64_t unpackedPastRate = 0;
    // The caps in force; tests lower them to show the cut without gigabytes.
    std::uint64_t decodedLimit = maxDecodedBytes;
    std::uint64_t cellLimit = maxHeightCells;
    std::uint64_t pastRateLimit = maxUnpackedPastRate;
    // Polled in every scan: a raised flag ends the reader with CancelledError and no result.
    const std::atomic<bool>* cancel = nullptr;

    // The scan work allowed for streams of `totalStreamBytes` bytes in all.
    static std::uint64_t workFor(std::uint64_t totalStreamBytes) { return 64 * totalStreamBytes + (1u << 20); }

    // Takes `bytes` of decoded output and `cells` of height maps; false, taking
    // nothing, when either would pass its cap.
    bool take(std::uint64_t bytes, std::uint64_t cells) {
        if (bytes > decodedLimit - std::min(decodedBytes, decodedLimit) ||
            cells > cellLimit - std::min(heightCells, cellLimit))
            return false;
        decodedBytes += bytes;
        heightCells += cells;
        return true;
    }

    // Takes what `decoded` bytes unpacked from `packed` ask past the rate;
    // false, taking nothing, when that would pass its cap.
    bool takeUnpacked(std::uint64_t decoded, std::uint64_t packed) {
        const std::uint64_t paid = packed > decoded / unpackedPerPackedByte ? decoded : packed * unpackedPerPackedByte;
        const std::uint64_t past = decoded - paid;
        if (past > pastRateLimit - std::min(unpackedPastRate, pastRateLimit))
            return false;
        unpackedPastRate += past;
        return true;
    }

    // The given budget, or `local` set up for one stream of `streamSize` bytes.
    static CrvBudget& givenOr(CrvBudget* given, CrvBudget& local, std::size_t streamSize) {
        local.workLimit = workFor(streamSize);
        return given ? *given : local;
    }

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Takes `amount` of scan work; false once the budget is spent.
    bool spend(std::uint64_t amount) {
        if (examinedBytes + amount > workLimit) {
            examinedBytes = workLimit;
            return false;
        }
        examinedBytes += amount;
        return true;
    }
};

} // namespace quarn::crv
