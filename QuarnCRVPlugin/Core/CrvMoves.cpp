/*
 * Finds length-prefixed blocks of move records in a byte stream, checks them, and converts them to
 * toolpath moves in millimetres. firstBlock looks for an opening record and lets block validate
 * the whole chain; moves then joins the records into a continuous path. scanStats is a separate,
 * cheaper pass that reads the raw bytes itself and measures how much of the feed length follows a
 * given angle. Both scans recognise a block by its opening record, whose size field lies in the 4
 * bytes before it.
 */
#include "QuarnCRVPlugin/Core/CrvMoves.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

namespace quarn::crv {

namespace {

constexpr std::uint32_t openType = 9;
constexpr std::uint32_t closeType = 10;
constexpr std::size_t recordBytes = 32;

float moveFloat(std::span<const std::uint8_t> bytes, std::size_t at) { return std::bit_cast<float>(u32(bytes, at)); }

// The caller must ensure that 32 bytes can be read at s. The opening record has to be exactly 32
// bytes long, though later records may be longer.
bool opensBlock(std::span<const std::uint8_t> bytes, std::size_t s) {
    return u32(bytes, s) == openType && u32(bytes, s + 28) == recordBytes;
}

std::optional<MoveKind> kindOf(std::uint32_t type) {
    switch (type) {
    case 2:
    case 8:
        return MoveKind::rapid;
    case 7:
        return MoveKind::plunge;
    case 3:
    case 18:
        return MoveKind::feed;
    // Other types, the opening and closing records among them, have no kind and are left out of
    // the path.
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<CrvMoveReader::Record>> CrvMoveReader::block(std::span<const std::uint8_t> bytes,
                                                                       std::size_t a) {
    const std::size_t n = bytes.size();
    if (a > n || n - a < 4)
        return std::nullopt;
    const std::size_t c = u32(bytes, a);
    // The smallest block is an opening and a closing record of 32 bytes each.
    if (c < 64 || n - a - 4 < c)
        return std::nullopt;
    // Validate first: a crafted stream offers many candidates that fail late,
    // and none of them should cost an allocation per record.
    const std::size_t e = a + 4 + c;
    std::size_t count = 0;
    std::size_t last = 0;
    for (std::size_t r = a + 4; r < e; ++count) {
        if (e - r < recordBytes)
            return std::nullopt;
        const std::size_t length = u32(bytes, r + 28);
        // A length of at least 32 makes the walk advance, and one within the remainder makes it
        // end exactly at e. Bytes past the first 32 of a record are stepped over.
        if (length < recordBytes || length > e - r)
            return std::nullopt;
        for (std::size_t k = 0; k < 6; ++k) {
            const float v = moveFloat(bytes, r + 4 + 4 * k);
            if (!std::isfinite(v) || std::abs(v) >= 1'000'000.0f)
                return std::nullopt;
        }
        last = r;
        r += length;
    }
    if (count == 0 || u32(bytes, a + 4) != openType || u32(bytes, last) != closeType)
        return std::nullopt;
    std::vector<Record> records;
    records.reserve(count);
    // The bounds need no second check, because this walk repeats the steps that the first pass
    // proved.
    for (std::size_t r = a + 4; r < e; r += u32(bytes, r + 28)) {
        auto at = [&](std::size_t k) { return static_cast<double>(moveFloat(bytes, r + 4 + 4 * k)); };
        records.push_back({u32(bytes, r), {at(0), at(1), at(2)}, {at(3), at(4), at(5)}});
    }
    return records;
}

CrvMoveReader::FirstBlock CrvMoveReader::firstBlock(std::span<const std::uint8_t> bytes, ByteRange in,
                                                    CrvBudget* budget) {
    CrvBudget local;
    local.workLimit = CrvBudget::workFor(bytes.size());
    CrvBudget& work = budget ? *budget : local;
    FirstBlock out;
    const std::size_t hi = std::min(in.hi, bytes.size());
    // The size field sits at s - 4, so no block can open before byte 4.
    const std::size_t lo = std::max<std::size_t>(in.lo, 4);
    if (hi < 33 || lo >= hi - 32)
        return out;
    for (std::size_t s = lo; s + 33 <= hi; ++s) {
        if (!opensBlock(bytes, s))
            continue;
        if (work.cancelled())
            throw CancelledError();
        // A candidate costs up to its claimed length; bound the sum of them.
        const std::size_t claimed = std::min<std::size_t>(u32(bytes, s - 4), bytes.size() - s);
        if (!work.spend(32 + claimed)) {
            out.workBudgetSpent = true;
            return out;
        }
        // Only the opening record has to lie within the range; block gets the whole stream, so the
        // rest may run past in.hi.
        if (auto records = block(bytes, s - 4)) {
            out.records = std::move(records);
            return out;
        }
    }
    return out;
}

std::vector<Move> CrvMoveReader::moves(const std::vector<Record>& records, const Placement& p) {
    constexpr double joinGap = 0.0001;    // mm
    constexpr double samePoint = 1e-7;    // mm
    auto place = [&](const Vec3& v) {
        // Heights are measured from the material's top, so with a top of 20 and a scale of 1, a z
        // of 18 becomes -2.
        return Vec3((v.x - p.originX) * p.scale, (v.y - p.originY) * p.scale, (v.z - p.top) * p.scale);
    };
    std::vector<Move> out;
    std::optional<Vec3> at;
    for (const Record& record : records) {
        const auto kind = kindOf(record.type);
        if (!kind)
            continue;
        const Vec3 start = place(record.start), end = place(record.end);
        // The first usable record gives only its end, since there is no earlier position to join
        // its start to.
        if (!at) {
            out.emplace_back(*kind, end);
            at = end;
            continue;
        }
        // Where a record does not start at the current point, as after a skipped one, its start is
        // added as a move of the same kind to keep the path connected.
        if (start.distance(*at) > joinGap) {
            out.emplace_back(*kind, start);
            at = start;
        }
        // The current point stays put when a step is dropped, so tiny steps add up instead of
        // vanishing: of two 6e-8 mm steps in one direction, the second is kept.
        if (end.distance(*at) <= samePoint)
            continue;
        out.emplace_back(*kind, end);
        at = end;
    }
    return out;
}

std::optional<CrvMoveReader::ScanStats> CrvMoveReader::scanStats(std::span<const std::uint8_t> bytes,
                                                                  const std::vector<ByteRange>& objects, double angle,
                                                                  bool crossHatch, int limit, CrvBudget* budget) {
    constexpr double aligned = 0.9986;  // cos of about 3°
    const double radians = angle * std::numbers::pi / 180.0;
    const Vec2 directions[2] = {{std::cos(radians), std::sin(radians)},
                                {std::cos(radians + std::numbers::pi / 2), std::sin(radians + std::numbers::pi / 2)}};
    const int directionCount = crossHatch ? 2 : 1;
    const std::size_t n = bytes.size();
    std::optional<ScanStats> stats;
    for (const ByteRange& range : objects) {
        const std::size_t hi = std::min(range.hi, n);
        std::size_t s = std::max<std::size_t>(range.lo, 4);
        while (s + 32 < hi && !opensBlock(bytes, s))
            ++s;
        if (!(s + 32 < hi))
            continue;
        // The result exists as soon as one block opens, so zero lengths differ from no block at
        // all.
        if (!stats)
            stats.emplace();
        const std::size_t end = std::min<std::size_t>(n, s + u32(bytes, s - 4));
        std::size_t r = s;
        // The limit counts records of every type for each range, not just feeds. Running out of
        // budget or meeting a bad length ends this block but keeps the lengths summed so far.
        for (int count = 0; count < limit; ++count) {
            if (r >= end || end - r < recordBytes || (budget && !budget->spend(recordBytes)))
                break;
            const std::size_t length = u32(bytes, r + 28);
            if (length < recordBytes || length > end - r)
                break;
            if (u32(bytes, r) == 3) {
                const float dx = moveFloat(bytes, r + 16) - moveFloat(bytes, r + 4);
                const float dy = moveFloat(bytes, r + 20) - moveFloat(bytes, r + 8);
                const Vec2 d{dx, dy};
                const double len = static_cast<double>(std::sqrt(dx * dx + dy * dy));
                // A zero length would make the division below meaningless.
                if (std::isfinite(len) && len > 1e-6) {
                    stats->totalLength += len;
                    for (int k = 0; k < directionCount; ++k) {
                        const double dot = directions[k].x * d.x + directions[k].y * d.y;
                        // The quotient is the cosine of the angle between the feed and the
                        // direction. At angle 0, a feed of (-10, 0) gives 1 and counts as both
                        // along and reversed, while (10, 1) gives about 0.995 and counts only in
                        // the total.
                        if (std::abs(dot) / len > aligned) {
                            stats->alongLength += len;
                            if (dot < 0)
                                stats->reversedLength += len;
                            break;
                        }
                    }
                }
            }
            r += length;
        }
    }
    return stats;
}

} // namespace quarn::crv
