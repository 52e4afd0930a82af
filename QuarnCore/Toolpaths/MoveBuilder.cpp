/*
 * Collects tool moves and tracks where each leaves the tool, so later calls can drop moves that go
 * nowhere and choose how to descend. Single moves and shared blocks are stored apart, and `taken`
 * weaves them back into one list. While a follow function is set, the z given to `emit` is an
 * offset added to that function's height.
 */
#include "QuarnCore/Toolpaths/MoveBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn {

namespace {
constexpr double samePosition = MoveBuilder::nowhere;
} // namespace

// The clamp keeps the tangent positive and finite; `LoopPass` divides by it. 45 degrees gives 1.
RampSettings RampSettings::angleDegrees(double degrees) {
    const double a = std::clamp(degrees, 0.5, 89.0);
    return RampSettings(std::tan(a * std::numbers::pi / 180.0));
}

MoveBuilder::MoveBuilder(double safeZ_, double clearance_)
    : safeZ(safeZ_), clearance(std::min(safeZ_, clearance_)), pos(0, 0, safeZ_) {
    moves.reserve(4096);
}

void MoveBuilder::append(MoveKind kind, Vec3 to, std::optional<float> power, std::optional<float> scale) {
    moves.push_back(made(kind, to, power, scale));
    pos = to;
}

void MoveBuilder::append(std::shared_ptr<const MoveBlock> block, Vec3 end) {
    if (!block || block->size() == 0) return;
    blockMoves_ += block->size();
    // The number of single moves so far marks where the block belongs among them.
    blocks_.emplace_back(moves.size(), std::move(block));
    pos = end;
}

// With five single moves and blocks at 2 and 5, the list becomes moves 0-1, block, moves 2-4,
// block. The builder is emptied afterwards, but `pos` stays where it was.
MoveList MoveBuilder::taken() {
    MoveList out;
    std::size_t from = 0;
    for (auto& [at, block] : blocks_) {
        out.append(std::vector<Move>(moves.begin() + static_cast<std::ptrdiff_t>(from),
                                     moves.begin() + static_cast<std::ptrdiff_t>(at)));
        out.append(std::move(block));
        from = at;
    }
    if (blocks_.empty()) out = std::move(moves);
    else out.append(std::vector<Move>(moves.begin() + static_cast<std::ptrdiff_t>(from), moves.end()));
    moves = {};
    blocks_.clear();
    blockMoves_ = 0;
    return out;
}

void MoveBuilder::emit(MoveKind kind, Vec3 to, std::optional<float> power, std::optional<float> scale) {
    // Before the first move the tool may be anywhere: the toolpath before this
    // one ended elsewhere, so a first move to the assumed start is kept.
    const bool first = count() == 0;
    if (!follow) {
        if (!first && goesNowhere(pos, to)) return;
        append(kind, to, power, scale);
        return;
    }
    if (kind == MoveKind::feed && followStep > 0) {
        const Vec2 start = pos.xy();
        const double d = start.distance(to.xy());
        // Splits a long feed so it keeps to the surface: 10 mm with a step of 3 gives four legs of
        // 2.5 mm. The small subtraction keeps an exact 9 mm at three. All points use the target's
        // offset; the last leg is emitted at the end.
        const double n = std::ceil(d / followStep - 1e-9);
        if (n >= 2) {
            const auto count = static_cast<long long>(n);
            for (long long i = 1; i < count; ++i) {
                const Vec2 p = start + (to.xy() - start) * (static_cast<double>(i) / n);
                const Vec3 q(p, follow(p) + to.z);
                if (pos.distance(q) < samePosition) continue;
                append(MoveKind::feed, q, power, scale);
            }
        }
    }
    if (kind == MoveKind::rapid) {
        const double d = pos.xy().distance(to.xy());
        // A longer sideways rapid goes up, across and then down, so it does not cut straight
        // through higher ground. A tool already above the travel height crosses at its own height.
        const bool hop = followHop >= 1e-9 ? d > followHop : d > 1e-9;
        if (hop) {
            const double h = followTravel + to.z;
            if (pos.z < h - 1e-9) {
                const Vec3 up(pos.xy(), h);
                if (pos.distance(up) >= samePosition) append(MoveKind::rapid, up, std::nullopt, std::nullopt);
                pos.z = h;
            }
            const Vec3 across(to.xy(), std::max(pos.z, h));
            if (pos.distance(across) >= samePosition) append(MoveKind::rapid, across, std::nullopt, std::nullopt);
        }
    }
    const Vec3 target(to.xy(), follow(to.xy()) + to.z);
    if (!first && pos.distance(target) < samePosition) return;
    append(kind, target, power, scale);
}

void MoveBuilder::plunge(Vec2 p, double z, std::optional<double> airAbove, std::optional<double> hopWithin) {
    const double air = airAbove.value_or(clearance);
    // Both values are heights where the rapid descent stops and the plunge begins, no higher than
    // `clearance` unless z itself is. `airGap` also respects `safeAir`; `lowAir` goes down to the
    // given air level, such as 1 for a clearance of 5, air at 1 and z at -3.
    const double lowAir = std::max(z, std::min(air, clearance));
    const double airGap = std::max(z, std::min(clearance, std::max(safeAir, air)));
    const bool hadMoves = count() > 0;
    const double d = pos.xy().distance(p);

    // Already in place and at least this deep, so plunging again would add nothing.
    if (hadMoves && d <= 1e-6 && pos.z <= z + 1e-9) return;
    if (hadMoves && hopWithin && d > 1e-6 && d <= *hopWithin) {
        // A short hop lifts only to `clearance` and saves the trip to `safeZ`.
        if (pos.z < clearance) emit(MoveKind::rapid, Vec3(pos.xy(), clearance));
        emit(MoveKind::rapid, Vec3(p, std::max(clearance, std::min(safeZ, pos.z))));
        emit(MoveKind::rapid, Vec3(p, lowAir));
        emit(MoveKind::plunge, Vec3(p, z));
        return;
    }
    if (!hadMoves || d > 1e-6) {
        retract();
        emit(MoveKind::rapid, Vec3(p, safeZ));
        // Only the very first descent can be slowed to a plunge here.
        emit(!hadMoves && feedsFirstDescent ? MoveKind::plunge : MoveKind::rapid, Vec3(p, airGap));
        emit(MoveKind::plunge, Vec3(p, z));
        return;
    }
    if (pos.z > lowAir) emit(MoveKind::rapid, Vec3(p, pos.z >= clearance - 1e-9 ? airGap : lowAir));
    emit(MoveKind::plunge, Vec3(p, z));
}

void MoveBuilder::retract() {
    if (pos.z >= safeZ - 1e-9) return;
    const Vec3 up(pos.xy(), safeZ);
    if (pos.distance(up) < samePosition) return;
    // Stored directly instead of through `emit`, so `safeZ` counts as an absolute height even
    // while following a surface.
    moves.emplace_back(MoveKind::rapid, up);
    pos.z = safeZ;
}

void MoveBuilder::dwell(double ms, std::optional<float> power) {
    // Also bypasses `emit`, whose checks drop moves that stay in place. A given power of zero
    // still overrides `passPower`, because only an absent value falls back.
    moves.emplace_back(MoveKind::feed, pos, power ? power : passPower, feedScale, ms);
}

} // namespace quarn
